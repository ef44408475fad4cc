#include "store/copy.h"

#include "common/errorsink.h"
#include "store/backend.h"
#include "store/backup.h"
#include "store/db.h"
#include "store/ledger.h"
#include "store/schema.h"
#include "store/serversql.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace vx::store {
namespace {

// Rows read and written at a time.
constexpr int kBlockRows = 20000;

bool Fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

bool Single(Backend* b, const QString& sql, const QVariantList& params, qint64& out) {
    ResultSet rows;
    if (!b->Run(sql, params, &rows) || rows.rowCount() != 1 || rows.columnCount() < 1)
        return false;
    out = rows.type(0, 0) == CellType::Null ? 0 : rows.integer(0, 0);
    return true;
}

QString Quoted(const QString& name) {
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The rows of `table` after the key `last`, in key order, a block at a time.
QString PageSql(const QString& table) {
    return QStringLiteral("select * from ") + Quoted(table) + QStringLiteral(" where ") + Quoted(kKeyField) +
           QStringLiteral(">? order by ") + Quoted(kKeyField) + QStringLiteral(" limit ?");
}

// The counter the table's next key is drawn above: the file engine's
// sqlite_sequence, the server's identity sequence.
bool KeyCounter(Backend* b, const QString& table, qint64& out) {
    out = 0;
    if (b->IsServer())
        return Single(b,
                      QStringLiteral("select coalesce(pg_sequence_last_value(pg_get_serial_sequence(?, ?)::regclass), "
                                     "0)"),
                      {Quoted(table), kKeyField}, out);
    ResultSet rows;
    if (!b->Run(QStringLiteral("select seq from sqlite_sequence where name=?"), {table}, &rows))
        return false;
    if (rows.rowCount() == 1 && rows.type(0, 0) == CellType::Integer)
        out = rows.integer(0, 0);
    return true;
}

bool SetKeyCounter(Backend* b, const QString& table, qint64 value) {
    if (value <= 0)
        return true;
    if (b->IsServer())
        return b->Run(QStringLiteral("select setval(pg_get_serial_sequence(?, ?)::regclass, ?, true)"),
                      {Quoted(table), kKeyField, value}, nullptr);
    qint64 changed = 0;
    if (!b->Run(QStringLiteral("update sqlite_sequence set seq=? where name=?"), {value, table}, nullptr, &changed))
        return false;
    return changed == 1 ||
           b->Run(QStringLiteral("insert into sqlite_sequence(name,seq) values(?,?)"), {table, value}, nullptr);
}

// Puts a server's key counter back where KeyCounter found it (0: a counter
// that has given no key yet). A server's counters are outside its
// transactions: a copy that fails after setting them sets them back.
bool PutBackKeyCounter(Backend* b, const QString& table, qint64 value) {
    if (!b->IsServer())
        return true;
    if (value > 0)
        return SetKeyCounter(b, table, value);
    return b->Run(QStringLiteral("select setval(pg_get_serial_sequence(?, ?)::regclass, 1, false)"),
                  {Quoted(table), kKeyField}, nullptr);
}

// The secondary indexes of `table`, by name and definition (the key's own
// index is not among them).
using IndexList = std::vector<std::pair<QString, QString>>;
bool SecondaryIndexes(Backend* b, const QString& table, IndexList& out) {
    ResultSet rows;
    const bool read =
        b->IsServer()
            ? b->Run(QStringLiteral("select i.relname, pg_get_indexdef(x.indexrelid) from pg_index x join pg_class i "
                                    "on i.oid = x.indexrelid where x.indrelid = ?::regclass and not exists "
                                    "(select 1 from pg_constraint c where c.conindid = x.indexrelid)"),
                     {Quoted(table)}, &rows)
            : b->Run(QStringLiteral("select name, sql from sqlite_master where type='index' and tbl_name=? "
                                    "and sql is not null"),
                     {table}, &rows);
    if (!read)
        return false;
    for (int row = 0; row < rows.rowCount(); ++row)
        out.emplace_back(rows.text(row, 0), rows.text(row, 1));
    return true;
}

// Whether the connection may drop and make the indexes of the library's
// tables: always on a file; on a server, when its role owns them (the
// administrator's, not a workstation's role of scripts/server-setup.sh).
bool OwnsTables(Backend* b, bool& out) {
    out = true;
    if (!b->IsServer())
        return true;
    qint64 foreign = 0;
    if (!Single(b,
                QStringLiteral("select count(*) from pg_class where relnamespace = current_schema()::regnamespace "
                               "and relname = any(?::text[]) and not pg_has_role(relowner, 'USAGE')"),
                {QString(u'{' + SystemTables().join(u',') + u'}')}, foreign))
        return false;
    out = foreign == 0;
    return true;
}

// Whether the connection may replace the rows of `table`: always on a file;
// on a server, when its role may delete and insert them (a workstations'
// role only reads the staff, scripts/server-setup.sh).
bool MayReplaceRows(Backend* b, const QString& table, bool& out) {
    out = true;
    if (!b->IsServer())
        return true;
    qint64 may = 0;
    if (!Single(b,
                QStringLiteral("select case when has_table_privilege(?::regclass, 'INSERT') and "
                               "has_table_privilege(?::regclass, 'DELETE') then 1 else 0 end"),
                {Quoted(table), Quoted(table)}, may))
        return false;
    out = may == 1;
    return true;
}

// Whether the connection may write the account ledger whole (a copy of its
// history, or the replacement of it): always on a file; on a server, when
// its role owns the ledger, as the ledger's guard binds every other role
// to adding rows that follow the balances (store/schema_pg_ledger.sql).
bool MayRewriteLedger(Backend* b, bool& out) {
    out = true;
    if (!b->IsServer())
        return true;
    qint64 owns = 0;
    if (!Single(b,
                QStringLiteral("select count(*) from pg_class where oid = ?::regclass and "
                               "pg_has_role(relowner, 'USAGE')"),
                {Quoted(kLedgerTable)}, owns))
        return false;
    out = owns == 1;
    return true;
}

// Opens a connection to `location`, making the file or the server database
// and its tables (no preset types: they come with the copied rows) when
// they are missing.
bool OpenTarget(DbConnection& connection, const QString& location, const QString& password, QString* error) {
    const bool server = IsServerLocation(location);
    if (!server) {
        if (!QFileInfo::exists(location) && !CreateDatabase(location, password, false, error))
            return false;
        if (!connection.Connect(location, password))
            return Fail(error, QStringLiteral("%1: %2").arg(ShownLocation(location), connection.LastError()));
        return true;
    }
    if (connection.Connect(location, password)) {
        qint64 tables = 0;
        if (!Single(connection.backend(),
                    QStringLiteral("select count(*) from pg_class where relnamespace = "
                                   "current_schema()::regnamespace and relname = ?"),
                    {QStringLiteral("图书表")}, tables))
            return Fail(error, QStringLiteral("%1: %2").arg(ShownLocation(location), connection.LastError()));
        if (tables > 0)
            return true;
        connection.Close();
    }
    // A server database that is not there yet, or holds no tables of the
    // library, is made; CreateDatabase says why when it cannot.
    if (!CreateDatabase(location, password, false, error))
        return false;
    if (!connection.Connect(location, password))
        return Fail(error, QStringLiteral("%1: %2").arg(ShownLocation(location), connection.LastError()));
    return true;
}

bool Transfer(const QString& from, const QString& fromPassword, const QString& to, const QString& toPassword,
              bool replace, const CopyProgress& progress, QString* error) {
    ErrorCollector errors; // every failure is said in `error`
    const QString shownFrom = ShownLocation(from), shownTo = ShownLocation(to);
    DbConnection source, target;
    if (!source.Connect(from, fromPassword))
        return Fail(error, QStringLiteral("%1: %2").arg(ShownLocation(from), source.LastError()));
    if (!OpenTarget(target, to, toPassword, error))
        return false;
    Backend* in = source.backend();
    Backend* out = target.backend();
    const auto fail = [&](const QString& text) {
        if (out->InTransaction())
            out->Rollback();
        if (in->InTransaction())
            in->Rollback();
        return Fail(error, text);
    };
    // The engine's own text, with the location it came from.
    const auto targetFailed = [&] { return fail(QStringLiteral("%1: %2").arg(shownTo, out->LastError())); };
    const auto sourceFailed = [&] { return fail(QStringLiteral("%1: %2").arg(shownFrom, in->LastError())); };
    // The target's key counters as they were, and the source's for it.
    std::vector<std::pair<QString, qint64>> before, counters;
    const auto putBackFailed = [&] {
        const QString text = out->LastError();
        if (out->InTransaction())
            out->Rollback();
        for (const auto& [table, value] : before)
            PutBackKeyCounter(out, table, value);
        return fail(QStringLiteral("%1: %2").arg(shownTo, text));
    };
    // The target's write lock first, then one state of the source.
    if (!out->Begin())
        return targetFailed();
    if (!in->BeginRead())
        return sourceFailed();
    // The staff go along where the source has them (a server database not
    // yet opened by its tables' owner since staff accounts were kept has no
    // such table) and the target's role may write them: the restore of a
    // server database in a workstations' role's name leaves the server's
    // staff as they are, as staff are changed by the tables' owner alone.
    // The events likewise: the workstations' role only adds them, so its
    // restore leaves the server's record of what was done as it is.
    QStringList tables = SystemTables();
    for (const QString& kept : {kStaffTable, kEventsTable}) {
        bool there = true, writable = true;
        if (!TableExists(in, kept, there))
            return sourceFailed();
        if (there && !MayReplaceRows(out, kept, writable))
            return targetFailed();
        if (!there || !writable)
            tables.removeAll(kept);
    }
    for (const QString& table : tables) {
        qint64 value = 0;
        if (!KeyCounter(out, table, value))
            return targetFailed();
        before.emplace_back(table, value);
    }
    // The ledger on a server is added to row by row by the postings: a copy
    // that brings its history, or a restore that replaces it, is the
    // tables' owner's.
    {
        bool owner = true;
        if (!MayRewriteLedger(out, owner))
            return targetFailed();
        qint64 history = 0, present = 0;
        if (!owner && !Single(in, QStringLiteral("select count(*) from ") + Quoted(kLedgerTable), {}, history))
            return sourceFailed();
        if (!owner && !Single(out, QStringLiteral("select count(*) from ") + Quoted(kLedgerTable), {}, present))
            return targetFailed();
        if (history > 0 || present > 0)
            return fail(QStringLiteral("%1：服务器上的帐户明细只能由收支逐笔追加，整体写入或替换须以数据库所有者"
                                       "（服务器管理员）的帐号连接进行；数据没有改变。")
                            .arg(shownTo));
    }
    for (const QString& table : tables) {
        qint64 present = 0;
        if (!Single(out, QStringLiteral("select count(*) from ") + Quoted(table), {}, present))
            return targetFailed();
        if (present > 0 && !replace)
            return fail(QStringLiteral("%1 is not empty (table %2 holds %3 rows); nothing was copied. Copy into a "
                                       "new database, or one made with vornlex-db create --empty.")
                            .arg(shownTo, table)
                            .arg(present));
        if (present > 0 && !out->Run(QStringLiteral("delete from ") + Quoted(table), {}, nullptr))
            return targetFailed();
    }
    // Into an empty database the rows go without the secondary indexes,
    // which are made again after them, in the same transaction: one sort
    // each instead of a million insertions into each. A replacement keeps
    // them, as workstations may be reading the tables meanwhile.
    IndexList deferred;
    bool ownsTables = true;
    if (!replace && !OwnsTables(out, ownsTables))
        return targetFailed();
    if (!replace && ownsTables) {
        for (const QString& table : tables) {
            if (!SecondaryIndexes(out, table, deferred))
                return targetFailed();
        }
        for (const auto& index : deferred) {
            if (!out->Run(QStringLiteral("drop index ") + Quoted(index.first), {}, nullptr))
                return targetFailed();
        }
    }
    for (const QString& table : tables) {
        qint64 total = 0, counter = 0, last = 0, done = 0;
        if (!Single(in, QStringLiteral("select count(*) from ") + Quoted(table), {}, total) ||
            !KeyCounter(in, table, counter))
            return sourceFailed();
        const QString page = PageSql(table);
        if (progress)
            progress(table, 0, total);
        for (;;) {
            ResultSet rows;
            if (!in->Run(page, {last, kBlockRows}, &rows))
                return sourceFailed();
            if (rows.rowCount() == 0)
                break;
            const int key = rows.columnIndex(kKeyField);
            if (key < 0)
                return fail(QStringLiteral("%1: table %2 has no field %3").arg(shownFrom, table, kKeyField));
            if (!out->InsertRows(table, rows, 0, rows.rowCount()))
                return targetFailed();
            last = rows.integer(rows.rowCount() - 1, key);
            done += rows.rowCount();
            if (progress && done < total)
                progress(table, done, total);
            if (rows.rowCount() < kBlockRows)
                break;
        }
        if (done != total)
            return fail(
                QStringLiteral("%1: table %2 gave %3 of its %4 rows").arg(shownFrom, table).arg(done).arg(total));
        if (progress && total > 0)
            progress(table, done, total);
        counters.emplace_back(table, std::max(counter, last));
    }
    in->Rollback();
    for (const auto& index : deferred) {
        if (!out->Run(index.second, {}, nullptr))
            return targetFailed();
    }
    // A server's key counters change outside the transaction, whatever
    // becomes of it: they are set last, once every row is in and every
    // deferred check has passed, and put back if the commit fails after all.
    if (out->IsServer() && !out->Run(QStringLiteral("set constraints all immediate"), {}, nullptr))
        return targetFailed();
    for (const auto& [table, value] : counters) {
        if (!SetKeyCounter(out, table, value))
            return putBackFailed();
    }
    if (!out->Commit())
        return putBackFailed();
    // Fresh statistics for the server's planner, and a visibility map for
    // counting a table through an index.
    if (out->IsServer())
        out->Run(QStringLiteral("vacuum analyze"), {}, nullptr);
    return true;
}

// One value into the checksum, the same on either engine (see copy.h).
void AddCell(QCryptographicHash& hash, const ResultSet& rows, int row, int column) {
    char buffer[40];
    const auto number = [&](auto value) {
        const auto [end, ec] = std::to_chars(buffer + 1, buffer + sizeof buffer, value);
        buffer[0] = 'n';
        hash.addData(QByteArrayView(buffer, ec == std::errc() ? end - buffer : 1));
    };
    switch (rows.type(row, column)) {
    case CellType::Null:
        hash.addData(QByteArrayView("z", 1));
        break;
    case CellType::Integer:
        number(static_cast<long long>(rows.integer(row, column)));
        break;
    case CellType::Real: {
        const double v = rows.real(row, column);
        if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.0e15)
            number(static_cast<long long>(v));
        else
            number(v);
        break;
    }
    case CellType::Text:
    case CellType::Blob: {
        const QByteArrayView bytes = rows.raw(row, column);
        const int size = std::snprintf(buffer, sizeof buffer, "t%lld:", static_cast<long long>(bytes.size()));
        hash.addData(QByteArrayView(buffer, size));
        hash.addData(bytes);
        break;
    }
    }
}

} // namespace

QString ShownLocation(const QString& location) {
    if (!IsServerLocation(location))
        return location;
    static const QRegularExpression userPassword(QStringLiteral("^(postgres(?:ql)?://[^@/?:]*):[^@/?]*@"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression passwordParameter(QStringLiteral("([?&]password=)[^&]*"),
                                                      QRegularExpression::CaseInsensitiveOption);
    QString shown = location;
    shown.replace(userPassword, QStringLiteral("\\1@"));
    shown.replace(passwordParameter, QStringLiteral("\\1***"));
    return shown;
}

const QStringList& SystemTables() {
    static const QStringList tables = {QStringLiteral("图书类型表"),
                                       QStringLiteral("会员类型表"),
                                       QStringLiteral("会员表"),
                                       QStringLiteral("图书表"),
                                       QStringLiteral("租借表"),
                                       QStringLiteral("帐户明细表"),
                                       kStaffTable,
                                       kEventsTable};
    return tables;
}

bool CopyDatabase(const QString& from, const QString& fromPassword, const QString& to, const QString& toPassword,
                  const CopyProgress& progress, QString* error) {
    return Transfer(from, fromPassword, to, toPassword, false, progress, error);
}

bool ReplaceDatabase(const QString& from, const QString& fromPassword, const QString& to, const QString& toPassword,
                     const CopyProgress& progress, QString* error) {
    return Transfer(from, fromPassword, to, toPassword, true, progress, error);
}

bool BackupServerDatabase(const QString& location, const QString& password, const QString& target, QString* error) {
    // Written beside the target under a name of its own, then put in place
    // whole: a failed backup never leaves a half file under the backup's name.
    const QString part = target + QStringLiteral(".part");
    const auto removePart = [&] {
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(part + suffix);
    };
    removePart();
    if (!CopyDatabase(location, password, part, password, {}, error)) {
        removePart();
        return false;
    }
    // The copy's connection folded its log into the file when it closed.
    QFile::remove(part + QStringLiteral("-wal"));
    QFile::remove(part + QStringLiteral("-shm"));
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        removePart();
        return Fail(error, QStringLiteral("无法写入文件 %1").arg(target));
    }
    return true;
}

bool RestoreServerDatabase(const QString& source, const QString& location, const QString& password, QString* error,
                           RestoreOutcome* outcome, const QString& keepFolder) {
    // Opening a file for the proof may change it (its journal mode, its log
    // files), and a backup is never changed: both the proof and the copy
    // read a private copy of it.
    QTemporaryDir folder;
    if (!folder.isValid())
        return Fail(error, QStringLiteral("无法建立临时文件夹：%1").arg(folder.errorString()));
    const QString staged = folder.filePath(QStringLiteral("restore.db"));
    if (!QFile::copy(source, staged))
        return Fail(error, QStringLiteral("无法读取文件 %1").arg(source));
    QFile::setPermissions(staged, QFile::ReadOwner | QFile::WriteOwner);
    QStringList notes;
    if (ProveDatabaseFile(staged, password, error, &notes) != Proof::Good)
        return false;
    const QString kept = KeepBeforeRestore(location, password, keepFolder, error);
    if (kept.isEmpty())
        return false;
    if (!ReplaceDatabase(staged, password, location, password, {}, error))
        return false;
    if (outcome) {
        outcome->keptAs = kept;
        outcome->notes = notes;
    }
    return true;
}

bool SumDatabase(const QString& location, const QString& password, QList<TableSum>& out, QString* error) {
    ErrorCollector errors;
    DbConnection connection;
    if (!connection.Connect(location, password))
        return Fail(error, QStringLiteral("%1: %2").arg(ShownLocation(location), connection.LastError()));
    Backend* b = connection.backend();
    if (!b->BeginRead())
        return Fail(error, b->LastError());
    out.clear();
    for (const QString& table : SystemTables()) {
        bool there = true;
        if ((table == kStaffTable || table == kEventsTable) && !TableExists(b, table, there))
            return Fail(error, b->LastError());
        if (!there)
            continue;
        TableSum sum;
        sum.table = table;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const QString page = PageSql(table);
        qint64 last = 0;
        bool named = false;
        for (;;) {
            ResultSet rows;
            if (!b->Run(page, {last, kBlockRows}, &rows))
                return Fail(error, b->LastError());
            if (!named) {
                for (const ResultSet::Column& column : rows.columns) {
                    hash.addData(column.name.toUtf8());
                    hash.addData(QByteArrayView("\x1f", 1));
                }
                named = true;
            }
            const int key = rows.columnIndex(kKeyField);
            for (int r = 0; r < rows.rowCount(); ++r) {
                for (int c = 0; c < rows.columnCount(); ++c)
                    AddCell(hash, rows, r, c);
                hash.addData(QByteArrayView("\x1e", 1));
            }
            sum.rows += rows.rowCount();
            if (rows.rowCount() < kBlockRows || key < 0)
                break;
            last = rows.integer(rows.rowCount() - 1, key);
        }
        sum.sha256 = hash.result().toHex();
        out.append(sum);
    }
    b->Rollback();
    return true;
}

} // namespace vx::store
