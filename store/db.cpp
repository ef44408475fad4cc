/*
 * Gives the program one connection to either database engine, plus recordsets over its tables.
 * DbConnection keeps a backend picked by the kind of location and passes transactions and
 * statements to it, reporting the backend's error whenever a step fails. DbReadTransaction opens a
 * read transaction only when none is open and ends only what it opened. DbRecordset reads a table
 * or query into a ResultSet and walks a cursor over its rows. Written fields gather in a pending
 * map until SaveRow turns them into an insert or an update keyed on 自动编号 and reads the saved row
 * back. Large tables are counted when opened and read on first access, a page at a time on a
 * server.
 */
#include "store/db.h"

#include "common/clock.h"
#include "common/conversions.h"
#include "store/backend.h"

#include <QHash>
#include <QRegularExpression>

#include <limits>
#include <map>
#include <vector>

using vx::store::Backend;
using vx::store::CellType;
using vx::store::ColumnKind;
using vx::store::ResultSet;

// ---- DbConnection -----------------------------------------------------------

DbConnection::DbConnection() : m_backend(vx::store::MakeBackend(QString())) {}
DbConnection::~DbConnection() = default;

// A new backend is made only when the location's kind (server or file) differs from the current
// backend's; otherwise the same backend is opened again on the new location.
bool DbConnection::Connect(const QString& path, const QString& password) {
    // The location names the engine: a server URI or a file path.
    if (m_backend->IsServer() != vx::store::IsServerLocation(path))
        m_backend = vx::store::MakeBackend(path);
    return m_backend->Open(path, password);
}

void DbConnection::Close() {
    m_backend->Close();
}

bool DbConnection::IsOpen() const {
    return m_backend->IsOpen();
}

QString DbConnection::Path() const {
    return m_backend->Path();
}

// The backend's clock offset is added to the local clock; an offset of zero means the local time
// is used as it is.
QDateTime DbConnection::Now() const {
    const qint64 offset = m_backend->ClockOffsetMsecs();
    return offset ? vx::Now().addMSecs(offset) : vx::Now();
}

// Integer division truncates toward zero: 1999 ms gives 1 and -1500 ms gives -1.
qint64 DbConnection::ClockOffsetSeconds() const {
    return m_backend->ClockOffsetMsecs() / 1000;
}

// BeginTrans, CommitTrans and RollbackTrans follow one pattern: on failure the backend's error is
// reported before false is returned.
bool DbConnection::BeginTrans() {
    if (m_backend->Begin())
        return true;
    m_backend->ReportError();
    return false;
}

bool DbConnection::ConnectionLost() const {
    return m_backend->ConnectionLost();
}

bool DbConnection::CommitTrans() {
    if (m_backend->Commit())
        return true;
    m_backend->ReportError();
    return false;
}

bool DbConnection::RollbackTrans() {
    if (m_backend->Rollback())
        return true;
    m_backend->ReportError();
    return false;
}

bool DbConnection::InTransaction() const {
    return m_backend->InTransaction();
}

// Returns the count of changed rows, or -1 on failure, so a failure can be told apart from a
// statement that changed no row.
qint64 DbConnection::Execute(const QString& sql, const QVariantList& params, qint64* insertId) {
    qint64 changes = 0;
    if (m_backend->Run(sql, params, nullptr, &changes, insertId))
        return changes;
    m_backend->ReportError();
    return -1;
}

// Gives the per-write change counts as the backend fills them; after a failure the error is
// reported and an empty vector is returned.
std::vector<qint64> DbConnection::ExecuteAll(const std::vector<vx::store::Backend::Write>& writes,
                                             std::vector<qint64>* keys) {
    std::vector<qint64> changes;
    if (m_backend->RunWrites(writes, changes, keys))
        return changes;
    m_backend->ReportError();
    return {};
}

QString DbConnection::LastError() const {
    return m_backend->LastError();
}

// ---- DbReadTransaction ------------------------------------------------------

DbReadTransaction::DbReadTransaction(DbConnection& connection) : m_connection(connection) {
    // Without an open backend m_ok stays false. An already running transaction is joined with
    // m_own false, so the destructor leaves ending it to its owner.
    Backend* b = connection.backend();
    if (!b || !b->IsOpen())
        return;
    if (b->InTransaction()) {
        m_ok = true;
        return;
    }
    m_own = m_ok = b->BeginRead();
    if (!m_ok)
        b->ReportError();
}

// The rollback happens only for a transaction this object began, and only if it is still open.
DbReadTransaction::~DbReadTransaction() {
    // Nothing was written: ending it by a rollback only lets go of the
    // state it read.
    if (m_own && m_connection.InTransaction())
        m_connection.backend()->Rollback();
}

namespace vx::store {
namespace {
// The hook lives in a function-local static, so it is shared by every recordset in the process; it
// starts empty.
std::function<void()>& BeforeStatement() {
    static std::function<void()> before;
    return before;
}
} // namespace

// Passing an empty function turns the hook off.
void SetBeforeStatement(std::function<void()> before) {
    BeforeStatement() = std::move(before);
}
} // namespace vx::store

// ---- DbRecordset ------------------------------------------------------------

namespace {

// Table names come from the program's own fixed texts; anything else is
// refused rather than quoted into a statement.
bool IsPlainName(const QString& name) {
    // Letters and digits of any script plus underscore are accepted, so 帐户明细表 passes, while a name
    // holding a space, quote or dot fails.
    static const QRegularExpression pattern(QStringLiteral("^[\\p{L}\\p{N}_]+$"));
    return pattern.match(name).hasMatch();
}

// The double quotes make the name an identifier as written; quotes inside the name are not
// escaped.
QString Quoted(const QString& name) {
    return u'"' + name + u'"';
}

// Tables up to this size are read whole when opened.
constexpr qint64 kEagerRows = 20000;

} // namespace

// Holds the recordset's state; Reset returns every field to its default, and each open starts with
// Reset.
struct DbRecordset::Impl {
    DbConnection* connection = nullptr;
    bool open = false;
    ResultSet rows;
    // Row index of the cursor; it may equal the row count, which is the position past the end.
    int current = 0;
    QString table; // set by OpenTable/OpenWhere: the table rows are written to
    bool adding = false;
    // A large table opened whole is counted at once and read at the first
    // access to its rows, so counting it or adding a row to it stays cheap.
    bool deferred = false;
    // Row count taken at open, capped at INT_MAX; RecordCount reports it until the rows are read.
    int deferredCount = 0;
    // Ordered by column index, so the columns of an insert or update appear in column order.
    // Cleared by AddNew, MoveNext and SaveRow.
    std::map<int, QVariant> pending; // column -> value written since the last save
    // The last field looked up by name, since callers read field by field.
    mutable std::vector<std::pair<QString, int>> recentNames;
    mutable QHash<QString, int> exactNames;

    Backend* backend() const { return connection ? connection->backend() : nullptr; }

    // The fast path compares buffer addresses, so a name held in one constant and passed again and
    // again is found without hashing. On a miss, the hash is filled on first use and otherwise the
    // ResultSet's own lookup is tried. Only found columns are cached, up to 64 names.
    int Column(const QString& field) const {
        // Callers read field by field with the same name texts over and over:
        // recognise a name by its text buffer first. Each cached name keeps a
        // reference to its buffer, so a matching address is the same text.
        for (const auto& [name, index] : recentNames) {
            if (name.constData() == field.constData() && name.size() == field.size())
                return index;
        }
        if (exactNames.isEmpty()) {
            for (int c = 0; c < rows.columnCount(); ++c)
                exactNames.insert(rows.columns[static_cast<std::size_t>(c)].name, c);
        }
        const auto hit = exactNames.constFind(field);
        const int index = hit != exactNames.cend() ? hit.value() : rows.columnIndex(field);
        if (index >= 0 && recentNames.size() < 64)
            recentNames.emplace_back(field, index);
        return index;
    }

    // Checking for a row first loads deferred rows.
    bool HasRow() const {
        EnsureRows();
        return open && current >= 0 && current < rows.rowCount();
    }

    // deferred is cleared before reading, so a failed read is not retried. The rows then keep only
    // their columns from the limit-0 open, so HasRow is false and RecordCount gives 0.
    void EnsureRows() const {
        if (!deferred)
            return;
        auto* self = const_cast<Impl*>(this);
        self->deferred = false;
        ResultSet all;
        all.setColumns(rows.columns);
        all.reserveRows(static_cast<std::size_t>(deferredCount));
        if (Backend* b = backend(); b && ReadWholeTable(*b, all))
            self->rows = std::move(all);
        else if (Backend* b2 = backend())
            b2->ReportError();
    }

    // Every row of the table, in the order of its key. A server's rows come
    // a page at a time, each converted straight onto the rows before it, so
    // the server's text of the whole table and its conversion are never held
    // at once; the pages are read in one read transaction (or in the open
    // transaction), so they are of one moment.
    bool ReadWholeTable(Backend& b, ResultSet& all) const {
        const QString whole = QStringLiteral("select * from ") + Quoted(table);
        const int key = all.columnIndex(QStringLiteral("自动编号"));
        // A file engine, or a table without a 自动编号 column, is read by one plain select.
        if (!b.IsServer() || key < 0)
            return b.Run(whole, {}, &all);
        constexpr qint64 kPageRows = 20000;
        // A read transaction is begun only when none is open, so every page comes from one moment,
        // and it is ended below only in that case.
        const bool own = !b.InTransaction();
        if (own && !b.BeginRead())
            return false;
        const QString page = whole + QStringLiteral(" where 自动编号>? order by 自动编号 limit ?");
        // Starting below any key makes the first page begin at the lowest key.
        qint64 after = std::numeric_limits<qint64>::min();
        bool ok = true;
        for (;;) {
            const int before = all.rowCount();
            ok = b.Run(page, {after, kPageRows}, &all);
            if (!ok)
                break;
            const int read = all.rowCount() - before;
            if (read > 0)
                after = all.integer(all.rowCount() - 1, key);
            if (read < kPageRows)
                break;
        }
        if (own)
            b.Rollback(); // after a failure: only clears the failed transaction
        return ok;
    }

    void Reset() {
        open = false;
        rows = ResultSet();
        current = 0;
        table.clear();
        adding = false;
        deferred = false;
        deferredCount = 0;
        pending.clear();
        recentNames.clear();
        exactNames.clear();
    }

    // Reports the backend's error, then returns false so callers can write return d->Fail().
    bool Fail() {
        if (Backend* b = backend())
            b->ReportError();
        return false;
    }

    // A statement that yields no columns still returns true but leaves open false, so RecordCount
    // gives -1 and AtEnd is true.
    bool Open(const QString& sql, const QVariantList& params) {
        Reset();
        Backend* b = backend();
        if (!b)
            return false;
        if (!b->Run(sql, params, &rows))
            return Fail();
        open = rows.columnCount() > 0;
        return true;
    }
};

DbRecordset::DbRecordset() : d(std::make_unique<Impl>()) {}
DbRecordset::~DbRecordset() = default;

// Any open state is dropped; a null connection is stored but makes every later open fail.
bool DbRecordset::Bind(DbConnection* connection) {
    d->Reset();
    d->connection = connection;
    return connection != nullptr;
}

// The BeforeStatement hook runs only here; OpenTable and OpenWhere call Impl::Open directly and
// skip it.
bool DbRecordset::OpenSql(const QString& sql, const QVariantList& params) {
    if (const auto& before = vx::store::BeforeStatement())
        before();
    return d->Open(sql, params);
}

// The table is counted first. At 20000 rows or fewer it is read at once; at 20001 or more it is
// opened with limit 0, which yields only the columns, and is marked deferred. The table name is
// kept only after success, and it is what allows AddNew and the writes.
bool DbRecordset::OpenTable(const QString& table) {
    if (!IsPlainName(table)) {
        d->Reset();
        return false;
    }
    ResultSet count;
    Backend* b = d->backend();
    d->Reset();
    if (!b)
        return false;
    if (!b->Run(QStringLiteral("select count(*) from ") + Quoted(table), {}, &count) || count.rowCount() != 1)
        return d->Fail();
    const qint64 rows = count.integer(0, 0);
    if (rows <= kEagerRows) {
        if (!d->Open(QStringLiteral("select * from ") + Quoted(table), {}))
            return false;
    } else {
        if (!d->Open(QStringLiteral("select * from ") + Quoted(table) + QStringLiteral(" limit 0"), {}))
            return false;
        d->deferred = true;
        d->deferredCount = static_cast<int>(std::min<qint64>(rows, INT_MAX));
    }
    d->table = table;
    return true;
}

// The condition is placed into the statement text as given, and params are bound to its
// placeholders. The result is never deferred.
bool DbRecordset::OpenWhere(const QString& table, const QString& condition, const QVariantList& params) {
    if (!IsPlainName(table)) {
        d->Reset();
        return false;
    }
    if (!d->Open(QStringLiteral("select * from %1 where %2").arg(Quoted(table), condition), params))
        return false;
    d->table = table;
    return true;
}

// Returns -1 while closed. A deferred table reports the count from open time without loading its
// rows.
int DbRecordset::RecordCount() const {
    if (!d->open)
        return -1;
    return d->deferred ? d->deferredCount : d->rows.rowCount();
}

bool DbRecordset::IsOpen() const {
    return d->open;
}

// May load a deferred table's rows.
bool DbRecordset::AtEnd() const {
    return !d->HasRow();
}

int DbRecordset::FieldCount() const {
    return d->open ? d->rows.columnCount() : 0;
}

QString DbRecordset::FieldName(int column) const {
    return column >= 0 && column < FieldCount() ? d->rows.columns[static_cast<std::size_t>(column)].name : QString();
}

// An empty cell gives an empty text and true. Numbers are formatted by NumberText. In a Date
// column the stored bytes go through StoredDateDisplayText first, and any other text is decoded as
// UTF-8.
bool DbRecordset::ReadText(int column, QString& out) const {
    if (!d->HasRow() || column < 0 || column >= d->rows.columnCount())
        return false;
    const int row = d->current;
    switch (d->rows.type(row, column)) {
    case CellType::Null:
        out.clear();
        return true;
    case CellType::Integer:
        out = vx::NumberText(static_cast<qint64>(d->rows.integer(row, column)));
        return true;
    case CellType::Real:
        out = vx::NumberText(d->rows.real(row, column));
        return true;
    case CellType::Text:
    case CellType::Blob:
        break;
    }
    const QByteArrayView utf8 = d->rows.raw(row, column);
    if (d->rows.columns[static_cast<std::size_t>(column)].kind == ColumnKind::Date &&
        vx::store::StoredDateDisplayText(utf8, out))
        return true;
    out = QString::fromUtf8(utf8);
    return true;
}

bool DbRecordset::ReadText(const QString& field, QString& out) const {
    return ReadText(d->Column(field), out);
}

// Only an integer cell in an Integer or Unknown column is read; a real cell, even in an Integer
// column, returns false and leaves out unchanged.
bool DbRecordset::ReadInt(const QString& field, qint64& out) const {
    const int column = d->Column(field);
    if (!d->HasRow() || column < 0)
        return false;
    const ColumnKind kind = d->rows.columns[static_cast<std::size_t>(column)].kind;
    const CellType type = d->rows.type(d->current, column);
    if (type != CellType::Integer || (kind != ColumnKind::Integer && kind != ColumnKind::Unknown))
        return false;
    out = d->rows.integer(d->current, column);
    return true;
}

// A value outside the int range returns false and leaves out unchanged.
bool DbRecordset::ReadInt(const QString& field, int& out) const {
    qint64 value = 0;
    if (!ReadInt(field, value) || value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

// A Real column accepts integer and real cells, while an Unknown column accepts only real cells.
// An integer 5 thus reads as 5.0 from a Real column but fails in an Unknown one.
bool DbRecordset::ReadReal(const QString& field, double& out) const {
    const int column = d->Column(field);
    if (!d->HasRow() || column < 0)
        return false;
    const ColumnKind kind = d->rows.columns[static_cast<std::size_t>(column)].kind;
    const CellType type = d->rows.type(d->current, column);
    const bool numeric = type == CellType::Real || type == CellType::Integer;
    if (!numeric || (kind != ColumnKind::Real && !(kind == ColumnKind::Unknown && type == CellType::Real)))
        return false;
    out = d->rows.real(d->current, column);
    return true;
}

// Only text cells are parsed; an empty or numeric cell returns false.
bool DbRecordset::ReadDate(const QString& field, QDateTime& out) const {
    const int column = d->Column(field);
    if (!d->HasRow() || column < 0 || d->rows.type(d->current, column) != CellType::Text)
        return false;
    return vx::store::ParseStoredDate(d->rows.text(d->current, column), out);
}

// TextOf, IntOf, RealOf and DateOf return the type's default on any failure, so a failure looks
// the same as a stored empty text, a zero or an invalid date.
QString DbRecordset::TextOf(const QString& field) const {
    QString value;
    ReadText(field, value);
    return value;
}

qint64 DbRecordset::IntOf(const QString& field) const {
    qint64 value = 0;
    ReadInt(field, value);
    return value;
}

double DbRecordset::RealOf(const QString& field) const {
    double value = 0;
    ReadReal(field, value);
    return value;
}

QDateTime DbRecordset::DateOf(const QString& field) const {
    QDateTime value;
    ReadDate(field, value);
    return value;
}

// Steps at most to the position past the end, then returns false. Unsaved writes and adding mode
// are dropped on every step.
bool DbRecordset::MoveNext() {
    d->EnsureRows();
    if (!d->open || d->current >= d->rows.rowCount())
        return false;
    ++d->current;
    d->adding = false;
    d->pending.clear();
    return true;
}

void DbRecordset::Close() {
    d->Reset();
}

// Needs a table set by OpenTable or OpenWhere; a recordset opened by OpenSql cannot add rows.
bool DbRecordset::AddNew() {
    if (!d->open || d->table.isEmpty())
        return false;
    d->adding = true;
    d->pending.clear();
    return true;
}

namespace {

// A text written into a numeric column is converted; one that is no number
// goes in as it is and the column's check rejects it when the row is saved.
QVariant ConvertText(ColumnKind kind, const QString& text) {
    // The text is trimmed before conversion. Integer columns round with llround, halves away from
    // zero, so "2.5" gives 3 and "-2.5" gives -3.
    switch (kind) {
    case ColumnKind::Integer:
        if (vx::IsNumberText(text))
            return static_cast<qint64>(std::llround(vx::ReadNumber(text.trimmed())));
        return text;
    case ColumnKind::Real:
        if (vx::IsNumberText(text))
            return vx::ReadNumber(text.trimmed());
        return text;
    case ColumnKind::Date: {
        // An empty text is no date: the field stays empty.
        if (text.trimmed().isEmpty())
            return QVariant();
        QDateTime value;
        if (vx::store::ParseStoredDate(text, value))
            return value;
        return text;
    }
    default:
        return text;
    }
}

} // namespace

bool DbRecordset::WriteText(const QString& field, const QString& text) {
    const int column = d->Column(field);
    if (!d->open || d->table.isEmpty() || column < 0 || (!d->adding && !d->HasRow()))
        return false;
    d->pending[column] = ConvertText(d->rows.columns[static_cast<std::size_t>(column)].kind, text);
    return true;
}

bool DbRecordset::WriteInt(const QString& field, qint64 value) {
    const int column = d->Column(field);
    if (!d->open || d->table.isEmpty() || column < 0 || (!d->adding && !d->HasRow()))
        return false;
    d->pending[column] = value;
    return true;
}

bool DbRecordset::WriteReal(const QString& field, double value) {
    const int column = d->Column(field);
    if (!d->open || d->table.isEmpty() || column < 0 || (!d->adding && !d->HasRow()))
        return false;
    d->pending[column] = value;
    return true;
}

// part 1 keeps only the date at midnight, and part 2 keeps only the time on 1899-12-30. Any other
// value stores the full date and time.
bool DbRecordset::WriteDate(const QString& field, const QDateTime& value, int part) {
    const int column = d->Column(field);
    if (!d->open || d->table.isEmpty() || column < 0 || (!d->adding && !d->HasRow()))
        return false;
    QDateTime stored = value;
    if (part == 1)
        stored = QDateTime(value.date(), QTime(0, 0));
    else if (part == 2)
        stored = QDateTime(QDate(1899, 12, 30), value.time());
    d->pending[column] = stored;
    return true;
}

// Adding inserts the pending columns, or default values when there are none. Editing updates by
// 自动编号 and sends no statement when nothing is pending. The row is then read back by its key. If
// that read fails or gives a different column count, the cached row is left unchanged and true is
// still returned.
bool DbRecordset::SaveRow() {
    Backend* b = d->backend();
    if (!b || !d->open || d->table.isEmpty())
        return false;
    const QString key = QStringLiteral("自动编号");
    QStringList names;
    QVariantList values;
    for (const auto& [column, value] : d->pending) {
        names.append(Quoted(d->rows.columns[static_cast<std::size_t>(column)].name));
        values.append(value);
    }
    qint64 rowId = 0;
    if (d->adding) {
        QString sql = QStringLiteral("insert into ") + Quoted(d->table);
        if (names.isEmpty()) {
            sql += QStringLiteral(" default values");
        } else {
            sql += QStringLiteral(" (") + names.join(u',') + QStringLiteral(") values (") +
                   QStringList(names.size(), QStringLiteral("?")).join(u',') + u')';
        }
        // The insert's returned id is the key used to read the new row back.
        if (!b->Run(sql, values, nullptr, nullptr, &rowId))
            return d->Fail();
    } else {
        if (!d->HasRow())
            return false;
        const int keyColumn = d->Column(key);
        if (keyColumn < 0)
            return false;
        rowId = static_cast<qint64>(d->rows.integer(d->current, keyColumn));
        if (!names.isEmpty()) {
            QStringList assignments;
            for (const QString& name : names)
                assignments.append(name + QStringLiteral("=?"));
            // The key goes last to match the trailing placeholder of the where clause.
            values.append(rowId);
            if (!b->Run(QStringLiteral("update ") + Quoted(d->table) + QStringLiteral(" set ") +
                            assignments.join(u',') + QStringLiteral(" where ") + Quoted(key) + QStringLiteral("=?"),
                        values, nullptr))
                return d->Fail();
        }
    }
    // The saved row becomes the current row as the database now holds it.
    ResultSet saved;
    if (b->Run(QStringLiteral("select * from ") + Quoted(d->table) + QStringLiteral(" where ") + Quoted(key) +
                   QStringLiteral("=?"),
               {rowId}, &saved) &&
        saved.rowCount() == 1 && saved.columnCount() == d->rows.columnCount()) {
        // Nothing is added to the cached rows of a deferred table, and current is not moved.
        if (d->deferred) {
            // the rows are read later and will include the new one
        } else if (d->adding) {
            d->rows.appendRow(saved);
            d->current = d->rows.rowCount() - 1;
        } else {
            d->rows.replaceRow(d->current, saved);
        }
    }
    d->adding = false;
    d->pending.clear();
    return true;
}

// Deletes only in the database; the cached row stays readable and the cursor does not move, so
// callers step past it with MoveNext.
bool DbRecordset::DeleteCurrent() {
    Backend* b = d->backend();
    const int keyColumn = d->Column(QStringLiteral("自动编号"));
    if (!b || !d->HasRow() || d->table.isEmpty() || keyColumn < 0)
        return false;
    if (!b->Run(QStringLiteral("delete from ") + Quoted(d->table) + QStringLiteral(" where \"自动编号\"=?"),
                {QVariant::fromValue<qint64>(d->rows.integer(d->current, keyColumn))}, nullptr))
        return d->Fail();
    return true;
}

// The cached rows are kept as well; reopen the recordset to see the empty table.
bool DbRecordset::DeleteAll() {
    Backend* b = d->backend();
    if (!b || !d->open || d->table.isEmpty())
        return false;
    if (!b->Run(QStringLiteral("delete from ") + Quoted(d->table), {}, nullptr))
        return d->Fail();
    return true;
}
