/*
 * Opens a local SQLite database file and runs statements on it through one connection guarded by
 * m_dbMutex. Open checks the file, applies the key and proves it with a first read. It then sets
 * the journal and sync modes and brings an older file up to date: the ledger table and its opening
 * rows, three empty tables, missing columns, and the schema's indexes and money guard triggers.
 * Each of those steps checks first and takes the write lock only when something is missing. Run
 * takes a prepared statement from a small cache keyed by the caller's text, binds parameters,
 * copies rows into a ResultSet and returns the statement to the cache.
 */
#include "store/sqlitebackend.h"
#include "store/addedcolumns.h"
#include "store/cipher.h"
#include "store/ledger.h"
#include "store/moneyguard.h"

#include "common/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include "schema_sql.h"

namespace vx::store {

namespace {

// Judges by substrings in a fixed order: date or time first, then INT, then the real-number words,
// and text for the rest. For example, "TIMESTAMP" is Date, "BIGINT" is Integer and "VARCHAR(20)"
// is Text. A column with no declared type (an expression) is Unknown.
ColumnKind KindOfDeclaredType(const char* declared) {
    if (!declared)
        return ColumnKind::Unknown;
    const QByteArray t = QByteArray(declared).toUpper();
    if (t.contains("DATE") || t.contains("TIME"))
        return ColumnKind::Date;
    if (t.contains("INT"))
        return ColumnKind::Integer;
    if (t.contains("REAL") || t.contains("FLOA") || t.contains("DOUB") || t.contains("CURRENCY") ||
        t.contains("DECIMAL") || t.contains("NUMERIC"))
        return ColumnKind::Real;
    return ColumnKind::Text;
}

int Bind(sqlite3_stmt* stmt, int index, const QVariant& value) {
    // An invalid or null QVariant binds SQL NULL.
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Bool and every integer type bind as a 64-bit integer, with a bool as 0 or 1.
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    case QMetaType::QDate: {
        // A date alone is stored as that date at midnight, in the same text form as a date-time.
        // SQLITE_TRANSIENT makes SQLite copy the bytes before the local array goes away.
        const QByteArray text = StoredDateText(QDateTime(value.toDate(), QTime(0, 0))).toUtf8();
        return sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QDateTime: {
        const QByteArray text = StoredDateText(value.toDateTime()).toUtf8();
        return sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(stmt, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    default: {
        // Every other type binds as its string form in UTF-8.
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(stmt, index, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

} // namespace

SqliteBackend::SqliteBackend() = default;

SqliteBackend::~SqliteBackend() {
    // Called by class name, so this class's Close runs.
    SqliteBackend::Close();
}

QString SqliteBackend::Normalise(const QString& sql) {
    // Only a leading "delete * from", in any case and spacing, is changed. The cache keeps the
    // caller's text, not this one.
    static const QRegularExpression deleteStar(QStringLiteral("^\\s*delete\\s+\\*\\s+from\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString text = sql;
    text.replace(deleteStar, QStringLiteral("delete from"));
    return text;
}

bool SqliteBackend::ExecPlain(const char* sql) {
    // Open and the upgrade steps call this while they hold the same mutex, so m_dbMutex must allow
    // the thread that holds it to take it again.
    std::lock_guard lock(m_dbMutex);
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    // The message from sqlite3_exec is preferred over the connection's last error and is then
    // freed.
    SetError(QString::fromUtf8(message ? message : sqlite3_errmsg(m_db)));
    sqlite3_free(message);
    return false;
}

bool SqliteBackend::Open(const QString& path, const QString& password) {
    std::lock_guard lock(m_dbMutex);
    // Closing first means a failed Open leaves no file open.
    Close();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        SetError(QStringLiteral("file not found"));
        return false;
    }
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    // The flags leave out CREATE, so a missing file is never made. SQLite's own mutex is off, and
    // m_dbMutex serializes the calls instead.
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        SetError(QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
        // After a failed open, `db` can still hold a handle carrying the message, and it is closed
        // here.
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    if (!ApplyKey(m_db, password)) {
        SetError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        Close();
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyMillis);
    // A wrong key shows only when the file is first read.
    if (!ExecPlain("SELECT count(*) FROM sqlite_master") || !ExecPlain("PRAGMA journal_mode=WAL") ||
        !ExecPlain("PRAGMA synchronous=FULL") || !ExecPlain("PRAGMA foreign_keys=OFF")) {
        const QString error = LastError();
        Close();
        SetError(error);
        return false;
    }
    // Runs the upgrades in order. Any failure closes the file, while UpdateSchema below cannot
    // fail the opening.
    if (!AddLedger() || !AddEmptyTable("过账记录") || !AddEmptyTable("职员表") || !AddEmptyTable("事件表") ||
        !AddColumns()) {
        const QString error = LastError();
        Close();
        SetError(error);
        return false;
    }
    UpdateSchema();
    // The path is kept only once the file is fully opened.
    m_path = info.absoluteFilePath();
    return true;
}

bool SqliteBackend::AddLedger() {
    // A single query counts both names. If it fails, both counts stay 0, and the file is treated
    // as one without the member table, so nothing is added.
    const auto ledgerMissing = [this](bool* membersThere) {
        sqlite3_stmt* stmt = nullptr;
        int ledger = 0, members = 0;
        if (sqlite3_prepare_v2(m_db,
                               "select sum(name = '帐户明细表'), sum(name = '会员表') from sqlite_master "
                               "where type = 'table'",
                               -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            ledger = sqlite3_column_int(stmt, 0);
            members = sqlite3_column_int(stmt, 1);
        }
        sqlite3_finalize(stmt);
        *membersThere = members > 0;
        return ledger == 0;
    };
    bool members = false;
    if (!ledgerMissing(&members) || !members)
        return true; // kept already, or no database of the library (a restore's proof says so)
    // The table, its indexes and the opening rows in one transaction under
    // the write lock: a second workstation opening the file meanwhile waits,
    // then finds the table there.
    if (!ExecPlain("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    // Checked again under the lock, since another connection may have made the table between the
    // first check and BEGIN IMMEDIATE.
    if (ledgerMissing(&members)) {
        const QByteArray schema(kSchemaSql);
        const qsizetype start = schema.indexOf("CREATE TABLE 帐户明细表");
        // Made without the bounds of its amounts: the opening rows copy the
        // balances as they are, and the table then gets the guard of a
        // table made before the bounds (UpdateSchema).
        ok = start >= 0 && ExecPlain(WithoutMoneyChecks(schema.mid(start)).constData());
        if (ok) {
            sqlite3_stmt* stmt = nullptr;
            const QByteArray sql = LedgerOpeningRowsSql().toUtf8();
            // The current time is bound as the opening rows' one parameter.
            const QByteArray now = StoredDateText(vx::Now()).toUtf8();
            ok = sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &stmt, nullptr) == SQLITE_OK &&
                 sqlite3_bind_text(stmt, 1, now.constData(), static_cast<int>(now.size()), SQLITE_TRANSIENT) ==
                     SQLITE_OK &&
                 sqlite3_step(stmt) == SQLITE_DONE;
            if (!ok)
                SetError(QString::fromUtf8(sqlite3_errmsg(m_db)));
            sqlite3_finalize(stmt);
        }
    }
    if (ok)
        return ExecPlain("COMMIT");
    // The error is kept before the rollback, so the rollback's own outcome does not replace it.
    const QString error = LastError();
    ExecPlain("ROLLBACK");
    SetError(error);
    return false;
}

bool SqliteBackend::AddEmptyTable(const char* table) {
    sqlite3_stmt* stmt = nullptr;
    int record = 0, members = 0;
    // The same check as the ledger's: the table is counted by name, next to the member table.
    if (sqlite3_prepare_v2(m_db, "select sum(name = ?), sum(name = '会员表') from sqlite_master where type = 'table'",
                           -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        record = sqlite3_column_int(stmt, 0);
        members = sqlite3_column_int(stmt, 1);
    }
    sqlite3_finalize(stmt);
    if (record > 0 || members == 0)
        return true; // kept already, or no database of the library
    // The table alone, empty: one statement, which a second workstation
    // opening the file meanwhile finds done.
    const QByteArray schema(kSchemaSql);
    // The statement is cut from "CREATE TABLE <table> (" up to the first ");" after it. A table
    // not found in the schema text is skipped without an error.
    const qsizetype start = schema.indexOf(QByteArray(QByteArrayLiteral("CREATE TABLE ") + table + " ("));
    const qsizetype end = start < 0 ? -1 : schema.indexOf(");", start);
    if (end < 0)
        return true;
    const QByteArray create =
        schema.mid(start, end + 2 - start).replace("CREATE TABLE ", "CREATE TABLE IF NOT EXISTS ");
    return ExecPlain(create.constData());
}

bool SqliteBackend::AddColumns() {
    // The added columns the file's tables lack (a table that is not there
    // has none to add: a restore's proof names it).
    const auto missing = [this] {
        std::vector<QByteArray> out;
        for (const AddedColumn& column : AddedColumns()) {
            const QByteArray table = column.table.toUtf8();
            const QByteArray name = column.column.toUtf8();
            sqlite3_stmt* stmt = nullptr;
            bool tableThere = false;
            if (sqlite3_prepare_v2(m_db, "select 1 from sqlite_master where type = 'table' and name = ?", -1, &stmt,
                                   nullptr) == SQLITE_OK &&
                sqlite3_bind_text(stmt, 1, table.constData(), static_cast<int>(table.size()), SQLITE_TRANSIENT) ==
                    SQLITE_OK)
                tableThere = sqlite3_step(stmt) == SQLITE_ROW;
            sqlite3_finalize(stmt);
            // A table missing from the file adds none of its columns. A column is missing when
            // SQLite reports no metadata for it.
            if (tableThere && sqlite3_table_column_metadata(m_db, nullptr, table.constData(), name.constData(), nullptr,
                                                            nullptr, nullptr, nullptr, nullptr) != SQLITE_OK)
                out.push_back(FileAddColumn(column));
        }
        return out;
    };
    if (missing().empty())
        return true;
    // Under the write lock: a second workstation opening the file meanwhile
    // waits, then finds the columns there.
    if (!ExecPlain("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    // missing() is called again under the lock, so a column another workstation added meanwhile is
    // not added twice.
    for (const QByteArray& statement : missing())
        ok = ok && !statement.isEmpty() && ExecPlain(statement.constData());
    if (ok)
        return ExecPlain("COMMIT");
    const QString error = LastError();
    ExecPlain("ROLLBACK");
    SetError(error);
    return false;
}

void SqliteBackend::UpdateSchema() {
    struct Index {
        QString name, table, sql;
    };
    // Built once per process from schema lines that hold a whole "CREATE INDEX <name> ON <table>
    // ..." statement ending in ";". Each statement is kept without its ";".
    static const std::vector<Index> wanted = [] {
        std::vector<Index> out;
        static const QRegularExpression create(QStringLiteral("^CREATE INDEX (\\S+) ON (\\S+) "));
        for (const QString& line : QString::fromUtf8(kSchemaSql).split(u'\n')) {
            const QString statement = line.trimmed();
            if (!statement.endsWith(u';'))
                continue;
            const QRegularExpressionMatch match = create.match(statement);
            if (match.hasMatch())
                out.push_back({match.captured(1), match.captured(2), statement.chopped(1)});
        }
        return out;
    }();
    QHash<QString, QString> indexes;  // name of each index, its statement
    QHash<QString, QString> triggers; // name of each trigger, its statement
    QHash<QString, QString> tables;   // name of each table, its statement
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db,
                           "select type, name, sql from sqlite_master where type in ('table', 'index', 'trigger')", -1,
                           &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto text = [stmt](int column) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)));
        };
        const QString type = text(0);
        (type == QLatin1String("table")   ? tables
         : type == QLatin1String("index") ? indexes
                                          : triggers)
            .insert(text(1), text(2).simplified());
    }
    sqlite3_finalize(stmt);
    QStringList changes; // the statements, in order
    for (const Index& index : wanted) {
        // Statements are compared after simplified(), so a difference only in spacing does not
        // count. A different or absent index is dropped and made again, and an index of a table
        // not in the file is skipped.
        if (tables.contains(index.table) && indexes.value(index.name) != index.sql.simplified())
            changes << QStringLiteral("DROP INDEX IF EXISTS \"") + index.name + u'"' << index.sql;
    }
    for (const GuardTrigger& trigger : AllFileGuardTriggers()) {
        const auto table = tables.constFind(trigger.table);
        const QByteArray tableName = trigger.table.toUtf8();
        const QByteArray columnName = trigger.column.toUtf8();
        // A table made with the check holds it itself; a column the table
        // lacks (a file of another program, which a restore refuses) has
        // nothing to guard.
        if (table == tables.constEnd() || table->contains(MoneyColumn{trigger.table, trigger.column}.checkName()) ||
            sqlite3_table_column_metadata(m_db, nullptr, tableName.constData(), columnName.constData(), nullptr,
                                          nullptr, nullptr, nullptr, nullptr) != SQLITE_OK ||
            triggers.value(trigger.name) == trigger.sql.simplified())
            continue;
        changes << QStringLiteral("DROP TRIGGER IF EXISTS \"") + trigger.name + u'"' << trigger.sql;
    }
    if (changes.isEmpty())
        return;
    // Another workstation writing just now keeps the file as it is for this
    // opening; the next one tries again.
    sqlite3_busy_timeout(m_db, 2000);
    bool ok = ExecPlain("BEGIN IMMEDIATE");
    for (const QString& statement : changes)
        ok = ok && ExecPlain(statement.toUtf8().constData());
    ok = ok && ExecPlain("COMMIT");
    // The rollback runs only when a transaction is still open. If BEGIN failed, none is open.
    if (!ok && sqlite3_get_autocommit(m_db) == 0)
        ExecPlain("ROLLBACK");
    sqlite3_busy_timeout(m_db, kBusyMillis);
    // Clears any error from a failed attempt, since Open still succeeds.
    SetError(QString());
}

// Enough for every fixed text a program runs; a statement assembled with
// varying parts pushes out only the least recently used.
constexpr std::size_t kPreparedStatements = 48;

sqlite3_stmt* SqliteBackend::TakeStatement(const QString& sql) {
    // Searches from the most recently kept end. A hit leaves the cache, so only one caller uses a
    // statement until KeepStatement returns it.
    for (auto it = m_prepared.rbegin(); it != m_prepared.rend(); ++it) {
        if (it->sql == sql) {
            sqlite3_stmt* stmt = it->stmt;
            // std::next(it).base() is the forward iterator to the same element as `it`.
            m_prepared.erase(std::next(it).base());
            return stmt;
        }
    }
    // Only the first statement of the text is compiled. Any text after it is ignored.
    const QByteArray text = Normalise(sql).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK) {
        SetError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    // Text that is empty or only a comment compiles to no statement without an SQLite error, so
    // this message stands in.
    if (!stmt) // empty statement
        SetError(QStringLiteral("empty statement"));
    return stmt;
}

void SqliteBackend::KeepStatement(const QString& sql, sqlite3_stmt* stmt) {
    // Reset and cleared, so the next Take starts with no old row or binding.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // At 48 kept statements, the front one is finalized to make room. It is the one returned least
    // recently.
    if (m_prepared.size() >= kPreparedStatements) {
        sqlite3_finalize(m_prepared.front().stmt);
        m_prepared.erase(m_prepared.begin());
    }
    m_prepared.push_back({sql, stmt});
}

void SqliteBackend::FinalizeStatements() {
    for (const Prepared& prepared : m_prepared)
        sqlite3_finalize(prepared.stmt);
    m_prepared.clear();
}

void SqliteBackend::Close() {
    std::lock_guard lock(m_dbMutex);
    // Statements are finalized before the connection is closed. With no file open, only the path
    // is cleared.
    FinalizeStatements();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_path.clear();
}

bool SqliteBackend::Run(const QString& sql, const QVariantList& params, ResultSet* result, qint64* changes,
                        qint64* insertId) {
    std::lock_guard lock(m_dbMutex);
    if (!m_db) {
        SetError(QStringLiteral("数据库连接未打开"));
        return false;
    }
    sqlite3_stmt* stmt = TakeStatement(sql);
    if (!stmt)
        return false;
    const int expected = sqlite3_bind_parameter_count(stmt);
    // The counts must be equal. For example, a statement with two "?" and one value fails with
    // "statement expects 2 values, 1 given".
    if (expected != params.size()) {
        SetError(QStringLiteral("statement expects %1 values, %2 given").arg(expected).arg(params.size()));
        // A statement that fails is finalized rather than kept, so the next call prepares it
        // again.
        sqlite3_finalize(stmt);
        return false;
    }
    for (int i = 0; i < expected; ++i) {
        if (Bind(stmt, i + 1, params.at(i)) != SQLITE_OK) {
            SetError(QString::fromUtf8(sqlite3_errmsg(m_db)));
            sqlite3_finalize(stmt);
            return false;
        }
    }
    // The columns are read after the first step: a kept statement that the
    // engine prepared again for a changed schema has its new columns then.
    int rc = sqlite3_step(stmt);
    const int columnCount = sqlite3_column_count(stmt);
    // Columns are set even when there are no rows, as long as the statement has columns. With no
    // `result`, the rows are stepped through and dropped.
    if (result && columnCount > 0 && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
        std::vector<ResultSet::Column> cols(static_cast<std::size_t>(columnCount));
        for (int c = 0; c < columnCount; ++c) {
            cols[static_cast<std::size_t>(c)].name = QString::fromUtf8(sqlite3_column_name(stmt, c));
            cols[static_cast<std::size_t>(c)].kind = KindOfDeclaredType(sqlite3_column_decltype(stmt, c));
        }
        result->setColumns(std::move(cols));
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        if (!result)
            continue;
        for (int c = 0; c < columnCount; ++c) {
            // Each cell keeps SQLite's storage class of that row, whatever the column's declared
            // kind.
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                result->appendInteger(sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                result->appendReal(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                result->appendText(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
                break;
            }
            case SQLITE_BLOB: {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, c));
                result->appendText(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)), CellType::Blob);
                break;
            }
            default:
                result->appendNull();
            }
        }
    }
    if (rc != SQLITE_DONE) {
        SetError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_finalize(stmt);
        return false;
    }
    if (changes)
        *changes = sqlite3_changes(m_db);
    if (insertId)
        *insertId = sqlite3_last_insert_rowid(m_db);
    KeepStatement(sql, stmt);
    return true;
}

bool SqliteBackend::InsertRows(const QString& table, const ResultSet& rows, int from, int count) {
    std::lock_guard lock(m_dbMutex);
    if (!m_db) {
        SetError(QStringLiteral("数据库连接未打开"));
        return false;
    }
    QStringList names;
    for (const ResultSet::Column& column : rows.columns)
        names.append(u'"' + column.name + u'"');
    // One "?" per column of `rows`, with the columns named in the ResultSet's order.
    const QByteArray sql =
        (QStringLiteral("insert into \"") + table + QStringLiteral("\" (") + names.join(u',') +
         QStringLiteral(") values (") + QStringList(names.size(), QStringLiteral("?")).join(u',') + u')')
            .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        SetError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_finalize(stmt);
        return false;
    }
    const int columns = rows.columnCount();
    // Rows from `from` to from + count - 1 are inserted. With a count of 0, nothing is inserted.
    for (int row = from; row < from + count; ++row) {
        for (int c = 0; c < columns; ++c) {
            switch (rows.type(row, c)) {
            case CellType::Null:
                sqlite3_bind_null(stmt, c + 1);
                break;
            case CellType::Integer:
                sqlite3_bind_int64(stmt, c + 1, rows.integer(row, c));
                break;
            case CellType::Real:
                sqlite3_bind_double(stmt, c + 1, rows.real(row, c));
                break;
            case CellType::Text: {
                const QByteArrayView text = rows.raw(row, c);
                // SQLITE_STATIC points SQLite at the ResultSet's own bytes. They are used only
                // until the step and reset below.
                sqlite3_bind_text64(stmt, c + 1, text.data(), static_cast<sqlite3_uint64>(text.size()), SQLITE_STATIC,
                                    SQLITE_UTF8);
                break;
            }
            case CellType::Blob: {
                const QByteArrayView bytes = rows.raw(row, c);
                sqlite3_bind_blob64(stmt, c + 1, bytes.data(), static_cast<sqlite3_uint64>(bytes.size()),
                                    SQLITE_STATIC);
                break;
            }
            }
        }
        // Without an open transaction, each row commits on its own. The first failing row stops
        // the insert, and the rows before it remain.
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            SetError(QString::fromUtf8(sqlite3_errmsg(m_db)));
            sqlite3_finalize(stmt);
            return false;
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return true;
}

QString SqliteBackend::ColumnCollation(const QString& table, const QString& column) const {
    std::lock_guard lock(m_dbMutex);
    const char* collation = nullptr;
    const QByteArray t = table.toUtf8();
    const QByteArray c = column.toUtf8();
    // "BINARY" is returned when no file is open, when the table or column is unknown, or when no
    // collation is reported.
    if (!m_db ||
        sqlite3_table_column_metadata(m_db, nullptr, t.constData(), c.constData(), nullptr, &collation, nullptr,
                                      nullptr, nullptr) != SQLITE_OK ||
        !collation)
        return QStringLiteral("BINARY");
    return QString::fromUtf8(collation);
}

bool SqliteBackend::Begin() {
    // Immediate: the write lock is taken at once, so a transaction never
    // fails halfway because another connection wrote in between.
    return m_db && ExecPlain("BEGIN IMMEDIATE");
}

bool SqliteBackend::BeginRead() {
    // Deferred: the read lock of the log's present end is taken by the
    // first read and held until the end of the transaction.
    return m_db && ExecPlain("BEGIN DEFERRED");
}

bool SqliteBackend::Commit() {
    return m_db && ExecPlain("COMMIT");
}

bool SqliteBackend::Rollback() {
    return m_db && ExecPlain("ROLLBACK");
}

bool SqliteBackend::InTransaction() const {
    std::lock_guard lock(m_dbMutex);
    // Autocommit off means a transaction is open, however it began, including a BEGIN run through
    // Run.
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

} // namespace vx::store
