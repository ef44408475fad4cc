// The desk's postings on both engines (run as tst_deskposting_server against
// a PostgreSQL server): what a posting stores, that a money statement must
// find its member, and two workstations posting for the same member and
// the same last copies at the same time.

#include "common/errorsink.h"
#include "deskfixture.h"
#include "rentaldesk/deskposting.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstring>

using namespace desktest;
using rentaldesk::PendingItem;

namespace {

PendingItem Loan(const QString& member, const QString& barcode, const QString& code, const QString& name,
                 double deposit) {
    PendingItem item;
    item.memberCode = member;
    item.memberName = QStringLiteral("张三");
    item.barcode = barcode;
    item.bookCode = code;
    item.bookName = name;
    item.deposit = deposit;
    item.dailyRent = 0.4;
    item.borrowDate = QDateTime(QDate(2013, 2, 5), QTime(9, 30));
    return item;
}

QList<PendingItem> TwoLoans(bool reversed) {
    QList<PendingItem> items = {Loan(kZhang, kHongloumeng, QStringLiteral("B001"), QStringLiteral("红楼梦"), 31.95),
                                Loan(kZhang, kSanguo, QStringLiteral("B002"), QStringLiteral("三国演义"), 22.5)};
    if (reversed)
        std::swap(items[0], items[1]);
    return items;
}

// A second workstation: `rounds` postings of the two loans (in the given
// order) with a recharge after each. Prints how many recharges went in and
// exits with the number of failures.
int RunWorkstation(const QString& location, const QString& password, bool reversed, int rounds) {
    DbConnection connection;
    if (!connection.Connect(location, password)) {
        std::fprintf(stderr, "worker: %s\n", qPrintable(connection.LastError()));
        return 100;
    }
    vx::ErrorCollector errors;
    int failures = 0;
    int recharges = 0;
    for (int i = 0; i < rounds; ++i) {
        if (!rentaldesk::PostBorrowItems(connection, kZhang, TwoLoans(reversed)))
            ++failures;
        if (connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 会员编号=?"),
                               {1.0, kZhang}) == 1)
            ++recharges;
        else
            ++failures;
    }
    if (errors.hasError())
        std::fprintf(stderr, "worker: %s\n", qPrintable(errors.text()));
    std::printf("%d\n", recharges);
    return failures;
}

} // namespace

class TestDeskPosting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void borrowThenReturn() {
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        QVERIFY(rentaldesk::PostBorrowItems(f.connection, kZhang, TwoLoans(false)));
        QCOMPARE(vx::NumberText(f.Balance(kZhang)), vx::NumberText(100 - 31.95 - 22.5));
        QCOMPARE(f.Count(QStringLiteral("select 借书本数 as n from 会员表 where 会员编号=?"), {kZhang}), 2);
        QCOMPARE(f.Count(QStringLiteral("select 是否借出 as n from 图书表 where 条形码=?"), {kSanguo}), 1);
        QCOMPARE(f.Count(QStringLiteral("select 被借次数 as n from 图书表 where 条形码=?"), {kSanguo}), 1);
        QCOMPARE(
            f.Text(QStringLiteral("select 借书日期 from 租借表 where 条形码=?"), {kSanguo}, QStringLiteral("借书日期")),
            QStringLiteral("2013年2月5日"));

        DbRecordset rs;
        rs.Bind(&f.connection);
        QVERIFY(rs.OpenSql(QStringLiteral("select * from 租借表 where 会员编号=? and 是否归还='否'"), {kZhang}));
        QCOMPARE(rs.RecordCount(), 2);
        QList<PendingItem> returns;
        for (int i = 0; i < rs.RecordCount(); ++i, rs.MoveNext()) {
            PendingItem item;
            QString id;
            rs.ReadText(QStringLiteral("自动编号"), id);
            rs.ReadText(QStringLiteral("条形码"), item.barcode);
            rs.ReadText(QStringLiteral("图书编号"), item.bookCode);
            rs.ReadText(QStringLiteral("图书名称"), item.bookName);
            rs.ReadReal(QStringLiteral("本书押金"), item.deposit);
            item.rentalId = id.toLongLong();
            item.totalRent = 1.2;
            returns.append(item);
        }
        rs.Close();
        QVERIFY(rentaldesk::PostReturnItems(f.connection, kZhang, returns));
        QCOMPARE(vx::NumberText(f.Balance(kZhang)), vx::NumberText(100 - 2 * 1.2));
        QCOMPARE(f.Count(QStringLiteral("select 是否借出 as n from 图书表 where 条形码=?"), {kSanguo}), 0);
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表 where 是否归还='是'")), 2);
        // Returned already: a second return of the same rentals stores nothing.
        QVERIFY(!rentaldesk::PostReturnItems(f.connection, kZhang, returns));
        QCOMPARE(vx::NumberText(f.Balance(kZhang)), vx::NumberText(100 - 2 * 1.2));
        QVERIFY(!f.connection.InTransaction());
        QVERIFY(dialogs.requests.isEmpty());
    }

    // A member renumbered at another workstation: the money statement finds
    // no row, and nothing of the posting is stored.
    void memberGoneMeanwhile() {
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 会员编号='9999999999999' where 会员编号=?"),
                                      {kZhang}),
                 qint64(1));
        QVERIFY(!rentaldesk::PostBorrowItems(f.connection, kZhang, TwoLoans(false)));
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), 0);
        QCOMPARE(f.Count(QStringLiteral("select 是否借出 as n from 图书表 where 条形码=?"), {kSanguo}), 0);
        QVERIFY(!f.connection.InTransaction());
        QVERIFY(dialogs.requests.isEmpty());
        // The connection works on.
        QVERIFY(rentaldesk::PostBorrowItems(f.connection, QStringLiteral("9999999999999"),
                                            {Loan(QStringLiteral("9999999999999"), kSanguo, QStringLiteral("B002"),
                                                  QStringLiteral("三国演义"), 22.5)}));
    }

    // Two workstations (two processes) post loans of the same two books,
    // the only copies, for the same member at the same time, in opposite
    // order, each recharging in between: every posting and every recharge
    // is stored, none fails on a lock, and the money and counters add up.
    void twoWorkstationsAtOnce() {
        Fixture f;
        QVERIFY(f.valid);
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=10000 where 会员编号=?"), {kZhang}),
                 qint64(1));
        constexpr int kRounds = 40;
        QProcess first, second;
        for (QProcess* p : {&first, &second}) {
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--workstation"), f.db.path(), f.db.password(),
                      p == &second ? QStringLiteral("reversed") : QStringLiteral("straight"),
                      QString::number(kRounds)});
        }
        int recharges = 0;
        for (QProcess* p : {&first, &second}) {
            QVERIFY(p->waitForFinished(300000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
            recharges += p->readAllStandardOutput().trimmed().toInt();
        }
        QCOMPARE(recharges, 2 * kRounds);
        const int loans = 2 * kRounds;
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), 2 * loans);
        QCOMPARE(f.Count(QStringLiteral("select 借书本数 as n from 会员表 where 会员编号=?"), {kZhang}), 2 * loans);
        for (const QString& barcode : {kHongloumeng, kSanguo}) {
            QCOMPARE(f.Count(QStringLiteral("select 是否借出 as n from 图书表 where 条形码=?"), {barcode}), loans);
            QCOMPARE(f.Count(QStringLiteral("select 被借次数 as n from 图书表 where 条形码=?"), {barcode}), loans);
        }
        QCOMPARE(vx::NumberText(vx::Round2(f.Balance(kZhang))),
                 vx::NumberText(vx::Round2(10000 + recharges - loans * (31.95 + 22.5))));
        QCOMPARE(vx::NumberText(vx::Round2(
                     f.Real(QStringLiteral("select sum(本书押金) as n from 租借表"), {}, QStringLiteral("n")))),
                 vx::NumberText(vx::Round2(loans * (31.95 + 22.5))));
    }
};

int main(int argc, char* argv[]) {
    if (argc == 6 && std::strcmp(argv[1], "--workstation") == 0) {
        QCoreApplication app(argc, argv);
        return RunWorkstation(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]),
                              std::strcmp(argv[4], "reversed") == 0, std::atoi(argv[5]));
    }
    QApplication app(argc, argv);
    TestDeskPosting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deskposting.moc"
