// The shared text forms, rounding and code rules, as tables of cases.

#include "common/clock.h"
#include "common/conversions.h"
#include "common/settings.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace vx;

class TestConversions : public QObject {
    Q_OBJECT
private slots:
    // Shows -0 printed as 0, sums such as 0.1+0.2 printed as 0.3, and exponent form for 0.00005
    // and 1e13 while 123456789012.5 stays in fixed form.
    void numberText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("22.5") << 22.5 << "22.5";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("31.6635") << 31.6635 << "31.6635";
        QTest::newRow("sum of deposits") << (31.95 + 22.5) << "54.45";
        QTest::newRow("0.1+0.2") << (0.1 + 0.2) << "0.3";
        QTest::newRow("small") << 0.00005 << "5e-05";
        QTest::newRow("large") << 1e13 << "1e+13";
        QTest::newRow("below large") << 123456789012.5 << "123456789012.5";
        QTest::newRow("negative") << -12.35 << "-12.35";
    }
    void numberText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(NumberText(value), text);
    }

    // The integer overload prints a plain integer with its sign.
    void integerText() { QCOMPARE(NumberText(qint64(-42)), QStringLiteral("-42")); }

    // Commas group every three digits from the right; the sign stays outside the groups, and both
    // int64 extremes, the smallest of which has no positive counterpart, print in full.
    void countText_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("three digits stay whole") << qint64(999) << "999";
        QTest::newRow("four digits") << qint64(1000) << "1,000";
        QTest::newRow("six digits") << qint64(300000) << "300,000";
        QTest::newRow("seven digits") << qint64(1234567) << "1,234,567";
        QTest::newRow("negative") << qint64(-12000) << "-12,000";
        QTest::newRow("negative, three digits") << qint64(-999) << "-999";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9,223,372,036,854,775,807";
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "-9,223,372,036,854,775,808";
    }
    void countText() {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(CountText(value), text);
    }

    void round2_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        // Halves of the decimal value go away from zero, also where the
        // double lies a little below the half (2.675 is 2.67499999...).
        QTest::newRow("12.345") << 12.345 << 12.35;
        QTest::newRow("-12.345") << -12.345 << -12.35;
        QTest::newRow("2.675") << 2.675 << 2.68;
        QTest::newRow("-2.675") << -2.675 << -2.68;
        QTest::newRow("1.005") << 1.005 << 1.01;
        QTest::newRow("-1.005") << -1.005 << -1.01;
        QTest::newRow("0.125") << 0.125 << 0.13;
        QTest::newRow("1.125") << 1.125 << 1.13;
        QTest::newRow("0.005") << 0.005 << 0.01;
        // Products of a price and a deposit factor that end in a half fen.
        QTest::newRow("257.15 x 0.9") << 257.15 * 0.9 << 231.44;
        QTest::newRow("269.90 x 0.95") << 269.90 * 0.95 << 256.41;
        QTest::newRow("-257.15 x 0.9") << -257.15 * 0.9 << -231.44;
        QTest::newRow("999999.90 x 0.95") << 999999.90 * 0.95 << 949999.91;
        // The int product is a double already, so this row checks that a whole amount stays the
        // same.
        QTest::newRow("1000000 x 0.95") << 1000000 * 0.95 << 950000.0;
        // What is not a half stays on its side.
        QTest::newRow("31.6635") << 31.6635 << 31.66;
        QTest::newRow("1.124999") << 1.124999 << 1.12;
        QTest::newRow("1.004999") << 1.004999 << 1.0;
        QTest::newRow("-1.004999") << -1.004999 << -1.0;
        QTest::newRow("0.004999") << 0.004999 << 0.0;
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << 0.3;
        QTest::newRow("0.3") << 0.3 << 0.3;
        QTest::newRow("zero") << 0.0 << 0.0;
        QTest::newRow("whole") << 7.0 << 7.0;
        // 99999999.995 rounds up to a whole 100000000, carrying through every digit.
        QTest::newRow("large") << 99999999.995 << 100000000.0;
    }
    void round2() {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE(Round2(value), rounded);
    }

    // Infinities and NaN come back as they are, 1e300 keeps its value, and 1e-300 becomes 0.
    void round2KeepsWhatIsNoAmount() {
        QCOMPARE(Round2(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
        QCOMPARE(Round2(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
        QVERIFY(std::isnan(Round2(std::numeric_limits<double>::quiet_NaN())));
        QCOMPARE(Round2(1e300), 1e300);
        QCOMPARE(Round2(-1e300), -1e300);
        QCOMPARE(Round2(1e-300), 0.0);
    }

    // Always two decimals, rounded as in Round2; -0.004 prints as 0.00 with no minus sign.
    void moneyText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 50.0 << "50.00";
        QTest::newRow("one decimal") << 12.5 << "12.50";
        QTest::newRow("rounded up") << 2.675 << "2.68";
        QTest::newRow("negative") << -3.0 << "-3.00";
        QTest::newRow("negative rounded") << -12.345 << "-12.35";
        QTest::newRow("tiny negative") << -0.004 << "0.00";
        QTest::newRow("negative half") << -1.005 << "-1.01";
        QTest::newRow("deposit of 257.15 at 0.9") << 257.15 * 0.9 << "231.44";
        QTest::newRow("large") << 1000000.0 << "1000000.00";
    }
    void moneyText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(MoneyText(value), text);
    }

    // Reads the number at the start of the text and ignores what follows; full-width digits, signs
    // and points count, leading blanks are skipped, and text with no number, hex and inf give 0.
    void readNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("full-width digits") << "１２３" << 123.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("trailing unit") << "12.5元" << 12.5;
        QTest::newRow("full-width sign and point") << "－１２．５" << -12.5;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("leading blank") << "  8" << 8.0;
        QTest::newRow("point first") << ".5" << 0.5;
        QTest::newRow("lone point") << "." << 0.0;
        QTest::newRow("exponent") << "1e3" << 1000.0;
        // A trailing e with no digits is ignored and 2 is read.
        QTest::newRow("dangling exponent") << "2e" << 2.0;
        QTest::newRow("no hex") << "0x10" << 0.0;
        QTest::newRow("no inf") << "inf" << 0.0;
        QTest::newRow("plus") << "+3" << 3.0;
    }
    void readNumber() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(ReadNumber(text), value);
    }

    // Only spaces may surround the number; a unit or any other text makes the whole text fail.
    void isNumberText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::newRow("plain") << "12.5" << true;
        QTest::newRow("spaces around") << " 3 " << true;
        QTest::newRow("unit") << "12.5元" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("injection") << "1 or 1=1" << false;
        QTest::newRow("full-width") << "９．５" << true;
    }
    void isNumberText() {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QCOMPARE(IsNumberText(text), number);
    }

    // Trailing zero parts are left off: midnight shows the date only, a whole hour ends at 时, and
    // zero seconds are dropped, but 0时0分 stay when seconds follow.
    void dateTimeText_data() {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("midnight") << QDateTime(QDate(2013, 2, 25), QTime(0, 0)) << "2013年2月25日";
        QTest::newRow("seconds") << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)) << "2024年3月5日14时7分9秒";
        QTest::newRow("hour") << QDateTime(QDate(2024, 3, 5), QTime(14, 0, 0)) << "2024年3月5日14时";
        QTest::newRow("minutes") << QDateTime(QDate(2024, 3, 5), QTime(9, 3, 0)) << "2024年3月5日9时3分";
        QTest::newRow("seconds at zero minutes")
            << QDateTime(QDate(2024, 3, 5), QTime(0, 0, 5)) << "2024年3月5日0时0分5秒";
    }
    // Each text must parse back to exactly the value it came from.
    void dateTimeText() {
        QFETCH(QDateTime, value);
        QFETCH(QString, text);
        QCOMPARE(DateTimeText(value), text);
        QDateTime back;
        QVERIFY(ParseDateTimeText(text, back));
        QCOMPARE(back, value);
    }

    // A date that does not exist, an hour past 23, a missing day and trailing text are all
    // refused.
    void parseRejects_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("no day") << "2013年2月";
        QTest::newRow("bad day") << "2013年2月30日";
        QTest::newRow("bad hour") << "2013年2月3日25时";
        QTest::newRow("trailing") << "2013年2月3日x";
    }
    void parseRejects() {
        QFETCH(QString, text);
        const QDateTime before(QDate(2000, 1, 1), QTime(1, 2, 3));
        QDateTime value = before;
        QVERIFY(!ParseDateTimeText(text, value));
        // A failed parse leaves the output exactly as it was.
        QCOMPARE(value, before);
    }

    void dateForms() {
        QCOMPARE(DateText(QDate(2026, 12, 13)), QStringLiteral("2026年12月13日"));
        // Month and day have no leading zeros.
        QCOMPARE(IsoLikeDateText(QDate(2013, 2, 5)), QStringLiteral("2013-2-5"));
    }

    void spacesAndLength() {
        // Both ASCII and full-width spaces are removed.
        QCOMPARE(RemoveSpaces(QStringLiteral(" a\u3000b c ")), QStringLiteral("abc"));
        // GbkLength counts GBK bytes: one for ASCII, two for a hanzi or a full-width letter.
        QCOMPARE(GbkLength(QStringLiteral("abc")), 3);
        QCOMPARE(GbkLength(QStringLiteral("张三1")), 5);
        QCOMPARE(GbkLength(QStringLiteral("Ａ")), 2);             // full-width letter
        QCOMPARE(GbkLength(QString::fromUcs4(U"\U0001F600")), 1); // no GBK form: one replacement byte
        QCOMPARE(ToGbk(QStringLiteral("张")), QByteArray("\xD5\xC5"));
        QCOMPARE(FromGbk(QByteArray("\xD5\xC5\xC8\xFD")), QStringLiteral("张三"));
    }

    void amounts() {
        // Amounts closer than a small tolerance count as equal: a difference of 5e-8 is ignored,
        // one of a fen is not.
        QVERIFY(AmountGreaterOrEqual(45.55, 45.55 + 5e-8));
        QVERIFY(!AmountGreaterOrEqual(45.55, 45.56));
        QVERIFY(!AmountGreater(0.1 + 0.2, 0.3));
        QVERIFY(AmountGreater(0.30001, 0.3));
        QVERIFY(AmountEqual(0.1 + 0.2, 0.3));
    }

    // Spaces are removed, then the code is padded on the left with zeros to 13 GBK bytes; longer
    // codes stay as they are, and an empty or blank code stays empty.
    void padCode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("padded");
        QTest::newRow("short") << "123"
                               << "0000000000123";
        QTest::newRow("spaces") << " 1 2 "
                                << "0000000000012";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only spaces") << "   "
                                     << "";
        QTest::newRow("exact") << "1234567890123"
                               << "1234567890123";
        QTest::newRow("longer, spaces removed") << "12345 678901234"
                                                << "12345678901234";
        // Two hanzi and eight digits are 12 bytes, so one zero is added; six hanzi and a digit
        // already reach 13.
        QTest::newRow("hanzi counts two") << "张三12345678"
                                          << "0张三12345678";
        QTest::newRow("six hanzi and a digit") << "一二三四五六7"
                                               << "一二三四五六7";
        QTest::newRow("full-width space") << "1\u30002"
                                          << "0000000000012";
    }
    void padCode() {
        QFETCH(QString, text);
        QFETCH(QString, padded);
        QCOMPARE(PadCode(text), padded);
    }

    // A hanzi becomes the capital initial of its reading; ASCII letters are capitalized, while
    // full-width characters, punctuation and characters outside GB2312 pass unchanged, as do 安 and
    // 儿 in these cases.
    void pinyin_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        QTest::newRow("name") << "张三"
                              << "ZS";
        QTest::newRow("vowel syllable kept") << "安徒生"
                                             << "安TS";
        QTest::newRow("ascii") << "abc 1"
                               << "ABC 1";
        QTest::newRow("level-1 order wins") << "长城"
                                            << "CC";
        QTest::newRow("zh ch sh") << "中国长沙上海"
                                  << "ZGCSSH";
        QTest::newRow("full-width letter") << "Ａ书"
                                           << "ＡS";
        QTest::newRow("full-width punctuation") << "书，"
                                                << "S，";
        QTest::newRow("level 2 hanzi") << "亟"
                                       << "J";
        QTest::newRow("not GB2312") << "們"
                                    << "們";
        QTest::newRow("no GBK form") << QString::fromUcs4(U"书\U0001F600") << QString::fromUcs4(U"S\U0001F600");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("er") << "儿"
                            << "儿";
    }
    void pinyin() {
        QFETCH(QString, text);
        QFETCH(QString, initials);
        QCOMPARE(PinyinInitials(text), initials);
    }

    // An empty function makes Now follow the real clock again; the five-second margin allows for a
    // slow run.
    void clockIsReplaceable() {
        const QDateTime fixed(QDate(2013, 2, 5), QTime(9, 3));
        SetClock([fixed] { return fixed; });
        QCOMPARE(Now(), fixed);
        SetClock({});
        QVERIFY(qAbs(Now().secsTo(QDateTime::currentDateTime())) < 5);
    }

    // A missing file returns the given default, a second write of a key replaces its value, and
    // the file is written as UTF-8 with LF line ends and sections in the order first written.
    void iniFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("soft.ini"));
        QCOMPARE(IniFile::Read(path, kUserSection, QStringLiteral("押金折扣"), QStringLiteral("x")),
                 QStringLiteral("x"));
        QVERIFY(IniFile::Write(path, kUserSection, QStringLiteral("押金折扣"), QStringLiteral("9.5")));
        QVERIFY(IniFile::Write(path, kSystemSection, QStringLiteral("操作员"), QStringLiteral("王")));
        QVERIFY(IniFile::Write(path, kUserSection, QStringLiteral("押金折扣"), QStringLiteral("8")));
        QCOMPARE(IniFile::Read(path, kUserSection, QStringLiteral("押金折扣")), QStringLiteral("8"));
        QCOMPARE(IniFile::Read(path, kSystemSection, QStringLiteral("操作员")), QStringLiteral("王"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("[用户配置]\n押金折扣=8\n[系统设置]\n操作员=王\n"));
    }

    // A file saved in GBK with CRLF line ends reads back the same value.
    void iniFileInGbk() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("soft.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ToGbk(QStringLiteral("[用户配置]\r\n押金折扣=不打折\r\n")));
        file.close();
        QCOMPARE(IniFile::Read(path, kUserSection, QStringLiteral("押金折扣")), QStringLiteral("不打折"));
    }

    // With an empty run directory, the default password and the data path come from defaults;
    // ResetRunDirectory restores the run directory afterwards so later tests are unaffected.
    void settingsDefaults() {
        QTemporaryDir dir;
        SetRunDirectory(dir.path());
        QCOMPARE(settings::DatabasePassword(), QStringLiteral("482915"));
        QCOMPARE(DatabasePath(), dir.path() + QStringLiteral("/data/db.db"));
        vxtest::ResetRunDirectory();
    }
};

QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
