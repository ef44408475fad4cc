// The day's takings (日结) from the ledger, against figures worked out by
// hand: the totals per kind and per operator, the cash in and out, the
// deposits held at the end of the period, the edges of a day, and the
// export. On both engines.

#include "common/conversions.h"
#include "ledgerfixture.h"
#include "stats/takings.h"
#include "store/db.h"
#include "testsupport.h"
#include "xls/xlsreader.h"

#include <QTemporaryDir>
#include <QTest>

using vx::stats::KindTotal;
using vx::stats::OperatorTotal;
using vx::stats::Takings;

namespace {
// Checks ReadTakings, TakingsRows and ExportTakings against one ledger that initTestCase builds
// once on a server database, skipping every test when the server is unavailable. The test
// functions share m_connection and the same twelve movements; only postingMeanwhile, declared
// last, adds to the ledger, with a new member under a different code for each of its rows. kinds
// and operators flatten a Takings into one string per list, with amounts passed through MoneyText
// so doubles compare as the text they show. At builds a time on a given day of March 2026.
QDateTime At(int day, int hour, int minute = 0, int second = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second));
}
} // namespace

class TestTakings : public QObject {
    Q_OBJECT

private:
    // Created only after the server check, so a skipped run builds no database.
    std::unique_ptr<vxtest::TestDatabase> m_db;
    DbConnection m_connection;

    // Kinds in the order ReadTakings returns them, as kind, count and amount, joined by
    // semicolons; an empty list gives an empty string, as the rows with no movements expect.
    QString kinds(const Takings& t) const {
        QStringList parts;
        for (const KindTotal& k : t.kinds)
            parts << QStringLiteral("%1 %2 %3").arg(k.kind).arg(k.count).arg(vx::MoneyText(k.amount));
        return parts.join(QStringLiteral("; "));
    }
    // Operators as name, count, cash in, cash out and amount, in the order ReadTakings returns
    // them.
    QString operators(const Takings& t) const {
        QStringList parts;
        for (const OperatorTotal& o : t.operators)
            parts << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(o.op)
                         .arg(o.count)
                         .arg(vx::MoneyText(o.cashIn), vx::MoneyText(o.cashOut), vx::MoneyText(o.amount));
        return parts.join(QStringLiteral("; "));
    }

private slots:
    void initTestCase();
    void takings_data();
    void takings();
    void rows();
    void exportReadBack();
    void emptyRangeRefused();
    void postingMeanwhile_data();
    void postingMeanwhile();
};

// Two members, three days of March 2026 (甲 and 乙 at the counter):
//   1st 09:00     A 开户 +100 (甲)         10:00 A 押金 -20 r1 (甲)
//       11:00     B 充值 +50 (乙)          23:59:59 B 押金 -15 r2 (乙)
//   2nd 00:00:00  A 退押金 +20 r1, 租金 -3 (甲)
//       12:00     B 退款 -10 (乙)          13:00 A 结账充值 +30, 押金 -30 r3 (乙)
//   3rd 08:00     B 押金 -12.5 r4 (甲)     09:00 B 退押金 +15 r2, 租金 -1.2 (甲)
// Out now: r3 (30) and r4 (12.5). At the end of the 1st r1 and r2 were out
// (35); at the end of the 2nd r2 and r3 (45); before the 1st nothing.
void TestTakings::initTestCase() {
    // QSKIP in initTestCase skips every test function of the class.
    if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    m_db = std::make_unique<vxtest::TestDatabase>();
    QVERIFY(m_db->isValid());
    QVERIFY(m_connection.Connect(m_db->path(), m_db->password()));
    const qint64 a = vxtest::AddLedgerMember(m_connection, QStringLiteral("0000000000001"), QStringLiteral("张三"));
    const qint64 b = vxtest::AddLedgerMember(m_connection, QStringLiteral("0000000000002"), QStringLiteral("李四"));
    QVERIFY(a > 0 && b > 0);
    const QString jia = QStringLiteral("甲");
    const QString yi = QStringLiteral("乙");
    // Each book's title is 书 plus its barcode; the last argument marks whether it came back: r1
    // and r2 did, r3 and r4 are still out.
    auto rental = [this](const QString& member, const QString& barcode, double deposit, bool returned) {
        return vxtest::AddLedgerRental(m_connection, member, barcode, QStringLiteral("书") + barcode, deposit,
                                       returned);
    };
    const qint64 r1 = rental(QStringLiteral("0000000000001"), QStringLiteral("1"), 20, true);
    const qint64 r2 = rental(QStringLiteral("0000000000002"), QStringLiteral("2"), 15, true);
    const qint64 r3 = rental(QStringLiteral("0000000000001"), QStringLiteral("3"), 30, false);
    const qint64 r4 = rental(QStringLiteral("0000000000002"), QStringLiteral("4"), 12.5, false);
    QVERIFY(r1 > 0 && r2 > 0 && r3 > 0 && r4 > 0);
    using namespace vx::store;
    QVERIFY(vxtest::LedgerMove(m_connection, a, kLedgerRegistration, 100, jia, At(1, 9)));
    QVERIFY(vxtest::LedgerMove(m_connection, a, kLedgerDeposit, -20, jia, At(1, 10), r1));
    QVERIFY(vxtest::LedgerMove(m_connection, b, kLedgerRecharge, 50, yi, At(1, 11)));
    // The last second of the 1st, which the 1st's row must include.
    QVERIFY(vxtest::LedgerMove(m_connection, b, kLedgerDeposit, -15, yi, At(1, 23, 59, 59), r2));
    // Midnight opens the 2nd, so these two movements count on the 2nd and not the 1st.
    QVERIFY(vxtest::LedgerMove(m_connection, a, kLedgerDepositBack, 20, jia, At(2, 0), r1));
    QVERIFY(vxtest::LedgerMove(m_connection, a, kLedgerRent, -3, jia, At(2, 0), r1));
    QVERIFY(vxtest::LedgerMove(m_connection, b, kLedgerRefund, -10, yi, At(2, 12)));
    // Posted for member A but by 乙, so operator totals follow whoever posted, not the member.
    QVERIFY(vxtest::LedgerMove(m_connection, a, kLedgerCheckoutRecharge, 30, yi, At(2, 13)));
    QVERIFY(vxtest::LedgerMove(m_connection, a, kLedgerDeposit, -30, yi, At(2, 13), r3));
    QVERIFY(vxtest::LedgerMove(m_connection, b, kLedgerDeposit, -12.5, jia, At(3, 8), r4));
    QVERIFY(vxtest::LedgerMove(m_connection, b, kLedgerDepositBack, 15, jia, At(3, 9), r2));
    QVERIFY(vxtest::LedgerMove(m_connection, b, kLedgerRent, -1.2, jia, At(3, 9), r2));
}

void TestTakings::takings_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<qint64>("movements");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QString>("operators");
    QTest::addColumn<double>("cashIn");
    QTest::addColumn<double>("cashOut");
    QTest::addColumn<double>("held");
    QTest::addColumn<qint64>("out");

    // On the 1st, 开户 100 and 充值 50 give cash in 150 and deposits of -20 and -15 total -35; 乙 nets
    // 50 - 15 = 35 and 甲 100 - 20 = 80, with r1 and r2 out holding 35.
    QTest::newRow("the 1st, to its last second")
        << QDate(2026, 3, 1) << QDate(2026, 3, 1) << qint64(4)
        << QStringLiteral("开户 1 100.00; 充值 1 50.00; 押金 2 -35.00")
        << QStringLiteral("乙 2 50.00 0.00 35.00; 甲 2 100.00 0.00 80.00") << 150.0 << 0.0 << 35.0 << qint64(2);
    // On the 2nd, 乙 takes 30 in through 结账充值 and pays 10 out through the refund, netting 30 - 10 -
    // 30 = -10; 甲 nets 20 - 3 = 17.
    QTest::newRow("the 2nd, from midnight")
        << QDate(2026, 3, 2) << QDate(2026, 3, 2) << qint64(5)
        << QStringLiteral("退款 1 -10.00; 押金 1 -30.00; 退押金 1 20.00; 租金 1 -3.00; 结账充值 1 30.00")
        << QStringLiteral("乙 3 30.00 10.00 -10.00; 甲 2 0.00 0.00 17.00") << 30.0 << 10.0 << 45.0 << qint64(2);
    // Over all three days, deposits total -20 - 15 - 30 - 12.5 = -77.50 and rent -3 - 1.2 = -4.20;
    // r3 and r4 stay out, holding 30 + 12.5 = 42.5.
    QTest::newRow("all three days") << QDate(2026, 3, 1) << QDate(2026, 3, 3) << qint64(12)
                                    << QStringLiteral(
                                           "开户 1 100.00; 充值 1 50.00; 退款 1 -10.00; 押金 4 -77.50; 退押金 2 35.00; "
                                           "租金 2 -4.20; 结账充值 1 30.00")
                                    << QStringLiteral("乙 5 80.00 10.00 25.00; 甲 7 100.00 0.00 98.30") << 180.0 << 10.0
                                    << 42.5 << qint64(2);
    // Before any movement nothing is held; after them all, the deposits still out are held even
    // though the period has no movements.
    QTest::newRow("a day before any") << QDate(2026, 2, 28) << QDate(2026, 2, 28) << qint64(0) << QString() << QString()
                                      << 0.0 << 0.0 << 0.0 << qint64(0);
    QTest::newRow("a day after all") << QDate(2026, 3, 4) << QDate(2026, 3, 9) << qint64(0) << QString() << QString()
                                     << 0.0 << 0.0 << 42.5 << qint64(2);
}

void TestTakings::takings() {
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(qint64, movements);
    QFETCH(QString, kinds);
    QFETCH(QString, operators);
    QFETCH(double, cashIn);
    QFETCH(double, cashOut);
    QFETCH(double, held);
    QFETCH(qint64, out);
    Takings t;
    QVERIFY(vx::stats::ReadTakings(m_connection, from, to, t));
    QCOMPARE(t.from, from);
    QCOMPARE(t.to, to);
    QCOMPARE(t.movements, movements);
    QCOMPARE(this->kinds(t), kinds);
    QCOMPARE(this->operators(t), operators);
    QCOMPARE(vx::MoneyText(t.cashIn), vx::MoneyText(cashIn));
    QCOMPARE(vx::MoneyText(t.cashOut), vx::MoneyText(cashOut));
    // cashNet is checked against cash in minus cash out.
    QCOMPARE(vx::MoneyText(t.cashNet()), vx::MoneyText(cashIn - cashOut));
    QCOMPARE(vx::MoneyText(t.depositsHeld), vx::MoneyText(held));
    QCOMPARE(t.rentalsOut, out);
}

// Layout for the 2nd: the title with its date, a blank row, the kind table closed by a total row
// with an empty amount, a blank row, the operator table, a blank row, then the summary lines, with
// a net of 30 - 10 = 20.
void TestTakings::rows() {
    Takings t;
    QVERIFY(vx::stats::ReadTakings(m_connection, QDate(2026, 3, 2), QDate(2026, 3, 2), t));
    const QList<QStringList> expected = {
        {QStringLiteral("日结"), QStringLiteral("2026年3月2日")},
        {},
        {QStringLiteral("类别"), QStringLiteral("笔数"), QStringLiteral("金额")},
        {QStringLiteral("退款"), QStringLiteral("1"), QStringLiteral("-10.00")},
        {QStringLiteral("押金"), QStringLiteral("1"), QStringLiteral("-30.00")},
        {QStringLiteral("退押金"), QStringLiteral("1"), QStringLiteral("20.00")},
        {QStringLiteral("租金"), QStringLiteral("1"), QStringLiteral("-3.00")},
        {QStringLiteral("结账充值"), QStringLiteral("1"), QStringLiteral("30.00")},
        {QStringLiteral("合计"), QStringLiteral("5"), QString()},
        {},
        {QStringLiteral("操作员"), QStringLiteral("笔数"), QStringLiteral("收入现金"), QStringLiteral("支出现金"),
         QStringLiteral("金额")},
        {QStringLiteral("乙"), QStringLiteral("3"), QStringLiteral("30.00"), QStringLiteral("10.00"),
         QStringLiteral("-10.00")},
        {QStringLiteral("甲"), QStringLiteral("2"), QStringLiteral("0.00"), QStringLiteral("0.00"),
         QStringLiteral("17.00")},
        {},
        {QStringLiteral("收入现金（开户、充值、结账充值）"), QStringLiteral("30.00")},
        {QStringLiteral("支出现金（退款、销户退款）"), QStringLiteral("10.00")},
        {QStringLiteral("现金净额"), QStringLiteral("20.00")},
        {QStringLiteral("期末押金"), QStringLiteral("45.00")},
        {QStringLiteral("期末在借图书"), QStringLiteral("2")},
    };
    QCOMPARE(vx::stats::TakingsRows(t), expected);
}

// Trailing empty cells are dropped on both sides before comparing, since a row as written and as
// read back may differ only there, as with the total row's empty amount.
void TestTakings::exportReadBack() {
    Takings t;
    QVERIFY(vx::stats::ReadTakings(m_connection, QDate(2026, 3, 1), QDate(2026, 3, 3), t));
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("日结.xls"));
    QString error;
    QVERIFY2(vx::stats::ExportTakings(path, t, &error), qPrintable(error));
    vx::XlsReader reader;
    QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    vx::XlsSheet sheet;
    QVERIFY(reader.readSheet(0, sheet));
    const QList<QStringList> rows = vx::stats::TakingsRows(t);
    for (int i = 0; i < rows.size(); ++i) {
        QStringList cells = sheet.rowTexts(i);
        while (!cells.isEmpty() && cells.constLast().isEmpty())
            cells.removeLast();
        QStringList expected = rows.at(i);
        while (!expected.isEmpty() && expected.constLast().isEmpty())
            expected.removeLast();
        QCOMPARE(cells, expected);
    }
}

// A range that ends before it starts fails and leaves t alone: the 99 set first is still there.
void TestTakings::emptyRangeRefused() {
    Takings t;
    t.movements = 99;
    QVERIFY(!vx::stats::ReadTakings(m_connection, QDate(2026, 3, 2), QDate(2026, 3, 1), t));
    QCOMPARE(t.movements, qint64(99));
}

// before goes to PostMeanwhile and also ends the new member's code, so the two rows use different
// members.
void TestTakings::postingMeanwhile_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("inPeriod");
    QTest::newRow("a loan of the day, before the deposits out now") << 2 << true;
    QTest::newRow("a loan after the day, before the deposits since") << 3 << false;
}

// A loan posted at another workstation while 日结 reads is wholly in its
// figures or wholly out: never its rental counted out without its deposit
// taken, nor its deposit worked back without its rental.
void TestTakings::postingMeanwhile() {
    QFETCH(int, before);
    QFETCH(bool, inPeriod);
    const QDate day(2026, 3, 3);
    Takings first;
    QVERIFY(vx::stats::ReadTakings(m_connection, day, day, first));
    DbConnection other;
    QVERIFY(other.Connect(m_db->path(), m_db->password()));
    // For example before = 2 gives the code 0000000000102.
    const QString code = QStringLiteral("000000000010") + QString::number(before);
    const qint64 member = vxtest::AddLedgerMember(other, code, QStringLiteral("王五"));
    QVERIFY(member > 0);
    const QDateTime when = inPeriod ? QDateTime(day, QTime(10, 0)) : QDateTime(day.addDays(1), QTime(9, 0));
    bool loaned = false;
    Takings during;
    {
        // The lambda posts a loan and its deposit of 7 through the other connection while
        // ReadTakings runs on m_connection; posted() confirms the lambda ran before the block
        // ends.
        vxtest::PostMeanwhile meanwhile(before, [&] {
            const qint64 rental =
                vxtest::AddLedgerRental(other, code, QStringLiteral("7"), QStringLiteral("书7"), 7, false);
            loaned = rental > 0 && vxtest::LedgerMove(other, member, vx::store::kLedgerDeposit, -7,
                                                      QStringLiteral("丙"), when, rental) > 0;
        });
        QVERIFY(vx::stats::ReadTakings(m_connection, day, day, during));
        QVERIFY(meanwhile.posted());
    }
    QVERIFY(loaned);
    // The read made during the posting matches the read made before it.
    QCOMPARE(kinds(during), kinds(first));
    QCOMPARE(vx::MoneyText(during.depositsHeld), vx::MoneyText(first.depositsHeld));
    QCOMPARE(during.rentalsOut, first.rentalsOut);

    // Read again, the loan is wholly there: in the day's figures when made
    // in it, else worked back out of the deposits held at the day's end.
    Takings after;
    QVERIFY(vx::stats::ReadTakings(m_connection, day, day, after));
    // When inPeriod, the 3rd gains one movement, 7 more held and one more book out; the loan dated
    // the 4th instead is worked back, and the 3rd's figures stay as they were.
    const int added = inPeriod ? 1 : 0;
    QCOMPARE(after.movements, first.movements + added);
    QCOMPARE(vx::MoneyText(after.depositsHeld), vx::MoneyText(first.depositsHeld + 7 * added));
    QCOMPARE(after.rentalsOut, first.rentalsOut + added);
}

QTEST_MAIN(TestTakings)
#include "tst_takings.moc"
