/*
 * Creates a new library database, either as an encrypted local file through SQLite or as a
 * database on a PostgreSQL server through libpq. Each path makes the schema, and optionally the
 * preset book and member types, inside a single transaction. A failure leaves nothing behind: a
 * local file is deleted with its WAL side files, and on the server the open transaction is dropped
 * with the connection. TableExists asks either engine whether a table is present.
 */
#include "store/schema.h"

#include "schema_sql.h"
#include "common/privatefiles.h"
#include "store/backend.h"
#include "store/cipher.h"
#include "store/serverconnect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstring>
#include <vector>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace vx::store {
namespace {

// One preset row, bound in the order of the insert's columns: code, name, then the rent or rate.
struct Preset {
    const char* code;
    const char* name;
    double value;
};

// Book types with their daily rent in yuan; member types with the rate
// applied to that rent.
constexpr Preset kBookTypes[] = {
    {"01", "小说", 0.5}, {"02", "文学", 0.5}, {"03", "少儿", 0.3},
    {"04", "科技", 0.8}, {"05", "漫画", 0.4}, {"06", "期刊", 0.2},
};
constexpr Preset kMemberTypes[] = {
    {"01", "普通会员", 1.0},
    {"02", "银卡会员", 0.9},
    {"03", "金卡会员", 0.8},
};

// sqlite3_exec runs every statement in the text. Its own message is preferred, and the
// connection's error is used only when it gives none; freeing a null message is a no-op.
bool Exec(sqlite3* db, const char* sql, QString* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

// Prepares the statement once, then binds, steps and resets it for each preset, stopping at the
// first row that fails. SQLITE_STATIC is enough because the presets are constant static strings.
bool InsertPresets(sqlite3* db, const char* sql, const Preset* presets, std::size_t count, QString* error) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
        sqlite3_bind_text(stmt, 1, presets[i].code, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, presets[i].name, -1, SQLITE_STATIC);
        sqlite3_bind_double(stmt, 3, presets[i].value);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        if (!ok && error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return ok;
}

// ---- server ------------------------------------------------------------------

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// A connection to the server of `location`; `database`, when given, names
// another database of the same server. Null when the location is refused
// (see serverconnect.h), with the reason in `refusal`.
PGconn* ConnectServer(const QString& location, const QString& password, const char* database, QString* refusal) {
    return ConnectToServer(location, password.toUtf8(), "vornlex-db", database, refusal);
}

// The result's primary message is preferred over the connection's text, which is trimmed of
// libpq's trailing whitespace.
QString ServerError(PGconn* conn, PGresult* res = nullptr) {
    const char* text = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return QString::fromUtf8(text ? text : PQerrorMessage(conn)).trimmed();
}

bool ServerExec(PGconn* conn, const char* sql, QString* error) {
    PGresult* res = PQexec(conn, sql);
    // Rows returned are accepted as well, so a script whose last statement is a select still
    // counts as success.
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
    if (!ok)
        SetError(error, ServerError(conn, res));
    PQclear(res);
    return ok;
}

bool ServerPresets(PGconn* conn, const char* sql, const Preset* presets, std::size_t count, QString* error) {
    for (std::size_t i = 0; i < count; ++i) {
        // Seventeen significant digits give the text back the exact double, e.g. 0.3 is sent as
        // "0.29999999999999999".
        const QByteArray value = QByteArray::number(presets[i].value, 'g', 17);
        const char* values[3] = {presets[i].code, presets[i].name, value.constData()};
        PGresult* res = PQexecParams(conn, sql, 3, nullptr, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        if (!ok)
            SetError(error, ServerError(conn, res));
        PQclear(res);
        if (!ok)
            return false;
    }
    return true;
}

// Makes the database on the server when it is missing (UTF-8, from the
// empty template), then the five tables in it, refusing a database that
// already holds any of them.
bool CreateServerDatabase(const QString& location, const QString& password, bool withPresets, QString* error) {
    QString refusal;
    PGconn* conn = ConnectServer(location, password, nullptr, &refusal);
    if (!conn) {
        SetError(error, refusal);
        return false;
    }
    // Any failure to connect is taken as a possibly missing database. Its name is kept before the
    // connection is freed, and it is looked up from the server's "postgres" database. If that name
    // does exist, the first failure had another cause, and its text is the one reported.
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString first = ServerError(conn);
        const QByteArray name = PQdb(conn) ? QByteArray(PQdb(conn)) : QByteArray();
        PQfinish(conn);
        conn = nullptr;
        PGconn* maintenance = name.isEmpty() ? nullptr : ConnectServer(location, password, "postgres", &refusal);
        bool created = false;
        if (maintenance && PQstatus(maintenance) == CONNECTION_OK) {
            // CREATE DATABASE takes no parameters, so the name is quoted as an identifier rather
            // than bound.
            char* quoted = PQescapeIdentifier(maintenance, name.constData(), static_cast<size_t>(name.size()));
            const QByteArray sql = QByteArrayLiteral("CREATE DATABASE ") + quoted +
                                   " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'";
            PQfreemem(quoted);
            PGresult* exists = PQexecParams(maintenance, "select 1 from pg_database where datname = $1", 1, nullptr,
                                            std::array<const char*, 1>{name.constData()}.data(), nullptr, nullptr, 0);
            const bool missing = PQresultStatus(exists) == PGRES_TUPLES_OK && PQntuples(exists) == 0;
            PQclear(exists);
            // CREATE DATABASE runs here, on its own, because the server does not allow it inside a
            // transaction block.
            created = missing && ServerExec(maintenance, sql.constData(), error);
            if (!missing)
                SetError(error, first);
        } else {
            SetError(error, first);
        }
        PQfinish(maintenance);
        if (!created)
            return false;
        // PQstatus of a null connection is CONNECTION_BAD, so a refused location also fails here,
        // reporting the refusal.
        conn = ConnectServer(location, password, nullptr, &refusal);
        if (PQstatus(conn) != CONNECTION_OK) {
            SetError(error, conn ? ServerError(conn) : refusal);
            PQfinish(conn);
            return false;
        }
    }
    bool ok = true;
    {
        PGresult* res = PQexec(conn, kServerSystemTablesSql);
        // The check must return a first cell of exactly "0"; any other count means the database
        // already has library tables.
        ok = PQresultStatus(res) == PGRES_TUPLES_OK && std::strcmp(PQgetvalue(res, 0, 0), "0") == 0;
        if (!ok)
            SetError(error, PQresultStatus(res) == PGRES_TUPLES_OK
                                ? QStringLiteral("database %1 already holds tables of the library; it is not "
                                                 "overwritten")
                                      .arg(QString::fromUtf8(PQdb(conn)))
                                : ServerError(conn, res));
        PQclear(res);
    }
    // The schema, the row counts, the ledger guard and the presets all run in one transaction.
    // When a step fails, the connection is closed without COMMIT and the server discards every
    // part of it.
    ok = ok && ServerExec(conn, "BEGIN", error) && ServerExec(conn, kServerSchemaSql, error) &&
         ServerExec(conn, kServerCountsSql, error) && ServerExec(conn, kServerLedgerGuardSql, error);
    if (ok && withPresets) {
        ok = ServerPresets(conn, "insert into 图书类型表(图书类型编号,图书类型名称,图书类型租金) values($1,$2,$3)",
                           kBookTypes, std::size(kBookTypes), error) &&
             ServerPresets(conn, "insert into 会员类型表(会员类型编号,会员类型名称,会员类型租金率) values($1,$2,$3)",
                           kMemberTypes, std::size(kMemberTypes), error);
    }
    ok = ok && ServerExec(conn, "COMMIT", error);
    PQfinish(conn);
    return ok;
}

} // namespace

// exists is cleared first, so a caller that ignores the false return still reads "not there".
bool TableExists(Backend* b, const QString& table, bool& exists) {
    exists = false;
    ResultSet rows;
    const bool read =
        b->IsServer()
            ? b->Run(QStringLiteral("select count(*) from pg_class where relnamespace = current_schema()::regnamespace "
                                    "and relkind = 'r' and relname = ?"),
                     {table}, &rows)
            : b->Run(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ?"), {table},
                     &rows);
    if (!read || rows.rowCount() != 1)
        return false;
    exists = rows.integer(0, 0) > 0;
    return true;
}

bool CreateDatabase(const QString& path, const QString& password, bool withPresets, QString* error) {
    // Server locations skip every file check below.
    if (IsServerLocation(path))
        return CreateServerDatabase(path, password, withPresets, error);
    const QFileInfo info(path);
    if (info.exists()) {
        if (error)
            *error = QStringLiteral("%1 already exists; it is not overwritten").arg(path);
        return false;
    }
    // The folder and the file are the user's alone (the engine gives its
    // log files the mode of the database file).
    if (!MakePrivateFolder(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create folder %1").arg(info.absolutePath());
        return false;
    }
    // Claim the name first, so a file appearing meanwhile is never overwritten.
    if (QString why; !CreatePrivateFile(info.absoluteFilePath(), &why)) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path, why);
        return false;
    }
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    // The open is read-write without create, so it only opens the empty file claimed above.
    bool ok = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    // db stays null only when SQLite could not allocate the connection.
    if (!ok && error)
        *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    if (ok) {
        // The key is applied before any statement touches the file.
        ok = ApplyKey(db, password);
        if (!ok && error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        // The WAL journal mode is set before BEGIN because SQLite cannot change it inside a
        // transaction.
        ok =
            ok && Exec(db, "PRAGMA journal_mode=WAL", error) && Exec(db, "BEGIN", error) && Exec(db, kSchemaSql, error);
        if (ok && withPresets) {
            ok = InsertPresets(db, "insert into 图书类型表(图书类型编号,图书类型名称,图书类型租金) values(?,?,?)",
                               kBookTypes, std::size(kBookTypes), error) &&
                 InsertPresets(db, "insert into 会员类型表(会员类型编号,会员类型名称,会员类型租金率) values(?,?,?)",
                               kMemberTypes, std::size(kMemberTypes), error);
        }
        ok = ok && Exec(db, "COMMIT", error);
    }
    // Closing a null handle is a no-op, so this also covers a failed open.
    sqlite3_close(db);
    // Every failure removes the claimed file and any -wal or -shm files, so the same path can be
    // tried again.
    if (!ok) {
        QFile::remove(info.absoluteFilePath());
        QFile::remove(info.absoluteFilePath() + QStringLiteral("-wal"));
        QFile::remove(info.absoluteFilePath() + QStringLiteral("-shm"));
    }
    return ok;
}

} // namespace vx::store
