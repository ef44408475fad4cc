// The .xls writer, checked by reading its files back with FreeXL (through
// XlsReader) and by looking at the records themselves.

#include "biffdump.h"
#include "xls/xlsreader.h"
#include "xls/xlswriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using vx::XlsCellType;
using vx::XlsReader;
using vx::XlsSheet;
using vx::XlsWriter;

namespace {

// Accepts `limit` bytes, then refuses every write.
class FailingDevice : public QIODevice {
public:
    // The device opens itself write-only, so it can go straight to XlsWriter::write; every read is
    // refused.
    explicit FailingDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Takes as much of each write as the limit still allows and reports that count, so a write
    // that crosses the limit partly succeeds and only the next one fails. With limit 1512, three
    // writes of 1000 get 1000, 512 and -1. The error string set on refusal is what the tests look
    // for in the writer's message.
    qint64 writeData(const char*, qint64 size) override {
        if (m_written >= m_limit) {
            setErrorString(QStringLiteral("disk full"));
            return -1;
        }
        const qint64 taken = qMin(size, m_limit - m_written);
        m_written += taken;
        return taken;
    }

private:
    qint64 m_limit;
    qint64 m_written = 0;
};

// Fifteen headers shared by several tests. Their count also sets the row width in
// everyCellHasTheTextFormat, manyStringsAcrossRecordBoundaries, writeErrorReachesTheCaller and
// failedSaveLeavesNoFile.
const QStringList kBookHeaders = {QStringLiteral("编号"),     QStringLiteral("条形码"),   QStringLiteral("图书编号"),
                                  QStringLiteral("图书名称"), QStringLiteral("书名拼音"), QStringLiteral("类型"),
                                  QStringLiteral("作者"),     QStringLiteral("出版社"),   QStringLiteral("入库日期"),
                                  QStringLiteral("定价"),     QStringLiteral("进货价"),   QStringLiteral("备注"),
                                  QStringLiteral("拥有数量"), QStringLiteral("是否借出"), QStringLiteral("被借次数")};

// A deterministic text for row r, column c: mixed lengths and scripts so
// that the string table splits strings of both kinds at record boundaries.
QString sampleText(int r, int c) {
    // The case depends on (r + c) % 5, so each kind comes back every fifth cell along a row and
    // down a column. For r = 2, c = 3, case 0 gives 2 * 31 + 3 = 65, padded to 0000000000065. Case
    // 2 repeats one Latin letter 1 to 97 times, case 3 repeats one CJK character 1 to 41 times,
    // and the default case gives a null string whenever r is a multiple of 7, which the writer
    // must store as an empty cell.
    switch ((r + c) % 5) {
    case 0:
        return QStringLiteral("%1").arg(r * 31 + c, 13, 10, QLatin1Char('0'));
    case 1:
        return QStringLiteral("图书%1·第%2卷").arg(r).arg(c);
    case 2:
        return QString(r % 97 + 1, QChar(u'a' + c % 26)) + QString::number(r);
    case 3:
        return QString(r % 41 + 1, QChar(0x4E00 + (r + c) % 2000));
    default:
        return r % 7 == 0 ? QString() : QStringLiteral("%1年%2月%3日").arg(2000 + r % 20).arg(r % 12 + 1).arg(c + 1);
    }
}

} // namespace

class TestXlsWriter : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Reads every worksheet of a file; fails the test on a reading error.
    static QList<XlsSheet> readAll(const QString& file) {
        XlsReader reader;
        QList<XlsSheet> sheets;
        // An open failure gives no sheets and a sheet failure also gives none, so after the
        // warning the caller's sheet count check fails.
        if (!reader.open(file)) {
            qWarning() << reader.errorString();
            return sheets;
        }
        for (int i = 0; i < reader.sheetCount(); ++i) {
            XlsSheet sheet;
            if (!reader.readSheet(i, sheet)) {
                qWarning() << reader.errorString();
                return {};
            }
            sheets.append(sheet);
        }
        return sheets;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A null expected value means the text must come back unchanged. Only the last row expects a
    // cut, to kMaxTextLength characters.
    void textsSurviveAsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chinese") << QStringLiteral("计算机程序设计艺术（第一卷）") << QString();
        QTest::newRow("leading zeros") << QStringLiteral("0000000000123") << QString();
        QTest::newRow("date text") << QStringLiteral("2013年2月25日") << QString();
        QTest::newRow("date-time text") << QStringLiteral("2013年2月25日14时7分") << QString();
        QTest::newRow("iso date") << QStringLiteral("2013-02-25") << QString();
        QTest::newRow("number text") << QStringLiteral("12.50") << QString();
        QTest::newRow("latin-1") << QStringLiteral("Café Müller") << QString();
        QTest::newRow("outside the BMP") << QStringLiteral("📚 书") << QString();
        QTest::newRow("tabs, line breaks, backslashes") << QStringLiteral("a\tb\nc\\d\re\\n") << QString();
        QTest::newRow("spaces kept") << QStringLiteral("  前后　空格  ") << QString();
        QTest::newRow("ascii over two records") << QString(8150, u'x') << QString();
        QTest::newRow("chinese over two records") << QString(4100, u'书') << QString();
        QTest::newRow("ascii over several records") << QString(20000, u'x') << QString();
        QTest::newRow("chinese over several records") << QString(9000, u'书') << QString();
        QTest::newRow("over the cell limit is cut to it")
            << QString(40000, u'z') << QString(XlsWriter::kMaxTextLength, u'z');
    }
    void textsSurviveAsText() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        if (expected.isNull())
            expected = text;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Two columns are used so the check on the second cell shows that a long string neither
        // swallowed nor shifted its neighbour in the string table.
        XlsWriter writer({QStringLiteral("条形码"), QStringLiteral("备注")});
        QVERIFY(writer.addRow({text, QStringLiteral("后")}));
        QVERIFY(writer.write(&buffer));

        // The string table as the format defines it.
        xlstest::WorkbookStream stream;
        QVERIFY2(stream.load(bytes), qPrintable(stream.error));
        // Parses the workbook stream into records and collects the shared strings without FreeXL,
        // so texts too long for the read-back below are still checked.
        const QStringList strings = xlstest::sharedStrings(xlstest::records(stream.data));
        QVERIFY(strings.contains(expected));

        // FreeXL gives up on a text spread over more than two records (past
        // about 16,000 bytes); Excel reads those, so only shorter ones are
        // read back.
        const bool latin1 = QString::fromLatin1(expected.toLatin1()) == expected;
        const bool twoRecordsAtMost = expected.size() * (latin1 ? 1 : 2) < 16000;
        if (!twoRecordsAtMost)
            return;
        const QString file = path(QStringLiteral("text.xls"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        const QList<XlsSheet> sheets = readAll(file);
        QCOMPARE(sheets.size(), 1);
        const XlsSheet& sheet = sheets.first();
        // Row 0 holds the headers, so the tested text is in row 1. Its type must be Text even when
        // it looks like a number or a date.
        QCOMPARE(sheet.cell(1, 0).type, XlsCellType::Text);
        QCOMPARE(sheet.text(1, 0), expected);
        QCOMPARE(sheet.text(1, 1), QStringLiteral("后"));
    }

    void layoutOfAList() {
        // The member list: 3 rows of 11 columns give 4 rows, headers first.
        const QStringList headers = {QStringLiteral("编号"),     QStringLiteral("会员编号"), QStringLiteral("会员姓名"),
                                     QStringLiteral("姓名拼音"), QStringLiteral("登记日期"), QStringLiteral("会员类型"),
                                     QStringLiteral("性别"),     QStringLiteral("联系电话"), QStringLiteral("联系地址"),
                                     QStringLiteral("账户金额"), QStringLiteral("会员状态")};
        // Column 8 of the second data row is left null; it must come back as an empty cell at
        // sheet row 2.
        QList<QStringList> rows;
        for (int r = 0; r < 3; ++r) {
            QStringList row;
            for (int c = 0; c < headers.size(); ++c)
                row << (c == 8 && r == 1 ? QString() : QStringLiteral("%1-%2").arg(r).arg(c));
            rows << row;
        }
        const QString file = path(QStringLiteral("members.xls"));
        QString error;
        QVERIFY2(vx::SaveXls(file, headers, rows, &error), qPrintable(error));

        XlsReader reader;
        QVERIFY2(reader.open(file), qPrintable(reader.errorString()));
        // One list of rows gives exactly one sheet, named Sheet1.
        QCOMPARE(reader.sheetNames(), QStringList{QStringLiteral("Sheet1")});
        XlsSheet sheet;
        QVERIFY(reader.readSheet(QStringLiteral("Sheet1"), sheet));
        QCOMPARE(sheet.rowCount(), 4);
        QCOMPARE(sheet.columnCount(), 11);
        QCOMPARE(sheet.rowTexts(0), headers);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(sheet.rowTexts(r + 1), rows.at(r));
        QVERIFY(sheet.cell(2, 8).isEmpty());
    }

    void everyCellHasTheTextFormat() {
        QByteArray bytes;
        {
            XlsWriter writer(kBookHeaders);
            for (int r = 0; r < 50; ++r) {
                QStringList row;
                for (int c = 0; c < kBookHeaders.size(); ++c)
                    row << sampleText(r, c);
                QVERIFY(writer.addRow(row));
            }
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY2(writer.write(&buffer), qPrintable(writer.errorString()));
        }
        xlstest::WorkbookStream stream;
        QVERIFY2(stream.load(bytes), qPrintable(stream.error));

        // Collects the format index of each XF record in stream order. A cell's XF number at
        // offset 4 indexes this list, and the bound check below requires the XF records to come
        // before the cells.
        QList<quint16> xfFormats;
        int cells = 0;
        int blanks = 0;
        for (const xlstest::Record& record : xlstest::records(stream.data)) {
            if (record.type == 0x041E) // FORMAT: must not give index 49 another meaning
                QVERIFY(xlstest::u16(record.body, 0) != 49 || record.body.mid(5) == "@");
            if (record.type == 0x00E0)
                xfFormats << xlstest::u16(record.body, 2);
            // Records 0x00FD are counted as text cells and 0x0201 as blanks. Both carry their XF
            // index at offset 4, and both must point at an XF whose format is 49.
            if (record.type == 0x00FD || record.type == 0x0201) {
                const quint16 xf = xlstest::u16(record.body, 4);
                QVERIFY(xf < xfFormats.size());
                QCOMPARE(xfFormats.at(xf), quint16(49)); // built-in "@"
                ++(record.type == 0x00FD ? cells : blanks);
            }
        }
        QVERIFY(cells > 0);
        QVERIFY(blanks > 0); // empty texts are cells too, formatted as text
    }

    void longListContinuesOnFurtherSheets() {
        // Three sheets' worth of rows, and a stream well past the 7 MB that the
        // header's FAT list can describe.
        const QStringList headers = {QStringLiteral("编号"), QStringLiteral("条形码"), QStringLiteral("图书名称"),
                                     QStringLiteral("备注")};
        // One row of each sheet goes to the repeated header, so a sheet takes kMaxRowsPerSheet - 1
        // data rows. The total fills two sheets and leaves 8930 rows for the third, which then
        // holds 8931 rows with its header.
        const int perSheet = XlsWriter::kMaxRowsPerSheet - 1;
        const int total = 2 * perSheet + 8930;
        // Column 0 holds the row's number counted from 1, and the other columns grow by three x's
        // each. A row that lands on the wrong sheet, or twice, therefore shows up in the
        // comparison.
        auto cellText = [](int r, int c) {
            return c == 0 ? QString::number(r + 1)
                          : QStringLiteral("第%1行第%2列·%3").arg(r).arg(c).arg(QString(c * 3, u'x'));
        };
        const QString file = path(QStringLiteral("long.xls"));
        {
            XlsWriter writer(headers);
            for (int r = 0; r < total; ++r)
                QVERIFY(writer.addRow({cellText(r, 0), cellText(r, 1), cellText(r, 2), cellText(r, 3)}));
            QCOMPARE(writer.sheetCount(), 3);
            QVERIFY2(writer.save(file), qPrintable(writer.errorString()));
        }
        QVERIFY(QFileInfo(file).size() > 8 * 1024 * 1024);

        const QList<XlsSheet> sheets = readAll(file);
        QCOMPARE(sheets.size(), 3);
        QCOMPARE(sheets.at(0).rowCount(), XlsWriter::kMaxRowsPerSheet);
        QCOMPARE(sheets.at(1).rowCount(), XlsWriter::kMaxRowsPerSheet);
        QCOMPARE(sheets.at(2).rowCount(), 1 + total - 2 * perSheet);
        // r counts data rows across all sheets and carries on from one sheet to the next, so row 1
        // of Sheet2 is expected to hold cellText(perSheet, c).
        int r = 0;
        for (int s = 0; s < sheets.size(); ++s) {
            const XlsSheet& sheet = sheets.at(s);
            QCOMPARE(sheet.name(), QStringLiteral("Sheet%1").arg(s + 1));
            QCOMPARE(sheet.rowTexts(0), headers);
            for (int row = 1; row < sheet.rowCount(); ++row, ++r) {
                for (int c = 0; c < headers.size(); ++c) {
                    // The first mismatch fails once with its position, rather than running
                    // QCOMPARE on each of the many cells.
                    if (sheet.text(row, c) != cellText(r, c))
                        QFAIL(qPrintable(QStringLiteral("sheet %1 row %2 column %3: %4")
                                             .arg(s + 1)
                                             .arg(row)
                                             .arg(c)
                                             .arg(sheet.text(row, c))));
                }
            }
        }
        QCOMPARE(r, total); // every row arrived, none twice
    }

    void manyStringsAcrossRecordBoundaries() {
        const QString file = path(QStringLiteral("strings.xls"));
        QList<QStringList> rows;
        // 3000 rows of 15 mixed cells make a string table long enough to be split over many
        // records, with both one-byte and two-byte strings falling on the splits.
        for (int r = 0; r < 3000; ++r) {
            QStringList row;
            for (int c = 0; c < kBookHeaders.size(); ++c)
                row << sampleText(r, c);
            rows << row;
        }
        QVERIFY(vx::SaveXls(file, kBookHeaders, rows));
        const QList<XlsSheet> sheets = readAll(file);
        QCOMPARE(sheets.size(), 1);
        for (int r = 0; r < rows.size(); ++r)
            QCOMPARE(sheets.first().rowTexts(r + 1), rows.at(r));
    }

    void emptyWorkbooks_data() {
        QTest::addColumn<QStringList>("headers");
        QTest::newRow("no headers, no rows") << QStringList();
        QTest::newRow("headers only") << kBookHeaders;
    }
    void emptyWorkbooks() {
        QFETCH(QStringList, headers);
        const QString file = path(QStringLiteral("empty.xls"));
        // Even with neither headers nor rows, the file must hold one readable sheet, and that
        // sheet has no rows.
        QVERIFY(vx::SaveXls(file, headers, {}));
        const QList<XlsSheet> sheets = readAll(file);
        QCOMPARE(sheets.size(), 1);
        QCOMPARE(sheets.first().rowCount(), headers.isEmpty() ? 0 : 1);
        if (!headers.isEmpty())
            QCOMPARE(sheets.first().rowTexts(0), headers);
    }

    void writeErrorReachesTheCaller_data() {
        QTest::addColumn<int>("where"); // 0 header, 1 inside the stream, 2 near the end
        QTest::newRow("first byte") << 0;
        QTest::newRow("inside the workbook stream") << 1;
        QTest::newRow("in the allocation tables") << 2;
    }
    void writeErrorReachesTheCaller() {
        QFETCH(int, where);
        XlsWriter writer(kBookHeaders);
        for (int r = 0; r < 400; ++r)
            QVERIFY(writer.addRow(QStringList(kBookHeaders.size(), sampleText(r, 1))));
        QByteArray full;
        QBuffer buffer(&full);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(writer.write(&buffer));

        // Limit 0 refuses the very first byte. 512 + 1000 fails 1000 bytes after the first 512,
        // and full.size() - 300 fails within the last 300 bytes. The same writer's complete output
        // is the reference for all three.
        const qint64 limit = where == 0 ? 0 : where == 1 ? 512 + 1000 : full.size() - 300;
        FailingDevice device(limit);
        // The device's own error text must reach errorString, so the caller can see why the write
        // failed.
        QVERIFY(!writer.write(&device));
        QVERIFY2(writer.errorString().contains(QStringLiteral("disk full")), qPrintable(writer.errorString()));

        // The failure belongs to that device; the workbook itself is still whole.
        QByteArray again;
        QBuffer second(&again);
        second.open(QIODevice::WriteOnly);
        // Writing again into a fresh buffer must give identical bytes. This shows that a failed
        // write changes nothing in the writer and that the output is deterministic.
        QVERIFY(writer.write(&second));
        QCOMPARE(again, full);
    }

    void failedSaveLeavesNoFile_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("missing folder") << QStringLiteral("no/such/folder/out.xls");
        QTest::newRow("folder is a file") << QStringLiteral("plain.txt/out.xls");
        QTest::newRow("target is a folder") << QStringLiteral("afolder");
    }
    void failedSaveLeavesNoFile() {
        QFETCH(QString, target);
        QTemporaryDir dir;
        // A plain file and a folder are made so the second target uses a file as its parent folder
        // and the third target is an existing folder.
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("afolder")));
        // The listing includes hidden entries, so a temporary or partial file left beside the
        // target would change it and fail the comparison.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        XlsWriter writer(kBookHeaders);
        QVERIFY(writer.addRow(kBookHeaders));
        QVERIFY(!writer.save(dir.filePath(target)));
        QVERIFY(!writer.errorString().isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        // For the folder target, this confirms the folder was not replaced by a file.
        QVERIFY(!QFileInfo(dir.filePath(target)).isFile());
    }

    void refusedRowsFailTheExport() {
        const QString file = path(QStringLiteral("kept.xls"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous export");
        old.close();

        // More than 256 columns cannot be written: the row is refused and the
        // save fails instead of dropping cells, leaving the old file alone.
        XlsWriter wide(QStringList(XlsWriter::kMaxColumns + 1, QStringLiteral("列")));
        QVERIFY(!wide.addRow({QStringLiteral("a")}));
        QVERIFY(!wide.save(file));
        QVERIFY(!wide.errorString().isEmpty());

        XlsWriter writer({QStringLiteral("a")});
        QVERIFY(writer.addRow({QStringLiteral("1")}));
        // After one refused row the writer refuses every later row and the whole save, even though
        // the next row is valid.
        QVERIFY(!writer.addRow(QStringList(XlsWriter::kMaxColumns + 1, QStringLiteral("x"))));
        QVERIFY(!writer.addRow({QStringLiteral("2")}));
        QVERIFY(!writer.save(file));
        QVERIFY(!writer.errorString().isEmpty());

        // The earlier file must still hold its own bytes after both failed saves.
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("previous export"));
        old.close();

        // A good workbook replaces it.
        QVERIFY(vx::SaveXls(file, {QStringLiteral("a")}, {{QStringLiteral("1")}}));
        const QList<XlsSheet> sheets = readAll(file);
        QCOMPARE(sheets.size(), 1);
        QCOMPARE(sheets.first().text(1, 0), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestXlsWriter)
#include "tst_xlswriter.moc"
