#include "lists/listfill.h"

#include "common/errorsink.h"

#include "common/conversions.h"
#include "store/db.h"

#include <QElapsedTimer>

#include <deque>

#include <utility>

namespace vx::lists {

namespace {

// A batch goes to the receiver when it has this many rows or has been
// collecting for this long, whichever comes first.
constexpr qsizetype kBatchRows = 4096;
constexpr qint64 kBatchMillis = 40;

} // namespace

ListRowReader::ListRowReader(ListKind kind, const DbRecordset& rs) : m_kind(kind) {
    for (const ListColumn& column : Columns(kind)) {
        const QString field = column.fieldName();
        int position = -1;
        for (int i = 0; i < rs.FieldCount(); ++i) {
            if (rs.FieldName(i).compare(field, Qt::CaseInsensitive) == 0) {
                position = i;
                break;
            }
        }
        m_fields.append(field);
        m_positions.append(position);
    }
}

// A field that cannot be read as its kind (an empty price, say) shows as an
// empty cell of its own row.
void ListRowReader::read(const DbRecordset& rs, RowStore& out) const {
    const std::span<const ListColumn> columns = Columns(m_kind);
    out.beginRow();
    QString text;
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        if (columns[c].form == CellForm::Rounded) {
            double value = 0;
            out.addCell(rs.ReadReal(m_fields.at(c), value) ? vx::NumberText(vx::Round2(value)) : QString());
            continue;
        }
        text.clear();
        rs.ReadText(m_positions.at(c), text);
        out.addCell(text);
    }
    out.endRow();
}

ListFill::ListFill(const QString& path, const QString& password, ListKind kind, const ListQuery& query,
                   qint64 allowance, Deliver deliver)
    : m_path(path), m_password(password), m_kind(kind), m_query(query), m_deliver(std::move(deliver)),
      m_allowance(allowance) {
    m_thread = std::thread([this] { Run(); });
}

ListFill::~ListFill() {
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void ListFill::setAllowance(qint64 rows) {
    {
        // Under the lock, so that a worker about to wait cannot miss it.
        std::lock_guard lock(m_mutex);
        m_allowance = rows;
    }
    m_wake.notify_all();
}

void ListFill::cancel() {
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_wake.notify_all();
}

bool ListFill::WaitForAllowance(qint64 produced) {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return m_cancelled || m_allowance > produced; });
    return !m_cancelled;
}

// Collects rows into batches and hands them over; shared by both ways of
// reading.
class ListFill::Emitter {
public:
    Emitter(ListFill& fill, int columns) : m_fill(fill), m_columns(columns) { Fresh(); }

    // Reads the rows of `rs` from its current row on; false when the fill
    // was cancelled meanwhile. `lastOfAll` marks the final rows of the fill.
    bool rows(DbRecordset& rs, qint64 count, bool lastOfAll) {
        const ListRowReader reader(m_fill.m_kind, rs);
        for (qint64 i = 0; i < count; ++i) {
            if (m_fill.m_cancelled.load(std::memory_order_relaxed))
                return false;
            reader.read(rs, m_batch->rows);
            rs.MoveNext();
            ++produced;
            if (lastOfAll && i + 1 == count)
                break; // handed over by finish()
            const bool atAllowance = produced >= m_fill.m_allowance.load(std::memory_order_relaxed);
            const qsizetype inBatch = m_batch->rows.rowCount();
            if (atAllowance || inBatch >= kBatchRows || (inBatch % 64 == 0 && m_clock.elapsed() >= kBatchMillis)) {
                flush();
                if (atAllowance && !m_fill.WaitForAllowance(produced))
                    return false;
            }
        }
        return true;
    }
    void flush() {
        m_batch->rows.squeeze();
        m_fill.m_deliver(std::move(m_batch));
        Fresh();
    }
    void finish(const QString& error = QString()) {
        m_batch->finished = true;
        m_batch->error = error;
        flush();
    }

    qint64 produced = 0;

private:
    void Fresh() {
        m_batch = std::make_shared<FillBatch>();
        m_batch->rows = RowStore(m_columns);
        m_clock.restart();
    }

    ListFill& m_fill;
    int m_columns;
    std::shared_ptr<FillBatch> m_batch;
    QElapsedTimer m_clock;
};

void ListFill::Run() {
    Emitter out(*this, static_cast<int>(Columns(m_kind).size()));
    DbConnection connection;
    if (m_query.isEmpty() || !connection.Connect(m_path, m_password)) {
        // Nothing to open (no query yet), or the file cannot be opened from
        // this thread: the list ends up empty.
        out.finish(m_query.isEmpty() ? QString() : connection.LastError());
        m_done = true;
        return;
    }
    // Errors go to the receiver, which shows them on the GUI thread; the GUI
    // thread may be waiting for this worker, so none is reported from here.
    vx::ErrorCollector collectErrors;
    if (m_query.isTable() && m_allowance.load() == kUnlimited)
        RunPaged(connection, out);
    else
        RunWhole(connection, out);
    connection.Close();
    m_done = true;
}

// One query read whole. With a row limit in force only as many rows as may
// be shown are read; the whole result is read only if the receiver asks for
// more, and the rows already produced are skipped then.
void ListFill::RunWhole(DbConnection& connection, Emitter& out) {
    DbRecordset rs;
    rs.Bind(&connection);
    const QString sql = m_query.isTable() ? QStringLiteral("select * from ") + m_query.table : m_query.sql;
    const qint64 initial = m_allowance.load();
    const bool limited = initial != kUnlimited;
    QVariantList params = m_query.params;
    if (limited)
        params << initial;
    if (!rs.OpenSql(limited ? sql + QStringLiteral(" limit ?") : sql, params)) {
        out.finish(connection.LastError());
        return;
    }
    qint64 count = rs.RecordCount();
    if (limited && count == initial) {
        // The last of these rows reaches the allowance: the receiver has
        // asked for more once this returns.
        if (!out.rows(rs, count, false))
            return;
        if (!rs.OpenSql(sql, m_query.params)) {
            out.finish(connection.LastError());
            return;
        }
        count = rs.RecordCount();
        for (qint64 skip = 0; skip < out.produced && skip < count; ++skip)
            rs.MoveNext();
        count = std::max<qint64>(0, count - out.produced);
    }
    if (out.rows(rs, count, true))
        out.finish();
    rs.Close();
}

// A whole table in its own order (the order of its key), read in ranges of
// keys by a second thread while this one turns the rows into texts, so the
// reading and the converting overlap and no more than a few ranges are held
// at once. The key range is fixed at the start, as a static cursor would be.
void ListFill::RunPaged(DbConnection& connection, Emitter& out) {
    constexpr qint64 kPageKeys = 20000;
    constexpr std::size_t kPagesAhead = 2;
    DbRecordset bounds;
    bounds.Bind(&connection);
    const QString table = m_query.table;
    if (!bounds.OpenSql(QStringLiteral("select min(自动编号), max(自动编号) from ") + table)) {
        out.finish(connection.LastError());
        return;
    }
    QString lowText, highText;
    bounds.ReadText(0, lowText);
    bounds.ReadText(1, highText);
    bounds.Close();
    if (lowText.isEmpty() || highText.isEmpty()) {
        out.finish(); // an empty table
        return;
    }
    const qint64 low = lowText.toLongLong();
    const qint64 high = highText.toLongLong();
    const QString pageSql = QStringLiteral("select * from ") + table +
                            QStringLiteral(" where 自动编号>=? and 自动编号<=? order by 自动编号");

    struct Page {
        std::unique_ptr<DbRecordset> rs;
        QString error;
        bool last = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Page> pages;
    bool stop = false;

    std::thread reader([&] {
        for (qint64 from = low;; from += kPageKeys) {
            const qint64 to = std::min(high, from + kPageKeys - 1);
            Page page;
            page.rs = std::make_unique<DbRecordset>();
            page.rs->Bind(&connection);
            if (!page.rs->OpenSql(pageSql, {from, to}))
                page.error = connection.LastError();
            page.last = to >= high || !page.error.isEmpty();
            const bool last = page.last;
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || pages.size() < kPagesAhead; });
            if (stop)
                return;
            pages.push_back(std::move(page));
            changed.notify_all();
            if (last)
                return;
        }
    });

    for (;;) {
        Page page;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !pages.empty(); });
            page = std::move(pages.front());
            pages.pop_front();
            changed.notify_all();
        }
        if (!page.error.isEmpty()) {
            out.finish(page.error);
            break;
        }
        if (!out.rows(*page.rs, page.rs->RecordCount(), page.last))
            break;
        if (page.last) {
            out.finish();
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    reader.join();
}

} // namespace vx::lists
