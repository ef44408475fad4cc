// The check of a whole database (store/check.h and "vornlex-db check"): each
// planted fault named, the repair of the counters, on a file and (as
// tst_check_server) on a server.

#include "common/conversions.h"
#include "store/check.h"
#include "store/db.h"
#include "testsupport.h"

#include <QProcess>
#include <QTest>

using Kind = vx::store::CheckFinding::Kind;
Q_DECLARE_METATYPE(Kind)

namespace {

bool Run(DbConnection& c, const QString& sql, const QVariantList& params = {}) {
    return c.Execute(sql, params) >= 0;
}

// Book "B1/N1" lent once to member "M1", every counter as the rentals say;
// book "B2/N2" and member "M2" with nothing out: M2 borrowed B2 once and
// returned it, and 借书本数 (every copy ever lent) still counts that loan.
bool FillConsistent(DbConnection& c) {
    const QString book =
        QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,定价,进货价,拥有数量,是否借出,被借次数) "
                       "values(?,?,?,?,?,?,?,?)");
    const QString member = QStringLiteral("insert into 会员表(会员编号,会员姓名,帐户金额,借书本数) values(?,?,?,?)");
    return Run(c, book, {QStringLiteral("B1"), QStringLiteral("N1"), QStringLiteral("书一"), 20.0, 15.0, 2, 1, 5}) &&
           Run(c, book, {QStringLiteral("B2"), QStringLiteral("N2"), QStringLiteral("书二"), 30.0, 20.0, 1, 0, 0}) &&
           Run(c, member, {QStringLiteral("M1"), QStringLiteral("甲"), 50.0, 1}) &&
           Run(c, member, {QStringLiteral("M2"), QStringLiteral("乙"), 0.0, 1}) &&
           Run(c,
               QStringLiteral("insert into 租借表(会员编号,条形码,图书编号,图书名称,本书押金,日租金,是否归还) "
                              "values(?,?,?,?,?,?,?)"),
               {QStringLiteral("M1"), QStringLiteral("B1"), QStringLiteral("N1"), QStringLiteral("书一"), 18.0, 0.5,
                QStringLiteral("否")}) &&
           Run(c,
               QStringLiteral("insert into 租借表(会员编号,条形码,图书编号,图书名称,本书押金,日租金,是否归还) "
                              "values(?,?,?,?,?,?,?)"),
               {QStringLiteral("M2"), QStringLiteral("B2"), QStringLiteral("N2"), QStringLiteral("书二"), 27.0, 0.5,
                QStringLiteral("是")});
}

struct Cli {
    int exitCode = -1;
    QStringList lines;
};

Cli RunCheck(const vxtest::TestDatabase& db, const QStringList& extra = {}) {
    QProcess tool;
    tool.start(qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex-db"),
               QStringList{QStringLiteral("check"), db.path(), QStringLiteral("--password"), db.password()} + extra);
    Cli out;
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return out;
    out.exitCode = tool.exitCode();
    out.lines = QString::fromLocal8Bit(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return out;
}

qint64 Scalar(DbConnection& c, const QString& sql) {
    DbRecordset rs;
    rs.Bind(&c);
    qint64 n = -1;
    if (!rs.OpenSql(sql) || !rs.ReadInt(QStringLiteral("n"), n))
        return -1;
    return n;
}

} // namespace

class TestCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void consistentDatabaseHasNoFindings() {
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        DbConnection c;
        QVERIFY(c.Connect(db.path(), db.password()));
        QVERIFY(FillConsistent(c));
        QList<vx::store::CheckFinding> findings;
        QString error;
        QVERIFY2(vx::store::CheckDatabase(c, findings, &error), qPrintable(error));
        for (const vx::store::CheckFinding& f : findings)
            qWarning("%s", qPrintable(f.text));
        QVERIFY(findings.isEmpty());
        const Cli cli = RunCheck(db);
        QCOMPARE(cli.exitCode, 0);
        QVERIFY(cli.lines.isEmpty());
    }

    // One fault planted into the consistent database: exactly one finding
    // of its kind, naming the book or member.
    void eachFaultNamed_data() {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("named");
        QTest::newRow("book counted out without a rental")
            << "update 图书表 set 是否借出=1 where 条形码='B2'" << Kind::BookOutCount << "B2";
        QTest::newRow("book out, not counted")
            << "update 图书表 set 是否借出=0 where 条形码='B1'" << Kind::BookOutCount << "B1";
        QTest::newRow("member count drifted")
            << "update 会员表 set 借书本数=3 where 会员编号='M1'" << Kind::MemberLoanCount << "M1";
        QTest::newRow("member count without the returned loan")
            << "update 会员表 set 借书本数=0 where 会员编号='M2'" << Kind::MemberLoanCount << "M2";
        QTest::newRow("rental whose book is gone")
            << "insert into 租借表(会员编号,条形码,图书编号,图书名称,是否归还) values('M2','B9','N9','无','否');"
               "update 会员表 set 借书本数=2 where 会员编号='M2'"
            << Kind::RentalWithoutBook << "B9";
        QTest::newRow("rental whose member is gone")
            << "insert into 租借表(会员编号,条形码,图书编号,图书名称,是否归还) values('M9','B2','N2','书二','否');"
               "update 图书表 set 是否借出=1 where 条形码='B2'"
            << Kind::RentalWithoutMember << "M9";
        QTest::newRow("negative balance")
            << "update 会员表 set 帐户金额=-4.5 where 会员编号='M2'" << Kind::NegativeBalance << "M2";
        QTest::newRow("balance beyond the bounds of an amount")
            << "update 会员表 set 帐户金额=200000000 where 会员编号='M1'" << Kind::AmountOutOfRange << "M1";
        QTest::newRow("daily rent below the bounds")
            << "update 租借表 set 日租金=-200000000 where 会员编号='M1'" << Kind::AmountOutOfRange << "日租金";
        QTest::newRow("scanned barcode as a ledger amount")
            << "insert into 帐户明细表(会员自动编号,会员编号,类别,金额,余额) values(9,'M9','充值',9787106572733,0)"
            << Kind::AmountOutOfRange << "9787106572733";
        // Removed without its money paid back: the last row of a member key
        // no longer in 会员表 leaves 288.25. A member closed (last row 0,
        // whatever came before) and one whose last row is at 0 after a
        // balance are no fault.
        QTest::newRow("member removed holding money")
            << "insert into 帐户明细表(会员自动编号,会员编号,会员姓名,类别,金额,余额) values(9,'M9','丙','开户',0,0);"
               "insert into 帐户明细表(会员自动编号,会员编号,会员姓名,类别,金额,余额) "
               "values(9,'M9','丙','充值',288.25,288.25);"
               "insert into 帐户明细表(会员自动编号,会员编号,会员姓名,类别,金额,余额) values(8,'M8','丁','充值',10,10);"
               "insert into 帐户明细表(会员自动编号,会员编号,会员姓名,类别,金额,余额) "
               "values(8,'M8','丁','销户退款',-10,0)"
            << Kind::GoneMemberBalance << "M9，姓名 丙）：帐户明细的最后余额为 288.25";
        QTest::newRow("book type rent beyond the bounds")
            << "update 图书类型表 set 图书类型租金=100000000.5 where 图书类型名称='小说'" << Kind::AmountOutOfRange
            << "小说";
        QTest::newRow("negative price") << "update 图书表 set 定价=-5 where 条形码='B2'" << Kind::PriceOutOfRange
                                        << "B2";
        QTest::newRow("absurd cost price")
            << "update 图书表 set 进货价=2000000 where 条形码='B2'" << Kind::PriceOutOfRange << "进货价";
        QTest::newRow("negative owned count")
            << "update 图书表 set 拥有数量=-1 where 条形码='B2'" << Kind::CountOutOfRange << "拥有数量";
        QTest::newRow("negative times lent")
            << "update 图书表 set 被借次数=-3 where 条形码='B2'" << Kind::CountOutOfRange << "被借次数";
        QTest::newRow("member number held twice")
            << "insert into 会员表(会员编号,会员姓名,帐户金额,借书本数,会员状态) values('m2','丙',0,1,'挂失')"
            << Kind::DuplicateMemberNumber << "M2";
        QTest::newRow("book number held twice")
            << "insert into 图书表(条形码,图书编号,图书名称,定价,拥有数量,是否借出,被借次数) "
               "values('B2','N2','另一本',1,1,0,0)"
            << Kind::DuplicateBookNumber << "B2";
    }
    void eachFaultNamed() {
        QFETCH(QString, plant);
        QFETCH(Kind, kind);
        QFETCH(QString, named);
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        DbConnection c;
        QVERIFY(c.Connect(db.path(), db.password()));
        QVERIFY(FillConsistent(c));
        QVERIFY(vxtest::AllowOutOfRangeValues(c));
        for (const QString& statement : plant.split(u';'))
            QVERIFY2(Run(c, statement), qPrintable(statement));
        QList<vx::store::CheckFinding> findings;
        QString error;
        QVERIFY2(vx::store::CheckDatabase(c, findings, &error), qPrintable(error));
        QStringList texts;
        for (const vx::store::CheckFinding& f : findings)
            texts.append(f.text);
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.at(0).kind, kind);
        QVERIFY2(findings.at(0).text.contains(named, Qt::CaseInsensitive), qPrintable(findings.at(0).text));
        const Cli cli = RunCheck(db);
        QCOMPARE(cli.exitCode, 1);
        QCOMPARE(cli.lines, texts);
    }

    // A balance below zero is a debt when only the rent of returns took it
    // lower while below zero: told for information, exit 0. Any other
    // movement that did (a loan, an opening row) breaks the rule.
    void debtsAreInformation_data() {
        QTest::addColumn<QString>("moves"); // 类别:金额 of member M2's rows, in order
        QTest::addColumn<Kind>("kind");
        QTest::newRow("a day's rent over a deposit of 0") << "开户:0 押金:0 退押金:0 租金:-0.4" << Kind::Debt;
        QTest::newRow("two returns in debt") << "开户:0 退押金:0 租金:-0.4 退押金:2 租金:-2.3" << Kind::Debt;
        QTest::newRow("part paid back") << "开户:0 租金:-0.4 充值:0.1" << Kind::Debt;
        QTest::newRow("a loan below zero") << "开户:0 押金:-5" << Kind::NegativeBalance;
        QTest::newRow("a refund below zero") << "开户:0 租金:-0.4 退款:-1" << Kind::NegativeBalance;
        QTest::newRow("an opening balance below zero") << "期初:-3" << Kind::NegativeBalance;
    }
    void debtsAreInformation() {
        QFETCH(QString, moves);
        QFETCH(Kind, kind);
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        DbConnection c;
        QVERIFY(c.Connect(db.path(), db.password()));
        QVERIFY(FillConsistent(c));
        double balance = 0;
        for (const QString& move : moves.split(u' ')) {
            const double amount = move.section(u':', 1).toDouble();
            balance += amount;
            QVERIFY(Run(c,
                        QStringLiteral("insert into 帐户明细表(会员自动编号,会员编号,会员姓名,类别,金额,余额) "
                                       "select 自动编号,会员编号,会员姓名,?,?,? from 会员表 where 会员编号='M2'"),
                        {move.section(u':', 0, 0), amount, balance}));
        }
        QVERIFY(Run(c, QStringLiteral("update 会员表 set 帐户金额=? where 会员编号='M2'"), {balance}));
        QList<vx::store::CheckFinding> findings;
        QString error;
        QVERIFY2(vx::store::CheckDatabase(c, findings, &error), qPrintable(error));
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.at(0).kind, kind);
        QVERIFY2(findings.at(0).text.contains(QStringLiteral("M2")), qPrintable(findings.at(0).text));
        if (kind == Kind::Debt)
            QVERIFY2(findings.at(0).text.contains(QStringLiteral("欠款 ") + vx::MoneyText(-balance)),
                     qPrintable(findings.at(0).text));
        const Cli cli = RunCheck(db);
        QCOMPARE(cli.exitCode, kind == Kind::Debt ? 0 : 1);
        QCOMPARE(cli.lines, QStringList{findings.at(0).text});
    }

    // Drift, a negative balance, a number held twice and a rental whose book
    // is gone: each named, exit 1; the repair sets every counter it may to
    // the open rentals and leaves the rest to a person.
    void repairSetsCountersToTheRentals() {
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        DbConnection c;
        QVERIFY(c.Connect(db.path(), db.password()));
        QVERIFY(FillConsistent(c));
        QVERIFY(Run(c, QStringLiteral("update 图书表 set 是否借出=4 where 条形码='B1'")));
        QVERIFY(Run(c, QStringLiteral("update 图书表 set 是否借出=2 where 条形码='B2'")));
        QVERIFY(Run(c, QStringLiteral("update 会员表 set 借书本数=0, 帐户金额=-1 where 会员编号='M1'")));
        QVERIFY(Run(c, QStringLiteral("update 会员表 set 借书本数=7 where 会员编号='M2'")));
        QVERIFY(Run(c, QStringLiteral("insert into 会员表(会员编号,会员姓名,借书本数) values('M3','丁',1)")));
        QVERIFY(Run(c, QStringLiteral("insert into 会员表(会员编号,会员姓名,借书本数) values('M3','戊',0)")));
        QVERIFY(Run(c, QStringLiteral("insert into 租借表(会员编号,条形码,图书编号,图书名称,是否归还) "
                                      "values('M2','B9','N9','无','否')")));

        Cli cli = RunCheck(db);
        QCOMPARE(cli.exitCode, 1);
        const QString all = cli.lines.join(u'\n');
        for (const char* named : {"B1", "B2", "M1", "M2", "M3", "B9", "-1"})
            QVERIFY2(all.contains(QLatin1String(named)), named);

        cli = RunCheck(db, {QStringLiteral("--repair")});
        QCOMPARE(cli.exitCode, 1);
        QCOMPARE(cli.lines.filter(QStringLiteral("已修正")).size(), 4);

        // Every counter of a row told apart by its numbers equals its rentals:
        // copies out the open ones, 借书本数 all of them.
        QCOMPARE(Scalar(c, QStringLiteral("select count(*) as n from 图书表 b where 是否借出 <> (select count(*) "
                                          "from 租借表 r where r.条形码=b.条形码 and r.图书编号=b.图书编号 and "
                                          "r.图书名称=b.图书名称 and r.是否归还='否')")),
                 qint64(0));
        QCOMPARE(Scalar(c, QStringLiteral("select count(*) as n from 会员表 m where 会员编号 <> 'M3' and 借书本数 <> "
                                          "(select count(*) from 租借表 r where r.会员编号=m.会员编号)")),
                 qint64(0));
        // What needs a person is left as it was and still reported.
        QCOMPARE(Scalar(c, QStringLiteral("select 借书本数 as n from 会员表 where 会员姓名='丁'")), qint64(1));
        cli = RunCheck(db);
        QCOMPARE(cli.exitCode, 1);
        QVERIFY(cli.lines.filter(QStringLiteral("B1")).isEmpty());
        QVERIFY(!cli.lines.filter(QStringLiteral("-1")).isEmpty());
        QVERIFY(!cli.lines.filter(QStringLiteral("B9")).isEmpty());
        QVERIFY(!cli.lines.filter(QStringLiteral("M3")).isEmpty());
    }

    void cannotRun() {
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        QProcess tool;
        tool.start(qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex-db"),
                   {QStringLiteral("check"), db.path(), QStringLiteral("--password"), QStringLiteral("wrong")});
        QVERIFY(tool.waitForFinished(120000));
        QCOMPARE(tool.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TestCheck)
#include "tst_check.moc"
