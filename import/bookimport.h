#pragma once
// The import of books from an .xls workbook, free of widgets: which sheet
// is read, how the header row maps columns onto book fields, how a cell
// becomes the value written, and the writing itself in batches with
// progress. The import window is a view over an ImportSession.
//
// Typical use (the window runs the last two steps on a worker thread):
//
//     ImportSession session;
//     if (!session.ChooseWorkbook(path)) ...      // 打开文件
//     if (!session.ReadWorkbook(path)) ...        // 开始导入: read the rows
//     ImportResult result = session.WriteBooks(connection, progress);
//
// Thread contract: an ImportSession is used by one thread at a time; the
// progress callback is called on the thread that runs WriteBooks.

#include "xls/xlsreader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

class DbConnection;

namespace vx::bookimport {

inline const QString kSheetName = QStringLiteral("Sheet1");
inline const QString kTargetTable = QStringLiteral("图书表");

// The header scan looks at the columns A to BH.
constexpr int kHeaderColumns = 60;
// Rows written per transaction: few enough that the progress moves and a
// failure loses little, many enough that the file is synced rarely.
constexpr int kBatchRows = 2000;
// A failure report names at most this many rows.
constexpr int kReportedRows = 10;

// How a field's value is checked and written. A text is taken as it is
// with "*" and spaces removed. The numbers and dates follow the catalogue's
// rules (catalogue/catalogue.h), the same as the book window's, and a cell
// that breaks one keeps its whole row out of the table:
// - a number is a number cell, or a text that is wholly one number once
//   spaces and "*" are removed (a count) or around it (a price): full-width
//   digits count as digits; "," may separate groups of exactly three digits
//   before the point; a price may carry one leading "￥" or "¥" and one
//   trailing "元". Nothing else is taken off ("12本", "0x10", "inf", "−3"
//   with the Unicode minus are no numbers);
// - a price is finite, from 0 to 1,000,000, written rounded to 2 decimals;
// - a count is whole, from 0 to 1,000,000;
// - a date is a date cell, or a text naming a real calendar date as
//   2013年2月25日 (with its time parts, if any), 2013-2-25 or 2013/2/25.
// A formula cell counts as its stored result; one whose result the reader
// cannot give, or a damaged text, refuses the row in any field.
enum class FieldKind {
    Text,  // a text field
    Count, // an integer field
    Date,  // a date field
    Price, // a number rounded to 2 decimals
};

struct ImportField {
    QString name; // the field of 图书表, also the header text looked for
    FieldKind kind;
};

constexpr int kFieldCount = 13;
// The fields in the order the header scan tries them.
const std::array<ImportField, kFieldCount>& ImportFields();

// The sheet column (from 0) found for each field, -1 where the sheet has none.
using FieldColumns = std::array<int, kFieldCount>;

// Maps the header row onto the fields: each of the first 60 headers, in
// lower case, is compared exactly with the field names; a later column with
// the same header replaces an earlier one; other headers are ignored.
FieldColumns MapHeaders(const QStringList& headers);

// A text value as it is written: every "*" and every space removed.
QString CleanText(const QString& text);

// What one cell writes into a field of the given kind; a null `value`
// writes nothing (an empty cell, or a text that is empty once cleaned).
// Text fields keep every digit of a number; a date cell gives the date
// itself, or in a text field its date text (2013年2月25日). A cell that
// breaks the field's rule gives false, with `why` saying which rule.
bool FieldValue(FieldKind kind, const XlsCell& cell, QVariant& value, QString& why);

// A number as a spreadsheet text may hold it (see FieldKind); false when the
// text is not wholly one number.
bool ReadNumberCell(const QString& text, bool money, double& value);

// Column letters of a sheet column from 0: "A", ..., "Z", "AA", ...
QString ColumnName(int column);

// The progress bar's position while row `row` (from 1) of `rowCount` is
// written: the integer part of row × maximum / rowCount.
int ProgressPosition(qint64 row, qint64 rowCount, int maximum = 100);

// A data row that was not stored, and why.
struct RefusedRow {
    QString sheet;  // the worksheet's name
    int row = 0;    // the row as the spreadsheet numbers it (from 1)
    QString column; // "C（定价）"; empty when the database refused the row
    QString value;  // the cell as read; empty when the database refused the row
    QString reason; // the rule it breaks, or the database's text
};

struct ImportResult {
    qint64 stored = 0;         // rows written and committed
    qint64 rejected = 0;       // rows not stored: a cell broke a rule, or the database refused the row
    QStringList rejectedRows;  // where the first refused rows are ("第5行", "Sheet2第7行")
    QString rejection;         // why the first refused row was refused
    QList<RefusedRow> refused; // every refused row, in order
    bool stopped = false;      // the import ended before its last row
    QString stopReason;
    bool complete() const { return !stopped && rejected == 0; }
};

// Writes the refused rows into an .xls workbook (工作表, 行, 列, 值, 原因),
// so that they can be mended and imported again. False with `error` set
// when the file cannot be written.
bool SaveRefusedRows(const QString& path, const QList<RefusedRow>& rows, QString* error = nullptr);

class ImportSession {
public:
    // Called before row `row` (from 1) of `rowCount` is written.
    using Progress = std::function<void(qint64 row, qint64 rowCount)>;

    ImportSession();
    ~ImportSession();
    ImportSession(const ImportSession&) = delete;
    ImportSession& operator=(const ImportSession&) = delete;

    // 打开文件: reads the list of worksheets of `path` and looks for the sheet
    // named "Sheet1". False when the file cannot be read (errorString() says
    // why) or has no such sheet (sheetFound() is false, errorString() empty).
    bool ChooseWorkbook(const QString& path);
    bool sheetFound() const { return m_sheetIndex >= 0; }
    int sheetIndex() const { return m_sheetIndex; } // from 0, -1 when not found

    // 开始导入, first half: reads the rows of "Sheet1" of `path` and maps its
    // header row. Nothing is written. When Sheet1 is full to the last row a
    // worksheet can hold (65,536), the sheets right after it that repeat its
    // header row continue it, as the list export writes a long list.
    bool ReadWorkbook(const QString& path);
    const FieldColumns& fieldColumns() const { return m_columns; }
    // The data rows found: every row below the header that holds a value.
    qint64 dataRowCount() const { return static_cast<qint64>(m_rows.size()); }
    // What data row `row` (from 1) writes into each field; null where
    // nothing is written. False when a cell breaks its field's rule: the
    // row is not to be stored and `refusal` says where and why (the first
    // such cell of the row).
    using RowValues = std::array<QVariant, kFieldCount>;
    bool Values(qint64 row, RowValues& values, RefusedRow* refusal = nullptr) const;

    // 开始导入, second half: appends one book per data row, kBatchRows rows
    // per transaction. A row with a cell that breaks a rule is not sent; a
    // row the database refuses is skipped; both are counted and listed. On
    // a server, where a refused statement ends the transaction, the good
    // rows of the open batch are written again in a new one and committed,
    // so none is lost. A failure that ends a transaction on the file (a full
    // disk), or a server that cannot begin again, stops the import, and the
    // rows of the batches committed before it stay. `stop` ends the import
    // between rows, keeping what was written.
    ImportResult WriteBooks(DbConnection& connection, const Progress& progress = {},
                            const std::atomic<bool>* stop = nullptr);

    QString errorString() const { return m_error; }

    // Time allowed for one run of the program that reads the workbook.
    void setReadTimeout(int msecs) { m_timeout = msecs; }

private:
    struct RowRef {
        int sheet;
        int row;
    };
    QString RowName(const RowRef& ref) const;
    RefusedRow Refusal(const RowRef& ref, const QString& reason) const;

    int m_sheetIndex = -1;
    QString m_error;
    int m_timeout = XlsReader::kDefaultTimeout;
    FieldColumns m_columns{};
    QList<XlsSheet> m_sheets;   // Sheet1 and the sheets that continue it
    std::vector<RowRef> m_rows; // the data rows in order
};

} // namespace vx::bookimport
