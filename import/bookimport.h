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

// How a field's value is written. Every value but the price is first taken
// as text with "*" and spaces removed; the text of a count or a date is then
// given to the database as the number or date it reads as, the way the
// data layer converts a text written into such a column (a text that reads
// as none goes in as it is, and the column refuses it or keeps it).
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

// What one cell writes into a field of the given kind; a null QVariant
// writes nothing (an empty cell, or a text that is empty once cleaned).
// Numbers keep all their digits; a date cell gives the date itself, or in
// a text field its date text (2013年2月25日).
QVariant FieldValue(FieldKind kind, const XlsCell& cell);

// The progress bar's position while row `row` (from 1) of `rowCount` is
// written: the integer part of row × maximum / rowCount.
int ProgressPosition(qint64 row, qint64 rowCount, int maximum = 100);

struct ImportResult {
    qint64 stored = 0;        // rows written and committed
    qint64 rejected = 0;      // rows the database refused (a value it cannot convert)
    QStringList rejectedRows; // where the first refused rows are ("第5行", "Sheet2第7行")
    QString rejection;        // the database's text for the first refused row
    bool stopped = false;     // the import ended before its last row
    QString stopReason;
    bool complete() const { return !stopped && rejected == 0; }
};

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
    // nothing is written.
    using RowValues = std::array<QVariant, kFieldCount>;
    RowValues Values(qint64 row) const;

    // 开始导入, second half: appends one book per data row, kBatchRows rows
    // per transaction. A row the database refuses is skipped and counted; a
    // failure that ends a transaction stops the import, and the rows of the
    // batches committed before it stay. `stop` ends the import between rows,
    // keeping what was written.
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

    int m_sheetIndex = -1;
    QString m_error;
    int m_timeout = XlsReader::kDefaultTimeout;
    FieldColumns m_columns{};
    QList<XlsSheet> m_sheets;   // Sheet1 and the sheets that continue it
    std::vector<RowRef> m_rows; // the data rows in order
};

} // namespace vx::bookimport
