// The import without its window: header mapping, cell values, the rows
// written into a real database, progress, refused rows, a failure part-way
// and workbooks that cannot be read.

#include "biffdump.h"
#include "import/bookimport.h"
#include "importfixture.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace vx::bookimport;
using importtest::ReadBooks;

Q_DECLARE_METATYPE(vx::XlsCell)
Q_DECLARE_METATYPE(vx::bookimport::FieldKind)

namespace {

int FieldIndex(const QString& name) {
    const auto& fields = ImportFields();
    for (int i = 0; i < kFieldCount; ++i) {
        if (fields[static_cast<std::size_t>(i)].name == name)
            return i;
    }
    return -1;
}

vx::XlsCell Cell(vx::XlsCellType type, const QString& text, double number = 0) {
    vx::XlsCell cell;
    cell.type = type;
    cell.text = text;
    cell.number = number;
    return cell;
}

QList<QStringList> NumberedRows(int count) {
    QList<QStringList> rows;
    for (int i = 1; i <= count; ++i)
        rows << QStringList{QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')), QStringLiteral("书%1").arg(i)};
    return rows;
}

} // namespace

class TestBookImport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void headerMapping_data();
    void headerMapping();
    void cellValues_data();
    void cellValues();
    void progressPositions();

    void importsTheNamedFieldsOnly();
    void workbookOfAnotherProgram();
    void progressWhileWriting();
    void refusedRowsAreSkippedAndCounted();
    void failurePartWayKeepsCommittedBatches();
    void headersNamingNoField();
    void blankRowsAndOversizedSheet();
    void fullSheetContinuesOnTheNext();
    void workbookWithoutSheet1();
    void unreadableWorkbooks_data();
    void unreadableWorkbooks();

private:
    vxtest::TestDatabase* m_db = nullptr;
    DbConnection* m_connection = nullptr;
    QTemporaryDir* m_dir = nullptr;
};

void TestBookImport::init() {
    m_db = new vxtest::TestDatabase;
    QVERIFY(m_db->isValid());
    m_connection = new DbConnection;
    QVERIFY(m_connection->Connect(m_db->path(), m_db->password()));
    m_dir = new QTemporaryDir;
}

void TestBookImport::cleanup() {
    delete m_connection;
    delete m_db;
    delete m_dir;
    m_connection = nullptr;
    m_db = nullptr;
    m_dir = nullptr;
}

void TestBookImport::headerMapping_data() {
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("column");

    const QStringList three{QStringLiteral("条形码"), QStringLiteral("图书名称"), QStringLiteral("定价")};
    QTest::newRow("barcode") << three << QStringLiteral("条形码") << 0;
    QTest::newRow("price") << three << QStringLiteral("定价") << 2;
    QTest::newRow("absent field") << three << QStringLiteral("作者") << -1;
    QTest::newRow("trailing space") << QStringList{QStringLiteral("条形码 "), QStringLiteral("定价")}
                                    << QStringLiteral("条形码") << -1;
    QTest::newRow("leading full-width space") << QStringList{QStringLiteral("　作者")} << QStringLiteral("作者") << -1;
    QTest::newRow("right-hand author wins")
        << QStringList{QStringLiteral("作者"), QStringLiteral("图书名称"), QStringLiteral("作者"), QString()}
        << QStringLiteral("作者") << 2;
    QStringList wide(59);
    QTest::newRow("column BG") << (QStringList(wide) << QStringLiteral("出版社")) << QStringLiteral("出版社") << 59;
    QTest::newRow("column BI is not scanned")
        << (QStringList(wide) << QString() << QStringLiteral("出版社")) << QStringLiteral("出版社") << -1;
}

void TestBookImport::headerMapping() {
    QFETCH(QStringList, headers);
    QFETCH(QString, field);
    QFETCH(int, column);
    QCOMPARE(MapHeaders(headers)[static_cast<std::size_t>(FieldIndex(field))], column);
}

void TestBookImport::cellValues_data() {
    using T = vx::XlsCellType;
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<vx::XlsCell>("cell");
    QTest::addColumn<QVariant>("value");
    const FieldKind text = FieldKind::Text;
    const FieldKind price = FieldKind::Price;
    const FieldKind count = FieldKind::Count;
    const FieldKind date = FieldKind::Date;

    QTest::newRow("asterisks around a barcode")
        << text << Cell(T::Text, QStringLiteral("*9787111111111*")) << QVariant(QStringLiteral("9787111111111"));
    QTest::newRow("spaces of both widths")
        << text << Cell(T::Text, QStringLiteral(" 红 楼　梦 ")) << QVariant(QStringLiteral("红楼梦"));
    QTest::newRow("long numeric barcode") << text << Cell(T::Double, QStringLiteral("9787111111111"), 9787111111111.0)
                                          << QVariant(QStringLiteral("9787111111111"));
    QTest::newRow("date in a text field")
        << text << Cell(T::Date, QStringLiteral("2013-02-25")) << QVariant(QStringLiteral("2013年2月25日"));
    QTest::newRow("date and time in a text field") << text << Cell(T::DateTime, QStringLiteral("2013-02-25 14:07:09"))
                                                   << QVariant(QStringLiteral("2013年2月25日14时7分9秒"));
    QTest::newRow("empty cell writes nothing") << text << vx::XlsCell() << QVariant();
    QTest::newRow("only asterisks writes nothing") << text << Cell(T::Text, QStringLiteral("* *")) << QVariant();

    QTest::newRow("price number") << price << Cell(T::Double, QStringLiteral("12.346"), 12.346) << QVariant(12.35);
    QTest::newRow("price text") << price << Cell(T::Text, QStringLiteral("12.346")) << QVariant(12.35);
    QTest::newRow("price half a cent") << price << Cell(T::Double, QStringLiteral("2.675"), 2.675) << QVariant(2.68);
    QTest::newRow("price full-width digits") << price << Cell(T::Text, QStringLiteral("３５.５元")) << QVariant(35.5);
    QTest::newRow("price text no number") << price << Cell(T::Text, QStringLiteral("abc")) << QVariant(0.0);
    QTest::newRow("price empty") << price << vx::XlsCell() << QVariant();

    QTest::newRow("count number") << count << Cell(T::Integer, QStringLiteral("3"), 3) << QVariant(qint64(3));
    QTest::newRow("count text") << count << Cell(T::Text, QStringLiteral(" 1 2 ")) << QVariant(qint64(12));
    QTest::newRow("count no number") << count << Cell(T::Text, QStringLiteral("两本"))
                                     << QVariant(QStringLiteral("两本"));

    QTest::newRow("date cell") << date << Cell(T::Date, QStringLiteral("2013-02-25"))
                               << QVariant(QDateTime(QDate(2013, 2, 25), QTime(0, 0)));
    QTest::newRow("date text") << date << Cell(T::Text, QStringLiteral("2013年2月25日"))
                               << QVariant(QDateTime(QDate(2013, 2, 25), QTime(0, 0)));
    QTest::newRow("year-month-day text") << date << Cell(T::Text, QStringLiteral("2013-2-5"))
                                         << QVariant(QDateTime(QDate(2013, 2, 5), QTime(0, 0)));
    QTest::newRow("date text no date") << date << Cell(T::Text, QStringLiteral("去年"))
                                       << QVariant(QStringLiteral("去年"));
}

void TestBookImport::cellValues() {
    QFETCH(FieldKind, kind);
    QFETCH(vx::XlsCell, cell);
    QFETCH(QVariant, value);
    QCOMPARE(FieldValue(kind, cell), value);
}

void TestBookImport::progressPositions() {
    QCOMPARE(ProgressPosition(1, 200), 0);
    QCOMPARE(ProgressPosition(99, 200), 49);
    QCOMPARE(ProgressPosition(100, 200), 50);
    QCOMPARE(ProgressPosition(200, 200), 100);
    QCOMPARE(ProgressPosition(1, 3), 33);
    QCOMPARE(ProgressPosition(65535, 100000), 65);
    QCOMPARE(ProgressPosition(1, 0), 0);
}

void TestBookImport::importsTheNamedFieldsOnly() {
    const QString path = importtest::WriteWorkbook(
        *m_dir, QStringLiteral("三列.xls"),
        {QStringLiteral("条形码"), QStringLiteral("图书名称"), QStringLiteral("定价"), QStringLiteral("作者 "),
         QStringLiteral("进货价")},
        {{QStringLiteral("*9787111111111*"), QStringLiteral("红 楼 梦"), QStringLiteral("12.346"),
          QStringLiteral("曹雪芹"), QStringLiteral("8")},
         {QStringLiteral("**0000000000002"), QStringLiteral("西游记"), QString(), QString(), QString()}});
    QVERIFY(!path.isEmpty());
    ImportSession session;
    QVERIFY(session.ChooseWorkbook(path));
    QCOMPARE(session.sheetIndex(), 0);
    QVERIFY2(session.ReadWorkbook(path), qPrintable(session.errorString()));
    QCOMPARE(session.dataRowCount(), 2);
    const ImportResult result = session.WriteBooks(*m_connection);
    QVERIFY(result.complete());
    QCOMPARE(result.stored, 2);

    const importtest::Books books = ReadBooks(m_db->path(), m_db->password(), true);
    QCOMPARE(books.size(), 2);
    QCOMPARE(books.at(0, QStringLiteral("条形码")), QStringLiteral("9787111111111"));
    QCOMPARE(books.at(0, QStringLiteral("图书名称")), QStringLiteral("红楼梦"));
    QCOMPARE(books.at(0, QStringLiteral("定价")), QStringLiteral("12.35"));
    QCOMPARE(books.at(1, QStringLiteral("条形码")), QStringLiteral("0000000000002"));
    // The empty price cell wrote nothing.
    QVERIFY(books.null(1, QStringLiteral("定价")));
    // Neither the header with a trailing space nor a field outside the list.
    for (const QString& field : {QStringLiteral("作者"), QStringLiteral("进货价"), QStringLiteral("图书编号"),
                                 QStringLiteral("入库日期"), QStringLiteral("拥有数量")})
        QVERIFY2(books.null(0, field), qPrintable(field));
    // Fields left out get the table's defaults.
    QCOMPARE(books.at(0, QStringLiteral("是否借出")), QStringLiteral("0"));
    QCOMPARE(books.at(0, QStringLiteral("被借次数")), QStringLiteral("0"));
}

void TestBookImport::workbookOfAnotherProgram() {
    const QString path = QStringLiteral(IMPORT_DATA_DIR) + QStringLiteral("/libreoffice-books.xls");
    ImportSession session;
    QVERIFY2(session.ChooseWorkbook(path), qPrintable(session.errorString()));
    QVERIFY2(session.ReadWorkbook(path), qPrintable(session.errorString()));
    QCOMPARE(session.fieldColumns()[static_cast<std::size_t>(FieldIndex(QStringLiteral("作者")))], 7);
    QCOMPARE(session.fieldColumns()[static_cast<std::size_t>(FieldIndex(QStringLiteral("出版社")))], -1);
    const ImportResult result = session.WriteBooks(*m_connection);
    QVERIFY2(result.complete(), qPrintable(result.rejection + result.stopReason));

    const importtest::Books books = ReadBooks(m_db->path(), m_db->password(), true);
    QCOMPARE(books.size(), 2);
    QCOMPARE(books.at(0, QStringLiteral("条形码")), QStringLiteral("9787111111111"));
    QCOMPARE(books.at(0, QStringLiteral("图书名称")), QStringLiteral("红楼梦"));
    QCOMPARE(books.at(0, QStringLiteral("定价")), QStringLiteral("12.35"));
    QCOMPARE(books.at(0, QStringLiteral("入库日期")), QStringLiteral("2013年2月25日"));
    QCOMPARE(books.at(0, QStringLiteral("拥有数量")), QStringLiteral("3"));
    QCOMPARE(books.at(0, QStringLiteral("作者")), QStringLiteral("曹雪芹著"));
    QVERIFY(books.null(0, QStringLiteral("出版社")));
    // A barcode the other program stored as a number keeps every digit.
    QCOMPARE(books.at(1, QStringLiteral("条形码")), QStringLiteral("9787111111112"));
    QCOMPARE(books.at(1, QStringLiteral("定价")), QStringLiteral("25"));
    QCOMPARE(books.at(1, QStringLiteral("入库日期")), QStringLiteral("2013年3月1日"));
    QCOMPARE(books.at(1, QStringLiteral("作者")), QStringLiteral("吴承恩"));
}

void TestBookImport::progressWhileWriting() {
    const QString path = importtest::WriteWorkbook(
        *m_dir, QStringLiteral("200.xls"), {QStringLiteral("条形码"), QStringLiteral("图书名称")}, NumberedRows(200));
    ImportSession session;
    QVERIFY(session.ReadWorkbook(path));
    QCOMPARE(session.dataRowCount(), 200);
    QMap<qint64, int> positions;
    QMap<qint64, qint64> storedBefore;
    const ImportResult result = session.WriteBooks(*m_connection, [&](qint64 row, qint64 rowCount) {
        positions.insert(row, ProgressPosition(row, rowCount));
        QCOMPARE(rowCount, 200);
    });
    QCOMPARE(result.stored, 200);
    QCOMPARE(positions.size(), 200);
    QCOMPARE(positions.value(100), 50);
    QCOMPARE(positions.value(200), 100);
    const importtest::Books books = ReadBooks(m_db->path(), m_db->password());
    QCOMPARE(books.size(), 200);
    QCOMPARE(books.at(99, QStringLiteral("图书名称")), QStringLiteral("书100"));
}

void TestBookImport::refusedRowsAreSkippedAndCounted() {
    const QString path = importtest::WriteWorkbook(*m_dir, QStringLiteral("数量.xls"),
                                                   {QStringLiteral("条形码"), QStringLiteral("拥有数量")},
                                                   {{QStringLiteral("A1"), QStringLiteral("1")},
                                                    {QStringLiteral("A2"), QStringLiteral("两本")},
                                                    {QStringLiteral("A3"), QStringLiteral("3")},
                                                    {QStringLiteral("A4"), QStringLiteral("四")},
                                                    {QStringLiteral("A5"), QStringLiteral("5")}});
    ImportSession session;
    QVERIFY(session.ReadWorkbook(path));
    vxtest::DialogRecorder dialogs;
    const ImportResult result = session.WriteBooks(*m_connection);
    QVERIFY(!result.stopped);
    QCOMPARE(result.stored, 3);
    QCOMPARE(result.rejected, 2);
    QCOMPARE(result.rejectedRows, (QStringList{QStringLiteral("第3行"), QStringLiteral("第5行")}));
    QVERIFY2(result.rejection.contains(QStringLiteral("拥有数量")), qPrintable(result.rejection));
    // The engine's texts were collected for the report, not shown one by one.
    QVERIFY(dialogs.requests.isEmpty());
    const importtest::Books books = ReadBooks(m_db->path(), m_db->password());
    QCOMPARE(books.size(), 3);
    QCOMPARE(books.at(2, QStringLiteral("条形码")), QStringLiteral("A5"));
}

void TestBookImport::failurePartWayKeepsCommittedBatches() {
    // The engine ends the transaction at one row, as a full disk would.
    const int failAt = kBatchRows + 300;
    QVERIFY(m_connection->Execute(QStringLiteral("create trigger stop_import before insert on 图书表 "
                                                 "when new.条形码 = '%1' begin select raise(rollback, '磁盘已满'); end")
                                      .arg(failAt, 13, 10, QLatin1Char('0'))) >= 0);
    const QString path = importtest::WriteWorkbook(*m_dir, QStringLiteral("长.xls"),
                                                   {QStringLiteral("条形码"), QStringLiteral("图书名称")},
                                                   NumberedRows(kBatchRows + 500));
    ImportSession session;
    QVERIFY(session.ReadWorkbook(path));
    DbConnection connection;
    QVERIFY(connection.Connect(m_db->path(), m_db->password()));
    vxtest::DialogRecorder dialogs;
    qint64 lastRow = 0;
    const ImportResult result = session.WriteBooks(connection, [&](qint64 row, qint64) { lastRow = row; });
    QVERIFY(result.stopped);
    QCOMPARE(lastRow, failAt);
    QCOMPARE(result.stored, kBatchRows);
    QVERIFY2(result.stopReason.contains(QStringLiteral("磁盘已满")), qPrintable(result.stopReason));
    QVERIFY(!connection.InTransaction());
    QVERIFY(dialogs.requests.isEmpty());
    QCOMPARE(importtest::BookCount(m_db->path(), m_db->password()), kBatchRows);
}

void TestBookImport::headersNamingNoField() {
    const QString path =
        importtest::WriteWorkbook(*m_dir, QStringLiteral("无关.xls"), {QStringLiteral("书号"), QStringLiteral("Title")},
                                  {{QStringLiteral("1"), QStringLiteral("a")}, {QStringLiteral("2"), QString()}});
    ImportSession session;
    QVERIFY(session.ReadWorkbook(path));
    QCOMPARE(session.WriteBooks(*m_connection).stored, 2);
    const importtest::Books books = ReadBooks(m_db->path(), m_db->password(), true);
    QCOMPARE(books.size(), 2);
    QVERIFY(books.null(1, QStringLiteral("条形码")));
    QCOMPARE(books.at(1, QStringLiteral("被借次数")), QStringLiteral("0"));
}

void TestBookImport::blankRowsAndOversizedSheet() {
    // A sheet that claims the largest size a worksheet can have, with two
    // data rows and a blank row between them: blank rows are no books.
    const QString path = importtest::WriteWorkbook(
        *m_dir, QStringLiteral("大.xls"), {QStringLiteral("条形码"), QStringLiteral("图书名称")},
        {{QStringLiteral("B1"), QStringLiteral("一")}, {QString(), QString()}, {QStringLiteral("B3"), QString()}});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    xlstest::WorkbookStream stream;
    QVERIFY2(stream.load(bytes), qPrintable(stream.error));
    bool patched = false;
    for (const xlstest::Record& record : xlstest::records(stream.data)) {
        if (record.type != 0x0200) // DIMENSIONS
            continue;
        QByteArray dimensions(14, '\0');
        qToLittleEndian<quint32>(0, dimensions.data());
        qToLittleEndian<quint32>(65536, dimensions.data() + 4);
        qToLittleEndian<quint16>(0, dimensions.data() + 8);
        qToLittleEndian<quint16>(256, dimensions.data() + 10);
        stream.patch(bytes, record.offset + 4, dimensions);
        patched = true;
    }
    QVERIFY(patched);
    file.seek(0);
    file.write(bytes);
    file.close();

    ImportSession session;
    QVERIFY2(session.ReadWorkbook(path), qPrintable(session.errorString()));
    QCOMPARE(session.dataRowCount(), 2);
    QCOMPARE(session.WriteBooks(*m_connection).stored, 2);
    const importtest::Books books = ReadBooks(m_db->path(), m_db->password());
    QCOMPARE(books.size(), 2);
    QCOMPARE(books.at(1, QStringLiteral("条形码")), QStringLiteral("B3"));
}

void TestBookImport::fullSheetContinuesOnTheNext() {
    // A list longer than one worksheet, as the list export writes it: Sheet1
    // is full and Sheet2 goes on under the same header row.
    const int total = vx::XlsWriter::kMaxRowsPerSheet + 40;
    const QString path =
        importtest::WriteWorkbook(*m_dir, QStringLiteral("长表.xls"),
                                  {QStringLiteral("条形码"), QStringLiteral("图书名称")}, NumberedRows(total));
    ImportSession session;
    QVERIFY2(session.ReadWorkbook(path), qPrintable(session.errorString()));
    QCOMPARE(session.dataRowCount(), total);
}

void TestBookImport::workbookWithoutSheet1() {
    const QString path = importtest::WriteWorkbookWithoutSheet1(*m_dir, QStringLiteral("无表.xls"));
    QVERIFY(!path.isEmpty());
    ImportSession session;
    QVERIFY(!session.ChooseWorkbook(path));
    QVERIFY(!session.sheetFound());
    QVERIFY(session.errorString().isEmpty());
    QVERIFY(!session.ReadWorkbook(path));
    QVERIFY(session.errorString().contains(QStringLiteral("Sheet1")));
}

void TestBookImport::unreadableWorkbooks_data() {
    QTest::addColumn<QByteArray>("bytes");
    QList<QStringList> rows = NumberedRows(300);
    QTemporaryDir dir;
    QFile valid(importtest::WriteWorkbook(dir, QStringLiteral("v.xls"),
                                          {QStringLiteral("条形码"), QStringLiteral("图书名称")}, rows));
    QVERIFY(valid.open(QIODevice::ReadOnly));
    const QByteArray workbook = valid.readAll();

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("a text file named .xls") << QStringLiteral("条形码,图书名称\n1,书\n").toUtf8();
    QTest::newRow("a PNG picture named .xls") << QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
    QTest::newRow("truncated in the middle") << workbook.left(workbook.size() / 2);
    QTest::newRow("header block only") << workbook.left(512);
    QByteArray garbage(4096, '\0');
    QRandomGenerator random(11);
    for (char& c : garbage)
        c = static_cast<char>(random.bounded(256));
    QTest::newRow("random bytes") << garbage;
}

void TestBookImport::unreadableWorkbooks() {
    QFETCH(QByteArray, bytes);
    const QString path = importtest::WriteFile(*m_dir, QStringLiteral("坏.xls"), bytes);
    QVERIFY(!path.isEmpty());
    ImportSession session;
    session.setReadTimeout(20000);
    QVERIFY(!session.ChooseWorkbook(path));
    QVERIFY2(session.errorString().contains(QStringLiteral("坏.xls")), qPrintable(session.errorString()));
    QVERIFY(!session.ReadWorkbook(path));
    QVERIFY2(session.errorString().contains(QStringLiteral("坏.xls")), qPrintable(session.errorString()));
    QCOMPARE(session.dataRowCount(), 0);
    QCOMPARE(importtest::BookCount(m_db->path(), m_db->password()), 0);
}

QTEST_GUILESS_MAIN(TestBookImport)
#include "tst_bookimport.moc"
