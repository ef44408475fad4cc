#pragma once
// The statements of the windows are written in the dialect the file engine
// understands (and Jet before it). This is the one place that turns such a
// statement into the server's dialect, so that it behaves the same there:
//
// - "?" placeholders become "$1", "$2", ... (never inside a quoted text,
//   a quoted name or a comment);
// - "delete * from" is "delete from";
// - "insert or rollback" and "update or rollback" lose the clause: there a
//   failed statement ends its transaction, as every failed statement does on
//   the server;
// - "like" has no escape character (the server's default is "\");
// - a select of one table without an order is read in the order of its key,
//   and an order leaves ties in key order, as the file engine returns them;
//   empty values sort first in ascending order, as there;
// - a grouped select without an order is read in the order of its groups;
// - an expression in the select list without a name is named by its text
//   ("count(*)"), as the file engine names it;
// - the count of a whole table of the system is also given as a read of its
//   kept row count (see schema_pg_counts.sql), for a database that has them;
// - an insert whose key is wanted returns it.
//
// Case-insensitive text comparison lives in the server's schema (citext
// columns), a quoted number written into a numeric column is converted by
// the column's type, and a text that is no number is refused there.

#include "store/store_export.h"

#include <QByteArray>
#include <QString>

namespace vx::store {

struct ServerStatement {
    QByteArray text; // UTF-8, ready for the server
    int placeholders = 0;
    // Changes data or structure: runs under the shared write lock when no
    // transaction is open (see PgBackend). Selects and the server's
    // maintenance statements (vacuum, analyze) do not.
    bool writes = false;
    // "returning" was added: the single row of the result is the new key.
    bool returnsKey = false;
    // For "select count(*) from <table>": the same count read from the
    // table's kept row count (the scan of the table when it has none).
    QByteArray countedText;
};

// `wantKey`: an insert should return the key of its new row.
VX_STORE_EXPORT ServerStatement TranslateForServer(const QString& sql, bool wantKey = false);

// The key field every table of the system has.
inline const QString kKeyField = QStringLiteral("自动编号");

} // namespace vx::store
