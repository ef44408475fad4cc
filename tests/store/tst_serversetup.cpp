// scripts/server-setup.sh against the test server (tst_serversetup_server):
// the workstations' role it makes posts loans, backs up and empties
// tables, and may do nothing else; a second run only grants again;
// bad names and a missing password change nothing.

#include "admin/adminsession.h"
#include "common/errorsink.h"
#include "rentaldesk/deskposting.h"
#include "setupscript.h"
#include "store/copy.h"
#include "store/db.h"
#include "store/ledger.h"
#include "store/schema.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

using vxsetup::Admin;
using vxsetup::Setup;
using Outcome = vxsetup::Run;

namespace {

// A password with the characters that break careless quoting.
const QString kRolePassword = QStringLiteral("s3t 'up\" \\ 密码");

} // namespace

class TestServerSetup : public QObject {
    Q_OBJECT

    QString m_db, m_db2, m_role;

    QString RoleLocation(const QString& db) const { return QStringLiteral("postgresql:///%1?user=%2").arg(db, m_role); }
    void DropAll() {
        for (const QString& db : {m_db, m_db2})
            Admin("postgres", "DROP DATABASE IF EXISTS " + db.toUtf8() + " WITH (FORCE)");
        Admin("postgres", "DROP ROLE IF EXISTS " + m_role.toUtf8());
    }
    // Runs `sql` as the role; false with the server's text when refused.
    bool AsRole(const QString& sql, QString* error = nullptr) {
        DbConnection connection;
        if (!connection.Connect(RoleLocation(m_db), kRolePassword)) {
            if (error)
                *error = connection.LastError();
            return false;
        }
        vx::ErrorCollector errors;
        const bool ok = connection.Execute(sql) >= 0;
        if (error)
            *error = errors.text();
        return ok;
    }

private slots:
    void initTestCase() {
        if (!vxtest::ServerMode())
            QSKIP("runs against a PostgreSQL server only (tst_serversetup_server)");
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const qint64 pid = QCoreApplication::applicationPid();
        m_db = QStringLiteral("vxsetup_%1").arg(pid);
        m_db2 = QStringLiteral("vxsetup_%1_copy").arg(pid);
        m_role = QStringLiteral("vxdesk_%1").arg(pid);
        DropAll();
    }
    void cleanupTestCase() {
        if (!m_role.isEmpty())
            DropAll();
    }

    // Names that are no plain names, a server's own role, a missing
    // password without a terminal: refused with a message, nothing made.
    void refusedChangesNothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("said");
        const QString db = QStringLiteral("vxsetup_%1").arg(QCoreApplication::applicationPid());
        const QString role = QStringLiteral("vxdesk_%1").arg(QCoreApplication::applicationPid());
        QTest::newRow("database name with a quote")
            << QStringList{db + QStringLiteral("\";drop"), role} << kRolePassword << QStringLiteral("not a plain name");
        QTest::newRow("role name with a dash")
            << QStringList{db, QStringLiteral("desk-1")} << kRolePassword << QStringLiteral("not a plain name");
        QTest::newRow("the server's own role")
            << QStringList{db, QStringLiteral("postgres")} << kRolePassword << QStringLiteral("the server's own");
        QTest::newRow("unknown option") << QStringList{db, role, QStringLiteral("--force")} << kRolePassword
                                        << QStringLiteral("usage:");
        QTest::newRow("no password, no terminal")
            << QStringList{db, role} << QString() << QStringLiteral("VX_ROLE_PASSWORD is unset");
        QTest::newRow("empty password") << QStringList{db, role} << QStringLiteral("")
                                        << QStringLiteral("VX_ROLE_PASSWORD is unset");
    }
    void refusedChangesNothing() {
        QFETCH(QStringList, args);
        QFETCH(QString, password);
        QFETCH(QString, said);
        const Outcome outcome = Setup(args, password);
        QVERIFY2(outcome.exitCode != 0, qPrintable(outcome.output));
        QVERIFY2(outcome.output.contains(said), qPrintable(outcome.output));
        QCOMPARE(Admin("postgres", "select count(*) from pg_database where datname like 'vxsetup_%'"),
                 QStringLiteral("0"));
        QCOMPARE(Admin("postgres", "select count(*) from pg_roles where rolname like 'vxdesk_%' or rolname like "
                                   "'desk%'"),
                 QStringLiteral("0"));
    }

    // The role made: a login, no superuser, owning nothing; it posts a
    // loan and its return at the desk, and cannot change the structure.
    void roleWorksTheDesk() {
        const Outcome outcome = Setup({m_db, m_role}, kRolePassword);
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.output));
        QCOMPARE(Admin("postgres", "select rolsuper or rolcreatedb or rolcreaterole from pg_roles where rolname = '" +
                                       m_role.toUtf8() + "'"),
                 QStringLiteral("f"));
        QCOMPARE(Admin(m_db.toUtf8(), "select count(*) from pg_class c join pg_roles r on r.oid = c.relowner where "
                                      "r.rolname = '" +
                                          m_role.toUtf8() + "'"),
                 QStringLiteral("0"));

        DbConnection connection;
        QVERIFY2(connection.Connect(RoleLocation(m_db), kRolePassword), qPrintable(connection.LastError()));
        // The preset types are there.
        DbRecordset rs;
        rs.Bind(&connection);
        QVERIFY(rs.OpenSql(QStringLiteral("select count(*) as n from 图书类型表")));
        qint64 types = 0;
        QVERIFY(rs.ReadInt(QStringLiteral("n"), types));
        QVERIFY(types > 0);
        rs.Close();
        const QString member = QStringLiteral("0000000000001");
        // A member opening with 100 on the account, with its ledger row.
        qint64 memberKey = 0;
        QVERIFY(connection.BeginTrans());
        QCOMPARE(connection.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名,会员类型,帐户金额) "
                                                   "values(?,?,?,?)"),
                                    {member, QStringLiteral("张三"), QStringLiteral("普通会员"), 100.0}, &memberKey),
                 qint64(1));
        QVERIFY(vx::store::WriteLedgerRow(
                    connection, {memberKey, vx::store::kLedgerRegistration, 100.0, QString(), 0, QString()}) > 0);
        QVERIFY(connection.CommitTrans());
        QCOMPARE(connection.Execute(QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,类型,定价,拥有数量) "
                                                   "values(?,?,?,?,?,?)"),
                                    {QStringLiteral("9787000000001"), QStringLiteral("B001"), QStringLiteral("红楼梦"),
                                     QStringLiteral("小说"), 35.5, 1}),
                 qint64(1));
        rentaldesk::PendingItem item;
        item.memberCode = member;
        item.memberName = QStringLiteral("张三");
        item.barcode = QStringLiteral("9787000000001");
        item.bookCode = QStringLiteral("B001");
        item.bookName = QStringLiteral("红楼梦");
        item.deposit = 35.5;
        item.dailyRent = 0.5;
        item.borrowDate = QDateTime(QDate(2013, 2, 5), QTime(9, 30));
        QVERIFY(rs.OpenSql(QStringLiteral("select 自动编号 from 图书表 where 条形码=?"), {item.barcode}));
        QVERIFY(rs.ReadInt(QStringLiteral("自动编号"), item.bookId));
        rs.Close();
        // The member row as the desk loads it.
        rentaldesk::MemberKey key;
        QVERIFY(rs.OpenSql(QStringLiteral("select 自动编号,会员状态 from 会员表 where 会员编号=?"), {member}));
        QVERIFY(rs.ReadInt(QStringLiteral("自动编号"), key.id));
        QVERIFY(rs.ReadText(QStringLiteral("会员状态"), key.state));
        rs.Close();
        key.code = member;
        key.checkedBalance = 100;
        {
            vx::ErrorCollector errors;
            QVERIFY2(rentaldesk::PostBorrowItems(connection, key, {item}).posted(), qPrintable(errors.text()));
        }
        QVERIFY(rs.OpenSql(QStringLiteral("select 自动编号,图书自动编号 from 租借表 where 是否归还='否'")));
        QCOMPARE(rs.RecordCount(), 1);
        qint64 rental = 0, lentFrom = 0;
        QVERIFY(rs.ReadInt(QStringLiteral("自动编号"), rental));
        // The book row lent from, written in the role's name.
        QVERIFY(rs.ReadInt(QStringLiteral("图书自动编号"), lentFrom));
        QCOMPARE(lentFrom, item.bookId);
        rs.Close();
        item.rentalId = rental;
        item.totalRent = 1.5;
        {
            vx::ErrorCollector errors;
            QVERIFY2(rentaldesk::PostReturnItems(connection, key, {item}).posted(), qPrintable(errors.text()));
        }
        // The kept row counts follow the role's writes.
        QCOMPARE(Admin(m_db.toUtf8(), "select n from vx_rowcount where tbl = '租借表'"), QStringLiteral("1"));

        const char* refused[] = {
            "drop table 图书表",
            "create table vx_extra (a int)",
            "create temporary table vx_extra (a int)",
            "alter table 图书表 add column vx_extra int",
            "truncate 图书表",
            "create index ix_extra on 图书表 (备注)",
            "drop trigger vx_count_deleted on 图书表",
            "delete from vx_rowcount",
            "create schema vx_extra",
            // The staff are the tables' owner's: a workstation never makes
            // itself an administrator.
            "insert into 职员表(职员姓名, 角色, 密码, 状态) values ('x', '管理员', 'h', '在职')",
            "update 职员表 set 角色 = '管理员'",
            "delete from 职员表",
            // The events are added, never changed or taken away.
            "update 事件表 set 内容 = 'x'",
            "delete from 事件表",
            "truncate 事件表",
        };
        for (const char* sql : refused) {
            QString error;
            QVERIFY2(!AsRole(QString::fromUtf8(sql), &error), sql);
            QVERIFY2(error.contains(QStringLiteral("permission denied")) || error.contains(QStringLiteral("owner")),
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), error)));
        }
        // It reads them, for the log-in.
        QString read;
        QVERIFY2(AsRole(QStringLiteral("select 职员姓名, 密码 from 职员表"), &read), qPrintable(read));
        // It adds events and reads them.
        QVERIFY2(AsRole(QStringLiteral("insert into 事件表(职员, 类别, 内容) values ('甲', '登录失败', '密码错误！')"),
                        &read),
                 qPrintable(read));
        QVERIFY2(AsRole(QStringLiteral("select 职员, 类别 from 事件表"), &read), qPrintable(read));
        QCOMPARE(Admin(m_db.toUtf8(), "select count(*) from 事件表"), QStringLiteral("1"));
        QCOMPARE(Admin(m_db.toUtf8(), "select count(*) from pg_class where relname like 'vx_extra%' or relname = "
                                      "'ix_extra'"),
                 QStringLiteral("0"));
    }

    // What the administration window does on a server works in the role's
    // name: a backup, the resets; the restore replacing every row (the
    // account ledger too) in the tables' owner's (tst_ledgerguard).
    void roleBacksUpRestoresAndResets() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString location = RoleLocation(m_db);
        const QString backup = dir.filePath(QStringLiteral("server.dbak"));
        QString error;
        // A member of staff, added by the tables' owner.
        QCOMPARE(
            Admin(m_db.toUtf8(), "insert into 职员表(职员姓名, 角色, 密码, 状态) values ('甲', '管理员', 'h', '在职')"),
            QString());
        QList<vx::store::TableSum> before, after;
        QVERIFY2(vx::store::SumDatabase(location, kRolePassword, before, &error), qPrintable(error));
        QVERIFY2(vx::store::BackupServerDatabase(location, kRolePassword, backup, &error), qPrintable(error));
        const qint64 events = Admin(m_db.toUtf8(), "select count(*) from 事件表").toLongLong();

        // The administration window's own resets, in the role's name: the
        // rentals first (their deposits paid back), then everything.
        DbConnection connection;
        QVERIFY(connection.Connect(location, kRolePassword));
        vx::records::AdminSession admin(connection);
        QVERIFY2(admin.Reset(vx::records::AdminSession::ResetSet::Rentals, &error), qPrintable(error));
        QVERIFY2(admin.Reset(vx::records::AdminSession::ResetSet::All, &error), qPrintable(error));
        // Every table but the member types (which no reset empties).
        QCOMPARE(Admin(m_db.toUtf8(), "select sum(n) from vx_rowcount where tbl <> '会员类型表'"), QStringLiteral("0"));
        QCOMPARE(Admin(m_db.toUtf8(), "select count(*) from 帐户明细表"), QStringLiteral("0"));
        // The resets never touch the staff.
        QCOMPARE(Admin(m_db.toUtf8(), "select count(*) from 职员表"), QStringLiteral("1"));
        const QString owner = QStringLiteral("postgresql:///%1?password=%2").arg(m_db, vxtest::kTestPassword);
        QVERIFY2(vx::store::RestoreServerDatabase(backup, owner, kRolePassword, &error), qPrintable(error));
        QVERIFY2(vx::store::SumDatabase(location, kRolePassword, after, &error), qPrintable(error));
        QCOMPARE(after.size(), before.size());
        // The owner's restore puts every table back as the backup held it,
        // the events too (the resets' two are gone with what they emptied).
        QCOMPARE(Admin(m_db.toUtf8(), "select count(*) from 事件表").toLongLong(), events);
        for (qsizetype i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].rows, before[i].rows);
            QCOMPARE(after[i].sha256, before[i].sha256);
        }
        // The key counters were set in the role's name too: a new row's
        // key comes after every restored one.
        const qint64 highest = Admin(m_db.toUtf8(), "select max(自动编号) from 图书表").toLongLong();
        qint64 key = 0;
        QCOMPARE(connection.Execute(QStringLiteral("insert into 图书表(条形码,图书名称) values(?,?)"),
                                    {QStringLiteral("9787000000002"), QStringLiteral("三国演义")}, &key),
                 qint64(1));
        QVERIFY(key > highest);
    }

    // Without the right to add events, what the role would do and record
    // is not done: the reset is refused whole, the book stays.
    void roleWithoutEventsChangesNothing() {
        QCOMPARE(Admin(m_db.toUtf8(), "revoke insert on 事件表 from " + m_role.toUtf8()), QString());
        const QString books = Admin(m_db.toUtf8(), "select count(*) from 图书表");
        QVERIFY(books.toLongLong() > 0);
        DbConnection connection;
        QVERIFY(connection.Connect(RoleLocation(m_db), kRolePassword));
        vx::records::AdminSession admin(connection);
        QString error;
        {
            vx::ErrorCollector told;
            QVERIFY(!admin.Reset(vx::records::AdminSession::ResetSet::Books, &error));
        }
        QVERIFY2(error.contains(QStringLiteral("permission denied")), qPrintable(error));
        QCOMPARE(Admin(m_db.toUtf8(), "select count(*) from 图书表"), books);
        QCOMPARE(Admin(m_db.toUtf8(), "grant insert on 事件表 to " + m_role.toUtf8()), QString());
        QVERIFY2(admin.Reset(vx::records::AdminSession::ResetSet::Books, &error), qPrintable(error));
        QCOMPARE(Admin(m_db.toUtf8(), "select count(*) from 图书表"), QStringLiteral("0"));
    }

    // A second run on the database: nothing made, the password kept (none
    // is asked for), and a right given meanwhile by hand taken away again.
    void secondRunOnlyGrants() {
        QCOMPARE(Admin(m_db.toUtf8(), "grant truncate on 会员类型表 to " + m_role.toUtf8()), QString());
        QVERIFY(AsRole(QStringLiteral("truncate 会员类型表")));
        const QString books = Admin(m_db.toUtf8(), "select count(*) from 图书表");
        const Outcome outcome = Setup({m_db, m_role}, QString());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.output));
        QVERIFY2(outcome.output.contains(QStringLiteral("exists")), qPrintable(outcome.output));
        QCOMPARE(Admin(m_db.toUtf8(), "select count(*) from 图书表"), books);
        QString error;
        QVERIFY2(!AsRole(QStringLiteral("truncate 会员类型表"), &error), "truncate allowed after the second run");
        QVERIFY2(error.contains(QStringLiteral("permission denied")), qPrintable(error));
        QVERIFY2(AsRole(QStringLiteral("update 图书表 set 备注='x'"), &error), qPrintable(error));
    }

    // A second database for the same role, made empty: an existing file is
    // copied into it in the role's name, sums equal.
    void copyOfAFileUnderTheRole() {
        const Outcome outcome = Setup({m_db2, m_role, QStringLiteral("--empty")}, QString());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.output));
        QCOMPARE(Admin(m_db2.toUtf8(), "select count(*) from 图书类型表"), QStringLiteral("0"));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("db.db"));
        QString error;
        QVERIFY2(vx::store::CreateDatabase(file, vxtest::kTestPassword, true, &error), qPrintable(error));
        {
            DbConnection connection;
            QVERIFY(connection.Connect(file, vxtest::kTestPassword));
            for (int i = 0; i < 50; ++i)
                QCOMPARE(connection.Execute(QStringLiteral("insert into 图书表(条形码,图书名称,备注) values(?,?,?)"),
                                            {QStringLiteral("97870000%1").arg(i, 5, 10, QLatin1Char('0')),
                                             QStringLiteral("书%1").arg(i), i % 3 ? QVariant() : QVariant(i)}),
                         qint64(1));
        }
        QVERIFY2(vx::store::CopyDatabase(file, vxtest::kTestPassword, RoleLocation(m_db2), kRolePassword, {}, &error),
                 qPrintable(error));
        QList<vx::store::TableSum> from, to;
        QVERIFY(vx::store::SumDatabase(file, vxtest::kTestPassword, from, &error));
        QVERIFY2(vx::store::SumDatabase(RoleLocation(m_db2), kRolePassword, to, &error), qPrintable(error));
        QCOMPARE(to.size(), from.size());
        for (qsizetype i = 0; i < from.size(); ++i)
            QCOMPARE(to[i].sha256, from[i].sha256);
        // The indexes of the tables are all still there.
        QCOMPARE(Admin(m_db2.toUtf8(), "select count(*) from pg_indexes where indexname like 'ix_%'"),
                 Admin(m_db.toUtf8(), "select count(*) from pg_indexes where indexname like 'ix_%'"));
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TestServerSetup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serversetup.moc"
