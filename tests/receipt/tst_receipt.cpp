// The receipt: its setting, its file name, and the PDF read back as text;
// the printer path on a machine without a printer.

#include "common/datafolder.h"
#include "common/settings.h"
#include "receipt/receipt.h"
#include "receipt/ui/receiptprinter.h"
#include "receiptfixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vx;
using namespace vx::receipt;

namespace {

// Builds the return receipt the tests share. The expected PDF text follows from its numbers:
// deposits 12.5 + 20 = 32.50, rent 1.5 + 0.8 = 2.30, and refund 32.50 − 2.30 = 30.20, which takes
// the balance from 17.70 to 47.90. Its time 2026-12-14 10:20:30 gives every file name its
// "20261214-102030" prefix, and the 0.5 days shows that a fractional day prints as typed.
Receipt ReturnReceipt() {
    Receipt receipt;
    receipt.kind = Kind::Return;
    receipt.libraryName = QStringLiteral("青柳书屋");
    receipt.time = QDateTime(QDate(2026, 12, 14), QTime(10, 20, 30));
    receipt.operatorName = QStringLiteral("小周");
    receipt.memberCode = QStringLiteral("0000000000042");
    receipt.memberName = QStringLiteral("王五");
    Item first;
    first.barcode = QStringLiteral("9787111111111");
    first.title = QStringLiteral("围城");
    first.deposit = 12.5;
    first.days = 3;
    first.rent = 1.5;
    Item second;
    second.barcode = QStringLiteral("9787222222222");
    second.title = QStringLiteral("边城");
    second.deposit = 20;
    second.days = 0.5;
    second.rent = 0.8;
    receipt.items = {first, second};
    receipt.balanceBefore = 17.7;
    receipt.balanceAfter = 47.9;
    receipt.ledgerKeys = {7, 8, 9, 10};
    return receipt;
}

} // namespace

class TestReceipt : public QObject {
    Q_OBJECT

private:
    // The run directory for the whole test object; the receipt folder is created inside it, and
    // all of it goes when the directory object is destroyed.
    QTemporaryDir m_dir;

    // Writes one key into the user section of the ini file at IniPath(), which is where
    // ReadSetting and LibraryName read from.
    void setSetting(const QString& key, const QString& value) {
        QVERIFY(IniFile::Write(IniPath(), kUserSection, key, value));
    }
    // The folder where receipts are expected; initTestCase checks that ReceiptFolder() agrees with
    // it before any test relies on it.
    QString receiptFolder() const { return m_dir.path() + QStringLiteral("/小票"); }

private slots:
    void initTestCase() {
        // Clears the data directory variable so that the run directory set next decides where the
        // receipt folder is.
        qunsetenv(kDataDirVariable);
        QVERIFY(m_dir.isValid());
        SetRunDirectory(m_dir.path());
        QCOMPARE(ReceiptFolder(), receiptFolder());
    }
    // Runs before each test. Removing the ini restores the defaults (no printing, the built-in
    // library name). The folder path is removed both as a directory and as a plain file, because
    // folderRefused leaves a file with that name.
    void init() {
        QFile::remove(IniPath());
        QDir(receiptFolder()).removeRecursively();
        QFile::remove(receiptFolder());
    }

    // A null text means the key is never written. Both "不打印" and an unknown word give None, and
    // lower-case "pdf" still gives Pdf.
    void setting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("setting");
        QTest::newRow("missing") << QString() << int(Setting::None);
        QTest::newRow("不打印") << "不打印" << int(Setting::None);
        QTest::newRow("打印") << "打印" << int(Setting::Print);
        QTest::newRow("PDF") << "PDF" << int(Setting::Pdf);
        QTest::newRow("pdf") << "pdf" << int(Setting::Pdf);
        QTest::newRow("unknown") << "打印机" << int(Setting::None);
    }
    void setting() {
        QFETCH(QString, text);
        QFETCH(int, setting);
        // isNull, not isEmpty, is what tells the "missing" row apart from a row that writes a key.
        if (!text.isNull())
            setSetting(kSettingKey, text);
        QCOMPARE(int(ReadSetting()), setting);
    }

    void libraryName() {
        QCOMPARE(LibraryName(), QStringLiteral("Quorvel图书管理系统"));
        setSetting(kLibraryNameKey, QStringLiteral("青柳书屋"));
        QCOMPARE(LibraryName(), QStringLiteral("青柳书屋"));
        // NewReceipt takes the library name from the setting just written and the operator from
        // whoever vxtest::OnDuty() reports.
        const Receipt receipt = NewReceipt(Kind::Recharge, QStringLiteral("0000000000001"), QStringLiteral("张三"));
        QCOMPARE(receipt.libraryName, QStringLiteral("青柳书屋"));
        QCOMPARE(receipt.operatorName, vxtest::OnDuty().name);
    }

    // Each name is time, member code, then the kind's word. In the last row "../../x" becomes
    // "_._.._x": each slash and the leading dot turn into underscores, so the name cannot step out
    // of the folder.
    void fileName_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("借书") << int(Kind::Borrow) << "0000000000042"
                              << "20261214-102030-0000000000042-借书.pdf";
        QTest::newRow("还书") << int(Kind::Return) << "0000000000042"
                              << "20261214-102030-0000000000042-还书.pdf";
        QTest::newRow("充值") << int(Kind::Recharge) << "0000000000042"
                              << "20261214-102030-0000000000042-充值.pdf";
        QTest::newRow("退款") << int(Kind::Refund) << "0000000000042"
                              << "20261214-102030-0000000000042-退款.pdf";
        QTest::newRow("no way out") << int(Kind::Refund) << "../../x"
                                    << "20261214-102030-_._.._x-退款.pdf";
    }
    void fileName() {
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, name);
        // Starting from ReturnReceipt keeps the time fixed, so only the kind and the code change
        // the name.
        Receipt receipt = ReturnReceipt();
        receipt.kind = static_cast<Kind>(kind);
        receipt.memberCode = code;
        QCOMPARE(ReceiptFileName(receipt), name);
    }

    // The PDF holds every part of the receipt as text, in the folder made
    // for it.
    void pdfReadBack() {
        // Records every dialog request instead of showing it, so the test can check that the PDF
        // path raises none.
        vxtest::DialogRecorder dialogs;
        setSetting(kSettingKey, QStringLiteral("PDF"));
        // The folder does not exist yet, so the write below shows that IssueReceipt creates it.
        QVERIFY(!QFileInfo::exists(receiptFolder()));
        const Receipt receipt = ReturnReceipt();
        QString path;
        QCOMPARE(IssueReceipt(nullptr, receipt, &path), Issued::Written);
        QVERIFY(dialogs.requests.isEmpty());
        QCOMPARE(path, receiptFolder() + QStringLiteral("/20261214-102030-0000000000042-还书.pdf"));
        const QStringList lines = vxtest::PdfLines(path);
        QVERIFY2(!lines.isEmpty(), "pdftotext read nothing");
        const QStringList expected = {
            QStringLiteral("青柳书屋"),
            QStringLiteral("还书小票"),
            QStringLiteral("时间：2026年12月14日10时20分30秒"),
            QStringLiteral("操作员：小周"),
            QStringLiteral("会员编号：0000000000042"),
            QStringLiteral("会员姓名：王五"),
            QStringLiteral("条形码：9787111111111"),
            QStringLiteral("《围城》"),
            QStringLiteral("押金 12.50 元 天数 3 租金 1.50 元"),
            QStringLiteral("条形码：9787222222222"),
            QStringLiteral("《边城》"),
            QStringLiteral("押金 20.00 元 天数 0.5 租金 0.80 元"),
            QStringLiteral("共 2 本 退押金合计 32.50 元"),
            QStringLiteral("租金合计 2.30 元 实退 30.20 元"),
            QStringLiteral("原余额：17.70 元"),
            QStringLiteral("现余额：47.90 元"),
            QStringLiteral("帐户明细编号：7,8,9,10"),
        };
        // Lines that start with '=' are dropped, so only the text lines are compared.
        QStringList found;
        for (const QString& line : lines) {
            if (!line.startsWith(u'='))
                found << line;
        }
        // Compared as one text, so a failure shows both whole.
        QCOMPARE(found.join(u'|'), expected.join(u'|'));

        // A second receipt of the same second keeps the first.
        QString second;
        // A file with that name already exists, so this receipt gets the "-2" suffix. The check
        // that follows shows the first file was left in place.
        QCOMPARE(IssueReceipt(nullptr, receipt, &second), Issued::Written);
        QCOMPARE(second, receiptFolder() + QStringLiteral("/20261214-102030-0000000000042-还书-2.pdf"));
        QVERIFY(QFileInfo::exists(path));
    }

    // A receipt names a member and their money: its folder and file are the
    // user's alone whatever the umask of the program that writes them.
    void receiptIsPrivate() {
        vxtest::DialogRecorder dialogs;
        // Under umask 022 a file would normally be 0644 and a folder 0755, so the 0600 and 0700
        // checked below must be set by the receipt code itself.
        vxtest::Umask loose(022);
        setSetting(kSettingKey, QStringLiteral("PDF"));
        QString path;
        QCOMPARE(IssueReceipt(nullptr, ReturnReceipt(), &path), Issued::Written);
        QCOMPARE(vxtest::ModeOf(receiptFolder()), 0700);
        QCOMPARE(vxtest::ModeOf(path), 0600);
        QVERIFY(!vxtest::PdfLines(path).isEmpty());
        // Written straight to a path of the caller's, too.
        const QString direct = m_dir.path() + QStringLiteral("/direct.pdf");
        QVERIFY(WriteReceiptPdf(ReturnReceipt(), direct));
        QCOMPARE(vxtest::ModeOf(direct), 0600);
    }

    // These total lines must come directly before the "原余额" line. A loan with zero cash has no
    // "结账充值" line. The two spaces in "共 1 本  押金合计" are part of the expected text.
    void borrowAndMoneyTotals_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("cash");
        QTest::addColumn<QStringList>("totals");
        QTest::newRow("loan") << int(Kind::Borrow) << 0.0 << QStringList{QStringLiteral("共 1 本  押金合计 12.50 元")};
        QTest::newRow("loan with recharge")
            << int(Kind::Borrow) << 50.0
            << QStringList{QStringLiteral("共 1 本  押金合计 12.50 元"), QStringLiteral("结账充值：50.00 元")};
        QTest::newRow("recharge") << int(Kind::Recharge) << 100.0 << QStringList{QStringLiteral("充值金额：100.00 元")};
        QTest::newRow("refund") << int(Kind::Refund) << 30.0 << QStringList{QStringLiteral("退款金额：30.00 元")};
    }
    void borrowAndMoneyTotals() {
        QFETCH(int, kind);
        QFETCH(double, cash);
        QFETCH(QStringList, totals);
        Receipt receipt = ReturnReceipt();
        receipt.kind = static_cast<Kind>(kind);
        receipt.cash = cash;
        // Items are cleared and only a borrow gets one back, with a deposit but no days or rent.
        receipt.items.clear();
        if (receipt.kind == Kind::Borrow) {
            Item item;
            item.barcode = QStringLiteral("9787111111111");
            item.title = QStringLiteral("围城");
            item.deposit = 12.5;
            receipt.items << item;
        }
        const QStringList lines = ReceiptLines(receipt);
        const qsizetype at = lines.indexOf(QStringLiteral("原余额：17.70 元"));
        // This fails if indexOf found nothing (-1), and it keeps the mid() slice below from
        // starting before index 0.
        QVERIFY(at >= totals.size());
        QCOMPARE(lines.mid(at - totals.size(), totals.size()), totals);
        // A borrow item's line shows only its deposit, with no days and no rent.
        if (receipt.kind == Kind::Borrow)
            QVERIFY(lines.contains(QStringLiteral("押金 12.50 元")));
    }

    // 不打印 (the default) issues nothing and makes no folder.
    void nothing() {
        vxtest::DialogRecorder dialogs;
        // No ini exists after init, so this shows the missing setting behaves like 不打印.
        QCOMPARE(IssueReceipt(nullptr, ReturnReceipt()), Issued::Nothing);
        setSetting(kSettingKey, QStringLiteral("不打印"));
        QCOMPARE(IssueReceipt(nullptr, ReturnReceipt()), Issued::Nothing);
        QVERIFY(dialogs.requests.isEmpty());
        QVERIFY(!QFileInfo::exists(receiptFolder()));
    }

    // 打印 on a machine without a printer: one message, nothing else.
    void noPrinter() {
        // This test covers only the case where QPrinterInfo lists no printer.
        if (!QPrinterInfo::availablePrinters().isEmpty())
            QSKIP("this machine has a printer");
        vxtest::DialogRecorder dialogs;
        setSetting(kSettingKey, QStringLiteral("打印"));
        QCOMPARE(IssueReceipt(nullptr, ReturnReceipt()), Issued::NoPrinter);
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("没有找到打印机，小票没有打印。本次业务已经完成。")});
        // The print path writes no PDF, so no receipt folder appears.
        QVERIFY(!QFileInfo::exists(receiptFolder()));
    }

    // A receipt folder that cannot be made: one message.
    void folderRefused() {
        vxtest::DialogRecorder dialogs;
        setSetting(kSettingKey, QStringLiteral("PDF"));
        // A plain file at the folder's path stops the folder from being created; init removes the
        // file before the next test.
        QFile blocker(receiptFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(IssueReceipt(nullptr, ReturnReceipt()), Issued::Failed);
        QCOMPARE(dialogs.messages().size(), 1);
        QVERIFY(dialogs.messages().first().startsWith(QStringLiteral("小票没有保存")));
        QVERIFY(dialogs.messages().first().endsWith(QStringLiteral("本次业务已经完成。")));
    }
};

// Creates the application and runs the private slots in order. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestReceipt)
#include "tst_receipt.moc"
