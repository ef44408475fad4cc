#pragma once
// Helpers shared by the test executables: a real encrypted database in a
// temporary folder, and a recorder that answers the dialog seam.

#include "staff/staff.h"
#include "common/ui/dialogs.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>

class DbConnection;

namespace vxtest {

inline const QString kTestPassword = QStringLiteral("482915");

// Tests registered for both engines run a second time with VX_TEST_SERVER=1
// (ctest label "server"): their databases are then made on the PostgreSQL
// server that libpq's environment names (PGHOST, PGPORT, PGUSER; its role's
// password is the test password), as scripts/test.sh sets up with
// pg_virtualenv.
bool ServerMode();
// Empty when the tests can run; otherwise why not. Call from initTestCase:
//     if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
// With VX_TEST_SERVER_REQUIRED=1 (the test script) a missing server fails
// instead of skipping.
QString ServerUnavailable();
// Lets this connection store values that the range checks refuse (a
// negative price, a balance beyond the bounds of an amount), as a database
// made before those checks may hold them: on a file the connection stops
// enforcing its checks, on the server the range checks are dropped from the
// test's database (until a connection of the tables' owner opens it again
// and adds those of the amounts back, store/moneyguard.h).
bool AllowOutOfRangeValues(DbConnection& connection);

// Writes a fixture's rows with `seed` inside one transaction on
// `connection`: one commit (one sync of the file) for the whole fixture
// instead of one per row. False, with nothing kept, when `seed` fails.
bool SeedInOneTransaction(DbConnection& connection, const std::function<bool()>& seed);

// A temporary folder of this test process that stands for the run directory
// whenever no test database is open, so that nothing a test does reaches
// the build's folder of test programs. The run directory points at it from
// the start of the process, and again when a TestDatabase ends.
QString ScratchRunDirectory();
// Points the run directory back at ScratchRunDirectory() (in place of
// vx::SetRunDirectory(QString()), which means the folder of the program).
void ResetRunDirectory();

// The member of staff every test process starts logged in as: a 管理员 named
// "值班员" (key 1). A posting's 操作员 in a test is this name unless the test
// logs in someone else.
vx::staff::StaffMember OnDuty();

// Adds OnDuty()'s name as an active 管理员 with `password` to the database
// of `connection` (unless it holds them already) and logs them in: the
// administration opens for them and asks for this password again.
bool LogInAdministrator(DbConnection& connection, const QString& password);

// Handles every event queued so far, and those that their handling queues
// in turn (a few rounds deep), then returns: after it, work that would have
// been done in answer to what the test just did has been done. For checks
// that something did not happen, in place of a sleep. False when the
// events did not come through within the deadline.
[[nodiscard]] bool SettleEvents(int rounds = 3, int timeoutMs = 5000);

// While it lives, the administrator password hashes made by
// vx::adminpassword::Set use libsodium's lowest Argon2id cost: fixtures set
// and check passwords often, which at the program's cost takes long under
// the sanitizers. The program itself always hashes at its own cost.
class CheapAdminPasswordHash {
public:
    CheapAdminPasswordHash();
    ~CheapAdminPasswordHash();
    CheapAdminPasswordHash(const CheapAdminPasswordHash&) = delete;
    CheapAdminPasswordHash& operator=(const CheapAdminPasswordHash&) = delete;
};

// How a statement that RefuseStatement chooses is refused.
enum class Refusal {
    // The statement fails with the message; on a file the transaction
    // around it goes on (raise(abort)); a server ends the transaction at
    // any refused statement.
    Statement,
    // The whole transaction ends with the message, as a full disk ends it:
    // on a file at the statement (raise(rollback)); on a server at the
    // commit, which then fails (a deferred constraint trigger).
    Transaction,
};

// Makes the database refuse each `operation` ("insert", "update" or
// "delete") on `table` whose row meets `condition` (an expression over the
// row's fields as new.字段 or old.字段, the same text on either engine;
// empty: every row), with `message` as the engine's text: a raise() trigger
// on a file, a PL/pgSQL trigger function that raises on a server. Lasts as
// long as the database.
bool RefuseStatement(DbConnection& connection, const QString& table, const QString& operation,
                     const QString& condition = QString(), Refusal how = Refusal::Statement,
                     const QString& message = QStringLiteral("fixture failure"));

// A further database on the test server that the caller makes (by copying
// into it, say); dropped with this object.
class ServerScratch {
public:
    explicit ServerScratch(const QString& tag);
    ~ServerScratch();
    QString location() const;

private:
    QString m_name;
};

// A temporary run directory holding data/db.db (with the preset types unless
// `empty`), or in server mode a fresh database on the server, dropped at the
// end. The run directory of the process is pointed at it.
class TestDatabase {
public:
    explicit TestDatabase(bool empty = false);
    ~TestDatabase();
    bool isValid() const { return m_valid; }
    QString runDir() const { return m_dir.path(); }
    QString path() const;
    QString password() const { return kTestPassword; }
    bool onServer() const { return !m_serverName.isEmpty(); }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_serverName; // the server database, in server mode
};

// Installs itself as the dialog responder for its lifetime. Each request is
// recorded; answers come from the queue in order, then the default.
class DialogRecorder {
public:
    DialogRecorder();
    ~DialogRecorder();

    void queue(const vx::DialogAnswer& answer) { m_answers.append(answer); }
    void queueButton(QMessageBox::StandardButton button);
    void queueText(const QString& text, bool accepted = true);

    QList<vx::DialogRequest> requests;
    // Messages (kind Message) only, their texts in order.
    QStringList messages() const;
    void clear() { requests.clear(); }
    vx::DialogAnswer defaultAnswer; // Ok / accepted with empty text

private:
    QList<vx::DialogAnswer> m_answers;
};

// Pictures of windows for a person to look at: written as NAME.png into
// the folder named by the environment variable VX_SCREEN_DIR when it is set
// (nothing is written otherwise). Tests assert on geometry, never on these.
void SaveScreenshot(const QImage& image, const QString& name);

// The permission bits of a file or folder (mode & 0777), -1 when missing.
int ModeOf(const QString& path);

// Whether another user of the machine (the user nobody) can read `path`:
// a reader run as nobody. Refused: 0; read: 1; -1 when this cannot be told
// (the tests do not run as the superuser, or setpriv is missing), with
// `why`.
int ReadableByAnotherUser(const QString& path, QString* why);

// Sets the process's umask for its lifetime (and of the processes it
// starts), then puts the earlier one back.
class Umask {
public:
    explicit Umask(unsigned mask);
    ~Umask();
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    unsigned m_saved;
};

} // namespace vxtest
