#pragma once
// The log-in at a workstation, without a window: what a start asks for (the
// log-in, or the first administrator of a database without staff), the tries
// themselves (StaffSession keeps their count) and the name last logged in
// here, which the log-in window offers next time (soft.ini, [系统设置]
// 上次登录职员). The log-in windows (staff/ui) are views over it.

#include "staff/staff_export.h"
#include "staff/staffsession.h"

#include <QString>

class DbConnection;

namespace vx::staff {

// The soft.ini key of the name last logged in at this workstation.
inline const QString kLastNameKey = QStringLiteral("上次登录职员");

// What the one at the workstation is asked for before the program is theirs.
enum class Ask {
    LogIn,
    // A database file without any staff: its first 管理员 is made here.
    FirstAdministrator,
    // A server database without any staff: the workstations' role only
    // reads 职员表, so whoever holds the database adds the first 管理员.
    ServerWithoutStaff,
};

// What became of AddFirstAdministrator.
struct FirstAdministrator {
    enum class Outcome {
        Done,     // added and logged in
        Mismatch, // the two passwords differ: nothing added
        Refused,  // a rule or the database refused: `text` says which
        HasStaff, // another workstation added staff meanwhile: nothing added
    };
    Outcome outcome = Outcome::Refused;
    QString text; // the message; empty for Done
};

// Told when a server database has no staff at all.
VX_STAFF_EXPORT QString ServerWithoutStaffText();

class VX_STAFF_EXPORT LogInSession {
public:
    explicit LogInSession(DbConnection& connection);

    // A database whose 职员表 cannot be read asks for the log-in, which then
    // says why it cannot be read.
    Ask WhatToAsk() const;

    // The name last accepted at this workstation; empty when none.
    QString LastName() const;

    // StaffSession::LogIn; an accepted name is remembered as 职员表 spells
    // it (a failure to write soft.ini only loses the offer).
    LogInResult LogIn(const QString& name, const QString& password);

    // The first 管理员 of a database without staff, `password` typed twice,
    // then logged in. Under the write lock, so two workstations starting at
    // once make one; a database that has staff by then is left alone.
    FirstAdministrator AddFirstAdministrator(const QString& name, const QString& password, const QString& again);

private:
    DbConnection& m_connection;
    StaffSession m_staff;
};

} // namespace vx::staff
