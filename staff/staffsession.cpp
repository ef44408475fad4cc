/*
 * Reads and writes 职员表 through the connection's backend: listing, counting, finding a row by name,
 * and the changes Add, Disable and SetPassword, each of which writes its row and its event in one
 * transaction and rolls back when either fails. LogIn keeps per-name wrong-try counts in m_tries
 * and sets the process-wide Current() on acceptance; its refusals are themselves recorded as
 * events. AdoptWorkstationAdministrator stands apart: it copies the workstation's stored hash into
 * a first 管理员 when the table is empty, counting once without the lock and again under it.
 */
#include "staff/staffsession.h"

#include "common/adminpassword.h"
#include "common/clock.h"
#include "common/errorsink.h"
#include "events/events.h"
#include "staff/staffevent.h"
#include "store/backend.h"
#include "store/db.h"
#include "store/schema.h"

namespace vx::staff {
namespace {

using store::Backend;
using store::ResultSet;

// A null `error` is allowed and simply drops the text.
void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Names compare without regard to case, as the column does.
QString Folded(const QString& name) {
    // Used only as the key of m_tries: " Zhang " and "zhang" share one count of wrong tries.
    return name.trimmed().toLower();
}

// MemberOf and Find read by this column order: 0 key, 1 name, 2 role, 3 status, 4 registration
// time, 5 hash.
const QString kColumns = QStringLiteral("select 自动编号, 职员姓名, 角色, 状态, 登记时间, 密码 from 职员表");

// What an event about a member of staff names them by.
QString StaffContent(const QString& name) {
    return QStringLiteral("职员 %1").arg(name);
}

// A refused log-in as an event: who is the name tried, the content the
// refusal the operator was shown.
bool RecordLogInRefusal(DbConnection& connection, const events::Who& who, const QString& refusal, QString* error) {
    return events::RecordEvent(connection, who, events::kLogInRefused, refusal, QString(), QString(), error);
}

// An unknown role reads as 店员 here; Find keeps whether it was known in Row::knownRole so that
// LogIn can refuse it.
StaffMember MemberOf(const ResultSet& rows, int r) {
    StaffMember member;
    member.key = rows.integer(r, 0);
    member.name = rows.text(r, 1);
    member.role = RoleFromText(rows.text(r, 2)).value_or(Role::Clerk);
    // Any status other than 在职 counts as inactive, not only 停用.
    member.active = rows.text(r, 3) == kActive;
    // Anything after the 19th character (fractions of a second, a zone) is dropped before parsing;
    // a text that does not match the pattern gives an invalid QDateTime.
    member.registered = QDateTime::fromString(rows.text(r, 4).left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return member;
}

} // namespace

QString ChangeText(Change change) {
    switch (change) {
    case Change::Done:
        return {};
    case Change::EmptyName:
        return QStringLiteral("职员姓名不能为空！");
    case Change::NameTooLong:
        return QStringLiteral("职员姓名不能超过 %1 个字！").arg(kMaxNameLength);
    case Change::DuplicateName:
        return QStringLiteral("已有同名的职员！");
    case Change::EmptyPassword:
        return QStringLiteral("密码不能为空！");
    case Change::UnknownName:
        return QStringLiteral("没有这个职员！");
    case Change::LastAdministrator:
        return QStringLiteral("这是最后一个在职的管理员，不能停用！");
    case Change::Failed:
        return QStringLiteral("无法保存职员：");
    }
    return {};
}

QString LogInText(const LogInResult& result) {
    switch (result.outcome) {
    case LogInResult::Outcome::Accepted:
        return {};
    case LogInResult::Outcome::WrongPassword:
        return QStringLiteral("密码错误！");
    case LogInResult::Outcome::UnknownName:
        return QStringLiteral("没有这个职员！");
    case LogInResult::Outcome::Disabled:
        return QStringLiteral("该职员已停用，不能登录！");
    case LogInResult::Outcome::Waiting:
        // waitSeconds is already rounded up by LogIn, so a wait is never shown as 0 seconds.
        return QStringLiteral("密码错误次数过多，请 %1 秒后再试。").arg(result.waitSeconds);
    case LogInResult::Outcome::Failed:
        return QStringLiteral("无法读取职员：%1").arg(result.error);
    }
    return {};
}

StaffSession::StaffSession(DbConnection& connection) : m_connection(connection) {}

bool StaffSession::List(QList<StaffMember>& out, QString* error) const {
    out.clear();
    Backend* b = m_connection.backend();
    ResultSet rows;
    // Ordering by the key gives the order in which members were added.
    if (!b || !b->Run(kColumns + QStringLiteral(" order by 自动编号"), {}, &rows)) {
        SetError(error, b ? b->LastError() : QStringLiteral("数据库没有打开"));
        return false;
    }
    for (int r = 0; r < rows.rowCount(); ++r)
        out.append(MemberOf(rows, r));
    return true;
}

bool StaffSession::HasAdministrator() const {
    Backend* b = m_connection.backend();
    ResultSet rows;
    // A failed read or an unexpected row count reads as no administrator.
    if (!b ||
        !b->Run(QStringLiteral("select count(*) from 职员表 where 角色 = ? and 状态 = ?"),
                {RoleText(Role::Administrator), kActive}, &rows) ||
        rows.rowCount() != 1)
        return false;
    return rows.integer(0, 0) > 0;
}

bool StaffSession::IsEmpty(bool* ok) const {
    Backend* b = m_connection.backend();
    ResultSet rows;
    // When the count cannot be read the result is false (not empty), so callers must look at `ok`
    // before trusting false.
    const bool read = b && b->Run(QStringLiteral("select count(*) from 职员表"), {}, &rows) && rows.rowCount() == 1;
    if (ok)
        *ok = read;
    return read && rows.integer(0, 0) == 0;
}

bool StaffSession::Find(const QString& name, Row& out, bool& ok) const {
    Backend* b = m_connection.backend();
    ResultSet rows;
    // With several matching rows only the lowest key is used; `ok` is false when there is no
    // backend or the query fails.
    ok = b && b->Run(kColumns + QStringLiteral(" where 职员姓名 = ? order by 自动编号"), {name.trimmed()}, &rows);
    if (!ok || rows.rowCount() == 0)
        return false;
    out.member = MemberOf(rows, 0);
    out.hash = rows.text(0, 5);
    out.knownRole = RoleFromText(rows.text(0, 2)).has_value();
    return true;
}

bool StaffSession::CurrentIsAdministrator() const {
    const std::optional<StaffMember> who = Current();
    Row row;
    bool ok = false;
    // Read again on each call: the key must match, so a member of the same name in another
    // database is not the logged-in one, and a role or status changed since the log-in counts now.
    return who && Find(who->name, row, ok) && row.member.key == who->key && row.member.active && row.knownRole &&
           row.member.role == Role::Administrator;
}

bool StaffSession::CheckCurrentPassword(const QString& password, bool* readable) const {
    const std::optional<StaffMember> who = Current();
    Row row;
    // Starts true so that, with nobody logged in or an empty password, Find is never called and
    // `readable` stays true.
    bool ok = true;
    const bool found = who && !password.isEmpty() && Find(who->name, row, ok);
    if (readable)
        *readable = ok;
    return found && row.member.key == who->key && row.member.active && adminpassword::Matches(row.hash, password);
}

Change StaffSession::Add(const QString& typedName, Role role, const QString& password, QString* error) {
    const QString name = typedName.trimmed();
    if (name.isEmpty())
        return Change::EmptyName;
    // size() counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as
    // two.
    if (name.size() > kMaxNameLength)
        return Change::NameTooLong;
    if (password.isEmpty())
        return Change::EmptyPassword;
    Row existing;
    bool ok = false;
    // Found means a duplicate; not found with `ok` false means the table could not be read.
    if (Find(name, existing, ok))
        return Change::DuplicateName;
    if (!ok) {
        SetError(error, m_connection.backend() ? m_connection.backend()->LastError() : QString());
        return Change::Failed;
    }
    const QString hash = adminpassword::Hash(password, error);
    // An empty hash is Hash's failure; Hash has already filled `error`.
    if (hash.isEmpty())
        return Change::Failed;
    Backend* b = m_connection.backend();
    // The account and its event in one transaction: neither without the other.
    // A caller's open transaction (the first administrator, added under the
    // write lock that found no staff) holds both; the caller commits.
    const bool own = !b->InTransaction();
    // Keeps RecordEvent's own text; the backend's LastError is used only when it left none.
    QString why;
    if ((own && !b->Begin()) ||
        !b->Run(QStringLiteral("insert into 职员表(职员姓名,角色,密码,状态,登记时间) values(?,?,?,?,?)"),
                {name, RoleText(role), hash, kActive, m_connection.Now()}, nullptr) ||
        !RecordEvent(m_connection, events::kStaffAdded, StaffContent(name), QString(),
                     QStringLiteral("%1，%2").arg(RoleText(role), kActive), &why) ||
        (own && !b->Commit())) {
        if (why.isEmpty())
            why = b->LastError();
        // Only a transaction opened here is rolled back here; a caller's is left for the caller to
        // roll back.
        if (own && b->InTransaction())
            b->Rollback();
        // Inside a caller's transaction the failure goes up as it is, without the second Find.
        if (!own) {
            SetError(error, why);
            return Change::Failed;
        }
        // Another workstation added the name meanwhile: the column is unique.
        bool again = false;
        if (Find(name, existing, again))
            return Change::DuplicateName;
        // The name is still not there, so the engine's text explains the failure.
        SetError(error, why);
        return Change::Failed;
    }
    return Change::Done;
}

Change StaffSession::Disable(const QString& name, QString* error) {
    Row row;
    bool ok = false;
    if (!Find(name, row, ok)) {
        // The read worked and no row matched.
        if (ok)
            return Change::UnknownName;
        SetError(error, m_connection.backend() ? m_connection.backend()->LastError() : QString());
        return Change::Failed;
    }
    Backend* b = m_connection.backend();
    // Under the write lock: two administrators disabling each other at once
    // never leave the database without one.
    if (!b->Begin()) {
        SetError(error, b->LastError());
        return Change::Failed;
    }
    const auto fail = [&] {
        SetError(error, b->LastError());
        if (b->InTransaction())
            b->Rollback();
        return Change::Failed;
    };
    ResultSet rows;
    // Counts the other active 管理员, leaving out this member's own row.
    if (!b->Run(QStringLiteral("select count(*) from 职员表 where 角色 = ? and 状态 = ? and 自动编号 <> ?"),
                {RoleText(Role::Administrator), kActive, row.member.key}, &rows) ||
        rows.rowCount() != 1)
        return fail();
    // With A and B both active 管理员, disabling A counts 1 and goes on; disabling B afterwards
    // counts 0 and is refused. A member who is already inactive or not a 管理员 passes the guard.
    if (row.member.active && row.member.role == Role::Administrator && rows.integer(0, 0) == 0) {
        b->Rollback();
        return Change::LastAdministrator;
    }
    QString why;
    if (!b->Run(QStringLiteral("update 职员表 set 状态 = ? where 自动编号 = ?"), {kDisabled, row.member.key},
                nullptr) ||
        !RecordEvent(m_connection, events::kStaffDisabled, StaffContent(row.member.name),
                     row.member.active ? kActive : kDisabled, kDisabled, &why) ||
        !b->Commit()) {
        // fail() sets the engine's text first; RecordEvent's own text then takes its place when
        // there is one.
        const Change failed = fail();
        if (!why.isEmpty())
            SetError(error, why);
        return failed;
    }
    return Change::Done;
}

Change StaffSession::SetPassword(const QString& name, const QString& password, QString* error) {
    // Checked before the lookup, so an empty password is reported for a name that does not exist
    // too.
    if (password.isEmpty())
        return Change::EmptyPassword;
    Row row;
    bool ok = false;
    if (!Find(name, row, ok)) {
        if (ok)
            return Change::UnknownName;
        SetError(error, m_connection.backend() ? m_connection.backend()->LastError() : QString());
        return Change::Failed;
    }
    const QString hash = adminpassword::Hash(password, error);
    if (hash.isEmpty())
        return Change::Failed;
    Backend* b = m_connection.backend();
    // The event says that the password changed, never what it is.
    QString why;
    if (!b->Begin() ||
        !b->Run(QStringLiteral("update 职员表 set 密码 = ? where 自动编号 = ?"), {hash, row.member.key}, nullptr) ||
        !RecordEvent(m_connection, events::kStaffPassword, StaffContent(row.member.name), QString(),
                     QStringLiteral("密码已更换"), &why) ||
        !b->Commit()) {
        SetError(error, why.isEmpty() ? b->LastError() : why);
        if (b->InTransaction())
            b->Rollback();
        return Change::Failed;
    }
    return Change::Done;
}

LogInResult StaffSession::LogIn(const QString& name, const QString& password) {
    LogInResult result;
    const QString key = Folded(name);
    // operator[] adds a zero count the first time a name is tried.
    Tries& tries = m_tries[key];
    const QDateTime now = vx::Now();
    // A refusal is recorded in the name tried (with that member's key when
    // there is one). It refuses nothing more when the record cannot be
    // written: the operator is told through the error sink.
    const auto refused = [&](qint64 memberKey) {
        QString why;
        {
            ErrorCollector quiet;
            if (RecordLogInRefusal(m_connection, {name.trimmed(), memberKey}, LogInText(result), &why))
                return result;
        }
        ReportError(why);
        return result;
    };
    // waitUntil is valid only after the limit was reached; once it has passed, the whole record is
    // reset and counting starts again from zero.
    if (tries.waitUntil.isValid()) {
        if (now < tries.waitUntil) {
            result.outcome = LogInResult::Outcome::Waiting;
            // Rounds up to whole seconds: 29 001 ms left gives (29 001 + 999) / 1000 = 30, and 1
            // ms gives 1.
            result.waitSeconds = static_cast<int>((now.msecsTo(tries.waitUntil) + 999) / 1000);
            // A try during the wait is neither looked up nor counted, and its event carries key 0.
            return refused(0);
        }
        tries = Tries();
    }
    const auto wrong = [&](LogInResult::Outcome outcome, qint64 memberKey) {
        result.outcome = outcome;
        // The third wrong try (count 3 ≥ kMaxWrongTries) sets the wait to now + 30 s; that try is
        // still answered with its own outcome.
        if (++tries.wrong >= kMaxWrongTries)
            tries.waitUntil = now.addSecs(kWaitSeconds);
        return refused(memberKey);
    };
    Row row;
    bool ok = false;
    if (!Find(name, row, ok)) {
        // A read failure counts no try and records no event.
        if (!ok) {
            result.outcome = LogInResult::Outcome::Failed;
            result.error = m_connection.backend() ? m_connection.backend()->LastError() : QString();
            return result;
        }
        // An unknown name counts as a wrong try, so guessing names is held back the same way as
        // guessing passwords.
        return wrong(LogInResult::Outcome::UnknownName, 0);
    }
    if (!adminpassword::Matches(row.hash, password))
        return wrong(LogInResult::Outcome::WrongPassword, row.member.key);
    // The right password of a member who may not work now: told, and no
    // wrong try. A role the program does not know (written outside it; the
    // check tells it) is no role to work in.
    if (!row.member.active || !row.knownRole) {
        result.outcome = LogInResult::Outcome::Disabled;
        return refused(row.member.key);
    }
    // The whole entry is removed, so a later wrong try starts from one.
    m_tries.remove(key);
    result.outcome = LogInResult::Outcome::Accepted;
    result.member = row.member;
    // The only place LogIn sets the process-wide member; every refusal leaves Current() as it was.
    SetCurrent(row.member);
    return result;
}

Adoption AdoptWorkstationAdministrator(DbConnection& connection, const QString& iniPath, const QString& name,
                                       QString* error) {
    // Read before the open check; an empty hash matters only when the table turns out to be empty.
    const QString hash = adminpassword::StoredHash(iniPath);
    Backend* b = connection.backend();
    if (!b || !b->IsOpen()) {
        SetError(error, QStringLiteral("数据库没有打开"));
        return Adoption::Failed;
    }
    // Looked at first without the write lock: a database with staff (the
    // usual case at every start) is never locked for it.
    ResultSet rows;
    if (!b->Run(QStringLiteral("select count(*) from 职员表"), {}, &rows) || rows.rowCount() != 1) {
        SetError(error, b->LastError());
        return Adoption::Failed;
    }
    // The usual start ends here, without a transaction.
    if (rows.integer(0, 0) > 0)
        return Adoption::HasStaff;
    if (hash.isEmpty())
        return Adoption::NoHash;
    // Counted again under the write lock: two workstations starting at once
    // adopt one administrator.
    if (!b->Begin()) {
        SetError(error, b->LastError());
        return Adoption::Failed;
    }
    const auto fail = [&] {
        SetError(error, b->LastError());
        if (b->InTransaction())
            b->Rollback();
        return Adoption::Failed;
    };
    // Cleared before the query runs again.
    rows = ResultSet();
    if (!b->Run(QStringLiteral("select count(*) from 职员表"), {}, &rows) || rows.rowCount() != 1)
        return fail();
    if (rows.integer(0, 0) > 0) {
        // Another workstation added staff in between; nothing was written, so the rollback only
        // releases the lock.
        b->Rollback();
        return Adoption::HasStaff;
    }
    // The stored hash is copied as it is, without hashing again, and unlike Add no event is
    // recorded.
    if (!b->Run(QStringLiteral("insert into 职员表(职员姓名,角色,密码,状态,登记时间) values(?,?,?,?,?)"),
                {name, RoleText(Role::Administrator), hash, kActive, connection.Now()}, nullptr) ||
        !b->Commit())
        return fail();
    return Adoption::Adopted;
}

} // namespace vx::staff
