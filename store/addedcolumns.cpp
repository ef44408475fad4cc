/*
 * Produces the ALTER TABLE statements that bring an older database up to the current schema. For
 * each listed column, the column's line is cut out of the file's or the server's schema text and
 * wrapped in ALTER TABLE ... ADD COLUMN, so the added column is defined as the schema defines it.
 */
#include "store/addedcolumns.h"

#include "schema_sql.h"

#include <QStringList>

namespace vx::store {
namespace {

// The column's line in the table's CREATE TABLE of `schema`, without its
// trailing comma.
QString Definition(const char* schema, const AddedColumn& column) {
    // Scans line by line: a CREATE TABLE line decides whether the following lines belong to the
    // wanted table, the first line there that begins with the column name and a space is the
    // definition, and a line starting with ')' ends the table.
    const QStringList lines = QString::fromUtf8(schema).split(u'\n');
    bool inTable = false;
    for (const QString& line : lines) {
        const QString text = line.trimmed();
        if (text.startsWith(QLatin1String("CREATE TABLE "))) {
            // The third space-separated word is the table name, compared exactly.
            inTable = text.section(u' ', 2, 2) == column.table;
            continue;
        }
        // The space after the name keeps a column whose name merely begins with the wanted one
        // from matching.
        if (inTable && text.startsWith(column.column + u' ')) {
            QString definition = text;
            if (definition.endsWith(u','))
                definition.chop(1);
            return definition;
        }
        if (text.startsWith(u')'))
            inTable = false;
    }
    // No such table or column gives an empty text, which AddColumn passes on as an empty
    // statement.
    return {};
}

QByteArray AddColumn(const char* schema, const AddedColumn& column) {
    const QString definition = Definition(schema, column);
    if (definition.isEmpty())
        return {};
    // The table name is double-quoted, and the definition goes in exactly as the schema writes it.
    return QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN %2").arg(column.table, definition).toUtf8();
}

} // namespace

const std::vector<AddedColumn>& AddedColumns() {
    static const std::vector<AddedColumn> columns = {
        {QStringLiteral("租借表"), QStringLiteral("图书自动编号")},
        {QStringLiteral("帐户明细表"), QStringLiteral("操作员编号")},
    };
    return columns;
}

QByteArray FileAddColumn(const AddedColumn& column) {
    return AddColumn(kSchemaSql, column);
}

QByteArray ServerAddColumn(const AddedColumn& column) {
    return AddColumn(kServerSchemaSql, column);
}

} // namespace vx::store
