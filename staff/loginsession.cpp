/*
 * Decides what a workstation's start asks for, passes log-in tries to StaffSession and remembers
 * the accepted name in soft.ini. AddFirstAdministrator runs as one chain: it opens a transaction,
 * counts the staff again, adds through StaffSession::Add (which joins the open transaction instead
 * of opening its own), commits, and only then logs in through the same LogIn path as any other
 * start, so the new member becomes Current() and their name is remembered.
 */
#include "staff/loginsession.h"

#include "common/settings.h"
#include "store/backend.h"
#include "store/db.h"

namespace vx::staff {

QString ServerWithoutStaffText() {
    return QStringLiteral("数据库中还没有任何职员，工作站不能添加职员。\n"
                          "请管理数据库的人先用下面的命令添加一位管理员，然后再登录：\n"
                          "vornlex-db staff 数据库位置 add 姓名 --role 管理员");
}

LogInSession::LogInSession(DbConnection& connection) : m_connection(connection), m_staff(connection) {}

Ask LogInSession::WhatToAsk() const {
    bool ok = false;
    // A table with staff and a count that could not be read both lead to LogIn; only a count that
    // was read and found zero rows goes on.
    if (!m_staff.IsEmpty(&ok) || !ok)
        return Ask::LogIn;
    const store::Backend* b = m_connection.backend();
    // With no backend at all the answer is FirstAdministrator, not ServerWithoutStaff.
    return b && b->IsServer() ? Ask::ServerWithoutStaff : Ask::FirstAdministrator;
}

QString LogInSession::LastName() const {
    return IniFile::Read(IniPath(), kSystemSection, kLastNameKey).trimmed();
}

LogInResult LogInSession::LogIn(const QString& name, const QString& password) {
    LogInResult result = m_staff.LogIn(name, password);
    if (result.outcome == LogInResult::Outcome::Accepted)
        IniFile::Write(IniPath(), kSystemSection, kLastNameKey, result.member.name);
    return result;
}

FirstAdministrator LogInSession::AddFirstAdministrator(const QString& name, const QString& password,
                                                       const QString& again) {
    FirstAdministrator result;
    if (password != again) {
        result.outcome = FirstAdministrator::Outcome::Mismatch;
        result.text = QStringLiteral("两次输入的密码不一致！");
        return result;
    }
    store::Backend* b = m_connection.backend();
    // Rolls back any transaction still open so that the lock is released, and builds the text as
    // ChangeText's prefix followed by the rule's or the engine's message.
    const auto refused = [&](Change change, const QString& error) {
        if (b && b->InTransaction())
            b->Rollback();
        result.outcome = FirstAdministrator::Outcome::Refused;
        result.text = ChangeText(change) + error;
        return result;
    };
    if (!b || !b->Begin())
        return refused(Change::Failed, b ? b->LastError() : QStringLiteral("数据库没有打开"));
    bool ok = false;
    // Counted again inside the transaction: WhatToAsk's earlier count may be stale if another
    // workstation added staff in between.
    const bool empty = m_staff.IsEmpty(&ok);
    if (!ok)
        return refused(Change::Failed, b->LastError());
    if (!empty) {
        // Nothing was written, so the rollback only releases the lock.
        b->Rollback();
        result.outcome = FirstAdministrator::Outcome::HasStaff;
        result.text = QStringLiteral("已经有职员了，请用已有的职员登录。");
        return result;
    }
    QString error;
    const Change change = m_staff.Add(name, Role::Administrator, password, &error);
    if (change != Change::Done)
        return refused(change, error);
    // The commit comes before the log-in because LogIn reads the member back through Find.
    if (!b->Commit())
        return refused(Change::Failed, b->LastError());
    // The same check as any log-in: it sets who is logged in and remembers
    // the name.
    const LogInResult logIn = LogIn(name, password);
    // A refusal here comes after the commit, so the administrator stays added; only the text comes
    // from LogInText.
    if (logIn.outcome != LogInResult::Outcome::Accepted) {
        result.outcome = FirstAdministrator::Outcome::Refused;
        result.text = LogInText(logIn);
        return result;
    }
    result.outcome = FirstAdministrator::Outcome::Done;
    return result;
}

} // namespace vx::staff
