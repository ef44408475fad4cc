// Reading outside .xls files: numbers, dates, sheet choice, and damaged
// files that must end in a clear error while this process goes on.

#include "biffdump.h"
#include "xls/xlsreader.h"
#include "xls/xlswriter.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using vx::XlsCellType;
using vx::XlsReader;
using vx::XlsSheet;
using vx::XlsWriter;

namespace {

// The workbook goes into memory through a QBuffer so that tests can patch its bytes before a file
// exists. A failed write shows up as bytes that the later load or open refuses.
QByteArray workbookBytes(const QStringList& headers, const QList<QStringList>& rows) {
    XlsWriter writer(headers);
    writer.addRows(rows);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writer.write(&buffer);
    return bytes;
}

// 300 rows of a zero-padded 13-digit code and a name. The damage tests patch these records and
// compare against them.
QByteArray validWorkbook() {
    QList<QStringList> rows;
    for (int r = 0; r < 300; ++r)
        rows << QStringList{QStringLiteral("%1").arg(r, 13, 10, QLatin1Char('0')), QStringLiteral("图书%1").arg(r)};
    return workbookBytes({QStringLiteral("条形码"), QStringLiteral("图书名称")}, rows);
}

// The start of an .xlsx renamed .xls: a ZIP archive with one stored member.
QByteArray zipArchive() {
    // A hand-built local file header: its signature at offset 0, version 10 at 4, equal compressed
    // and uncompressed sizes at 18 and 22 for a stored member, and the name length at 26. Then
    // come the name and the content, and an end record that is all zeros apart from its signature.
    const QByteArray name = "[Content_Types].xml";
    const QByteArray content = "<Types/>";
    QByteArray zip(30, '\0');
    qToLittleEndian<quint32>(0x04034B50, zip.data());
    qToLittleEndian<quint16>(10, zip.data() + 4);
    qToLittleEndian<quint32>(quint32(content.size()), zip.data() + 18);
    qToLittleEndian<quint32>(quint32(content.size()), zip.data() + 22);
    qToLittleEndian<quint16>(quint16(name.size()), zip.data() + 26);
    zip.append(name).append(content);
    QByteArray end(22, '\0');
    qToLittleEndian<quint32>(0x06054B50, end.data());
    return zip.append(end);
}

// QVERIFY and QCOMPARE return from this helper only, so after a failed write the calling test goes
// on and fails later on the file it reads.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Opens and reads every sheet; true when all of it was read. On failure the
// error must be a sentence about the file.
bool readWholeFile(XlsReader& reader, const QString& path, QString& error) {
    // A file can pass open and still fail on one of its sheets, so every sheet is read in turn.
    // The first failure's message is returned and later sheets are not tried.
    if (!reader.open(path)) {
        error = reader.errorString();
        return false;
    }
    for (int i = 0; i < reader.sheetCount(); ++i) {
        XlsSheet sheet;
        if (!reader.readSheet(i, sheet)) {
            error = reader.errorString();
            return false;
        }
    }
    return true;
}

} // namespace

class TestXlsReader : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Setting an empty helper path restores the default program (as missingReaderProgram shows),
    // so a fake reader set by one test never reaches the next.
    void cleanup() { XlsReader::setHelperProgram(QString()); }

    void numbersAndDates() {
        // A workbook as another program writes it: the text cells of the data
        // row become numbers (RK records), one of them formatted as a date.
        QByteArray file = workbookBytes({QStringLiteral("数量"), QStringLiteral("定价"), QStringLiteral("入库日期"),
                                         QStringLiteral("条形码"), QStringLiteral("进货价")},
                                        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                          QStringLiteral("d"), QStringLiteral("e")}});
        // The stream is loaded so that its records can be found and patched, with stream offsets
        // mapped to file offsets across 512-byte sectors.
        xlstest::WorkbookStream stream;
        QVERIFY2(stream.load(file), qPrintable(stream.error));
        // Values are indexed by column. In an RK value, bit 1 marks an integer and bit 0 a
        // division by 100, so (1235 << 2) | 3 reads as 12.35.
        const quint32 values[] = {
            (123456u << 2) | 2, // integer 123456
            0x40290000,         // 12.5, the high half of the double
            (41330u << 2) | 2,  // 41330 = 2013-02-25 in the 1900 system
            0x42E00000,         // 2^47 = 140737488355328
            (1235u << 2) | 3,   // 1235 / 100
        };
        int xfIndex = 0;
        for (const xlstest::Record& record : xlstest::records(stream.data)) {
            // The record of type 0x00E0 at index 15 gets format 14 at body offset 2. The RK
            // written for column 2 names index 15 and the other columns name 16, so only column 2
            // reads as a date.
            if (record.type == 0x00E0 && xfIndex++ == 15) {
                QByteArray format(2, '\0');
                qToLittleEndian<quint16>(14, format.data()); // built-in date format
                stream.patch(file, record.offset + 4 + 2, format);
            }
            // Only the LABELSST cells of row 1, the data row, are replaced; the header row stays
            // text.
            if (record.type != 0x00FD || xlstest::u16(record.body, 0) != 1)
                continue;
            const quint16 column = xlstest::u16(record.body, 2);
            // Type 0x027E, size 10, row 1, the column, the format index, then the value. These 14
            // bytes match the LABELSST record they overwrite (4 header and 10 body bytes), so no
            // later record moves.
            QByteArray rk(14, '\0');
            qToLittleEndian<quint16>(0x027E, rk.data());
            qToLittleEndian<quint16>(10, rk.data() + 2);
            qToLittleEndian<quint16>(1, rk.data() + 4);
            qToLittleEndian<quint16>(column, rk.data() + 6);
            qToLittleEndian<quint16>(column == 2 ? 15 : 16, rk.data() + 8);
            qToLittleEndian<quint32>(values[column], rk.data() + 10);
            stream.patch(file, record.offset, rk);
        }
        const QString path = m_dir.filePath(QStringLiteral("图书 -数据.xls"));
        writeFile(path, file);

        XlsReader reader;
        QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
        XlsSheet sheet;
        QVERIFY2(reader.readSheet(0, sheet), qPrintable(reader.errorString()));
        QCOMPARE(sheet.text(0, 1), QStringLiteral("定价"));
        QCOMPARE(sheet.cell(0, 1).type, XlsCellType::Text);

        QCOMPARE(sheet.cell(1, 0).type, XlsCellType::Integer);
        QCOMPARE(sheet.cell(1, 0).number, 123456.0);
        QCOMPARE(sheet.text(1, 0), QStringLiteral("123456"));
        QCOMPARE(sheet.cell(1, 1).type, XlsCellType::Double);
        QCOMPARE(sheet.cell(1, 1).number, 12.5);
        QCOMPARE(sheet.text(1, 1), QStringLiteral("12.5"));
        QCOMPARE(sheet.cell(1, 2).type, XlsCellType::Date);
        QCOMPARE(sheet.text(1, 2), QStringLiteral("2013-02-25"));
        QVERIFY(!sheet.cell(1, 2).isNumber());
        // A long whole number keeps its digits (a barcode typed as a number).
        QCOMPARE(sheet.cell(1, 3).type, XlsCellType::Double);
        // 2^47 must come out as all its digits, not in exponent form.
        QCOMPARE(sheet.text(1, 3), QStringLiteral("140737488355328"));
        QCOMPARE(sheet.cell(1, 4).number, 12.35);
        QCOMPARE(sheet.text(1, 4), QStringLiteral("12.35"));
        // Outside the used range every cell is empty.
        QVERIFY(sheet.cell(2, 0).isEmpty());
        QVERIFY(sheet.cell(0, 5).isEmpty());
        // A negative row counts as outside the used range as well.
        QVERIFY(sheet.cell(-1, 0).isEmpty());
    }

    void choosingASheet() {
        // No headers: 65,537 rows fill Sheet1 and put one row on Sheet2.
        QList<QStringList> rows;
        // Without headers, XlsWriter::kMaxRowsPerSheet + 1 rows fill Sheet1 and leave exactly one
        // row for Sheet2.
        for (int r = 1; r <= XlsWriter::kMaxRowsPerSheet + 1; ++r)
            rows << QStringList{QString::number(r)};
        const QString path = m_dir.filePath(QStringLiteral("two.xls"));
        QVERIFY(vx::SaveXls(path, {}, rows));

        XlsReader reader;
        QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
        QCOMPARE(reader.sheetNames(), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("Sheet2")}));
        QCOMPARE(reader.sheets().at(0).rowCount, XlsWriter::kMaxRowsPerSheet);
        QCOMPARE(reader.sheets().at(1).rowCount, 1);
        QCOMPARE(reader.sheets().at(1).columnCount, 1);
        QCOMPARE(reader.sheetIndex(QStringLiteral("Sheet2")), 1);
        QCOMPARE(reader.sheetIndex(QStringLiteral("sheet2")), -1); // exact names only
        QCOMPARE(reader.sheetIndex(QStringLiteral("Sheet2 ")), -1);

        XlsSheet sheet;
        QVERIFY(reader.readSheet(QStringLiteral("Sheet2"), sheet));
        QCOMPARE(sheet.name(), QStringLiteral("Sheet2"));
        QCOMPARE(sheet.index(), 1);
        QCOMPARE(sheet.text(0, 0), QString::number(XlsWriter::kMaxRowsPerSheet + 1));

        // An unknown name and an index past the last sheet both fail; the name's message repeats
        // the name asked for.
        QVERIFY(!reader.readSheet(QStringLiteral("Sheet9"), sheet));
        QVERIFY(reader.errorString().contains(QStringLiteral("Sheet9")));
        QVERIFY(!reader.readSheet(2, sheet));
        QVERIFY(!reader.errorString().isEmpty());
        QCOMPARE(sheet.name(), QStringLiteral("Sheet2")); // a failed read leaves the sheet as it was
    }

    void firstColumnsOnly() {
        const QString path = m_dir.filePath(QStringLiteral("wide.xls"));
        writeFile(path, workbookBytes({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                                      {{QStringLiteral("1"), QString(), QStringLiteral("3")},
                                       {},
                                       {QString(), QString(), QStringLiteral("x")}}));
        XlsReader reader;
        QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
        XlsSheet sheet;
        // The third argument limits reading to the first two columns.
        QVERIFY2(reader.readSheet(0, sheet, 2), qPrintable(reader.errorString()));
        QCOMPARE(sheet.columnCount(), 3); // the sheet's width all the same
        // The header's third cell reads empty because column 2 was not read.
        QCOMPARE(sheet.rowTexts(0), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString()}));
        QCOMPARE(sheet.text(1, 0), QStringLiteral("1"));
        QVERIFY(!sheet.rowIsEmpty(1));
        // Row 2 is the empty row in the input list, and row 4 lies past the last row written.
        QVERIFY(sheet.rowIsEmpty(2));
        QVERIFY(sheet.rowIsEmpty(3)); // its one value lies beyond the columns read
        QVERIFY(sheet.rowIsEmpty(4));
    }

    void missingFile() {
        XlsReader reader;
        QVERIFY(!reader.open(m_dir.filePath(QStringLiteral("nowhere.xls"))));
        QVERIFY(reader.errorString().contains(QStringLiteral("nowhere.xls")));
        // The missing-file message names the file and contains 不存在.
        QVERIFY(reader.errorString().contains(QStringLiteral("不存在")));
        QVERIFY(reader.sheetNames().isEmpty());
    }

    void brokenFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray valid = validWorkbook();
        xlstest::WorkbookStream stream;
        QVERIFY(stream.load(valid));
        const QList<xlstest::Record> records = xlstest::records(stream.data);

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QStringLiteral("条形码,图书名称\n0001,书\n").toUtf8();
        // The fixed seed makes the garbage the same 5,000 bytes on every run.
        QByteArray garbage(5000, '\0');
        QRandomGenerator random(42);
        for (char& c : garbage)
            c = static_cast<char>(random.bounded(256));
        QTest::newRow("garbage") << garbage;
        QTest::newRow("zip renamed .xls") << zipArchive();
        // Only the 512-byte header of the compound file is kept.
        QTest::newRow("compound header only") << valid.left(512);
        QTest::newRow("truncated in the stream") << valid.left(valid.size() / 2);
        QTest::newRow("truncated before the directory") << valid.left(valid.size() - 512);

        QByteArray renamed = valid;
        // The name's 16 raw UTF-16 bytes are searched for, and the last occurrence is taken as the
        // directory entry; after the change, no entry is named Workbook.
        const QByteArray name = QByteArray::fromRawData(reinterpret_cast<const char*>(u"Workbook"), 16);
        renamed.replace(renamed.lastIndexOf(name), 16,
                        QByteArray::fromRawData(reinterpret_cast<const char*>(u"Workbooz"), 16));
        QTest::newRow("no Workbook stream") << renamed;

        QByteArray fat = valid;
        // The first FAT sector's id sits at header offset 76, and sector n starts at 512 + n *
        // 512, as in WorkbookStream::load.
        const qint64 fatAt = 512 + qint64(xlstest::u32(valid, 76)) * 512;
        fat.replace(fatAt, 512, QByteArray(512, '\xAB'));
        QTest::newRow("FAT overwritten") << fat;

        QByteArray loop = valid;
        qToLittleEndian<quint32>(0, loop.data() + fatAt); // sector 0 chains to itself
        QTest::newRow("FAT chain loops") << loop;

        QByteArray bof = valid;
        // The stream's first bytes, mapped into the file through fileOffset, are overwritten.
        bof.replace(stream.fileOffset(0), 8, QByteArray(8, '\x77'));
        QTest::newRow("BOF destroyed") << bof;

        // validWorkbook has one sheet, so each record type matched here adds a single row.
        for (const xlstest::Record& record : records) {
            if (record.type == 0x0085) {
                QByteArray far = valid;
                QByteArray offset(4, '\0');
                qToLittleEndian<quint32>(0x7FFFFFF0, offset.data());
                // Patching a copy keeps `stream` undamaged, so every row starts from the valid
                // records.
                xlstest::WorkbookStream s = stream;
                s.patch(far, record.offset + 4, offset);
                QTest::newRow("sheet offset outside the stream") << far;
            }
            if (record.type == 0x00FC) {
                QByteArray counts = valid;
                xlstest::WorkbookStream s = stream;
                // All 8 bytes of both string counts become 0xFF, so the count of unique strings
                // that textCells reads at body offset 4 claims 0xFFFFFFFF.
                s.patch(counts, record.offset + 4, QByteArray(8, '\xFF'));
                QTest::newRow("string table count lies") << counts;

                // The first string claims an extension block that is not
                // there: FreeXL reads past its buffer and crashes on this.
                QByteArray extended = valid;
                // Read by the layout textCells uses, the first string claims 256 characters, flags
                // 0x04 (an extension block) and an extension size of 0xFFFFFFF0.
                s.patch(extended, record.offset + 12, QByteArray::fromHex("000104F0FFFFFF"));
                QTest::newRow("string with a bogus extension") << extended;
            }
        }
        for (const xlstest::Record& record : records) {
            if (record.type == 0x00FD) {
                QByteArray cell = valid;
                xlstest::WorkbookStream s = stream;
                // The string index at body offset 6 of the first LABELSST becomes 0x7F7F7F7F, far
                // past the table; the break keeps it to one row.
                s.patch(cell, record.offset + 4 + 6, QByteArray(4, '\x7F'));
                QTest::newRow("cell names a string that does not exist") << cell;
                break;
            }
        }
    }
    void brokenFiles() {
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath(QStringLiteral("broken.xls"));
        writeFile(path, bytes);
        XlsReader reader;
        // The time limit lets a read that stalls fail the row instead of blocking the run; each
        // error must still name the file.
        reader.setTimeout(20000);
        QString error;
        QVERIFY(!readWholeFile(reader, path, error));
        QVERIFY2(error.contains(QStringLiteral("broken.xls")), qPrintable(error));
    }

    void randomDamage() {
        // Bytes changed at random places: each file is refused with a
        // message, or read as exactly what its records say (each text cell
        // the shared string its record names, as the format decodes it, and
        // no other cell); nothing brings this process down or stalls it.
        const QByteArray valid = validWorkbook();
        // The fixed seed makes the 40 damaged files the same on every run.
        QRandomGenerator random(7);
        const QString path = m_dir.filePath(QStringLiteral("damaged.xls"));
        int accepted = 0, refused = 0;
        for (int round = 0; round < 40; ++round) {
            QByteArray bytes = valid;
            // Each round changes from 1 to 8 bytes at random offsets to random values.
            const int changes = 1 + random.bounded(8);
            for (int i = 0; i < changes; ++i)
                bytes[random.bounded(bytes.size())] = static_cast<char>(random.bounded(256));
            writeFile(path, bytes);
            XlsReader reader;
            reader.setTimeout(20000);
            QString error;
            if (!readWholeFile(reader, path, error)) {
                QVERIFY2(error.contains(QStringLiteral("damaged.xls")), qPrintable(error));
                ++refused;
                continue;
            }
            ++accepted;
            xlstest::WorkbookStream stream;
            QMap<QPair<int, int>, QString> cells;
            // A file the reader accepted must also load and decode here; otherwise the round fails
            // with its number.
            QVERIFY2(stream.load(bytes), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(stream.error)));
            QVERIFY2(xlstest::textCells(stream.data, cells), qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(reader.sheetCount(), 1);
            XlsSheet sheet;
            QVERIFY(reader.readSheet(0, sheet));
            // Rows and columns cover both the sheet's reported size and every cell the records
            // name. A cell given only by the records is therefore compared too, and any reader
            // cell absent from the records must read empty.
            int rows = sheet.rowCount(), columns = sheet.columnCount();
            for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
                rows = std::max(rows, it.key().first + 1);
                columns = std::max(columns, it.key().second + 1);
            }
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < columns; ++c)
                    QVERIFY2(sheet.text(r, c) == cells.value({r, c}),
                             qPrintable(QStringLiteral("round %1, cell %2,%3: read \"%4\", the records say \"%5\"")
                                            .arg(round)
                                            .arg(r)
                                            .arg(c)
                                            .arg(sheet.text(r, c), cells.value({r, c}))));
            }
        }
        // Both ways were taken.
        QVERIFY(accepted > 0);
        // With seed 7, both branches must be reached at least once, or the test would check only
        // one way.
        QVERIFY(refused > 0);
    }

    void failingReaderProgram_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // Each file name selects a misbehaviour of the fake program by substring, and the message
        // is a fragment the error must contain.
        QTest::newRow("crashes") << QStringLiteral("crash.xls") << QStringLiteral("已损坏");
        QTest::newRow("stalls") << QStringLiteral("hang.xls") << QStringLiteral("超时");
        QTest::newRow("stops in the middle") << QStringLiteral("partial.xls") << QStringLiteral("已损坏");
        QTest::newRow("answers nonsense") << QStringLiteral("nonsense.xls") << QStringLiteral("已损坏");
        QTest::newRow("cell outside the sheet") << QStringLiteral("outside.xls") << QStringLiteral("已损坏");
        QTest::newRow("exits with an error") << QStringLiteral("exit.xls") << QStringLiteral("已损坏");
        QTest::newRow("answers without end") << QStringLiteral("flood.xls") << QStringLiteral("数据太多");
        QTest::newRow("a number that is not finite") << QStringLiteral("infinite.xls") << QStringLiteral("已损坏");
    }
    void failingReaderProgram() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(file);
        writeFile(path, validWorkbook());
        // XLS_FAKE_READER is the path of the fake program, set by the build.
        XlsReader::setHelperProgram(QStringLiteral(XLS_FAKE_READER));
        XlsReader reader;
        // Only the stalling program is meant to run into the time limit.
        reader.setTimeout(file.startsWith(QStringLiteral("hang")) ? 500 : 30000);
        // The flood is stopped at a few megabytes instead of the real limit,
        // so that it never runs into the time limit on a busy machine.
        reader.setMaxAnswerBytes(qint64(4) << 20);
        QString error;
        // The error must name both the file and the expected kind of failure.
        QVERIFY(!readWholeFile(reader, path, error));
        QVERIFY2(error.contains(file) && error.contains(message), qPrintable(error));
    }

    void missingReaderProgram() {
        const QString path = m_dir.filePath(QStringLiteral("fine.xls"));
        writeFile(path, validWorkbook());
        // Opening with a program that does not exist fails, and the message names the program.
        XlsReader::setHelperProgram(m_dir.filePath(QStringLiteral("no-such-program")));
        XlsReader reader;
        QVERIFY(!reader.open(path));
        QVERIFY2(reader.errorString().contains(QStringLiteral("no-such-program")), qPrintable(reader.errorString()));

        XlsReader::setHelperProgram(QString());
        QVERIFY(XlsReader::helperProgram().endsWith(QStringLiteral("/vornlex-xlsread")));
        // The same reader object opens the file once the default program is back, so a failed open
        // does not leave it unusable.
        QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    }
};

QTEST_GUILESS_MAIN(TestXlsReader)
#include "tst_xlsreader.moc"
