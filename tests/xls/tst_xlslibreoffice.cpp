// Workbooks of the writer as a second, independent reader sees them:
// LibreOffice converts every worksheet to CSV. Skipped (visibly) where
// LibreOffice is not installed.

#include "xls/xlswriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Writes a member list longer than one worksheet with XlsWriter, has a headless soffice convert it
// to one CSV file per sheet, and compares those lines with what was written.
class TestXlsLibreOffice : public QObject {
    Q_OBJECT

    // Converts every sheet of `xls` to UTF-8 CSV; returns the files' lines per sheet.
    static QList<QStringList> sheetsAsCsv(const QString& soffice, const QTemporaryDir& dir, const QString& xls) {
        QProcess convert;
        // A profile folder inside the temporary directory, passed as a file URL, keeps the
        // conversion from using or changing the user's own LibreOffice profile.
        const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString();
        convert.start(soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                QStringLiteral("--convert-to"),
                                QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,"
                                               "false,-1"),
                                QStringLiteral("--outdir"), dir.filePath(QStringLiteral("csv")), xls});
        // Three minutes leaves room for a fresh profile's first start and a sheet of 65,536 rows.
        // A timeout or a non-zero exit gives an empty list, which then fails the sheet-count
        // check.
        if (!convert.waitForFinished(180000) || convert.exitCode() != 0)
            return {};
        QList<QStringList> sheets;
        // Sorting by name fixes the order of the list; the checks below take index 0 as the first
        // sheet.
        const QStringList files =
            QDir(dir.filePath(QStringLiteral("csv"))).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            QFile file(dir.filePath(QStringLiteral("csv/") + name));
            if (!file.open(QIODevice::ReadOnly))
                return {};
            // A file that ends in a newline splits into a final empty string, which is dropped so
            // that the line count equals the sheet's row count.
            QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
            if (!lines.isEmpty() && lines.constLast().isEmpty())
                lines.removeLast();
            sheets.append(lines);
        }
        return sheets;
    }

private slots:
    void readsWhatWasWritten() {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");
        QTemporaryDir dir;
        const QString xls = dir.filePath(QStringLiteral("会员.xls"));
        const QStringList headers{QStringLiteral("编号"), QStringLiteral("会员编号"), QStringLiteral("会员姓名"),
                                  QStringLiteral("登记日期"), QStringLiteral("帐户金额")};
        // More rows than one worksheet holds: the list goes on on a second sheet.
        constexpr int kRows = 65536 + 10;
        vx::XlsWriter writer(headers);
        for (int i = 1; i <= kRows; ++i) {
            // The second column is i padded to 13 digits, e.g. 1 gives 0000000000001, so the zeros
            // survive only if the cell stays text. Row 2 holds a name with an apostrophe.
            QVERIFY(writer.addRow({QString::number(i), QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')),
                                   i == 2 ? QStringLiteral("O'Brien") : QStringLiteral("张三%1").arg(i),
                                   QStringLiteral("2013年2月25日"), QStringLiteral("12.345")}));
        }
        QVERIFY2(writer.save(xls), qPrintable(writer.errorString()));

        const QList<QStringList> sheets = sheetsAsCsv(soffice, dir, xls);
        // 65,546 rows and a header on each sheet: Sheet1 holds its header and 65,535 rows (65,536
        // lines), and the other 11 rows go to the second sheet (12 lines).
        QCOMPARE(sheets.size(), 2);
        const QString headerLine = headers.join(u',');
        QCOMPARE(sheets.at(0).constFirst(), headerLine);
        QCOMPARE(sheets.at(1).constFirst(), headerLine);
        QCOMPARE(sheets.at(0).size(), 65536);
        QCOMPARE(sheets.at(0).size() - 1 + sheets.at(1).size() - 1, kRows);
        QCOMPARE(sheets.at(0).at(1), QStringLiteral("1,0000000000001,张三1,2013年2月25日,12.345"));
        QCOMPARE(sheets.at(0).at(2), QStringLiteral("2,0000000000002,O'Brien,2013年2月25日,12.345"));
        // The last row is number 65546, and its code is 0000000065546.
        QCOMPARE(sheets.at(1).constLast(),
                 QStringLiteral("%1,%2,张三%1,2013年2月25日,12.345").arg(kRows).arg(kRows, 13, 10, QLatin1Char('0')));
    }
};

QTEST_GUILESS_MAIN(TestXlsLibreOffice)
#include "tst_xlslibreoffice.moc"
