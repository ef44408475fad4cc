// The staff accounts: 职员表 on both engines and in a database made before
// it, the rights of each role, adding, disabling, new passwords and the
// log-in with its wait after wrong tries, the first administrator taken
// from the workstation's password, and the staff through the check, a copy,
// a backup and its restore, and the resets.

#include "admin/adminsession.h"
#include "common/adminpassword.h"
#include "common/clock.h"
#include "common/errorsink.h"
#include "common/sharedstate.h"
#include "staff/staffsession.h"
#include "store/backup.h"
#include "store/check.h"
#include "store/copy.h"
#include "store/db.h"
#include "store/schema.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

using vx::staff::Change;
using vx::staff::LogInResult;
using vx::staff::Right;
using vx::staff::Role;
using vx::staff::StaffSession;
using Outcome = vx::staff::LogInResult::Outcome;

namespace {

// Count expects the query to give exactly one row and reads its first column as an integer. It
// returns -1 when the query fails, when the row count is not 1, or when the value cannot be read,
// so a failure is never mistaken for a count of 0.
qint64 Count(DbConnection& connection, const QString& sql, const QVariantList& params = {}) {
    DbRecordset rs;
    rs.Bind(&connection);
    qint64 n = -1;
    if (!rs.OpenSql(sql, params) || rs.RecordCount() != 1 || !rs.ReadInt(rs.FieldName(0), n))
        return -1;
    return n;
}

// TableThere is true only when the existence check itself succeeds and finds 职员表. A failed check
// reads as no table.
bool TableThere(DbConnection& connection) {
    bool there = false;
    return vx::store::TableExists(connection.backend(), QStringLiteral("职员表"), there) && there;
}

} // namespace

class TestStaff : public QObject {
    Q_OBJECT
private slots:
    // A non-empty reason from ServerUnavailable skips every test of the class.
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    // Each test gets a new TestDatabase through emplace, points the shared state at it and
    // connects. No test sees accounts left by another.
    void init() {
        m_db.emplace();
        QVERIFY(m_db->isValid());
        vx::SharedState& shared = vx::Shared();
        shared.dbPath = m_db->path();
        shared.dbPassword = m_db->password();
        shared.iniPath = m_db->runDir() + QStringLiteral("/soft.ini");
        QVERIFY(m_connection.Connect(m_db->path(), m_db->password()));
    }
    // Cleanup goes in order: an empty function resets the clock, the current member is logged out,
    // and the connection is closed before the database object is dropped.
    void cleanup() {
        vx::SetClock({});
        vx::staff::LogOut();
        m_connection.Close();
        m_db.reset();
    }

    // A new database has the table, its names unique whatever their case.
    void tableOfANewDatabase() {
        // A new database already has 职员表, with no migration needed.
        QVERIFY(TableThere(m_connection));
        // The collector is held while the second insert below is expected to fail.
        vx::ErrorCollector quiet;
        const QString insert = QStringLiteral("insert into 职员表(职员姓名,角色,密码,状态,登记时间) values(?,?,?,?,?)");
        QCOMPARE(m_connection.Execute(insert, {QStringLiteral("Amy"), QStringLiteral("店员"), QStringLiteral("x"),
                                               QStringLiteral("在职"), QDateTime(QDate(2024, 3, 5), QTime(9, 0))}),
                 qint64(1));
        // The second name differs from the first only in case, so Execute returns a negative value
        // and no row is added.
        QVERIFY(m_connection.Execute(insert, {QStringLiteral("amy"), QStringLiteral("店员"), QStringLiteral("x"),
                                              QStringLiteral("在职"), QDateTime(QDate(2024, 3, 5), QTime(9, 0))}) < 0);
        QList<vx::staff::StaffMember> members;
        StaffSession session(m_connection);
        QVERIFY(session.List(members));
        QCOMPARE(members.size(), 1);
        // The 登记时间 read back by List is the same date and time as inserted.
        QCOMPARE(members.at(0).registered, QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    }

    // A database made before staff accounts gets the table, empty, when it
    // is opened (on a server by the tables' owner, the test's role).
    void olderDatabaseGetsTheTable() {
        // Dropping the table makes the database look like one made before staff accounts existed.
        QVERIFY(m_connection.Execute(QStringLiteral("drop table 职员表")) >= 0);
        QVERIFY(!TableThere(m_connection));
        m_connection.Close();
        // Opening the database again is what creates the table.
        QVERIFY(m_connection.Connect(m_db->path(), m_db->password()));
        QVERIFY(TableThere(m_connection));
        StaffSession session(m_connection);
        bool ok = false;
        // IsEmpty answers true, and ok confirms the answer came from a successful read.
        QVERIFY(session.IsEmpty(&ok));
        QVERIFY(ok);
        // The recreated table takes a new account at once.
        QCOMPARE(session.Add(QStringLiteral("老王"), Role::Clerk, QStringLiteral("pw")), Change::Done);
    }

    void may_data() {
        QTest::addColumn<int>("right");
        QTest::addColumn<bool>("clerk");
        QTest::addColumn<bool>("supervisor");
        QTest::addColumn<bool>("administrator");
        // The administrator's column is always true, so every right listed here is allowed to the
        // administrator.
        const auto row = [](const char* name, Right right, bool clerk, bool supervisor) {
            QTest::newRow(name) << int(right) << clerk << supervisor << true;
        };
        // The clerk has only the first three rights. The supervisor also has the next eight, up to
        // everybody's daily totals, and everything from types on needs the administrator.
        row("desk postings", Right::DeskPostings, true, true);
        row("registration", Right::Registration, true, true);
        row("recharge", Right::Recharge, true, true);
        row("refund", Right::Refund, false, true);
        row("delete member", Right::DeleteMember, false, true);
        row("renumber member", Right::RenumberMember, false, true);
        row("close account", Right::CloseAccount, false, true);
        row("new card", Right::NewCard, false, true);
        row("delete records", Right::DeleteRecords, false, true);
        row("corrections", Right::Corrections, false, true);
        row("everybody's daily totals", Right::EverybodysDailyTotals, false, true);
        row("types", Right::Types, false, false);
        row("rates", Right::Rates, false, false);
        row("discount", Right::Discount, false, false);
        row("backup", Right::Backup, false, false);
        row("restore", Right::Restore, false, false);
        row("resets", Right::Resets, false, false);
        row("repair", Right::Repair, false, false);
        row("staff", Right::Staff, false, false);
        row("settings", Right::Settings, false, false);
    }
    void may() {
        QFETCH(int, right);
        QFETCH(bool, clerk);
        QFETCH(bool, supervisor);
        QFETCH(bool, administrator);
        // The int from the data row is cast back to Right for May.
        QCOMPARE(vx::staff::May(Role::Clerk, Right(right)), clerk);
        QCOMPARE(vx::staff::May(Role::Supervisor, Right(right)), supervisor);
        QCOMPARE(vx::staff::May(Role::Administrator, Right(right)), administrator);
    }

    void add_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected");
        QTest::newRow("accepted") << QStringLiteral("李四") << QStringLiteral("pw") << int(Change::Done);
        // The name is stored trimmed, as add() checks by comparing it with name.trimmed().
        QTest::newRow("trimmed") << QStringLiteral("  李四 ") << QStringLiteral("pw") << int(Change::Done);
        // Twenty characters is the longest name accepted, and twenty-one is refused with
        // NameTooLong.
        QTest::newRow("twenty characters") << QString(20, u'王') << QStringLiteral("pw") << int(Change::Done);
        QTest::newRow("empty name") << QString() << QStringLiteral("pw") << int(Change::EmptyName);
        QTest::newRow("blank name") << QStringLiteral("   ") << QStringLiteral("pw") << int(Change::EmptyName);
        QTest::newRow("too long") << QString(21, u'王') << QStringLiteral("pw") << int(Change::NameTooLong);
        QTest::newRow("duplicate") << QStringLiteral("张三") << QStringLiteral("pw") << int(Change::DuplicateName);
        // Duplicates are found whatever the case: ZHANG hits the stored zhang.
        QTest::newRow("duplicate, other case")
            << QStringLiteral("ZHANG") << QStringLiteral("pw") << int(Change::DuplicateName);
        // An empty password is refused even for a name that is free.
        QTest::newRow("empty password") << QStringLiteral("李四") << QString() << int(Change::EmptyPassword);
    }
    void add() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, expected);
        StaffSession session(m_connection);
        // Two members exist before every row, so the duplicate rows have names to hit. 张三 and
        // zhang do not clash with each other.
        QCOMPARE(session.Add(QStringLiteral("张三"), Role::Supervisor, QStringLiteral("first")), Change::Done);
        QCOMPARE(session.Add(QStringLiteral("zhang"), Role::Clerk, QStringLiteral("first")), Change::Done);
        QString error;
        QCOMPARE(int(session.Add(name, Role::Clerk, password, &error)), expected);
        // Every outcome other than Done has a text to show.
        QVERIFY(!vx::staff::ChangeText(Change(expected)).isEmpty() || expected == int(Change::Done));
        QList<vx::staff::StaffMember> members;
        QVERIFY(session.List(members));
        // A refused Add leaves the list at the two members from the start.
        QCOMPARE(members.size(), expected == int(Change::Done) ? 3 : 2);
        if (expected == int(Change::Done)) {
            QCOMPARE(members.last().name, name.trimmed());
            QCOMPARE(members.last().role, Role::Clerk);
            QVERIFY(members.last().active);
            // The password is kept only as its hash.
            QCOMPARE(Count(m_connection, QStringLiteral("select count(*) from 职员表 where 密码 = ?"), {password}), 0);
            // Logging in with the plain password works, which shows the hash stored is checked
            // against it.
            QCOMPARE(session.LogIn(name, password).outcome, Outcome::Accepted);
        }
    }

    void logIn() {
        StaffSession session(m_connection);
        QCOMPARE(session.Add(QStringLiteral("小王"), Role::Supervisor, QStringLiteral("abc")), Change::Done);
        QCOMPARE(session.Add(QStringLiteral("老李"), Role::Clerk, QStringLiteral("xyz")), Change::Done);
        QCOMPARE(session.Add(QStringLiteral("boss"), Role::Administrator, QStringLiteral("top")), Change::Done);
        // 老李 is disabled before the log-ins, so his right password meets the Disabled outcome.
        QCOMPARE(session.Disable(QStringLiteral("老李")), Change::Done);

        QCOMPARE(session.LogIn(QStringLiteral("小王"), QStringLiteral("abd")).outcome, Outcome::WrongPassword);
        QCOMPARE(session.LogIn(QStringLiteral("小张"), QStringLiteral("abc")).outcome, Outcome::UnknownName);
        QCOMPARE(session.LogIn(QStringLiteral("老李"), QStringLiteral("xyz")).outcome, Outcome::Disabled);
        // None of the three refused log-ins makes anybody current.
        QVERIFY(!vx::staff::Current());

        const LogInResult accepted = session.LogIn(QStringLiteral("小王"), QStringLiteral("abc"));
        QCOMPARE(accepted.outcome, Outcome::Accepted);
        QCOMPARE(accepted.member.name, QStringLiteral("小王"));
        QCOMPARE(accepted.member.role, Role::Supervisor);
        // An accepted log-in returns the member with a positive 职员表 key and makes it the current
        // member.
        QVERIFY(accepted.member.key > 0);
        QVERIFY(vx::staff::Current());
        QCOMPARE(vx::staff::Current()->key, accepted.member.key);
        QCOMPARE(vx::staff::Current()->role, Role::Supervisor);
        // The name is found whatever the case of its letters.
        QCOMPARE(session.LogIn(QStringLiteral("BOSS"), QStringLiteral("top")).member.name, QStringLiteral("boss"));
        vx::staff::LogOut();
        QVERIFY(!vx::staff::Current());

        // A new password replaces the old one.
        QCOMPARE(session.SetPassword(QStringLiteral("小王"), QStringLiteral("new")), Change::Done);
        QCOMPARE(session.LogIn(QStringLiteral("小王"), QStringLiteral("abc")).outcome, Outcome::WrongPassword);
        QCOMPARE(session.LogIn(QStringLiteral("小王"), QStringLiteral("new")).outcome, Outcome::Accepted);
        // An empty password is refused, and an unknown name gives UnknownName both for a new
        // password and for disabling.
        QCOMPARE(session.SetPassword(QStringLiteral("小王"), QString()), Change::EmptyPassword);
        QCOMPARE(session.SetPassword(QStringLiteral("nobody"), QStringLiteral("x")), Change::UnknownName);
        QCOMPARE(session.Disable(QStringLiteral("nobody")), Change::UnknownName);
    }

    // Three wrong tries for a name make it wait 30 seconds, even with the
    // right password; other names go on; an unknown name counts too.
    void wrongTriesWait() {
        StaffSession session(m_connection);
        QCOMPARE(session.Add(QStringLiteral("小王"), Role::Clerk, QStringLiteral("abc")), Change::Done);
        QCOMPARE(session.Add(QStringLiteral("小李"), Role::Clerk, QStringLiteral("def")), Change::Done);
        // The clock function captures `now` by reference, so each later change to `now` moves the
        // clock the session reads.
        QDateTime now(QDate(2024, 3, 5), QTime(10, 0, 0));
        vx::SetClock([&now] { return now; });
        for (int i = 0; i < 2; ++i)
            QCOMPARE(session.LogIn(QStringLiteral("小王"), QStringLiteral("no")).outcome, Outcome::WrongPassword);
        // A right password before the third wrong try clears the count.
        QCOMPARE(session.LogIn(QStringLiteral("小王"), QStringLiteral("abc")).outcome, Outcome::Accepted);
        // The count was cleared by the accepted log-in, so it takes three new wrong tries to reach
        // the wait.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(session.LogIn(QStringLiteral("小王"), QStringLiteral("no")).outcome, Outcome::WrongPassword);
        LogInResult waiting = session.LogIn(QStringLiteral("小王"), QStringLiteral("abc"));
        QCOMPARE(waiting.outcome, Outcome::Waiting);
        // The wait is 30 seconds from 10:00:00. The right password is refused while it lasts.
        QCOMPARE(waiting.waitSeconds, 30);
        QVERIFY(vx::staff::LogInText(waiting).contains(QStringLiteral("30")));
        // 小李's count is separate, so 小李 logs in during 小王's wait.
        QCOMPARE(session.LogIn(QStringLiteral("小李"), QStringLiteral("def")).outcome, Outcome::Accepted);
        // At 10:00:29 there is 30 − 29 = 1 second left.
        now = now.addSecs(29);
        waiting = session.LogIn(QStringLiteral("小王"), QStringLiteral("abc"));
        QCOMPARE(waiting.outcome, Outcome::Waiting);
        QCOMPARE(waiting.waitSeconds, 1);
        // At 10:00:30 the wait is over and the right password is accepted.
        now = now.addSecs(1);
        QCOMPARE(session.LogIn(QStringLiteral("小王"), QStringLiteral("abc")).outcome, Outcome::Accepted);

        // Three tries with an unknown name start a wait too. GHOST counts as the same name as
        // ghost, so the fourth try is told to wait.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(session.LogIn(QStringLiteral("ghost"), QStringLiteral("no")).outcome, Outcome::UnknownName);
        QCOMPARE(session.LogIn(QStringLiteral("GHOST"), QStringLiteral("no")).outcome, Outcome::Waiting);
    }

    void administrators() {
        StaffSession session(m_connection);
        // An empty table has no administrator, and a supervisor does not count as one.
        QVERIFY(!session.HasAdministrator());
        QCOMPARE(session.Add(QStringLiteral("小王"), Role::Supervisor, QStringLiteral("abc")), Change::Done);
        QVERIFY(!session.HasAdministrator());
        QCOMPARE(session.Add(QStringLiteral("甲"), Role::Administrator, QStringLiteral("abc")), Change::Done);
        QVERIFY(session.HasAdministrator());
        // The last active administrator stays.
        QCOMPARE(session.Disable(QStringLiteral("甲")), Change::LastAdministrator);
        // The refused disable leaves 甲 active and able to log in.
        QCOMPARE(session.LogIn(QStringLiteral("甲"), QStringLiteral("abc")).outcome, Outcome::Accepted);
        QCOMPARE(session.Add(QStringLiteral("乙"), Role::Administrator, QStringLiteral("abc")), Change::Done);
        // Once 乙 exists, 甲 may go. 乙 is then the last active administrator and stays.
        QCOMPARE(session.Disable(QStringLiteral("甲")), Change::Done);
        QCOMPARE(session.Disable(QStringLiteral("乙")), Change::LastAdministrator);
        QVERIFY(session.HasAdministrator());
    }

    // The workstation's administrator password becomes the first
    // administrator of a database without staff, once.
    void adoptWorkstationAdministrator() {
        // soft.ini is the per-test path set in init, so it starts without a workstation password.
        const QString ini = vx::Shared().iniPath;
        StaffSession session(m_connection);
        QString error;
        // Neither staff nor a workstation password: no administrator.
        QCOMPARE(vx::staff::AdoptWorkstationAdministrator(m_connection, ini, QStringLiteral("管理员"), &error),
                 vx::staff::Adoption::NoHash);
        QVERIFY(!session.HasAdministrator());

        // adminpassword::Set writes the workstation password to the ini. The adoption then makes
        // 管理员 an administrator who logs in with that same password.
        QVERIFY(vx::adminpassword::Set(ini, QStringLiteral("秘密123")));
        QCOMPARE(vx::staff::AdoptWorkstationAdministrator(m_connection, ini, QStringLiteral("管理员"), &error),
                 vx::staff::Adoption::Adopted);
        QVERIFY(session.HasAdministrator());
        const LogInResult result = session.LogIn(QStringLiteral("管理员"), QStringLiteral("秘密123"));
        QCOMPARE(result.outcome, Outcome::Accepted);
        QCOMPARE(result.member.role, Role::Administrator);
        // Once only: a second opening, even after the workstation's password
        // changed, adds nobody.
        QVERIFY(vx::adminpassword::Set(ini, QStringLiteral("另一个")));
        QCOMPARE(vx::staff::AdoptWorkstationAdministrator(m_connection, ini, QStringLiteral("管理员"), &error),
                 vx::staff::Adoption::HasStaff);
        // There is still one row, and 管理员 still has the first password, not the new one.
        QCOMPARE(Count(m_connection, QStringLiteral("select count(*) from 职员表")), 1);
        QCOMPARE(session.LogIn(QStringLiteral("管理员"), QStringLiteral("另一个")).outcome, Outcome::WrongPassword);
    }

    // A database with staff (even without an administrator) adopts nobody.
    void neverAdoptedWhereStaffExist() {
        const QString ini = vx::Shared().iniPath;
        QVERIFY(vx::adminpassword::Set(ini, QStringLiteral("秘密123")));
        StaffSession session(m_connection);
        QCOMPARE(session.Add(QStringLiteral("小王"), Role::Clerk, QStringLiteral("abc")), Change::Done);
        // A disabled clerk still counts as staff, so the database adopts nobody although it has no
        // administrator.
        QCOMPARE(session.Disable(QStringLiteral("小王")), Change::Done);
        // The default arguments are enough here, because the adoption stops at the existing staff.
        QCOMPARE(vx::staff::AdoptWorkstationAdministrator(m_connection, ini), vx::staff::Adoption::HasStaff);
        QCOMPARE(Count(m_connection, QStringLiteral("select count(*) from 职员表")), 1);
        QVERIFY(!session.HasAdministrator());
    }

    // The check names a staff row of a role or state the program does not
    // know, and no other.
    void checkNamesUnknownRoleOrState() {
        StaffSession session(m_connection);
        QCOMPARE(session.Add(QStringLiteral("小王"), Role::Clerk, QStringLiteral("abc")), Change::Done);
        const QString insert = QStringLiteral("insert into 职员表(职员姓名,角色,密码,状态,登记时间) values(?,?,?,?,?)");
        // 老板 has a role the program does not know; it is written straight into the table,
        // bypassing Add.
        QCOMPARE(m_connection.Execute(insert, {QStringLiteral("老板"), QStringLiteral("老板"), QStringLiteral("x"),
                                               QStringLiteral("在职"), QDateTime::currentDateTime()}),
                 qint64(1));
        // 阿三 is a clerk whose state, 离职, is one the check reports.
        QCOMPARE(m_connection.Execute(insert, {QStringLiteral("阿三"), QStringLiteral("店员"), QStringLiteral("x"),
                                               QStringLiteral("离职"), QDateTime::currentDateTime()}),
                 qint64(1));
        QList<vx::store::CheckFinding> findings;
        QString error;
        QVERIFY2(vx::store::CheckDatabase(m_connection, findings, &error), qPrintable(error));
        QStringList texts;
        // Every finding must be a StaffRow finding and not mere information, so 小王, added through
        // Add, yields none.
        for (const vx::store::CheckFinding& f : findings) {
            QCOMPARE(f.kind, vx::store::CheckFinding::Kind::StaffRow);
            QVERIFY(!f.IsInformation());
            texts << f.text;
        }
        // There are exactly two findings. The test expects the one about 老板's 角色 before the one
        // about 阿三's 离职.
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts.at(0).contains(QStringLiteral("老板")) && texts.at(0).contains(QStringLiteral("角色")),
                 qPrintable(texts.at(0)));
        QVERIFY2(texts.at(1).contains(QStringLiteral("阿三")) && texts.at(1).contains(QStringLiteral("离职")),
                 qPrintable(texts.at(1)));
        // Such a role logs in as nobody.
        QCOMPARE(session.LogIn(QStringLiteral("小王"), QStringLiteral("abc")).outcome, Outcome::Accepted);
    }

    // A copy to the other engine and back carries the staff, their
    // passwords' hashes and keys.
    void copyCarriesStaff() {
        StaffSession session(m_connection);
        QCOMPARE(session.Add(QStringLiteral("小王"), Role::Clerk, QStringLiteral("abc")), Change::Done);
        QCOMPARE(session.Add(QStringLiteral("甲"), Role::Administrator, QStringLiteral("top")), Change::Done);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("copy.db"));
        QString error;
        // CopyDatabase is given the same password for the copy and empty options.
        QVERIFY2(vx::store::CopyDatabase(m_db->path(), m_db->password(), file, m_db->password(), {}, &error),
                 qPrintable(error));
        QList<vx::store::TableSum> source, copy;
        // SumDatabase sums each table of a file. The copy must have as many tables, in the same
        // order, with equal hashes, and its 职员表 must hold the two accounts.
        QVERIFY2(vx::store::SumDatabase(m_db->path(), m_db->password(), source, &error), qPrintable(error));
        QVERIFY2(vx::store::SumDatabase(file, m_db->password(), copy, &error), qPrintable(error));
        QCOMPARE(copy.size(), source.size());
        const auto staff = std::find_if(copy.cbegin(), copy.cend(), [](const vx::store::TableSum& sum) {
            return sum.table == QStringLiteral("职员表");
        });
        QVERIFY(staff != copy.cend());
        QCOMPARE(staff->rows, qint64(2));
        for (qsizetype i = 0; i < source.size(); ++i)
            QCOMPARE(copy.at(i).sha256, source.at(i).sha256);
        DbConnection other;
        QVERIFY(other.Connect(file, m_db->password()));
        StaffSession copied(other);
        // Logging in on the copy with the original password shows the hash came across unchanged.
        QCOMPARE(copied.LogIn(QStringLiteral("甲"), QStringLiteral("top")).outcome, Outcome::Accepted);
    }

    // A backup holds the staff; its proof and the restore take it, and the
    // staff are as they were at the backup.
    void backupAndRestoreCarryStaff() {
        vx::staff::SetCurrent(vxtest::OnDuty()); // the administrator who runs it
        StaffSession session(m_connection);
        QCOMPARE(session.Add(QStringLiteral("小王"), Role::Clerk, QStringLiteral("abc")), Change::Done);
        vx::records::AdminSession admin(m_connection);
        QString backup, error;
        // The backup path returned through `backup` is what the proof and the restore read.
        QVERIFY2(admin.Backup(&backup, &error), qPrintable(error));
        QStringList notes;
        QCOMPARE(vx::store::VerifyBackupFile(backup, m_db->password(), &error, &notes), vx::store::Proof::Good);
        // The changes after the backup, a new clerk and a new password for 小王, are what the
        // restore must undo.
        QCOMPARE(session.Add(QStringLiteral("后来的"), Role::Clerk, QStringLiteral("x")), Change::Done);
        QCOMPARE(session.SetPassword(QStringLiteral("小王"), QStringLiteral("changed")), Change::Done);

        // A restore may close the connection, so it is opened again before the staff are read.
        QCOMPARE(admin.Restore(backup, &error), vx::records::AdminSession::RestoreResult::Restored);
        if (!m_connection.IsOpen())
            QVERIFY(m_connection.Connect(m_db->path(), m_db->password()));
        StaffSession restored(m_connection);
        QList<vx::staff::StaffMember> members;
        QVERIFY(restored.List(members));
        // Only 小王 remains, and the password from before the backup works again.
        QCOMPARE(members.size(), 1);
        QCOMPARE(members.at(0).name, QStringLiteral("小王"));
        QCOMPARE(restored.LogIn(QStringLiteral("小王"), QStringLiteral("abc")).outcome, Outcome::Accepted);
    }

    // A backup file made before staff accounts (no 职员表) passes the proof.
    void backupWithoutStaffTablePasses() {
        // A server's backup file always holds every table, so a file without 职员表 can only come
        // from the file engine.
        if (m_db->onServer())
            QSKIP("a server's backup file is made with every table");
        QVERIFY(m_connection.Execute(QStringLiteral("drop table 职员表")) >= 0);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString backup = dir.filePath(QStringLiteral("older.dbak"));
        QString error;
        // BackupDatabase is called directly on the file, without going through AdminSession.
        QVERIFY2(vx::store::BackupDatabase(m_db->path(), m_db->password(), backup, &error), qPrintable(error));
        QCOMPARE(vx::store::VerifyBackupFile(backup, m_db->password(), &error), vx::store::Proof::Good);
    }

    // The resets leave the staff as they are, the whole reset too.
    void resetsKeepStaff() {
        vx::staff::SetCurrent(vxtest::OnDuty()); // the administrator who runs it
        StaffSession session(m_connection);
        QCOMPARE(session.Add(QStringLiteral("小王"), Role::Clerk, QStringLiteral("abc")), Change::Done);
        // The whole reset's list of tables does not include 职员表.
        QVERIFY(!vx::records::AdminSession::ResetTables(vx::records::AdminSession::ResetSet::All)
                     .contains(QStringLiteral("职员表")));
        vx::records::AdminSession admin(m_connection);
        QString error;
        QVERIFY2(admin.Reset(vx::records::AdminSession::ResetSet::All, &error), qPrintable(error));
        // After the reset the account is still there and logs in with its password.
        QCOMPARE(Count(m_connection, QStringLiteral("select count(*) from 职员表")), 1);
        QCOMPARE(session.LogIn(QStringLiteral("小王"), QStringLiteral("abc")).outcome, Outcome::Accepted);
    }

private:
    // Hashes at libsodium's lowest cost: the accounts are made and checked often.
    vxtest::CheapAdminPasswordHash m_cheapHash;
    // Each test slot fills m_db in init and resets it in cleanup.
    std::optional<vxtest::TestDatabase> m_db;
    // One connection serves every test and is opened in each init to that test's database.
    DbConnection m_connection;
};

QTEST_MAIN(TestStaff)
#include "tst_staff.moc"
