/*
 * Feeds each row of the store to an XlsWriter built with the headers. It checks cancel before
 * every row and reports progress after each one, then saves only once every row has been added. A
 * failed step ends the loop, and the writer's error text is copied into error.
 */
#include "lists/listexport.h"

#include "xls/xlswriter.h"

namespace vx::lists {

bool ExportList(const QString& path, const QStringList& headers, const RowStore& rows, QString* error,
                const std::atomic<bool>* cancel, const std::function<void(qsizetype rowsAdded)>& rowAdded) {
    vx::XlsWriter writer(headers);
    bool ok = true;
    for (qsizetype r = 0; ok && r < rows.rowCount(); ++r) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            if (error)
                *error = QStringLiteral("导出已取消");
            return false;
        }
        ok = writer.addRow(rows.row(r));
        if (ok && rowAdded)
            rowAdded(r + 1);
    }
    ok = ok && writer.save(path);
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}

} // namespace vx::lists
