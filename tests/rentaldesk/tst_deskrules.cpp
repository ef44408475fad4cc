// The desk's money rules without a window: deposit factor, rent due, the
// totals and the checkout confirmation's amounts.

#include "common/conversions.h"
#include "common/settings.h"
#include "rentaldesk/deskrules.h"

#include <QTemporaryDir>
#include <QTest>

using namespace rentaldesk;

// Checks the desk's money rules through Qt Test data-driven slots. Each _data slot builds a table
// of named rows, and its partner slot fetches each row by column name and compares the rule's
// result. Settings strings, prices, date-times and amounts go in. Results are compared as doubles,
// through vx::AmountEqual, or as the text that vx::NumberText and vx::MoneyText print, so the
// exact printed digits are checked too. The file test writes a scratch INI inside a QTemporaryDir,
// which is removed when the slot ends.
class TestDeskRules : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs private slots in declaration order, so this run-directory check comes before
    // any slot that reads or writes files.
    void runsInItsOwnRunDirectory();
    void depositFactorFromSetting_data();
    void depositFactorFromSetting();
    void depositFactorFromFile();
    void depositsOfEveryPrice_data();
    void depositsOfEveryPrice();
    void computeRent_data();
    void computeRent();
    void computeRentFromTexts_data();
    void computeRentFromTexts();
    void totalsAndDepositsToTake();
    void confirmAmounts_data();
    void confirmAmounts();
    void depositChoices_data();
    void depositChoices();
    void decideAccept_data();
    void decideAccept();
};

// An empty setting falls back to 0.9, 不打折 gives the full price 1.0, and every listed setting from
// 1 to 9 also gives 0.9; only 9.5 gives 0.95.
void TestDeskRules::depositFactorFromSetting_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<double>("factor");
    QTest::newRow("empty") << QString() << 0.9;
    QTest::newRow("不打折: the full price") << QStringLiteral("不打折") << 1.0;
    QTest::newRow("1") << QStringLiteral("1") << 0.9;
    QTest::newRow("5") << QStringLiteral("5") << 0.9;
    QTest::newRow("8.5") << QStringLiteral("8.5") << 0.9;
    QTest::newRow("9") << QStringLiteral("9") << 0.9;
    QTest::newRow("9.5") << QStringLiteral("9.5") << 0.95;
    // Full-width digits and a full-width point are read like their ASCII forms, so ９．５ gives the
    // same 0.95 as 9.5.
    QTest::newRow("full-width 9.5") << QStringLiteral("９．５") << 0.95;
}

// IsDepositChoice accepts an empty setting, 不打折 and one-decimal values such as 7.5. It rejects 95,
// 10, 0.5, 9.25, a trailing 折 and a sign, even though 1 itself is accepted.
void TestDeskRules::depositChoices_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("offered");
    QTest::newRow("none") << QString() << true;
    QTest::newRow("不打折") << QStringLiteral("不打折") << true;
    QTest::newRow("1") << QStringLiteral("1") << true;
    QTest::newRow("7.5") << QStringLiteral("7.5") << true;
    QTest::newRow("9.5") << QStringLiteral("9.5") << true;
    QTest::newRow("full-width 9.5") << QStringLiteral("９．５") << true;
    QTest::newRow("95") << QStringLiteral("95") << false;
    QTest::newRow("10") << QStringLiteral("10") << false;
    QTest::newRow("0.5") << QStringLiteral("0.5") << false;
    QTest::newRow("9.25") << QStringLiteral("9.25") << false;
    QTest::newRow("9折") << QStringLiteral("9折") << false;
    QTest::newRow("-9") << QStringLiteral("-9") << false;
}

void TestDeskRules::depositChoices() {
    QFETCH(QString, setting);
    QFETCH(bool, offered);
    QCOMPARE(IsDepositChoice(setting), offered);
}

// On failure the message prints the factor actually returned, so a near miss such as 0.95 parsed
// from text can be seen.
void TestDeskRules::depositFactorFromSetting() {
    QFETCH(QString, setting);
    QFETCH(double, factor);
    QVERIFY2(vx::AmountEqual(DepositFactorFromSetting(setting), factor),
             qPrintable(vx::NumberText(DepositFactorFromSetting(setting))));
}

// The same path is read in three states in turn: no file, a file without the key, then a file with
// the key. The first two both fall back to 0.9.
void TestDeskRules::depositFactorFromFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("soft.ini"));
    QCOMPARE(ReadDepositFactor(ini), 0.9); // no file

    // This writes an unrelated key under the system section, so the file exists but holds no
    // discount.
    QVERIFY(vx::IniFile::Write(ini, vx::kSystemSection, QStringLiteral("操作员"), QStringLiteral("a")));
    QCOMPARE(ReadDepositFactor(ini), 0.9); // no key

    // The discount is read from the user section under kDepositDiscountKey; a value written
    // elsewhere would still read as 0.9.
    QVERIFY(vx::IniFile::Write(ini, vx::kUserSection, kDepositDiscountKey, QStringLiteral("9.5")));
    QVERIFY(vx::AmountEqual(ReadDepositFactor(ini), 0.95));
    // Deposit does not round by itself: 33.33 × 0.95 comes back as 31.6635, with all four
    // decimals.
    QCOMPARE(vx::NumberText(Deposit(33.33, ReadDepositFactor(ini))), QStringLiteral("31.6635"));
}

// percent is the factor as a whole percentage, so the reference deposit can be worked out in whole
// fen without doubles.
void TestDeskRules::depositsOfEveryPrice_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<qint64>("percent");
    QTest::newRow("9 and below") << QStringLiteral("9") << qint64(90);
    QTest::newRow("9.5") << QStringLiteral("9.5") << qint64(95);
    QTest::newRow("不打折") << QStringLiteral("不打折") << qint64(100);
}

// The deposit taken is the decimal product rounded half away from zero:
// 257.15 lent at 9 tenths takes 231.44 (231.435), though the double
// product lies just below the half. Every price to the fen up to 20,000 is
// checked against integer arithmetic in fen.
void TestDeskRules::depositsOfEveryPrice() {
    QFETCH(QString, setting);
    QFETCH(qint64, percent);
    const double factor = DepositFactorFromSetting(setting);
    qint64 wrong = 0;
    QString first;
    // 2,000,000 fen is 20,000 yuan, so the loop covers every price from 0.01 up to that in steps
    // of one fen.
    for (qint64 priceFen = 1; priceFen <= 2000000; ++priceFen) {
        // price x percent is in ten-thousandths of a yuan; 50 of them are half a fen.
        const qint64 depositFen = (priceFen * percent + 50) / 100;
        // The deposit is rounded with Round2, the way a posted amount is, and then compared
        // exactly with the fen reference divided by 100.
        const double deposit = vx::Round2(Deposit(static_cast<double>(priceFen) / 100, factor));
        if (deposit != static_cast<double>(depositFen) / 100) {
            // Only the first mismatch is kept for the message, but the count goes on so the
            // failure reports how many prices went wrong.
            if (wrong++ == 0)
                first = vx::MoneyText(static_cast<double>(priceFen) / 100) + QStringLiteral(" takes ") +
                        vx::MoneyText(deposit) + QStringLiteral(", not ") +
                        vx::MoneyText(static_cast<double>(depositFen) / 100);
        }
    }
    QVERIFY2(wrong == 0,
             qPrintable(QStringLiteral("%1 prices take a wrong deposit; the first: %2").arg(wrong).arg(first)));
}

void TestDeskRules::computeRent_data() {
    QTest::addColumn<double>("deposit");
    QTest::addColumn<double>("dailyRent");
    QTest::addColumn<QDateTime>("borrowed");
    QTest::addColumn<QDateTime>("returned");
    QTest::addColumn<double>("rent");

    const QDateTime borrowed(QDate(2013, 2, 5), QTime(0, 0));
    // Any loan shorter than a day is charged one whole day's rent.
    QTest::newRow("same day") << 30.0 << 0.5 << borrowed << borrowed.addSecs(23 * 3600 + 59 * 60) << 0.5;
    QTest::newRow("same day, rent above deposit") << 3.0 << 5.0 << borrowed << borrowed.addSecs(3600) << 5.0;
    QTest::newRow("same day, rent rounded") << 30.0 << 0.456 << borrowed << borrowed.addSecs(3600) << 0.46;
    // A return stamped before the borrow still charges one day rather than a negative rent.
    QTest::newRow("returned before borrowed") << 30.0 << 0.5 << borrowed << borrowed.addDays(-2) << 0.5;
    QTest::newRow("exactly one day") << 30.0 << 0.5 << borrowed << borrowed.addDays(1) << 0.5;
    // From one whole day on the rent is capped at the deposit; below it, not.
    QTest::newRow("exactly one day, capped") << 0.2 << 0.5 << borrowed << borrowed.addDays(1) << 0.2;
    QTest::newRow("just under one day, not capped") << 0.2 << 0.5 << borrowed << borrowed.addSecs(86399) << 0.5;
    // 36 hours at 1.0 a day gives 1.5, so time is charged by the fraction of a day and not rounded
    // up to whole days.
    QTest::newRow("36 hours") << 30.0 << 1.0 << borrowed << borrowed.addSecs(36 * 3600) << 1.5;
    // 54 hours is 2.25 days; 2.25 × 0.5 = 1.125, which rounds half up to 1.13.
    QTest::newRow("2 days 6 hours") << 30.0 << 0.5 << borrowed << borrowed.addSecs(54 * 3600) << 1.13;
    // When the cap applies, the deposit is returned unrounded: 1.125, not 1.13.
    QTest::newRow("reaches the deposit exactly") << 1.125 << 0.5 << borrowed << borrowed.addSecs(54 * 3600) << 1.125;
    // 400 days × 0.4 = 160, so the rent is capped at the deposit of 31.6635.
    QTest::newRow("long loan") << 31.6635 << 0.4 << borrowed << borrowed.addDays(400) << 31.6635;
    // The loan runs three days across the year end, 3 × 0.33 = 0.99, so the day count does not
    // reset on 1 January.
    QTest::newRow("across the year") << 100.0 << 0.33 << QDateTime(QDate(2013, 12, 30), QTime(0, 0))
                                     << QDateTime(QDate(2014, 1, 2), QTime(0, 0)) << 0.99;
}

void TestDeskRules::computeRent() {
    QFETCH(double, deposit);
    QFETCH(double, dailyRent);
    QFETCH(QDateTime, borrowed);
    QFETCH(QDateTime, returned);
    QFETCH(double, rent);
    // ComputeRent takes the return time before the borrow time.
    QCOMPARE(ComputeRent(deposit, dailyRent, returned, borrowed), rent);
}

void TestDeskRules::computeRentFromTexts_data() {
    QTest::addColumn<QString>("returned");
    QTest::addColumn<QString>("borrowed");
    QTest::addColumn<QString>("rent");
    // A text with no hour counts as midnight: 5 Feb to 7 Feb at 6h is 54 hours, giving 1.125 and
    // then 1.13.
    QTest::newRow("2 days 6 hours") << QStringLiteral("2013年2月7日6时") << QStringLiteral("2013年2月5日")
                                    << QStringLiteral("1.13");
    // 3.5 days and one second at 0.5 a day prints 1.75; the extra second does not show after
    // rounding.
    QTest::newRow("with minutes and seconds")
        << QStringLiteral("2013年2月8日12时0分1秒") << QStringLiteral("2013年2月5日") << QStringLiteral("1.75");
    // With no borrow date, one day's rent of 0.5 is charged.
    QTest::newRow("no borrow date") << QStringLiteral("2013年2月8日") << QString() << QStringLiteral("0.5");
}

void TestDeskRules::computeRentFromTexts() {
    QFETCH(QString, returned);
    QFETCH(QString, borrowed);
    QFETCH(QString, rent);
    // Every row uses a deposit of 30 and a daily rent of 0.5.
    QCOMPARE(vx::NumberText(ComputeRent(30.0, 0.5, returned, borrowed)), rent);
}

void TestDeskRules::totalsAndDepositsToTake() {
    // The totals add the amounts as posted (each rounded when it joined the
    // list), so they are the sums a borrow takes and a return pays back.
    auto item = [](double deposit, double dailyRent, double rent) {
        PendingItem i;
        i.deposit = vx::Round2(deposit);
        i.dailyRent = vx::Round2(dailyRent);
        i.totalRent = vx::Round2(rent);
        return i;
    };
    // Round2 turns these into 31.66, 0.40 and 1.01; 22.50, 0.41 and 0; and 10.01, 0.40 and 3.86.
    // These halves all go up.
    const QList<PendingItem> items{item(31.6635, 0.4, 1.005), item(22.5, 0.405, 0), item(10.005, 0.4, 3.86)};
    const ListTotals totals = ComputeListTotals(items);
    QCOMPARE(vx::MoneyText(totals.deposits), QStringLiteral("64.17")); // 31.66 + 22.5 + 10.01
    QCOMPARE(vx::MoneyText(totals.dailyRents), QStringLiteral("1.21"));
    QCOMPARE(vx::MoneyText(totals.rents), QStringLiteral("4.87"));
    // The amount paid back is deposits less rents: 64.17 − 4.87 = 59.30.
    QCOMPARE(vx::MoneyText(totals.paidBack), QStringLiteral("59.30"));
    // DepositsToTake must give exactly the deposits total, not just a near value.
    QCOMPARE(totals.deposits, DepositsToTake(items));
    // An empty list gives zero totals and prints as 0.
    QCOMPARE(vx::NumberText(ComputeListTotals({}).deposits), QStringLiteral("0"));
    QCOMPARE(DepositsToTake({}), 0.0);
}

// The rows show that recharge is what the deposits exceed the balance by, and available is what
// the balance exceeds them by, each floored at 0.
void TestDeskRules::confirmAmounts_data() {
    QTest::addColumn<double>("deposits");
    QTest::addColumn<double>("balance");
    QTest::addColumn<QString>("recharge");
    QTest::addColumn<QString>("available");
    // Deposits of 54.45 against a balance of 100 leave 45.55 available and nothing to recharge.
    QTest::newRow("enough") << 31.95 + 22.5 << 100.0 << QStringLiteral("0") << QStringLiteral("45.55");
    QTest::newRow("short") << 31.95 << 10.0 << QStringLiteral("21.95") << QStringLiteral("0");
    QTest::newRow("exactly") << 31.95 << 31.95 << QStringLiteral("0") << QStringLiteral("0");
    // A negative balance adds to the shortfall: 5 − (−2.5) = 7.5.
    QTest::newRow("negative balance") << 5.0 << -2.5 << QStringLiteral("7.5") << QStringLiteral("0");
}

void TestDeskRules::confirmAmounts() {
    QFETCH(double, deposits);
    QFETCH(double, balance);
    QFETCH(QString, recharge);
    QFETCH(QString, available);
    const ConfirmAmounts amounts = ComputeConfirmAmounts(deposits, balance);
    QCOMPARE(vx::NumberText(amounts.recharge), recharge);
    QCOMPARE(vx::NumberText(amounts.available), available);
}

void TestDeskRules::decideAccept_data() {
    QTest::addColumn<double>("recharge");
    QTest::addColumn<QString>("collected");
    QTest::addColumn<int>("step");
    // When nothing needs recharging the desk accepts at once, whatever was collected.
    QTest::newRow("nothing to recharge") << 0.0 << QString() << int(AcceptStep::Accept);
    QTest::newRow("empty") << 21.95 << QString() << int(AcceptStep::Wait);
    // Whitespace alone counts as nothing collected.
    QTest::newRow("spaces") << 21.95 << QStringLiteral("  ") << int(AcceptStep::Wait);
    QTest::newRow("too little") << 21.95 << QStringLiteral("20") << int(AcceptStep::Wait);
    QTest::newRow("exactly") << 21.95 << QStringLiteral("21.95") << int(AcceptStep::Recharge);
    QTest::newRow("more") << 21.95 << QStringLiteral("50") << int(AcceptStep::Recharge);
    // What is collected counts as it is credited, rounded to 2 decimals.
    QTest::newRow("rounds up to enough") << 21.66 << QStringLiteral("21.655") << int(AcceptStep::Recharge);
    QTest::newRow("rounds down to too little") << 21.66 << QStringLiteral("21.654") << int(AcceptStep::Wait);
}

void TestDeskRules::decideAccept() {
    QFETCH(double, recharge);
    QFETCH(QString, collected);
    QFETCH(int, step);
    // The step is compared as an int because the data column was declared as int.
    QCOMPARE(int(DecideAccept(recharge, collected)), step);
}

// A test that names nothing of the test support still reads and writes a
// scratch run directory, never the build's.
void TestDeskRules::runsInItsOwnRunDirectory() {
    // The failure message prints the run directory that was actually used.
    QVERIFY2(vx::RunDirectory().contains(QStringLiteral("vxtest-run-")), qPrintable(vx::RunDirectory()));
}

// QTEST_GUILESS_MAIN runs the slots under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestDeskRules)
#include "tst_deskrules.moc"
