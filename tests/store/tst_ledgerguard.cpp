// The account ledger on a server, in the name of the workstations' role
// that scripts/server-setup.sh makes (tst_ledgerguard_server): every
// posting of the program goes through, the ledger is never changed or
// emptied by hand, no balance moves without its ledger row, a restore is
// the tables' owner's, and the resets that empty the ledger work.

#include "admin/adminsession.h"
#include "common/errorsink.h"
#include "records/membersession.h"
#include "rentaldesk/deskposting.h"
#include "setupscript.h"
#include "store/check.h"
#include "store/copy.h"
#include "store/db.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

using vxsetup::Admin;

namespace {

const QString kRolePassword = QStringLiteral("ledger 密码");
const QString kZhang = QStringLiteral("0000000000001");
const QString kLi = QStringLiteral("0000000000002");
const QString kLiNewCard = QStringLiteral("0000000000003");

// Answers every question of a session with yes.
class Yes : public vx::Prompter {
public:
    void Tell(const vx::Notice&) override {}
    bool Ask(const vx::Notice&) override { return true; }
};

vx::records::MemberFields Member(const QString& code, const QString& name) {
    vx::records::MemberFields m;
    m.code = code;
    m.name = name;
    m.registered = QDate(2024, 3, 1);
    m.type = QStringLiteral("普通会员");
    m.sex = QStringLiteral("女");
    m.phone = QStringLiteral("13800000000");
    m.address = QStringLiteral("东城区");
    return m;
}

} // namespace

class TestLedgerGuard : public QObject {
    Q_OBJECT

    QString m_db, m_role;
    DbConnection m_connection; // the role's, as a workstation holds it

    QString RoleLocation() const { return QStringLiteral("postgresql:///%1?user=%2").arg(m_db, m_role); }
    // The administrator's (the tables' owner): its password in the location,
    // so the password given beside it stays the backup file's key.
    QString OwnerLocation() const {
        return QStringLiteral("postgresql:///%1?password=%2").arg(m_db, vxtest::kTestPassword);
    }
    QString Owner(const QByteArray& sql) const { return Admin(m_db.toUtf8(), sql); }
    // The ledger and the balances as the owner reads them.
    QString Money() const {
        return Owner("select (select count(*) || ' rows, ' || coalesce(sum(金额), 0) || ' moved, last key ' || "
                     "coalesce(max(自动编号), 0) from 帐户明细表) || '; ' || (select count(*) || ' members holding ' "
                     "|| coalesce(sum(帐户金额), 0) from 会员表)");
    }
    qint64 MemberKey(const QString& code) const {
        return Owner("select 自动编号 from 会员表 where 会员编号 = '" + code.toUtf8() + "'").toLongLong();
    }
    rentaldesk::PendingItem Book() {
        rentaldesk::PendingItem item;
        item.memberCode = kZhang;
        item.memberName = QStringLiteral("张三");
        item.barcode = QStringLiteral("9787000000001");
        item.bookCode = QStringLiteral("B001");
        item.bookName = QStringLiteral("红楼梦");
        item.deposit = 35.5;
        item.dailyRent = 0.5;
        item.borrowDate = QDateTime(QDate(2024, 3, 2), QTime(9, 30));
        item.bookId = Owner("select 自动编号 from 图书表 where 条形码 = '9787000000001'").toLongLong();
        return item;
    }
    rentaldesk::MemberKey DeskMember(double checked) const {
        rentaldesk::MemberKey key;
        key.id = MemberKey(kZhang);
        key.code = kZhang;
        key.state = QStringLiteral("正常");
        key.checkedBalance = checked;
        key.operatorName = QStringLiteral("值班员");
        return key;
    }
    void DropAll() {
        Admin("postgres", "DROP DATABASE IF EXISTS " + m_db.toUtf8() + " WITH (FORCE)");
        Admin("postgres", "DROP ROLE IF EXISTS " + m_role.toUtf8());
    }

private slots:
    void initTestCase() {
        if (!vxtest::ServerMode())
            QSKIP("runs against a PostgreSQL server only (tst_ledgerguard_server)");
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const qint64 pid = QCoreApplication::applicationPid();
        m_db = QStringLiteral("vxledger_%1").arg(pid);
        m_role = QStringLiteral("vxledgerdesk_%1").arg(pid);
        DropAll();
        const vxsetup::Run run = vxsetup::Setup({m_db, m_role}, kRolePassword);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QVERIFY2(m_connection.Connect(RoleLocation(), kRolePassword), qPrintable(m_connection.LastError()));
    }
    void cleanupTestCase() {
        m_connection.Close();
        if (!m_role.isEmpty())
            DropAll();
    }

    // Each way the program moves money, in the role's name: every one is
    // stored, the ledger follows each balance, and the check of the whole
    // database finds nothing to set against it.
    void everyPostingPasses() {
        vx::ErrorCollector errors;
        Yes yes;
        vx::records::MemberSession members(m_connection, yes);
        QVERIFY2(members.Add(Member(kZhang, QStringLiteral("张三"))).kind == vx::records::Outcome::Kind::ClearWindow,
                 qPrintable(errors.text()));
        QVERIFY2(members.Add(Member(kLi, QStringLiteral("李四"))).kind == vx::records::Outcome::Kind::ClearWindow,
                 qPrintable(errors.text()));
        const qint64 zhang = MemberKey(kZhang), li = MemberKey(kLi);
        using vx::records::MoneyResult;
        QCOMPARE(vx::records::CreditAccount(m_connection, zhang, kZhang, 300), MoneyResult::Done);
        QCOMPARE(vx::records::RefundAccount(m_connection, zhang, kZhang, 50), MoneyResult::Done);
        QCOMPARE(vx::records::CreditAccount(m_connection, li, kLi, 80), MoneyResult::Done);

        // The desk: a loan, the checkout's recharge, the return with rent.
        QCOMPARE(m_connection.Execute(QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,类型,定价,拥有数量) "
                                                     "values('9787000000001','B001','红楼梦','小说',35.5,1)")),
                 qint64(1));
        rentaldesk::PendingItem item = Book();
        QVERIFY2(rentaldesk::PostBorrowItems(m_connection, DeskMember(250), {item}).posted(),
                 qPrintable(errors.text()));
        QCOMPARE(rentaldesk::Recharge(m_connection, DeskMember(0), 20), rentaldesk::RechargeResult::Credited);
        item.rentalId = Owner("select 自动编号 from 租借表 where 是否归还 = '否'").toLongLong();
        item.totalRent = 1.5;
        QVERIFY2(rentaldesk::PostReturnItems(m_connection, DeskMember(0), {item}).posted(), qPrintable(errors.text()));

        // A lost card replaced, then the account closed (its 80 paid back).
        QString code;
        vx::records::MemberRecord found;
        QCOMPARE(members.LookupMember(kLi, code, found), vx::records::MemberSession::Lookup::Found);
        QVERIFY(members.ReportLost(QStringLiteral("李四")).kind == vx::records::Outcome::Kind::ClearWindow);
        QCOMPARE(members.LookupMember(kLi, code, found), vx::records::MemberSession::Lookup::Lost);
        const auto newCard = [](const QString&, const QString&, QString& number) {
            number = kLiNewCard;
            return true;
        };
        QVERIFY2(members.ReplaceCard(newCard).done(), qPrintable(errors.text()));
        QCOMPARE(members.LookupMember(kLiNewCard, code, found), vx::records::MemberSession::Lookup::Found);
        QVERIFY2(members.CloseAccount().done(), qPrintable(errors.text()));
        QVERIFY2(!errors.hasError(), qPrintable(errors.text()));

        QCOMPARE(Owner("select string_agg(类别 || ' ' || 金额 || ' ' || 余额, ', ' order by 自动编号) from 帐户明细表"),
                 QStringLiteral("开户 0 0, 开户 0 0, 充值 300 300, 退款 -50 250, 充值 80 80, 押金 -35.5 214.5, "
                                "结账充值 20 234.5, 退押金 35.5 270, 租金 -1.5 268.5, 补卡 0 80, 销户退款 -80 0"));
        QCOMPARE(Owner("select 帐户金额 from 会员表 where 会员编号 = '" + kZhang.toUtf8() + "'"),
                 QStringLiteral("268.5"));
        QList<vx::store::CheckFinding> findings;
        QString error;
        QVERIFY2(vx::store::CheckDatabase(m_connection, findings, &error), qPrintable(error));
        QStringList said;
        for (const vx::store::CheckFinding& finding : findings)
            said << finding.text;
        QVERIFY2(findings.isEmpty(), qPrintable(said.join(u'\n')));
        // The repair of the check, in the role's name, finds nothing to set.
        QStringList changes;
        QVERIFY2(vx::store::RepairCounters(m_connection, changes, &error), qPrintable(error));
        QVERIFY2(changes.isEmpty(), qPrintable(changes.join(u'\n')));
    }

    // What the role may not do to the ledger or the balances: refused by the
    // server, nothing changed. One statement alone, several in one
    // transaction.
    void tamperingRefused_data() {
        QTest::addColumn<QStringList>("statements");
        const QString zhang = QStringLiteral(" where 会员编号='%1'").arg(kZhang);
        const QString row =
            QStringLiteral("insert into 帐户明细表(发生时间,会员自动编号,会员编号,会员姓名,类别,金额,余额) "
                           "select '2024-03-05 10:00:00',自动编号,会员编号,会员姓名,'充值',");
        QTest::newRow("a ledger row changed") << QStringList{QStringLiteral("update 帐户明细表 set 金额=金额+5000,"
                                                                            "余额=余额+5000")};
        QTest::newRow("the ledger emptied") << QStringList{QStringLiteral("delete from 帐户明细表")};
        QTest::newRow("a balance raised alone")
            << QStringList{QStringLiteral("update 会员表 set 帐户金额=帐户金额+5000") + zhang};
        QTest::newRow("a balance raised with a row of amount 0")
            << QStringList{QStringLiteral("update 会员表 set 帐户金额=帐户金额+5000") + zhang,
                           row + QStringLiteral("0,帐户金额 from 会员表") + zhang};
        QTest::newRow("a balance raised with a row of another balance")
            << QStringList{QStringLiteral("update 会员表 set 帐户金额=帐户金额+5000") + zhang,
                           row + QStringLiteral("5000,5000 from 会员表") + zhang};
        QTest::newRow("a row claiming money the account does not hold")
            << QStringList{row + QStringLiteral("5000,帐户金额+5000 from 会员表") + zhang};
        // (a key no row holds: the keys run from 1 up)
        QTest::newRow("a row put before the member's last")
            << QStringList{QStringLiteral("insert into 帐户明细表(自动编号,会员自动编号,金额,余额) select 0,自动编号,0,"
                                          "帐户金额 from 会员表") +
                           zhang};
        QTest::newRow("a new member holding money without a row") << QStringList{
            QStringLiteral("insert into 会员表(会员编号,会员姓名,帐户金额) values('0000000000009','王五',"
                           "5000)")};
        QTest::newRow("the reset's function for the ledger alone")
            << QStringList{QStringLiteral("select vx_reset_accounts('帐户')")};
    }
    void tamperingRefused() {
        QFETCH(QStringList, statements);
        const QString before = Money();
        vx::ErrorCollector errors;
        bool refused = false;
        if (statements.size() == 1) {
            refused = m_connection.Execute(statements.first()) < 0;
        } else {
            QVERIFY(m_connection.BeginTrans());
            for (const QString& sql : statements)
                refused = refused || !m_connection.InTransaction() || m_connection.Execute(sql) < 0;
            refused = refused || !m_connection.CommitTrans();
            if (m_connection.InTransaction())
                m_connection.RollbackTrans();
        }
        QVERIFY2(refused, "the server took it");
        QVERIFY2(errors.text().contains(QStringLiteral("permission denied")) ||
                     errors.text().contains(QStringLiteral("帐户")) || m_connection.LastError().contains(u"帐户"),
                 qPrintable(errors.text() + m_connection.LastError()));
        QCOMPARE(Money(), before);
    }

    // A restore replaces the ledger whole: refused in the role's name before
    // anything changes; the tables' owner restores, and the role posts on
    // the restored ledger.
    void restoreIsTheOwners() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString backup = dir.filePath(QStringLiteral("server.dbak"));
        QString error;
        QVERIFY2(vx::store::BackupServerDatabase(RoleLocation(), kRolePassword, backup, &error), qPrintable(error));
        const QString backedUp = Money();
        QList<vx::store::TableSum> before, after;
        QVERIFY2(vx::store::SumDatabase(RoleLocation(), kRolePassword, before, &error), qPrintable(error));
        const qint64 zhang = MemberKey(kZhang);
        QCOMPARE(vx::records::CreditAccount(m_connection, zhang, kZhang, 10), vx::records::MoneyResult::Done);
        const QString posted = Money();

        QVERIFY(!vx::store::RestoreServerDatabase(backup, RoleLocation(), kRolePassword, &error, nullptr, dir.path()));
        QVERIFY2(error.contains(QStringLiteral("数据库所有者")), qPrintable(error));
        QCOMPARE(Money(), posted);

        QVERIFY2(vx::store::RestoreServerDatabase(backup, OwnerLocation(), kRolePassword, &error, nullptr, dir.path()),
                 qPrintable(error));
        QCOMPARE(Money(), backedUp);
        QVERIFY2(vx::store::SumDatabase(RoleLocation(), kRolePassword, after, &error), qPrintable(error));
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            QCOMPARE(after[i].sha256, before[i].sha256);
        vx::ErrorCollector errors;
        QCOMPARE(vx::records::CreditAccount(m_connection, zhang, kZhang, 10), vx::records::MoneyResult::Done);
        QCOMPARE(Owner("select 余额 from 帐户明细表 order by 自动编号 desc limit 1"), QStringLiteral("278.5"));
    }

    // The administration window's resets in the role's name: the rentals
    // (a deposit out paid back, with its ledger row), the members with
    // their ledger, everything.
    void resetsEmptyTheLedger() {
        vx::ErrorCollector errors;
        rentaldesk::PendingItem item = Book();
        QVERIFY2(rentaldesk::PostBorrowItems(m_connection, DeskMember(278.5), {item}).posted(),
                 qPrintable(errors.text()));
        vx::records::AdminSession admin(m_connection);
        QString error;
        // While the copy is out, the owner's function empties nothing either.
        {
            vx::ErrorCollector refusal;
            QVERIFY(m_connection.Execute(QStringLiteral("select vx_reset_accounts('会员')")) < 0);
            QVERIFY2(refusal.text().contains(QStringLiteral("借出未还")), qPrintable(refusal.text()));
        }
        QVERIFY2(admin.Reset(vx::records::AdminSession::ResetSet::Rentals, &error), qPrintable(error));
        QCOMPARE(Owner("select 类别 || ' ' || 余额 from 帐户明细表 order by 自动编号 desc limit 1"),
                 QStringLiteral("退押金 278.5"));
        // The question is asked with the counts, under the reset's locks.
        int asked = 0;
        QCOMPARE(admin.Reset(
                     vx::records::AdminSession::ResetSet::Members,
                     [&](const vx::records::AdminSession::ResetCounts&) {
                         ++asked;
                         return true;
                     },
                     &error),
                 vx::records::AdminSession::ResetResult::Done);
        QCOMPARE(asked, 1);
        QCOMPARE(Money(), QStringLiteral("0 rows, 0 moved, last key 0; 0 members holding 0"));
        QCOMPARE(Owner("select count(*) from 图书表"), QStringLiteral("1"));

        Yes yes;
        vx::records::MemberSession members(m_connection, yes);
        QVERIFY(members.Add(Member(kZhang, QStringLiteral("张三"))).kind == vx::records::Outcome::Kind::ClearWindow);
        QCOMPARE(vx::records::CreditAccount(m_connection, MemberKey(kZhang), kZhang, 40),
                 vx::records::MoneyResult::Done);
        QVERIFY2(admin.Reset(vx::records::AdminSession::ResetSet::All, &error), qPrintable(error));
        QCOMPARE(Money(), QStringLiteral("0 rows, 0 moved, last key 0; 0 members holding 0"));
        QCOMPARE(Owner("select (select count(*) from 图书表) + (select count(*) from 租借表) + "
                       "(select count(*) from 图书类型表)"),
                 QStringLiteral("0"));
        QVERIFY2(!errors.hasError(), qPrintable(errors.text()));
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TestLedgerGuard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ledgerguard.moc"
