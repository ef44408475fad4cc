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

// Registers the reader's cell type and the field kind with Qt's meta-type system, so they can
// serve as QTest data columns in cellValues_data and be fetched with QFETCH.
Q_DECLARE_METATYPE(vx::XlsCell)
Q_DECLARE_METATYPE(vx::bookimport::FieldKind)

namespace {

// Returns the position of the field called `name` in ImportFields() by a linear scan, or -1 when
// no field has that name. The tests pass names from the import's field list, so the result indexes
// MapHeaders() and fieldColumns().
int FieldIndex(const QString& name) {
    const auto& fields = ImportFields();
    for (int i = 0; i < kFieldCount; ++i) {
        if (fields[static_cast<std::size_t>(i)].name == name)
            return i;
    }
    return -1;
}

// Builds a reader cell by hand so FieldValue can be tried on every cell type without writing a
// workbook. `number` defaults to 0, which leaves text, date and unreadable cells with a zero
// number beside their text.
vx::XlsCell Cell(vx::XlsCellType type, const QString& text, double number = 0) {
    vx::XlsCell cell;
    cell.type = type;
    cell.text = text;
    cell.number = number;
    return cell;
}

// Makes `count` rows numbered from 1: barcode i zero-padded to 13 digits and title "书i". For
// example, i = 7 gives "0000000000007" and "书7". Under a header row, data row i lands on sheet row
// i + 1, which is how the refusal tests turn a barcode number into a reported row.
QList<QStringList> NumberedRows(int count) {
    QList<QStringList> rows;
    for (int i = 1; i <= count; ++i)
        rows << QStringList{QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')), QStringLiteral("书%1").arg(i)};
    return rows;
}

} // namespace

// Drives the import session directly. Each test function gets a new test database, a connection to
// it and a scratch directory for the workbooks it writes.
class TestBookImport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void headerMapping_data();
    void headerMapping();
    void cellValues_data();
    void cellValues();
    void hostileValues_data();
    void hostileValues();
    void formulaCellsImportTheirResults();
    void longCellsReadWhole();
    void refusedRowsCanBeSaved();
    void progressPositions();

    void importsTheNamedFieldsOnly();
    void workbookOfAnotherProgram();
    void progressWhileWriting();
    void refusedRowsAreSkippedAndCounted();
    void failurePartWayKeepsCommittedBatches();
    void refusedRowsKeepTheirBatch();
    void headersNamingNoField();
    void blankRowsAndOversizedSheet();
    void fullSheetContinuesOnTheNext();
    void workbookWithoutSheet1();
    void unreadableWorkbooks_data();
    void unreadableWorkbooks();

private:
    // Created in init() and deleted in cleanup() around every test function. No test therefore
    // sees rows, refusals or files left by another.
    vxtest::TestDatabase* m_db = nullptr;
    DbConnection* m_connection = nullptr;
    QTemporaryDir* m_dir = nullptr;
};

// Runs before each test function. A database that is not valid, or a connection that fails, ends
// that test here.
void TestBookImport::init() {
    m_db = new vxtest::TestDatabase;
    QVERIFY(m_db->isValid());
    m_connection = new DbConnection;
    QVERIFY(m_connection->Connect(m_db->path(), m_db->password()));
    m_dir = new QTemporaryDir;
}

// Deletes the connection before the test database it was opened on. All three pointers are then
// reset so the next init() starts from null.
void TestBookImport::cleanup() {
    delete m_connection;
    delete m_db;
    delete m_dir;
    m_connection = nullptr;
    m_db = nullptr;
    m_dir = nullptr;
}

// Each row gives the header row, a field name and the zero-based column the mapping should give
// that field; -1 means the field is left unmapped.
void TestBookImport::headerMapping_data() {
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("column");

    const QStringList three{QStringLiteral("条形码"), QStringLiteral("图书名称"), QStringLiteral("定价")};
    QTest::newRow("barcode") << three << QStringLiteral("条形码") << 0;
    QTest::newRow("price") << three << QStringLiteral("定价") << 2;
    // Header matching is exact. A trailing half-width space or a leading full-width space makes
    // the header name no field, because it is not trimmed.
    QTest::newRow("absent field") << three << QStringLiteral("作者") << -1;
    QTest::newRow("trailing space") << QStringList{QStringLiteral("条形码 "), QStringLiteral("定价")}
                                    << QStringLiteral("条形码") << -1;
    QTest::newRow("leading full-width space") << QStringList{QStringLiteral("　作者")} << QStringLiteral("作者") << -1;
    // When two headers name the same field, the right-hand one is expected to win: 作者 at columns 0
    // and 2 maps to 2. The empty last header names nothing.
    QTest::newRow("right-hand author wins")
        << QStringList{QStringLiteral("作者"), QStringLiteral("图书名称"), QStringLiteral("作者"), QString()}
        << QStringLiteral("作者") << 2;
    // Fifty-nine empty headers put 出版社 at index 59, which is still mapped. One more empty header
    // moves it to index 60, which is expected to be unmapped, so the scan stops before index 60.
    QStringList wide(59);
    QTest::newRow("column BG") << (QStringList(wide) << QStringLiteral("出版社")) << QStringLiteral("出版社") << 59;
    QTest::newRow("column BI is not scanned")
        << (QStringList(wide) << QString() << QStringLiteral("出版社")) << QStringLiteral("出版社") << -1;
}

// Maps the headers with MapHeaders and checks the column given to the one field named by the data
// row.
void TestBookImport::headerMapping() {
    QFETCH(QStringList, headers);
    QFETCH(QString, field);
    QFETCH(int, column);
    QCOMPARE(MapHeaders(headers)[static_cast<std::size_t>(FieldIndex(field))], column);
}

// Each row pairs a field kind and a hand-made cell with the value FieldValue should produce and
// the reason it should give. An empty reason means the cell is taken; otherwise the value stays
// null.
void TestBookImport::cellValues_data() {
    using T = vx::XlsCellType;
    QTest::addColumn<FieldKind>("kind");
    QTest::addColumn<vx::XlsCell>("cell");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("why"); // empty: the cell is taken
    const FieldKind text = FieldKind::Text;
    const FieldKind price = FieldKind::Price;
    const FieldKind count = FieldKind::Count;
    const FieldKind date = FieldKind::Date;
    const QString notNumber = QStringLiteral("不是数字");
    const QString notWhole = QStringLiteral("不是整数");
    const QString outOfRange = QStringLiteral("不在0到1000000之间");
    const QString notDate = QStringLiteral("不是有效的日期（如2013年2月25日、2013-2-25）");
    const QString unreadable = QStringLiteral("单元格的值无法读出（公式的结果不是数字或文字，或文字已损坏）");

    // Text fields drop asterisks and spaces of both widths. A cell holding only asterisks and a
    // space becomes no value, not an empty string.
    QTest::newRow("asterisks around a barcode") << text << Cell(T::Text, QStringLiteral("*9787111111111*"))
                                                << QVariant(QStringLiteral("9787111111111")) << QString();
    QTest::newRow("spaces of both widths")
        << text << Cell(T::Text, QStringLiteral(" 红 楼　梦 ")) << QVariant(QStringLiteral("红楼梦")) << QString();
    // A numeric barcode cell must come out as its full digits. A double printed in exponent form
    // or with a ".0" would not match.
    QTest::newRow("long numeric barcode") << text << Cell(T::Double, QStringLiteral("9787111111111"), 9787111111111.0)
                                          << QVariant(QStringLiteral("9787111111111")) << QString();
    // Date and datetime cells written into a text field are expected as Chinese date text, without
    // leading zeros: 2013-02-25 becomes 2013年2月25日.
    QTest::newRow("date in a text field") << text << Cell(T::Date, QStringLiteral("2013-02-25"))
                                          << QVariant(QStringLiteral("2013年2月25日")) << QString();
    QTest::newRow("date and time in a text field") << text << Cell(T::DateTime, QStringLiteral("2013-02-25 14:07:09"))
                                                   << QVariant(QStringLiteral("2013年2月25日14时7分9秒")) << QString();
    QTest::newRow("empty cell writes nothing") << text << vx::XlsCell() << QVariant() << QString();
    QTest::newRow("only asterisks writes nothing")
        << text << Cell(T::Text, QStringLiteral("* *")) << QVariant() << QString();
    QTest::newRow("formula without a result in a text field")
        << text << Cell(T::Unreadable, QStringLiteral("#DIV/0!")) << QVariant() << unreadable;

    // Prices are rounded to two decimals, e.g. 12.346 → 12.35 and 2.675 → 2.68. Text prices may
    // carry full-width digits, a yuan or yen sign, a trailing 元 or thousands grouping.
    QTest::newRow("price number") << price << Cell(T::Double, QStringLiteral("12.346"), 12.346) << QVariant(12.35)
                                  << QString();
    QTest::newRow("price text") << price << Cell(T::Text, QStringLiteral("12.346")) << QVariant(12.35) << QString();
    QTest::newRow("price half a cent") << price << Cell(T::Double, QStringLiteral("2.675"), 2.675) << QVariant(2.68)
                                       << QString();
    QTest::newRow("price full-width digits")
        << price << Cell(T::Text, QStringLiteral("３５.５元")) << QVariant(35.5) << QString();
    QTest::newRow("price with yuan sign")
        << price << Cell(T::Text, QStringLiteral("￥ 12.5")) << QVariant(12.5) << QString();
    QTest::newRow("price with half-width yen sign")
        << price << Cell(T::Text, QStringLiteral("¥8")) << QVariant(8.0) << QString();
    QTest::newRow("price thousands") << price << Cell(T::Text, QStringLiteral("1,234.5")) << QVariant(1234.5)
                                     << QString();
    QTest::newRow("price highest") << price << Cell(T::Text, QStringLiteral("1000000")) << QVariant(1000000.0)
                                   << QString();
    QTest::newRow("price zero") << price << Cell(T::Integer, QStringLiteral("0"), 0) << QVariant(0.0) << QString();
    QTest::newRow("price empty") << price << vx::XlsCell() << QVariant() << QString();
    QTest::newRow("price text no number") << price << Cell(T::Text, QStringLiteral("abc")) << QVariant() << notNumber;
    // Each of these is refused as not a number. "1,23" is grouped wrongly, and "1e309" overflows a
    // double. The range check is separate: -5 and 1000000.01 parse but fall outside 0..1000000,
    // which is inclusive at both ends.
    QTest::newRow("price bad grouping") << price << Cell(T::Text, QStringLiteral("1,23")) << QVariant() << notNumber;
    QTest::newRow("price two yuan") << price << Cell(T::Text, QStringLiteral("12元元")) << QVariant() << notNumber;
    QTest::newRow("price word after") << price << Cell(T::Text, QStringLiteral("12本")) << QVariant() << notNumber;
    QTest::newRow("price spaces inside") << price << Cell(T::Text, QStringLiteral("1 2")) << QVariant() << notNumber;
    QTest::newRow("price overflowing text")
        << price << Cell(T::Text, QStringLiteral("1e309")) << QVariant() << notNumber;
    QTest::newRow("price date cell") << price << Cell(T::Date, QStringLiteral("2013-02-25")) << QVariant() << notNumber;
    QTest::newRow("price negative number")
        << price << Cell(T::Integer, QStringLiteral("-5"), -5) << QVariant() << outOfRange;
    QTest::newRow("price above the highest")
        << price << Cell(T::Double, QStringLiteral("1000000.01"), 1000000.01) << QVariant() << outOfRange;
    QTest::newRow("price error formula") << price << Cell(T::Unreadable, QStringLiteral("#DIV/0!")) << QVariant()
                                         << unreadable;

    // Counts take whole numbers only. Inner spaces in count text are removed (" 1 2 " → 12),
    // unlike prices, where "1 2" is refused. A real cell holding 4.0 is accepted, and 1.5 is
    // refused as not whole.
    QTest::newRow("count number") << count << Cell(T::Integer, QStringLiteral("3"), 3) << QVariant(qint64(3))
                                  << QString();
    QTest::newRow("count text") << count << Cell(T::Text, QStringLiteral(" 1 2 ")) << QVariant(qint64(12)) << QString();
    QTest::newRow("count whole real") << count << Cell(T::Double, QStringLiteral("4"), 4.0) << QVariant(qint64(4))
                                      << QString();
    QTest::newRow("count no number") << count << Cell(T::Text, QStringLiteral("两本")) << QVariant() << notNumber;
    QTest::newRow("count fraction cell") << count << Cell(T::Double, QStringLiteral("1.5"), 1.5) << QVariant()
                                         << notWhole;
    QTest::newRow("count negative") << count << Cell(T::Integer, QStringLiteral("-1"), -1) << QVariant() << outOfRange;
    QTest::newRow("count huge cell") << count << Cell(T::Double, QStringLiteral("1e+300"), 1e300) << QVariant()
                                     << outOfRange;

    // Date fields accept a date cell or date text in either written form. An integer cell such as
    // 41330 is not read as a date serial, and a time-only cell is refused.
    QTest::newRow("date cell") << date << Cell(T::Date, QStringLiteral("2013-02-25"))
                               << QVariant(QDateTime(QDate(2013, 2, 25), QTime(0, 0))) << QString();
    QTest::newRow("date text") << date << Cell(T::Text, QStringLiteral("2013年2月25日"))
                               << QVariant(QDateTime(QDate(2013, 2, 25), QTime(0, 0))) << QString();
    QTest::newRow("year-month-day text") << date << Cell(T::Text, QStringLiteral("2013-2-5"))
                                         << QVariant(QDateTime(QDate(2013, 2, 5), QTime(0, 0))) << QString();
    QTest::newRow("date text no date") << date << Cell(T::Text, QStringLiteral("去年")) << QVariant() << notDate;
    QTest::newRow("date serial number") << date << Cell(T::Integer, QStringLiteral("41330"), 41330) << QVariant()
                                        << notDate;
    QTest::newRow("time cell as a date") << date << Cell(T::Time, QStringLiteral("14:07:09")) << QVariant() << notDate;
}

// FieldValue must return true exactly when no reason is expected. Both the reason text and the
// value are then compared, so a refused cell must also leave `got` null.
void TestBookImport::cellValues() {
    QFETCH(FieldKind, kind);
    QFETCH(vx::XlsCell, cell);
    QFETCH(QVariant, value);
    QFETCH(QString, why);
    QVariant got;
    QString gotWhy;
    QCOMPARE(FieldValue(kind, cell, got, gotWhy), why.isEmpty());
    QCOMPARE(gotWhy, why);
    QCOMPARE(got, value);
}

// The same kinds of checks as cellValues, but through a real workbook and database. `stored` is
// the field's text as read back from the table, and `why` is the refusal reason when the row is
// not stored.
void TestBookImport::hostileValues_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");   // the cell, a text cell
    QTest::addColumn<QString>("stored"); // the field as read back, when the row is stored
    QTest::addColumn<QString>("why");    // empty: the row is stored
    const QString price = QStringLiteral("定价");
    const QString copies = QStringLiteral("拥有数量");
    const QString lent = QStringLiteral("被借次数");
    const QString day = QStringLiteral("入库日期");
    const QString notNumber = QStringLiteral("不是数字");
    const QString notWhole = QStringLiteral("不是整数");
    const QString outOfRange = QStringLiteral("不在0到1000000之间");
    const QString notDate = QStringLiteral("不是有效的日期（如2013年2月25日、2013-2-25）");

    QTest::newRow("price abc") << price << QStringLiteral("abc") << QString() << notNumber;
    QTest::newRow("price NaN") << price << QStringLiteral("NaN") << QString() << notNumber;
    QTest::newRow("price 五") << price << QStringLiteral("五") << QString() << notNumber;
    QTest::newRow("price 0x10") << price << QStringLiteral("0x10") << QString() << notNumber;
    QTest::newRow("price inf") << price << QStringLiteral("inf") << QString() << notNumber;
    QTest::newRow("price Unicode minus") << price << QStringLiteral("−3") << QString() << notNumber;
    // "1e308" parses as a finite number and so is refused as out of range, while "1e309" in
    // cellValues overflows and is not a number. The same split applies to counts: 1e30, 1e300 and
    // the largest 64-bit integer all parse but exceed 1000000.
    QTest::newRow("price 1e308") << price << QStringLiteral("1e308") << QString() << outOfRange;
    QTest::newRow("price -5") << price << QStringLiteral("-5") << QString() << outOfRange;
    QTest::newRow("price 1,234.5") << price << QStringLiteral("1,234.5") << QStringLiteral("1234.5") << QString();
    QTest::newRow("price 12元") << price << QStringLiteral("12元") << QStringLiteral("12") << QString();
    // The stored text shows the rounded price: ￥9.999 rounds to 10.00 and reads back as "10", and
    // 1.005 reads back as "1.01".
    QTest::newRow("price ￥9.999") << price << QStringLiteral("￥9.999") << QStringLiteral("10") << QString();
    QTest::newRow("price 1.005") << price << QStringLiteral("1.005") << QStringLiteral("1.01") << QString();
    QTest::newRow("copies 1e30") << copies << QStringLiteral("1e30") << QString() << outOfRange;
    QTest::newRow("copies 1e300") << copies << QStringLiteral("1e300") << QString() << outOfRange;
    QTest::newRow("copies int64 max") << copies << QStringLiteral("9223372036854775807") << QString() << outOfRange;
    QTest::newRow("copies -1") << copies << QStringLiteral("-1") << QString() << outOfRange;
    QTest::newRow("copies 1.5") << copies << QStringLiteral("1.5") << QString() << notWhole;
    QTest::newRow("copies abc") << copies << QStringLiteral("abc") << QString() << notNumber;
    QTest::newRow("copies 1,000") << copies << QStringLiteral("1,000") << QStringLiteral("1000") << QString();
    QTest::newRow("times lent -2") << lent << QStringLiteral("-2") << QString() << outOfRange;
    QTest::newRow("date 2013-02-30") << day << QStringLiteral("2013-02-30") << QString() << notDate;
    QTest::newRow("date 9999-99-99") << day << QStringLiteral("9999-99-99") << QString() << notDate;
    QTest::newRow("date injection text") << day << QStringLiteral("'; select 1") << QString() << notDate;
    QTest::newRow("date 2013年2月30日") << day << QStringLiteral("2013年2月30日") << QString() << notDate;
    QTest::newRow("date 2013/2/5") << day << QStringLiteral("2013/2/5") << QStringLiteral("2013年2月5日") << QString();
}

// The workbook holds the hostile cell in sheet row 2, column C, followed by a good row G2 whose
// third cell is empty. One bad row must neither stop the import nor take the good row with it.
void TestBookImport::hostileValues() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(QString, why);
    const QString path = importtest::WriteWorkbook(
        *m_dir, QStringLiteral("值.xls"), {QStringLiteral("条形码"), QStringLiteral("图书名称"), field},
        {{QStringLiteral("H1"), QStringLiteral("坏"), text}, {QStringLiteral("G2"), QStringLiteral("好"), QString()}});
    ImportSession session;
    QVERIFY2(session.ReadWorkbook(path), qPrintable(session.errorString()));
    const ImportResult result = session.WriteBooks(*m_connection);
    QVERIFY(!result.stopped);
    // Rows are read in 自动编号 order, so index 0 is the first book written: the hostile row when it
    // was stored, and G2 otherwise.
    const importtest::Books books = ReadBooks(m_db->path(), m_db->password());
    if (why.isEmpty()) {
        QVERIFY2(result.complete(), qPrintable(result.rejection));
        QCOMPARE(result.stored, 2);
        QCOMPARE(books.at(0, field), stored);
        return;
    }
    // A refusal is reported by sheet, by sheet row counting the header as row 1, by column letter
    // with the field in full-width brackets, and by the raw cell text and the reason. The same
    // reason also appears in the summary text.
    QCOMPARE(result.stored, 1);
    QCOMPARE(result.rejected, 1);
    QCOMPARE(result.rejectedRows, QStringList{QStringLiteral("第2行")});
    QCOMPARE(result.refused.size(), 1);
    const RefusedRow& refused = result.refused.constFirst();
    QCOMPARE(refused.sheet, QStringLiteral("Sheet1"));
    QCOMPARE(refused.row, 2);
    QCOMPARE(refused.column, QStringLiteral("C（%1）").arg(field));
    QCOMPARE(refused.value, text);
    QCOMPARE(refused.reason, why);
    QVERIFY2(result.rejection.contains(why), qPrintable(result.rejection));
    // Only the good row is in the table.
    QCOMPARE(books.size(), 1);
    QCOMPARE(books.at(0, QStringLiteral("条形码")), QStringLiteral("G2"));
}

// Formula cells are imported as their cached results. Four data rows sit on sheet rows 2 to 5, and
// the =1/0 price is refused at sheet row 4, so of F1 to F4 the third row is missing and F4 becomes
// book index 2.
void TestBookImport::formulaCellsImportTheirResults() {
    // Made by LibreOffice (data/make-formulas.sh): =10*2.5 and =2+3 in 定价
    // and 拥有数量, a text formula in 备注, =1/0 in 定价.
    const QString path = QStringLiteral(IMPORT_DATA_DIR) + QStringLiteral("/formulas.xls");
    ImportSession session;
    QVERIFY2(session.ReadWorkbook(path), qPrintable(session.errorString()));
    QCOMPARE(session.dataRowCount(), 4);
    const ImportResult result = session.WriteBooks(*m_connection);
    QVERIFY(!result.stopped);
    QCOMPARE(result.stored, 3);
    QCOMPARE(result.rejected, 1);
    QCOMPARE(result.refused.size(), 1);
    QCOMPARE(result.refused[0].row, 4);
    QCOMPARE(result.refused[0].column, QStringLiteral("C（定价）"));
    QCOMPARE(result.refused[0].value, QStringLiteral("#DIV/0!"));

    const importtest::Books books = ReadBooks(m_db->path(), m_db->password(), true);
    QCOMPARE(books.size(), 3);
    QCOMPARE(books.at(0, QStringLiteral("条形码")), QStringLiteral("F1"));
    QCOMPARE(books.at(0, QStringLiteral("定价")), QStringLiteral("25"));
    QCOMPARE(books.at(0, QStringLiteral("拥有数量")), QStringLiteral("5"));
    QCOMPARE(books.at(1, QStringLiteral("备注")), QStringLiteral("甲乙"));
    QCOMPARE(books.at(2, QStringLiteral("条形码")), QStringLiteral("F4"));
    QCOMPARE(books.at(2, QStringLiteral("定价")), QStringLiteral("8.5"));
}

// Both long cells must come back at full length and unchanged. The remark mixes an ASCII letter on
// every third character with CJK characters, so the text holds both narrow and wide characters.
void TestBookImport::longCellsReadWhole() {
    // Two cells of the longest text a cell holds, each spread over several
    // records of the workbook's string table, and short cells after them.
    QString title;
    QString remark;
    for (int i = 0; i < vx::XlsWriter::kMaxTextLength; ++i) {
        title.append(QChar(0x4E00 + i % 700));
        remark.append(i % 3 == 0 ? QChar(u'a' + i % 26) : QChar(0x6C49 + i % 50));
    }
    const QString path = importtest::WriteWorkbook(
        *m_dir, QStringLiteral("长文.xls"),
        {QStringLiteral("条形码"), QStringLiteral("图书名称"), QStringLiteral("类型"), QStringLiteral("备注")},
        {{QStringLiteral("L1"), title, QStringLiteral("小说"), remark},
         {QStringLiteral("L2"), QStringLiteral("短"), QStringLiteral("诗歌"), QStringLiteral("无")}});
    ImportSession session;
    QVERIFY2(session.ReadWorkbook(path), qPrintable(session.errorString()));
    const ImportResult result = session.WriteBooks(*m_connection);
    QVERIFY2(result.complete(), qPrintable(result.rejection + result.stopReason));
    const importtest::Books books = ReadBooks(m_db->path(), m_db->password());
    QCOMPARE(books.size(), 2);
    // The lengths are compared first with QCOMPARE so a mismatch shows two numbers. The texts
    // themselves are compared with QVERIFY, which keeps the long strings out of the failure
    // output.
    QCOMPARE(books.at(0, QStringLiteral("图书名称")).size(), title.size());
    QVERIFY(books.at(0, QStringLiteral("图书名称")) == title);
    QCOMPARE(books.at(0, QStringLiteral("类型")), QStringLiteral("小说"));
    QVERIFY(books.at(0, QStringLiteral("备注")) == remark);
    QCOMPARE(books.at(1, QStringLiteral("类型")), QStringLiteral("诗歌"));
    QCOMPARE(books.at(1, QStringLiteral("备注")), QStringLiteral("无"));
}

// Rows A1 (-5) and A3 (abc) are refused and A2 is stored. SaveRefusedRows writes a workbook of a
// header row and then one row per refusal, which is read back with the reader.
void TestBookImport::refusedRowsCanBeSaved() {
    const QString path = importtest::WriteWorkbook(*m_dir, QStringLiteral("坏值.xls"),
                                                   {QStringLiteral("条形码"), QStringLiteral("定价")},
                                                   {{QStringLiteral("A1"), QStringLiteral("-5")},
                                                    {QStringLiteral("A2"), QStringLiteral("3")},
                                                    {QStringLiteral("A3"), QStringLiteral("abc")}});
    ImportSession session;
    QVERIFY(session.ReadWorkbook(path));
    const ImportResult result = session.WriteBooks(*m_connection);
    QCOMPARE(result.stored, 1);
    QCOMPARE(result.refused.size(), 2);
    const QString list = m_dir->filePath(QStringLiteral("未导入.xls"));
    QString error;
    QVERIFY2(SaveRefusedRows(list, result.refused, &error), qPrintable(error));
    vx::XlsReader reader;
    QVERIFY2(reader.open(list), qPrintable(reader.errorString()));
    vx::XlsSheet sheet;
    QVERIFY(reader.readSheet(0, sheet));
    QCOMPARE(sheet.rowTexts(0), (QStringList{QStringLiteral("工作表"), QStringLiteral("行"), QStringLiteral("列"),
                                             QStringLiteral("值"), QStringLiteral("原因")}));
    QCOMPARE(sheet.rowTexts(1), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("2"), QStringLiteral("B（定价）"),
                                             QStringLiteral("-5"), QStringLiteral("不在0到1000000之间")}));
    // Zero-based row 2, column 1 is the 行 cell of the second refusal: A3 sits on sheet row 4.
    QCOMPARE(sheet.text(2, 1), QStringLiteral("4"));
}

// The position is the truncated percentage row × 100 / total: 99 of 200 gives 49.5, shown as 49; 1
// of 3 gives 33; 65535 of 100000 gives 65. A total of 0 gives 0 instead of dividing by zero.
void TestBookImport::progressPositions() {
    QCOMPARE(ProgressPosition(1, 200), 0);
    QCOMPARE(ProgressPosition(99, 200), 49);
    QCOMPARE(ProgressPosition(100, 200), 50);
    QCOMPARE(ProgressPosition(200, 200), 100);
    QCOMPARE(ProgressPosition(1, 3), 33);
    QCOMPARE(ProgressPosition(65535, 100000), 65);
    QCOMPARE(ProgressPosition(1, 0), 0);
}

// Only headers that name import fields exactly are read. "作者 " has a trailing space and 进货价 is not
// in the field list, so both stay null in the table, along with fields that have no column at all.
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
    // ChooseWorkbook finds Sheet1 as the first sheet before ReadWorkbook reads it. The second
    // barcode's leading asterisks are stripped like those around the first.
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

// A workbook made by another program, not by our writer. The author header sits at zero-based
// column 7 and the workbook has no 出版社 column, so that field is expected to stay null.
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

// The callback gets the row being written and the row count. Keying by row checks that every row
// from 1 to 200 is reported once, with row 100 at 50 and the last row at 100.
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
    // Book index 99 is the hundredth row written, so its title is 书100.
    QCOMPARE(books.at(99, QStringLiteral("图书名称")), QStringLiteral("书100"));
}

// A2 and A4 hold counts that are not numbers. As data rows 2 and 4 they sit on sheet rows 3 and 5,
// which is what rejectedRows names.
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

// failAt falls 300 rows into the second batch, and the refusal ends the whole transaction. Only
// the first batch, already committed, may remain, so stored and the table's count are both
// kBatchRows.
void TestBookImport::failurePartWayKeepsCommittedBatches() {
    // The engine ends the transaction at one row, as a full disk would; on a
    // server the batch holding it then fails at its commit.
    const int failAt = kBatchRows + 300;
    const int total = kBatchRows + 500;
    QVERIFY(importtest::RefuseBarcodes(*m_connection, {QStringLiteral("%1").arg(failAt, 13, 10, QLatin1Char('0'))},
                                       QStringLiteral("磁盘已满"), true));
    const QString path = importtest::WriteWorkbook(
        *m_dir, QStringLiteral("长.xls"), {QStringLiteral("条形码"), QStringLiteral("图书名称")}, NumberedRows(total));
    ImportSession session;
    QVERIFY(session.ReadWorkbook(path));
    // The import writes through a connection of its own, and afterwards that connection must not
    // be left inside a transaction.
    DbConnection connection;
    QVERIFY(connection.Connect(m_db->path(), m_db->password()));
    vxtest::DialogRecorder dialogs;
    qint64 lastRow = 0;
    const ImportResult result = session.WriteBooks(connection, [&](qint64 row, qint64) { lastRow = row; });
    QVERIFY(result.stopped);
    // Progress shows where the failure surfaced. On the database file it stops at the refused row;
    // on a server every row is sent and the failure comes at the commit, after row `total`.
    QCOMPARE(lastRow, m_db->onServer() ? total : failAt);
    QCOMPARE(result.stored, kBatchRows);
    QVERIFY2(result.stopReason.contains(QStringLiteral("磁盘已满")), qPrintable(result.stopReason));
    QVERIFY(!connection.InTransaction());
    QVERIFY(dialogs.requests.isEmpty());
    QCOMPARE(importtest::BookCount(m_db->path(), m_db->password()), kBatchRows);
}

// The refused rows are the first row, two adjacent rows mid-batch and the first row of the second
// batch. Data row n sits on sheet row n + 1, so refusal i must report refusedAt[i] + 1. Its column
// stays empty because the database refused the row, not one of its cells.
void TestBookImport::refusedRowsKeepTheirBatch() {
    // The database refuses single rows: the first of all, two in a row in
    // the middle of a batch, the first of the second batch. On a server each
    // refusal ends the transaction; the good rows of the batch stay all the
    // same, and the import goes on.
    const int total = kBatchRows + 100;
    const QList<int> refusedAt{1, 150, 151, kBatchRows + 1};
    QStringList barcodes;
    for (const int n : refusedAt)
        barcodes.append(QStringLiteral("%1").arg(n, 13, 10, QLatin1Char('0')));
    QVERIFY(importtest::RefuseBarcodes(*m_connection, barcodes, QStringLiteral("不收此书")));
    const QString path = importtest::WriteWorkbook(
        *m_dir, QStringLiteral("拒.xls"), {QStringLiteral("条形码"), QStringLiteral("图书名称")}, NumberedRows(total));
    ImportSession session;
    QVERIFY(session.ReadWorkbook(path));
    vxtest::DialogRecorder dialogs;
    const ImportResult result = session.WriteBooks(*m_connection);
    QVERIFY2(!result.stopped, qPrintable(result.stopReason));
    QCOMPARE(result.stored, total - refusedAt.size());
    QCOMPARE(result.rejected, refusedAt.size());
    QCOMPARE(result.refused.size(), refusedAt.size());
    for (int i = 0; i < refusedAt.size(); ++i) {
        QCOMPARE(result.refused[i].row, refusedAt[i] + 1);
        QVERIFY2(result.refused[i].reason.contains(QStringLiteral("不收此书")), qPrintable(result.refused[i].reason));
        QVERIFY(result.refused[i].column.isEmpty());
    }
    QCOMPARE(result.rejectedRows.constFirst(), QStringLiteral("第2行"));
    QVERIFY(!m_connection->InTransaction());
    QVERIFY(dialogs.requests.isEmpty());
    // Barcode 1 is refused, so book index 0 holds barcode 2. Indexes 0 to 147 hold barcodes 2 to
    // 149. With 150 and 151 refused, index 148 holds 152.
    const importtest::Books books = ReadBooks(m_db->path(), m_db->password());
    QCOMPARE(books.size(), total - refusedAt.size());
    QCOMPARE(books.at(0, QStringLiteral("条形码")), QStringLiteral("0000000000002"));
    QCOMPARE(books.at(147, QStringLiteral("条形码")), QStringLiteral("0000000000149"));
    QCOMPARE(books.at(148, QStringLiteral("条形码")), QStringLiteral("0000000000152"));
}

// Headers that name no field still give one book per non-blank row. Every field is left to the
// table: the second book's barcode is null and 被借次数 takes its default of 0.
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

// The blank middle row must not count as data, so B3 is the second book. The claimed size must not
// make the reader go through the full row range.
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
    // Every DIMENSIONS record is rewritten in place. Its data starts 4 bytes into the record,
    // after the record's type and length. The 14 bytes hold row bounds 0 and 65536 (four bytes
    // each), column bounds 0 and 256 (two bytes each) and two zero bytes.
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

// Rows past kMaxRowsPerSheet go to Sheet2, and the row count must include them. Sheet2's header
// row is not counted as a book.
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

// A missing Sheet1 is told apart from an unreadable file. ChooseWorkbook fails with sheetFound()
// false and no error text, while ReadWorkbook fails with a reason naming Sheet1.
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

// Each row is a file that is not a readable workbook. The truncated cases cut a valid 300-row
// workbook in half or down to its first 512 bytes. The random bytes come from a fixed seed, so
// every run tries the same bytes.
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

// Each file must be refused both when chosen and when read, with a reason naming the file. No rows
// may be counted and no book written. The read timeout keeps a stalling read from holding the
// test.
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
