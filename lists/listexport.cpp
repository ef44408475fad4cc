#include "listexport.h"

#include "xlswriter.h"

namespace vx::lists {

bool ExportList(const QString& path, const QStringList& headers, const RowStore& rows, QString* error)
{
    vx::XlsWriter writer(headers);
    bool ok = true;
    for (qsizetype r = 0; ok && r < rows.rowCount(); ++r)
        ok = writer.addRow(rows.row(r));
    ok = ok && writer.save(path);
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}

} // namespace vx::lists
