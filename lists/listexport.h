#pragma once
// Export of a list into an .xls workbook: row 1 the list's headers, then
// the list's rows, every cell a text cell with the number format "@" so that
// each value stays exactly the text the list shows.

#include "lists/rowstore.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace vx::lists {

// Writes the workbook to `path` through a temporary file that replaces the
// target only once everything is written. On failure returns false with the
// reason in `error`, and nothing is left under `path`. Setting `cancel`
// stops the export between rows, as a failure that writes nothing.
// `rowAdded`, when given, is called with the number of rows taken so far
// after each row.
bool ExportList(const QString& path, const QStringList& headers, const RowStore& rows, QString* error,
                const std::atomic<bool>* cancel = nullptr,
                const std::function<void(qsizetype rowsAdded)>& rowAdded = {});

} // namespace vx::lists
