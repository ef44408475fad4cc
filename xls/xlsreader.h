#pragma once
// Reads .xls workbooks made elsewhere (BIFF2 to BIFF8).
//
// The file is parsed by FreeXL in the child process `vornlex-xlsread`, so a
// damaged file that crashes or stalls the parser ends in a clear error here
// instead of taking the program down. Typical use:
//
//     vx::XlsReader reader;
//     if (!reader.open(path)) { show reader.errorString(); return; }
//     const int index = reader.sheetIndex(QStringLiteral("Sheet1"));
//     vx::XlsSheet sheet;
//     if (index < 0 || !reader.readSheet(index, sheet)) ...
//     for (int c = 0; c < sheet.columnCount(); ++c) sheet.text(0, c) ...
//
// Rows and columns count from 0 here; row 0 is the sheet's first row.
//
// A formula cell reads as its stored result (a number or a text); one whose
// result is no such value reads as Unreadable. A text that does not arrive
// as valid UTF-8 reads as Unreadable too, never with replaced characters.

#include "xls/xls_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace vx {

enum class XlsCellType {
    Empty,
    Integer, // a whole number stored as such
    Double,  // any other number
    Text,
    Date,     // a number formatted as a date; text "2013-02-25"
    DateTime, // text "2013-02-25 14:07:09"
    Time,     // text "14:07:09"
    // A cell whose value cannot be given: a formula whose stored result is
    // an error, a truth value or missing ("#DIV/0!", "TRUE", "?"), or a
    // text the workbook holds damaged. Never to be taken as empty.
    Unreadable,
};

struct VX_XLS_EXPORT XlsCell {
    XlsCellType type = XlsCellType::Empty;
    // The cell as text: texts as they are; whole numbers as digits (a
    // 13-digit barcode stored as a number reads "9787111111111"), other
    // numbers in the system's number text form ("12.346"); dates, times as
    // the type says; empty cells as "".
    QString text;
    double number = 0; // the value of Integer and Double cells, else 0

    bool isEmpty() const { return type == XlsCellType::Empty; }
    bool isNumber() const { return type == XlsCellType::Integer || type == XlsCellType::Double; }
};

struct XlsSheetInfo {
    QString name;
    int rowCount = 0;    // rows up to the last one used (FreeXL's dimensions)
    int columnCount = 0; // columns up to the last one used
};

// One worksheet with all its cells; cheap to copy.
class VX_XLS_EXPORT XlsSheet {
public:
    XlsSheet();
    ~XlsSheet();
    XlsSheet(const XlsSheet&);
    XlsSheet& operator=(const XlsSheet&);

    QString name() const;
    int index() const; // position in the workbook, from 0
    int rowCount() const;
    int columnCount() const;

    // Outside the used range a cell is empty.
    XlsCell cell(int row, int column) const;
    QString text(int row, int column) const { return cell(row, column).text; }
    // The texts of a row, columnCount() of them.
    QStringList rowTexts(int row) const;
    // True when no cell of the row holds a value (a row outside the sheet too).
    bool rowIsEmpty(int row) const;

private:
    friend class XlsReader;
    struct Data;
    std::shared_ptr<const Data> d;
};

class VX_XLS_EXPORT XlsReader {
public:
    static constexpr int kDefaultTimeout = 120000; // ms for one run of the reading program
    // The reading program's answer for one call may be this large at most,
    // several times what a full sheet of book rows gives; a damaged file can
    // make it repeat one long text for every cell of the largest sheet.
    static constexpr qint64 kMaxAnswerBytes = qint64(256) << 20;

    XlsReader();
    ~XlsReader();
    XlsReader(const XlsReader&) = delete;
    XlsReader& operator=(const XlsReader&) = delete;

    // Reads the list of worksheets of `path`. False with errorString() for a
    // missing, damaged, password-protected or non-.xls file.
    bool open(const QString& path);
    QString path() const;

    QList<XlsSheetInfo> sheets() const;
    QStringList sheetNames() const;
    int sheetCount() const;
    // Position of the first worksheet named exactly `name`, or -1.
    int sheetIndex(const QString& name) const;

    // Reads one worksheet of the opened file, by position (from 0) or name.
    // With `maxColumns` > 0 only the cells of the first `maxColumns` columns
    // are read; columnCount() still tells the sheet's width.
    bool readSheet(int index, XlsSheet& sheet, int maxColumns = 0);
    bool readSheet(const QString& name, XlsSheet& sheet);

    QString errorString() const;

    void setTimeout(int msecs);
    int timeout() const;
    // The largest answer accepted (kMaxAnswerBytes unless set otherwise).
    void setMaxAnswerBytes(qint64 bytes);

    // The reading program: by default `vornlex-xlsread` beside this library
    // (the run directory), else beside the running program. Tests may point
    // it elsewhere; an empty path restores the default.
    static void setHelperProgram(const QString& path);
    static QString helperProgram();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vx
