#pragma once
// The staff accounts in 职员表: listing, adding, disabling, a new password,
// and the log-in. A password is kept only as its Argon2id hash (the hashing
// of the administrator password, common/adminpassword.h). Driven by the
// schema tool and by tests without a window.
//
// On a server the workstations' role only reads 职员表 (scripts/server-setup.sh):
// staff are added and changed through a connection of the tables' owner;
// a workstation's change is refused by the server and said as it is.

#include "staff/staff.h"
#include "staff/staff_export.h"

#include <QHash>
#include <QList>
#include <QString>

class DbConnection;

namespace vx::staff {

// The longest log-in name, in characters.
inline constexpr int kMaxNameLength = 20;
// Wrong tries for one name before it must wait, and how long.
inline constexpr int kMaxWrongTries = 3;
inline constexpr int kWaitSeconds = 30;

enum class Change {
    Done,
    EmptyName,
    NameTooLong,
    DuplicateName,
    EmptyPassword,
    UnknownName,
    // Disabling the last active 管理员 would leave nobody to administer.
    LastAdministrator,
    Failed, // the database refused; the engine's text in `error`
};

// The message for a refusal (empty for Done; for Failed the caller adds the
// engine's text).
VX_STAFF_EXPORT QString ChangeText(Change change);

struct LogInResult {
    enum class Outcome {
        Accepted,
        WrongPassword,
        UnknownName,
        Disabled,
        // Three wrong tries for the name: it waits `waitSeconds` more.
        Waiting,
        Failed, // the database could not be read
    };
    Outcome outcome = Outcome::Failed;
    StaffMember member; // when accepted
    int waitSeconds = 0;
    QString error; // when failed
};

// The message shown for a log-in that is not accepted.
VX_STAFF_EXPORT QString LogInText(const LogInResult& result);

class VX_STAFF_EXPORT StaffSession {
public:
    explicit StaffSession(DbConnection& connection);

    // Every member of staff in the order they were added; false with the
    // engine's text in `error` when the table cannot be read.
    bool List(QList<StaffMember>& out, QString* error = nullptr) const;
    // Whether an active 管理员 exists (false also when it cannot be read):
    // without one nobody may open the administration.
    bool HasAdministrator() const;
    // Whether 职员表 holds nobody at all.
    bool IsEmpty(bool* ok = nullptr) const;

    // A new active member of staff. The name is trimmed; it must not be
    // empty, longer than kMaxNameLength, or held by another (case aside).
    // The password must not be empty.
    Change Add(const QString& name, Role role, const QString& password, QString* error = nullptr);
    // Sets the member 停用: they can no longer log in. The last active
    // 管理员 is not disabled.
    Change Disable(const QString& name, QString* error = nullptr);
    Change SetPassword(const QString& name, const QString& password, QString* error = nullptr);

    // The member of staff of `name` when `password` is theirs and they are
    // 在职; sets Current() then. After kMaxWrongTries wrong tries (a wrong
    // password or an unknown name) in a row for one name, that name waits
    // kWaitSeconds by vx::Now() before its next try is even looked at. The
    // count is this session's; an accepted log-in clears it.
    LogInResult LogIn(const QString& name, const QString& password);

    // Whether the one logged in (Current()) is an active 管理员 of this
    // database, found by name and key: a member of staff of another
    // library, or one disabled or demoted since the log-in, is not.
    bool CurrentIsAdministrator() const;
    // Whether `password` is the logged-in member's own, as this database
    // holds it: the second question before a restore or a reset. Counts no
    // wrong try (the caller asks again or gives up).
    // `readable` (when given) is false when 职员表 could not be read.
    bool CheckCurrentPassword(const QString& password, bool* readable = nullptr) const;

private:
    struct Row {
        StaffMember member;
        QString hash;
        bool knownRole = false;
    };
    // The row of `name` (case aside); false when there is none or it
    // cannot be read (`ok` false then).
    bool Find(const QString& name, Row& out, bool& ok) const;

    struct Tries {
        int wrong = 0;
        QDateTime waitUntil;
    };

    DbConnection& m_connection;
    QHash<QString, Tries> m_tries; // by the name folded to lower case
};

// What became of AdoptWorkstationAdministrator.
enum class Adoption {
    Adopted,  // the administrator was added with the workstation's hash
    HasStaff, // the database has staff already: nothing changed
    NoHash,   // the workstation has no administrator password: nothing changed
    Failed,   // the database refused (`error`)
};

// The first administrator of a database that has no staff at all: a
// 管理员 named `name`, 在职, whose password is the administrator password
// this workstation keeps in `iniPath` (its hash copied as it is). Called by
// the main program when it opens a database; never adds anybody to a
// database that has staff.
VX_STAFF_EXPORT Adoption AdoptWorkstationAdministrator(DbConnection& connection, const QString& iniPath,
                                       const QString& name = QStringLiteral("管理员"), QString* error = nullptr);

} // namespace vx::staff
