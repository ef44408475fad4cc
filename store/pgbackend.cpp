#include "store/pgbackend.h"

#include "store/addedcolumns.h"
#include "store/ledger.h"
#include "store/moneyguard.h"
#include "store/serverconnect.h"
#include "store/serversql.h"
#include "store/testseams.h"

#include "common/clock.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

#include <libpq-fe.h>
#include <sys/socket.h>
#include <unistd.h>

#include "schema_sql.h"

namespace vx::store {
namespace {

// The database's one write lock (see the header), an advisory lock number
// no other program of the site is expected to use.
constexpr const char* kTakeWriteLock = "select pg_advisory_xact_lock(730125)";
constexpr const char* kShareWriteLock = "select pg_advisory_xact_lock_shared(730125)";

// Type numbers of the server's built-in types.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701, kDate = 1082,
              kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700;

// What a statement's failure means for trying it again: the server
// cancelled it to break a deadlock, or found it could not be serialised.
bool IsRetryable(const PGresult* res) {
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return state && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0);
}

// The rows a statement changed, from its command tag.
qint64 ChangedRows(PGresult* res) {
    const char* tuples = PQcmdTuples(res);
    return tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
}

bool Succeeded(const PGresult* res) {
    const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

QByteArray DoubleText(double v) {
    if (std::isnan(v))
        return QByteArrayLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return QByteArray(buffer, ec == std::errc() ? static_cast<qsizetype>(end - buffer) : 0);
}

// A bound value as the text the server reads; the server gives it the type
// its place in the statement asks for, as the file engine's column affinity
// does (a quoted number into a numeric column is converted, a text that is
// no number refused).
bool ParamText(const QVariant& value, QByteArray& out) {
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        out = value.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        out = QByteArray::number(value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        out = DoubleText(value.toDouble());
        break;
    case QMetaType::QDate:
        out = StoredDateText(QDateTime(value.toDate(), QTime(0, 0))).toUtf8();
        break;
    case QMetaType::QDateTime:
        out = StoredDateText(value.toDateTime()).toUtf8();
        break;
    case QMetaType::QByteArray:
        out = value.toByteArray();
        break;
    default:
        out = value.toString().toUtf8();
    }
    return true;
}

enum class Parse : std::uint8_t { Integer, Real, Numeric, Bool, Text };

Parse ParseOf(Oid type) {
    switch (type) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return Parse::Integer;
    case kFloat4:
    case kFloat8:
        return Parse::Real;
    case kNumeric:
        return Parse::Numeric;
    case kBool:
        return Parse::Bool;
    default:
        return Parse::Text;
    }
}

// The test seam of testseams.h: armed, and what runs after the drop.
std::atomic<bool> g_dropAfterCommit{false};
std::mutex g_dropMutex;
std::function<void()> g_afterDrop;

quint64 ColumnKey(Oid table, int column) {
    return (static_cast<quint64>(table) << 16) | static_cast<quint16>(column);
}

QString Trimmed(const char* message) {
    return QString::fromUtf8(message ? message : "").trimmed();
}

} // namespace

void testing::DropConnectionAfterNextCommit(std::function<void()> afterDrop) {
    std::lock_guard lock(g_dropMutex);
    g_afterDrop = std::move(afterDrop);
    g_dropAfterCommit.store(true);
}

PgBackend::PgBackend() = default;

PgBackend::~PgBackend() {
    PgBackend::Close();
}

bool PgBackend::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_conn != nullptr;
}

bool PgBackend::Open(const QString& location, const QString& password) {
    std::lock_guard lock(m_mutex);
    Close();
    m_password = password.toUtf8();
    QString refusal;
    PGconn* conn = ConnectToServer(location, m_password, "vornlex", nullptr, &refusal);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        if (conn)
            refusal = Trimmed(PQerrorMessage(conn));
        SetError(refusal.isEmpty() ? QStringLiteral("out of memory") : refusal);
        PQfinish(conn);
        return false;
    }
    m_conn = conn;
    if (!SetUpSession()) {
        const QString error = LastError();
        Close();
        SetError(error);
        return false;
    }
    m_location = location;
    return true;
}

bool PgBackend::SetUpSession() {
    // The busy time of the file engine; dates and numbers in the forms the
    // data layer reads; the workstation's time zone for the server's
    // "now" (the default of 添加时间).
    if (!ExecSimple("SET lock_timeout = '15s'; SET DateStyle = 'ISO, YMD'; SET extra_float_digits = 1; "
                    "SET standard_conforming_strings = on"))
        return false;
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (!zone.isEmpty()) {
        const char* value = zone.constData();
        PGresult* res =
            PQexecParams(m_conn, "select set_config('TimeZone', $1, false)", 1, nullptr, &value, nullptr, nullptr, 0);
        PQclear(res); // a zone the server does not know leaves its own
    }
    m_txOpen = m_txFailed = false;
    MeasureClock();
    if (!LoadColumnKinds())
        return false;
    if (!m_hasRowCounts)
        AddRowCounts();
    if (!m_hasLedger)
        AddLedger();
    AddEmptyTable("过账记录");
    AddEmptyTable("职员表");
    AddEmptyTable("事件表");
    AddColumns();
    AddIndexes();
    AddMoneyChecks();
    AddLedgerGuard();
    return true;
}

void PgBackend::MeasureClock() {
    // The server's clock as a moment (free of either side's time zone),
    // against the middle of the round trip that read it. Kept in whole
    // seconds: the times written are, and a part of a second is the round
    // trip's noise. A server that does not answer leaves the workstation's
    // clock (the difference 0).
    qint64 measured = 0;
    const qint64 sent = vx::SystemNow().toMSecsSinceEpoch();
    PGresult* res = PQexec(m_conn, "select (extract(epoch from clock_timestamp()) * 1000)::int8");
    const qint64 received = vx::SystemNow().toMSecsSinceEpoch();
    if (PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1) {
        const qint64 server = std::strtoll(PQgetvalue(res, 0, 0), nullptr, 10);
        const qint64 offset = server - (sent + (received - sent) / 2);
        measured = (offset >= 0 ? offset + 500 : offset - 500) / 1000 * 1000;
    }
    PQclear(res);
    m_clockOffset = measured;
}

qint64 PgBackend::ClockOffsetMsecs() const {
    return m_clockOffset.load();
}

void PgBackend::AddIndexes() {
    // An index of the schema that a database made earlier lacks is made when
    // a connection that may do so (the tables' owner) opens it, all in one
    // transaction, with the indexes it replaces dropped. A role that may not
    // changes nothing and goes on without them.
    struct Index {
        QByteArray name, table, sql;
    };
    static const std::vector<Index> wanted = [] {
        std::vector<Index> out;
        static const QRegularExpression create(QStringLiteral("^CREATE INDEX (\\S+) ON (\\S+) "));
        for (const QString& line : QString::fromUtf8(kServerSchemaSql).split(u'\n')) {
            const QString statement = line.trimmed();
            const QRegularExpressionMatch match = create.match(statement);
            if (match.hasMatch() && statement.endsWith(u';'))
                out.push_back({match.captured(1).toUtf8(), match.captured(2).toUtf8(),
                               statement.mid(13).prepend(QStringLiteral("CREATE INDEX IF NOT EXISTS ")).toUtf8()});
        }
        return out;
    }();
    static const char* kReplaced[] = {"ix_帐户明细表_发生时间", "ix_帐户明细表_会员"};
    PGresult* res = PQexec(m_conn, "select relname, relkind from pg_class "
                                   "where relnamespace = current_schema()::regnamespace and relkind in ('r', 'i')");
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        PQclear(res);
        SetError(QString());
        return;
    }
    QSet<QByteArray> tables, indexes;
    for (int row = 0; row < PQntuples(res); ++row)
        (*PQgetvalue(res, row, 1) == 'r' ? tables : indexes).insert(QByteArray(PQgetvalue(res, row, 0)));
    PQclear(res);
    QByteArray sql;
    for (const Index& index : wanted) {
        if (tables.contains(index.table) && !indexes.contains(index.name))
            sql += index.sql + '\n';
    }
    if (sql.isEmpty())
        return;
    for (const char* old : kReplaced)
        sql += QByteArrayLiteral("DROP INDEX IF EXISTS ") + QByteArray(old) + QByteArrayLiteral(";\n");
    const QByteArray work = QByteArrayLiteral("BEGIN;\n") + sql + QByteArrayLiteral("COMMIT");
    res = PQexec(m_conn, work.constData());
    PQclear(res);
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(PQexec(m_conn, "ROLLBACK"));
    SetError(QString());
}

void PgBackend::AddColumns() {
    // The added columns a database made earlier lacks are added when a
    // connection that may do so (the tables' owner) opens it, in one
    // transaction; a column without a default is added without rewriting
    // the table. A role that may not, or a table busy beyond a moment,
    // changes nothing: its writes of the column fail until an
    // administrator's connection has opened the database once
    // (scripts/server-setup.sh).
    PGresult* res = PQexec(m_conn, "select t.relname || '.' || coalesce(a.attname, '') from pg_class t "
                                   "left join pg_attribute a on a.attrelid = t.oid and a.attnum > 0 "
                                   "and not a.attisdropped "
                                   "where t.relnamespace = current_schema()::regnamespace and t.relkind = 'r'");
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        PQclear(res);
        SetError(QString());
        return;
    }
    QSet<QString> present; // "table." of each table, "table.column" of each column
    for (int row = 0; row < PQntuples(res); ++row) {
        const QString name = QString::fromUtf8(PQgetvalue(res, row, 0));
        present.insert(name);
        present.insert(name.section(u'.', 0, 0) + u'.');
    }
    PQclear(res);
    QByteArray sql;
    for (const AddedColumn& column : AddedColumns()) {
        const QByteArray add = ServerAddColumn(column);
        if (!add.isEmpty() && present.contains(column.table + u'.') &&
            !present.contains(column.table + u'.' + column.column))
            sql += add + QByteArrayLiteral(";\n");
    }
    if (sql.isEmpty())
        return;
    const QByteArray work =
        QByteArrayLiteral("BEGIN; SET LOCAL lock_timeout = '2s';\n") + sql + QByteArrayLiteral("COMMIT");
    PQclear(PQexec(m_conn, work.constData()));
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(PQexec(m_conn, "ROLLBACK"));
    SetError(QString());
}

void PgBackend::AddMoneyChecks() {
    // The checks a database made earlier lacks are added when a connection
    // that may do so (the tables' owner) opens it, all in one transaction
    // and not yet validated: they hold for every row written from then on
    // without a scan of the tables under their lock. Each is then validated
    // on its own, which leaves it unvalidated while a row stored before is
    // out of bounds (the check of the whole database names that row). A
    // role that may not, or a table busy beyond a moment, changes nothing;
    // the next opening tries again.
    PGresult* res = PQexec(m_conn, "select t.relname || '.' || a.attname from pg_attribute a "
                                   "join pg_class t on t.oid = a.attrelid "
                                   "where t.relnamespace = current_schema()::regnamespace and t.relkind = 'r' "
                                   "and a.attnum > 0 and not a.attisdropped "
                                   "union all select '!' || conname from pg_constraint "
                                   "where connamespace = current_schema()::regnamespace and contype = 'c'");
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        PQclear(res);
        SetError(QString());
        return;
    }
    QSet<QString> present; // "table.column" of each column, "!name" of each check
    for (int row = 0; row < PQntuples(res); ++row)
        present.insert(QString::fromUtf8(PQgetvalue(res, row, 0)));
    PQclear(res);
    std::vector<const MoneyColumn*> missing;
    for (const MoneyColumn& column : MoneyColumns()) {
        if (present.contains(column.table + u'.' + column.column) && !present.contains(u'!' + column.checkName()))
            missing.push_back(&column);
    }
    if (missing.empty())
        return;
    QByteArray sql = QByteArrayLiteral("BEGIN; SET LOCAL lock_timeout = '2s';\n");
    for (const MoneyColumn* column : missing)
        sql += ServerAddMoneyCheck(*column) + QByteArrayLiteral(";\n");
    sql += QByteArrayLiteral("COMMIT");
    res = PQexec(m_conn, sql.constData());
    const bool added = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(PQexec(m_conn, "ROLLBACK"));
    if (added) {
        for (const MoneyColumn* column : missing) {
            const QByteArray validate = QStringLiteral("ALTER TABLE \"%1\" VALIDATE CONSTRAINT \"%2\"")
                                            .arg(column->table, column->checkName())
                                            .toUtf8();
            PQclear(PQexec(m_conn, validate.constData()));
        }
    }
    SetError(QString());
}

void PgBackend::AddLedger() {
    // As with the row counts: under the write lock, the members locked
    // against other writers, the table and the opening rows in one
    // transaction. A role that may not create tables changes nothing; its
    // postings then fail on the missing table until an administrator's
    // connection has opened the database once (scripts/server-setup.sh).
    static const char* kLedgerState =
        "select count(*) filter (where relname in ('图书表', '会员表', '租借表', '图书类型表', '会员类型表')), "
        "count(*) filter (where relname = '帐户明细表') from pg_class "
        "where relnamespace = current_schema()::regnamespace and relkind = 'r'";
    const auto missing = [this] {
        PGresult* res = PQexec(m_conn, kLedgerState);
        const bool out = PQresultStatus(res) == PGRES_TUPLES_OK && std::strcmp(PQgetvalue(res, 0, 0), "5") == 0 &&
                         std::strcmp(PQgetvalue(res, 0, 1), "0") == 0;
        PQclear(res);
        return out;
    };
    if (!missing())
        return;
    const QByteArray schema(kServerSchemaSql);
    const qsizetype start = schema.indexOf("CREATE TABLE 帐户明细表");
    if (start < 0)
        return;
    const QByteArray begin =
        QByteArrayLiteral("BEGIN; ") + kTakeWriteLock + QByteArrayLiteral("; LOCK TABLE 会员表 IN SHARE MODE");
    // Made without the bounds of its amounts: the opening rows copy the
    // balances as they are, and the table then gets the checks of a table
    // made before the bounds (AddMoneyChecks).
    bool ok =
        ExecSimple(begin.constData()) && missing() && ExecSimple(WithoutMoneyChecks(schema.mid(start)).constData());
    if (ok) {
        const QByteArray now = StoredDateText(vx::Now().addMSecs(m_clockOffset.load())).toUtf8();
        const char* value = now.constData();
        PGresult* res = PQexecParams(m_conn, TranslateForServer(LedgerOpeningRowsSql()).text.constData(), 1, nullptr,
                                     &value, nullptr, nullptr, 0);
        ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
    }
    ok = ok && ExecSimple("COMMIT");
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(PQexec(m_conn, "ROLLBACK"));
    SetError(QString());
    if (ok)
        LoadColumnKinds();
}

void PgBackend::AddLedgerGuard() {
    // A database made before the ledger was kept append-only gets its
    // triggers and the reset's function (schema_pg_ledger.sql) when a
    // connection that may make them (the tables' owner) opens it, in one
    // transaction. A role that may not changes nothing: its ledger stays
    // unguarded until the administrator's connection has opened the
    // database once (scripts/server-setup.sh does).
    PGresult* res = PQexec(m_conn, "select count(*) filter (where c.relname in ('会员表', '帐户明细表')), "
                                   "(select count(*) from pg_trigger t join pg_class r on r.oid = t.tgrelid "
                                   "where r.relnamespace = current_schema()::regnamespace and "
                                   "t.tgname in ('vx_ledger_row', 'vx_balance_changed', 'vx_balance_opened')), "
                                   "to_regprocedure('vx_reset_accounts(text)') is not null from pg_class c "
                                   "where c.relnamespace = current_schema()::regnamespace and c.relkind = 'r'");
    const bool missing = PQresultStatus(res) == PGRES_TUPLES_OK && std::strcmp(PQgetvalue(res, 0, 0), "2") == 0 &&
                         (std::strcmp(PQgetvalue(res, 0, 1), "3") != 0 || std::strcmp(PQgetvalue(res, 0, 2), "t") != 0);
    PQclear(res);
    if (!missing)
        return;
    const QByteArray work = QByteArrayLiteral("BEGIN; SET LOCAL lock_timeout = '2s';\n") + kServerLedgerGuardSql +
                            QByteArrayLiteral("\nCOMMIT");
    PQclear(PQexec(m_conn, work.constData()));
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(PQexec(m_conn, "ROLLBACK"));
    SetError(QString());
}

void PgBackend::AddEmptyTable(const char* table) {
    // The table alone, empty, in one statement; the grants of the
    // workstations' role on it are the administrator's (scripts/server-setup.sh).
    // A role that may not create tables changes nothing; what needs the
    // table then fails on it until the tables' owner has opened the
    // database once.
    PGresult* res = PQexecParams(m_conn,
                                 "select count(*) filter (where relname = '会员表'), "
                                 "count(*) filter (where relname = $1) from pg_class "
                                 "where relnamespace = current_schema()::regnamespace and relkind = 'r'",
                                 1, nullptr, &table, nullptr, nullptr, 0);
    const bool missing = PQresultStatus(res) == PGRES_TUPLES_OK && std::strcmp(PQgetvalue(res, 0, 0), "1") == 0 &&
                         std::strcmp(PQgetvalue(res, 0, 1), "0") == 0;
    PQclear(res);
    if (!missing)
        return;
    const QByteArray schema(kServerSchemaSql);
    const qsizetype start = schema.indexOf(QByteArray(QByteArrayLiteral("CREATE TABLE ") + table + " ("));
    const qsizetype end = start < 0 ? -1 : schema.indexOf(");", start);
    if (end < 0)
        return;
    const QByteArray create =
        schema.mid(start, end + 2 - start).replace("CREATE TABLE ", "CREATE TABLE IF NOT EXISTS ");
    PQclear(PQexec(m_conn, create.constData()));
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(PQexec(m_conn, "ROLLBACK"));
    SetError(QString());
}

void PgBackend::AddRowCounts() {
    // A database made before the row counts were kept gets them the first
    // time a workstation opens it: under the write lock, with the tables
    // locked against other writers while they are counted. Where that is
    // not allowed (a role without the right to create), or another
    // workstation is doing the same, nothing changes and whole-table counts
    // go on scanning their table.
    PGresult* tables = PQexec(m_conn, kServerSystemTablesSql);
    const bool allTables = PQresultStatus(tables) == PGRES_TUPLES_OK && std::strcmp(PQgetvalue(tables, 0, 0), "5") == 0;
    PQclear(tables);
    if (!allTables)
        return;
    const QByteArray sql =
        QByteArrayLiteral("BEGIN; ") + kTakeWriteLock +
        QByteArrayLiteral("; LOCK TABLE 图书表, 会员表, 租借表, 图书类型表, 会员类型表 IN SHARE MODE;\n") +
        kServerCountsSql + QByteArrayLiteral("\nCOMMIT");
    PGresult* res = PQexec(m_conn, sql.constData());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(PQexec(m_conn, "ROLLBACK"));
    if (ok)
        LoadColumnKinds();
}

bool PgBackend::LoadColumnKinds() {
    PGresult* res = PQexec(m_conn, "select c.oid::int8, array(select a.attnum from pg_attribute a join pg_type t "
                                   "on t.oid = a.atttypid where a.attrelid = c.oid and t.typname = 'vx_date' "
                                   "and a.attnum > 0 and not a.attisdropped), c.relname from pg_class c "
                                   "where c.relnamespace = current_schema()::regnamespace "
                                   "and c.relkind in ('r', 'v', 'm', 'p')");
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        SetError(ErrorOf(res));
        PQclear(res);
        return false;
    }
    m_dateColumns.clear();
    m_knownTables.clear();
    m_hasRowCounts = false;
    m_hasLedger = false;
    for (int row = 0; row < PQntuples(res); ++row) {
        if (std::strcmp(PQgetvalue(res, row, 2), "vx_rowcount") == 0)
            m_hasRowCounts = true;
        if (std::strcmp(PQgetvalue(res, row, 2), "帐户明细表") == 0)
            m_hasLedger = true;
        const auto table = static_cast<Oid>(std::strtoull(PQgetvalue(res, row, 0), nullptr, 10));
        m_knownTables.insert(table);
        const QByteArray numbers = QByteArray(PQgetvalue(res, row, 1)).mid(1).chopped(1);
        for (const QByteArray& number : numbers.split(',')) {
            if (!number.isEmpty())
                m_dateColumns.insert(ColumnKey(table, number.toInt()));
        }
    }
    PQclear(res);
    return true;
}

void PgBackend::Close() {
    std::lock_guard lock(m_mutex);
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_location.clear();
    m_translations.clear();
    m_clockOffset = 0;
    m_txOpen = m_txFailed = false;
}

bool PgBackend::Reconnect() {
    // A connection the server or the network dropped: once more, outside a
    // transaction only (nothing of a transaction survives it).
    if (!m_conn || PQstatus(m_conn) != CONNECTION_BAD || m_txOpen)
        return false;
    PQreset(m_conn);
    return PQstatus(m_conn) == CONNECTION_OK && SetUpSession();
}

QString PgBackend::ErrorOf(const PGresult* res) const {
    if (res) {
        if (const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY))
            return Trimmed(primary);
        const QString text = Trimmed(PQresultErrorMessage(res));
        if (!text.isEmpty())
            return text;
    }
    return m_conn ? Trimmed(PQerrorMessage(m_conn)) : QStringLiteral("数据库连接未打开");
}

bool PgBackend::ExecSimple(const char* sql) {
    PGresult* res = PQexec(m_conn, sql);
    const bool ok = Succeeded(res);
    if (!ok)
        SetError(ErrorOf(res));
    PQclear(res);
    return ok;
}

void PgBackend::FailTransaction() {
    if (!m_txOpen)
        return;
    PQclear(PQexec(m_conn, "ROLLBACK"));
    m_txOpen = false;
    m_txFailed = true;
}

PGresult* PgBackend::Execute(const ServerStatement& statement, const std::vector<const char*>& values, bool underLock) {
    const int count = static_cast<int>(values.size());
    if (!underLock)
        return PQexecParams(m_conn, TextOf(statement).constData(), count, nullptr, values.data(), nullptr, nullptr, 0);
    // The shared write lock and the statement in one server transaction,
    // sent together: one round trip.
    if (!PQenterPipelineMode(m_conn))
        return nullptr;
    const bool sent =
        PQsendQueryParams(m_conn, kShareWriteLock, 0, nullptr, nullptr, nullptr, nullptr, 0) &&
        PQsendQueryParams(m_conn, TextOf(statement).constData(), count, nullptr, values.data(), nullptr, nullptr, 0) &&
        PQpipelineSync(m_conn);
    PGresult* results[2] = {nullptr, nullptr};
    PGresult* atCommit = nullptr;
    if (sent) {
        for (PGresult*& slot : results) {
            while (PGresult* res = PQgetResult(m_conn)) {
                if (!slot)
                    slot = res;
                else
                    PQclear(res);
                if (PQresultStatus(slot) == PGRES_PIPELINE_SYNC)
                    break;
            }
        }
        // The end of the pipeline, where the server commits the two: a
        // deferred check that refuses the commit says so here, and nothing
        // of the statement is stored.
        // The refusal ends with a null of its own before the end.
        for (int nulls = 0;;) {
            PGresult* res = PQgetResult(m_conn);
            if (!res) {
                if (atCommit && nulls++ == 0 && PQstatus(m_conn) != CONNECTION_BAD)
                    continue;
                break;
            }
            const bool end = PQresultStatus(res) == PGRES_PIPELINE_SYNC;
            if (!end && !atCommit && !Succeeded(res))
                atCommit = res;
            else
                PQclear(res);
            if (end)
                break;
        }
    }
    PQexitPipelineMode(m_conn);
    if (atCommit) {
        PQclear(results[0]);
        PQclear(results[1]);
        return atCommit;
    }
    if (!Succeeded(results[0]) && results[0]) {
        PQclear(results[1]);
        return results[0];
    }
    PQclear(results[0]);
    return results[1];
}

const QByteArray& PgBackend::TextOf(const ServerStatement& statement) const {
    return m_hasRowCounts && !statement.countedText.isEmpty() ? statement.countedText : statement.text;
}

bool PgBackend::UsableConnection() {
    m_commitUnanswered = false;
    if (!m_conn) {
        SetError(QStringLiteral("数据库连接未打开"));
        return false;
    }
    if (PQstatus(m_conn) == CONNECTION_BAD && !Reconnect()) {
        SetError(Trimmed(PQerrorMessage(m_conn)));
        FailTransaction();
        return false;
    }
    return true;
}

bool PgBackend::Prepare(const QString& sql, const QVariantList& params, bool wantKey, Prepared& out) {
    const QString cacheKey = wantKey ? QStringLiteral("K") + sql : sql;
    auto cached = m_translations.constFind(cacheKey);
    if (cached == m_translations.cend()) {
        if (m_translations.size() > 256)
            m_translations.clear();
        cached = m_translations.insert(cacheKey, TranslateForServer(sql, wantKey));
    }
    out.statement = cached.value();
    if (out.statement.text.trimmed().isEmpty()) {
        SetError(QStringLiteral("empty statement"));
        return false;
    }
    if (out.statement.placeholders != params.size()) {
        SetError(
            QStringLiteral("statement expects %1 values, %2 given").arg(out.statement.placeholders).arg(params.size()));
        return false;
    }
    out.texts.assign(static_cast<std::size_t>(params.size()), QByteArray());
    out.values.assign(static_cast<std::size_t>(params.size()), nullptr);
    for (qsizetype i = 0; i < params.size(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (ParamText(params.at(i), out.texts[at]))
            out.values[at] = out.texts[at].constData();
    }
    return true;
}

bool PgBackend::Run(const QString& sql, const QVariantList& params, ResultSet* result, qint64* changes,
                    qint64* insertId) {
    std::lock_guard lock(m_mutex);
    if (!UsableConnection())
        return false;
    Prepared prepared;
    if (!Prepare(sql, params, insertId != nullptr, prepared))
        return false;
    const ServerStatement& statement = prepared.statement;
    const std::vector<const char*>& values = prepared.values;

    const bool underLock = statement.writes && !m_txOpen;
    const QDeadlineTimer busy(kBusyMillis);
    PGresult* res = nullptr;
    for (int attempt = 0;; ++attempt) {
        res = Execute(statement, values, underLock);
        if (Succeeded(res))
            break;
        // Outside a transaction a statement cancelled by a deadlock ran as a
        // whole or not at all: run it again.
        if (!m_txOpen && IsRetryable(res) && !busy.hasExpired()) {
            PQclear(res);
            QThread::msleep(static_cast<unsigned long>(std::min(5 + 10 * attempt, 100)));
            continue;
        }
        // A select on a connection dropped meanwhile is read again once.
        if (PQstatus(m_conn) == CONNECTION_BAD && !statement.writes && attempt == 0 && Reconnect()) {
            PQclear(res);
            continue;
        }
        SetError(ErrorOf(res));
        PQclear(res);
        FailTransaction();
        return false;
    }
    if (changes)
        *changes = ChangedRows(res);
    if (statement.returnsKey) {
        if (insertId && PQntuples(res) == 1 && !PQgetisnull(res, 0, 0))
            *insertId = std::strtoll(PQgetvalue(res, 0, 0), nullptr, 10);
    } else if (result && PQresultStatus(res) == PGRES_TUPLES_OK) {
        Convert(res, *result);
    }
    PQclear(res);
    return true;
}

bool PgBackend::RunWrites(const std::vector<Write>& writes, std::vector<qint64>& changes, std::vector<qint64>* keys) {
    std::lock_guard lock(m_mutex);
    // Outside a transaction each statement is its own, under the shared
    // write lock: one at a time.
    if (!m_txOpen)
        return Backend::RunWrites(writes, changes, keys);
    changes.assign(writes.size(), 0);
    if (keys)
        keys->assign(writes.size(), 0);
    if (!UsableConnection())
        return false;
    std::vector<Prepared> prepared(writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (!Prepare(writes[i].sql, writes[i].params, keys && writes[i].wantKey, prepared[i])) {
            FailTransaction();
            return false;
        }
    }
    // The statements go out in one pipeline and their results are read
    // after; once one fails the server skips the rest, and the transaction
    // is over. A batch is sent in parts, so neither side's buffer fills
    // with what the other has not read yet.
    constexpr std::size_t kPart = 64;
    QString error;
    for (std::size_t first = 0; first < prepared.size() && error.isEmpty(); first += kPart) {
        const std::size_t last = std::min(prepared.size(), first + kPart);
        if (!PQenterPipelineMode(m_conn)) {
            error = Trimmed(PQerrorMessage(m_conn));
            break;
        }
        bool sent = true;
        for (std::size_t i = first; i < last && sent; ++i) {
            const Prepared& p = prepared[i];
            sent = PQsendQueryParams(m_conn, TextOf(p.statement).constData(), static_cast<int>(p.values.size()),
                                     nullptr, p.values.data(), nullptr, nullptr, 0) == 1;
        }
        sent = sent && PQpipelineSync(m_conn) == 1;
        if (!sent)
            error = Trimmed(PQerrorMessage(m_conn));
        // One result for each statement sent, each followed by a null, then
        // the end of the pipeline.
        std::size_t at = first;
        while (sent) {
            PGresult* res = PQgetResult(m_conn);
            if (!res) {
                if (PQstatus(m_conn) == CONNECTION_BAD) {
                    if (error.isEmpty())
                        error = Trimmed(PQerrorMessage(m_conn));
                    break;
                }
                ++at;
                continue;
            }
            const ExecStatusType status = PQresultStatus(res);
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(res);
                break;
            }
            if (at < last) {
                if (Succeeded(res)) {
                    changes[at] = ChangedRows(res);
                    if (keys && prepared[at].statement.returnsKey && PQntuples(res) == 1)
                        (*keys)[at] = std::strtoll(PQgetvalue(res, 0, 0), nullptr, 10);
                } else if (error.isEmpty())
                    error = ErrorOf(res);
            }
            PQclear(res);
        }
        PQexitPipelineMode(m_conn);
    }
    return Settle(error);
}

bool PgBackend::RunSeries(const QString& sql, const std::vector<QVariantList>& params,
                          const std::function<bool(ResultSet& rows)>& each) {
    std::lock_guard lock(m_mutex);
    if (!UsableConnection())
        return false;
    std::vector<Prepared> prepared(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (!Prepare(sql, params[i], false, prepared[i]))
            return false;
        if (prepared[i].statement.writes) {
            SetError(QStringLiteral("a series runs selects only"));
            return false;
        }
    }
    if (prepared.empty())
        return true;
    // A few statements are kept ahead in a pipeline, each ending in a sync
    // of its own: the server works on the next result while this one is
    // converted and handed over. Every statement sent is read back, also
    // after a failure or a stop, before the pipeline is left.
    constexpr std::size_t kAhead = 4;
    if (!PQenterPipelineMode(m_conn)) {
        SetError(Trimmed(PQerrorMessage(m_conn)));
        return false;
    }
    QString error;
    bool wanted = true, broken = false;
    std::size_t sent = 0, read = 0;
    while (read < sent || (sent < prepared.size() && wanted && error.isEmpty())) {
        while (wanted && error.isEmpty() && sent < prepared.size() && sent - read < kAhead) {
            const Prepared& p = prepared[sent];
            if (PQsendQueryParams(m_conn, TextOf(p.statement).constData(), static_cast<int>(p.values.size()), nullptr,
                                  p.values.data(), nullptr, nullptr, 0) != 1 ||
                PQpipelineSync(m_conn) != 1) {
                error = Trimmed(PQerrorMessage(m_conn));
                broken = true;
                break;
            }
            ++sent;
        }
        if (broken || read == sent)
            break;
        ++read;
        // The statement's result, the null after it, and its sync.
        PGresult* result = nullptr;
        for (;;) {
            PGresult* res = PQgetResult(m_conn);
            if (!res) {
                if (PQstatus(m_conn) == CONNECTION_BAD) {
                    broken = true;
                    if (error.isEmpty())
                        error = Trimmed(PQerrorMessage(m_conn));
                    break;
                }
                continue;
            }
            if (PQresultStatus(res) == PGRES_PIPELINE_SYNC) {
                PQclear(res);
                break;
            }
            if (!result)
                result = res;
            else
                PQclear(res);
        }
        if (broken) {
            PQclear(result);
            break;
        }
        if (!Succeeded(result)) {
            if (error.isEmpty())
                error = ErrorOf(result);
        } else if (wanted && error.isEmpty()) {
            ResultSet rows;
            Convert(result, rows);
            PQclear(result);
            result = nullptr;
            wanted = each(rows);
        }
        PQclear(result);
    }
    PQexitPipelineMode(m_conn);
    return Settle(error);
}

bool PgBackend::Settle(const QString& error) {
    if (error.isEmpty())
        return true;
    SetError(error);
    FailTransaction();
    return false;
}

bool PgBackend::Convert(PGresult* res, ResultSet& result) {
    const int columns = PQnfields(res);
    const int rows = PQntuples(res);
    std::vector<Parse> parse(static_cast<std::size_t>(columns));
    std::vector<ResultSet::Column> cols(static_cast<std::size_t>(columns));
    bool reloaded = false;
    for (int c = 0; c < columns; ++c) {
        const auto at = static_cast<std::size_t>(c);
        const Oid type = PQftype(res, c);
        const Oid table = PQftable(res, c);
        parse[at] = ParseOf(type);
        cols[at].name = QString::fromUtf8(PQfname(res, c));
        if (table == InvalidOid) {
            cols[at].kind = ColumnKind::Unknown; // an expression, as the file engine gives it
            continue;
        }
        if (!m_knownTables.contains(table) && !reloaded) {
            reloaded = true;
            LoadColumnKinds();
        }
        switch (parse[at]) {
        case Parse::Integer:
        case Parse::Bool:
            cols[at].kind = ColumnKind::Integer;
            break;
        case Parse::Real:
        case Parse::Numeric:
            cols[at].kind = ColumnKind::Real;
            break;
        case Parse::Text:
            cols[at].kind = (type == kDate || type == kTimestamp || type == kTimestampTz ||
                             m_dateColumns.contains(ColumnKey(table, PQftablecol(res, c))))
                                ? ColumnKind::Date
                                : ColumnKind::Text;
            break;
        }
    }
    if (result.columnCount() != columns || result.rowCount() == 0)
        result.setColumns(std::move(cols));
    result.reserveRows(static_cast<std::size_t>(result.rowCount()) + static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(res, row, c)) {
                result.appendNull();
                continue;
            }
            const char* text = PQgetvalue(res, row, c);
            const int size = PQgetlength(res, row, c);
            switch (parse[static_cast<std::size_t>(c)]) {
            case Parse::Integer: {
                std::int64_t v = 0;
                std::from_chars(text, text + size, v);
                result.appendInteger(v);
                break;
            }
            case Parse::Bool:
                result.appendInteger(text[0] == 't' ? 1 : 0);
                break;
            case Parse::Numeric: {
                // A whole number (a sum of integers) is an integer, as the
                // file engine gives it.
                std::int64_t v = 0;
                const auto [end, ec] = std::from_chars(text, text + size, v);
                if (ec == std::errc() && end == text + size) {
                    result.appendInteger(v);
                    break;
                }
                [[fallthrough]];
            }
            case Parse::Real: {
                double v = 0;
                if (std::from_chars(text, text + size, v).ec != std::errc())
                    v = std::strtod(text, nullptr);
                result.appendReal(v);
                break;
            }
            case Parse::Text:
                result.appendText(text, static_cast<std::size_t>(size));
                break;
            }
        }
    }
    return true;
}

bool PgBackend::InsertRows(const QString& table, const ResultSet& rows, int from, int count) {
    std::lock_guard lock(m_mutex);
    if (!m_conn) {
        SetError(QStringLiteral("数据库连接未打开"));
        return false;
    }
    QStringList names;
    for (const ResultSet::Column& column : rows.columns)
        names.append(u'"' + QString(column.name).replace(u'"', QStringLiteral("\"\"")) + u'"');
    const QByteArray sql = (QStringLiteral("COPY \"") + QString(table).replace(u'"', QStringLiteral("\"\"")) +
                            QStringLiteral("\" (") + names.join(u',') + QStringLiteral(") FROM STDIN"))
                               .toUtf8();
    PGresult* res = PQexec(m_conn, sql.constData());
    if (PQresultStatus(res) != PGRES_COPY_IN) {
        SetError(ErrorOf(res));
        PQclear(res);
        FailTransaction();
        return false;
    }
    PQclear(res);
    // The copy's text form: tab between fields, a line per row, "\N" for an
    // empty value, backslash escapes for the separators inside a text.
    QByteArray buffer;
    constexpr qsizetype kFlushBytes = 1 << 20;
    bool sent = true;
    const int columns = rows.columnCount();
    for (int row = from; row < from + count && sent; ++row) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                buffer += '\t';
            switch (rows.type(row, c)) {
            case CellType::Null:
                buffer += "\\N";
                break;
            case CellType::Integer:
                buffer += QByteArray::number(static_cast<qlonglong>(rows.integer(row, c)));
                break;
            case CellType::Real:
                buffer += DoubleText(rows.real(row, c));
                break;
            case CellType::Text:
            case CellType::Blob:
                for (const char ch : rows.raw(row, c)) {
                    switch (ch) {
                    case '\\':
                        buffer += "\\\\";
                        break;
                    case '\t':
                        buffer += "\\t";
                        break;
                    case '\n':
                        buffer += "\\n";
                        break;
                    case '\r':
                        buffer += "\\r";
                        break;
                    default:
                        buffer += ch;
                    }
                }
                break;
            }
        }
        buffer += '\n';
        if (buffer.size() >= kFlushBytes) {
            sent = PQputCopyData(m_conn, buffer.constData(), static_cast<int>(buffer.size())) == 1;
            buffer.clear();
        }
    }
    if (sent && !buffer.isEmpty())
        sent = PQputCopyData(m_conn, buffer.constData(), static_cast<int>(buffer.size())) == 1;
    PQputCopyEnd(m_conn, sent ? nullptr : "the copy was broken off");
    bool ok = true;
    while (PGresult* r = PQgetResult(m_conn)) {
        if (!Succeeded(r)) {
            SetError(ErrorOf(r));
            ok = false;
        }
        PQclear(r);
    }
    if (!ok)
        FailTransaction();
    return ok;
}

bool PgBackend::StartTransaction(const QByteArray& sql) {
    std::lock_guard lock(m_mutex);
    if (!m_conn)
        return false;
    if (m_txOpen) {
        SetError(QStringLiteral("cannot start a transaction within a transaction"));
        return false;
    }
    if (PQstatus(m_conn) == CONNECTION_BAD && !Reconnect()) {
        SetError(Trimmed(PQerrorMessage(m_conn)));
        return false;
    }
    m_txFailed = false;
    m_commitUnanswered = false;
    PGresult* res = PQexec(m_conn, sql.constData());
    const bool ok = Succeeded(res);
    if (!ok) {
        SetError(ErrorOf(res));
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            PQclear(PQexec(m_conn, "ROLLBACK"));
    }
    PQclear(res);
    m_txOpen = ok;
    return ok;
}

bool PgBackend::Begin() {
    // The write lock first, before any row: see the header.
    return StartTransaction(QByteArrayLiteral("BEGIN; ") + kTakeWriteLock);
}

bool PgBackend::BeginRead() {
    // One snapshot for every statement of the transaction, no write lock:
    // writers on other workstations are never held up by a long read.
    return StartTransaction(QByteArrayLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
}

bool PgBackend::Commit() {
    std::lock_guard lock(m_mutex);
    if (!m_conn)
        return false;
    if (m_txFailed) {
        m_txFailed = false;
        SetError(QStringLiteral("the transaction was rolled back after an earlier error; nothing of it was stored"));
        return false;
    }
    if (!m_txOpen) {
        SetError(QStringLiteral("cannot commit - no transaction is active"));
        return false;
    }
    m_commitUnanswered = false;
    PGresult* res = nullptr;
    bool dropped = false;
    if (PQsendQuery(m_conn, "COMMIT") == 1) {
        if (g_dropAfterCommit.exchange(false)) {
            dropped = true;
            ::shutdown(PQsocket(m_conn), SHUT_RDWR);
            std::function<void()> afterDrop;
            {
                std::lock_guard seam(g_dropMutex);
                afterDrop.swap(g_afterDrop);
            }
            if (afterDrop)
                afterDrop();
        }
        while (PGresult* next = PQgetResult(m_conn)) {
            PQclear(res);
            res = next;
        }
    }
    if (dropped) {
        // The answer may have reached the socket before it was shut and
        // been read all the same: it is thrown away, and the connection
        // read to its end, so the loss is the same whatever the timing.
        PQclear(res);
        res = nullptr;
        for (int i = 0; i < 1000 && PQstatus(m_conn) != CONNECTION_BAD && PQconsumeInput(m_conn) == 1; ++i)
            ::usleep(2000);
    }
    // No answer, or the connection gone with it: whether the server
    // committed is not known here (ConnectionLost).
    m_commitUnanswered = !res || PQstatus(m_conn) == CONNECTION_BAD;
    // A commit the server turned into a rollback did not store anything.
    const bool ok =
        !m_commitUnanswered && PQresultStatus(res) == PGRES_COMMAND_OK && std::strcmp(PQcmdStatus(res), "COMMIT") == 0;
    if (!ok)
        SetError(res && PQresultStatus(res) == PGRES_COMMAND_OK ? QStringLiteral("the transaction was rolled back")
                                                                : ErrorOf(res));
    PQclear(res);
    if (!ok && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(PQexec(m_conn, "ROLLBACK"));
    m_txOpen = false;
    return ok;
}

bool PgBackend::Rollback() {
    std::lock_guard lock(m_mutex);
    if (!m_conn)
        return false;
    if (m_txFailed) {
        m_txFailed = false; // rolled back when it failed
        return true;
    }
    if (!m_txOpen) {
        SetError(QStringLiteral("cannot rollback - no transaction is active"));
        return false;
    }
    m_txOpen = false;
    return ExecSimple("ROLLBACK");
}

bool PgBackend::InTransaction() const {
    std::lock_guard lock(m_mutex);
    return m_conn && m_txOpen;
}

bool PgBackend::ConnectionLost() const {
    std::lock_guard lock(m_mutex);
    return m_conn && (m_commitUnanswered || PQstatus(m_conn) == CONNECTION_BAD);
}

} // namespace vx::store
