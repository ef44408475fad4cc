#pragma once
// Writes .xls workbooks (BIFF8 in an OLE2 compound file) of text cells.
//
// Every cell, headers included, is a text cell with the number format "@",
// so a value keeps exactly the text it was given: leading zeros of barcodes,
// dates in the form 2013年2月25日, Chinese text. A BIFF8 worksheet holds at
// most 65,536 rows and 256 columns; a longer list continues on further
// worksheets ("Sheet2", "Sheet3", …), each starting with the header row.

#include "xls/xls_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;

namespace vx {

class VX_XLS_EXPORT XlsWriter {
public:
    static constexpr int kMaxRowsPerSheet = 65536; // header row included
    static constexpr int kMaxColumns = 256;
    static constexpr int kMaxTextLength = 32767; // longer texts are cut to this, as Excel does
    static constexpr int kMaxSheets = 4000;

    // `headers` is the first row of every worksheet; with no headers the
    // rows start at the top and a longer list simply continues.
    explicit XlsWriter(const QStringList& headers);
    ~XlsWriter();
    XlsWriter(const XlsWriter&) = delete;
    XlsWriter& operator=(const XlsWriter&) = delete;

    // Rows may be added one by one while they are produced; only their
    // encoded form is kept. A row with more than 256 cells (or more rows than
    // the workbook can hold) is refused: the call returns false, the writer
    // keeps the error and write()/save() fail, so nothing is lost silently.
    bool addRow(const QStringList& cells);
    bool addRows(const QList<QStringList>& rows);

    qint64 rowCount() const; // data rows added, headers not counted
    int sheetCount() const;  // worksheets the workbook has so far

    // Writes the whole workbook to an open device. Returns false when the
    // writer holds an error or the device refuses a write.
    bool write(QIODevice* device);

    // Writes the workbook to `path` through a temporary file that replaces
    // the target only when everything was written: a failed export never
    // leaves half a file under the chosen name.
    bool save(const QString& path);

    QString errorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// One call for a list that is at hand as a whole.
VX_XLS_EXPORT bool SaveXls(const QString& path, const QStringList& headers, const QList<QStringList>& rows,
                           QString* error = nullptr);

} // namespace vx
