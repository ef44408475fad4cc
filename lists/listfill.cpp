#include "lists/listfill.h"

#include "common/conversions.h"
#include "common/errorsink.h"
#include "lists/sortkeys.h"
#include "store/backend.h"
#include "store/db.h"
#include "store/serversql.h"

#include <QElapsedTimer>

#include <algorithm>
#include <deque>
#include <span>
#include <utility>
#include <vector>

namespace vx::lists {

using vx::store::Backend;
using vx::store::CellType;
using vx::store::ColumnKind;
using vx::store::ResultSet;

namespace {

// A batch goes to the receiver when it has this many rows or has been
// collecting for this long, whichever comes first.
constexpr qsizetype kBatchRows = 4096;
constexpr qint64 kBatchMillis = 40;

// Turns rows of a result into the list's cell texts, straight from the
// result's bytes into the row store: the texts the data layer's reads give
// (DbRecordset::ReadText by position; ReadReal for the rounded columns),
// without a QString for every cell.
class RowReader {
public:
    RowReader(ListKind kind, const ResultSet& rs) {
        for (const ListColumn& column : Columns(kind)) {
            Cell cell;
            cell.position = rs.columnIndex(column.fieldName());
            cell.form = column.form;
            if (cell.position >= 0)
                cell.kind = rs.columns[static_cast<std::size_t>(cell.position)].kind;
            m_cells.push_back(cell);
        }
    }

    // A field that cannot be read as its kind (an empty price, say) shows as
    // an empty cell of its own row.
    void read(const ResultSet& rs, int row, RowStore& out) const {
        char buffer[std::max(vx::kNumberTextBytes, vx::kDateTimeTextBytes)];
        out.beginRow();
        for (const Cell& cell : m_cells) {
            if (cell.position < 0) {
                out.addCell(buffer, 0);
                continue;
            }
            const CellType type = rs.type(row, cell.position);
            if (cell.form == CellForm::Rounded) {
                const bool numeric = type == CellType::Real || type == CellType::Integer;
                if (numeric &&
                    (cell.kind == ColumnKind::Real || (cell.kind == ColumnKind::Unknown && type == CellType::Real))) {
                    const char* end = vx::WriteNumberText(vx::Round2(rs.real(row, cell.position)), buffer);
                    out.addCell(buffer, static_cast<std::size_t>(end - buffer));
                } else {
                    out.addCell(buffer, 0);
                }
                continue;
            }
            switch (type) {
            case CellType::Null:
                out.addCell(buffer, 0);
                break;
            case CellType::Integer: {
                const char* end = vx::WriteNumberText(static_cast<qint64>(rs.integer(row, cell.position)), buffer);
                out.addCell(buffer, static_cast<std::size_t>(end - buffer));
                break;
            }
            case CellType::Real: {
                const char* end = vx::WriteNumberText(rs.real(row, cell.position), buffer);
                out.addCell(buffer, static_cast<std::size_t>(end - buffer));
                break;
            }
            case CellType::Text:
            case CellType::Blob: {
                const QByteArrayView bytes = rs.raw(row, cell.position);
                if (cell.kind == ColumnKind::Date) {
                    const qsizetype length = vx::store::StoredDateDisplayUtf8(bytes, buffer);
                    if (length >= 0) {
                        out.addCell(buffer, static_cast<std::size_t>(length));
                        break;
                    }
                }
                out.addCell(bytes.constData(), static_cast<std::size_t>(bytes.size()));
                break;
            }
            }
        }
        out.endRow();
    }

private:
    struct Cell {
        int position = -1;
        CellForm form = CellForm::Display;
        ColumnKind kind = ColumnKind::Unknown;
    };
    std::vector<Cell> m_cells;
};

void AddKey(const ResultSet& rs, int row, int column, SortKeys& keys) {
    if (column < 0) {
        keys.addNull();
        return;
    }
    switch (rs.type(row, column)) {
    case CellType::Null:
        keys.addNull();
        break;
    case CellType::Integer:
        keys.addInteger(rs.integer(row, column));
        break;
    case CellType::Real:
        keys.addReal(rs.real(row, column));
        break;
    case CellType::Text: {
        const QByteArrayView bytes = rs.raw(row, column);
        keys.addText(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        break;
    }
    case CellType::Blob: {
        const QByteArrayView bytes = rs.raw(row, column);
        keys.addBlob(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        break;
    }
    }
}

// Reads every row of a table in the order of its key, in ranges of keys, on
// a second thread while `consume` works on the ranges already read: the
// reading and the converting overlap, and no more than a few ranges are held
// at once. Everything is read in one read transaction, so the rows are
// those of one moment, as a static cursor would show them, whatever other
// connections write meanwhile. `consume` gets each range and whether it is
// the last, and returns false to stop. Returns the engine's text on failure.
using ConsumePage = std::function<bool(const ResultSet& page, bool last)>;

// A page as the reading thread hands it over: false when the reading
// should stop (the consumer is done).
using HandPage = std::function<bool(std::unique_ptr<ResultSet> rows, bool last)>;
// Reads the pages on a second thread: `produce` hands each page over as it
// is read and returns the engine's text on failure.
using ProducePages = std::function<QString(Backend& backend, const HandPage& hand)>;

// The plumbing of ReadTable and ReadSorted: one read transaction, the pages
// read by `produce` on a second thread while `consume` works on the pages
// already read, at most a few held at once.
QString ReadAhead(Backend& backend, const ProducePages& produce, const ConsumePage& consume) {
    constexpr std::size_t kPagesAhead = 2;
    struct ReadTransaction {
        Backend& backend;
        bool open = false;
        explicit ReadTransaction(Backend& b) : backend(b) {}
        bool begin() { return open = backend.BeginRead(); }
        ~ReadTransaction() {
            if (open)
                backend.Rollback();
        }
    } transaction(backend);
    if (!transaction.begin())
        return backend.LastError();

    struct Page {
        std::unique_ptr<ResultSet> rows;
        QString error;
        bool last = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Page> pages;
    bool stop = false;

    std::thread reader([&] {
        const auto hand = [&](Page page) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || pages.size() < kPagesAhead; });
            if (stop)
                return false;
            pages.push_back(std::move(page));
            changed.notify_all();
            return true;
        };
        const QString error = produce(backend, [&](std::unique_ptr<ResultSet> rows, bool last) {
            Page page;
            page.rows = rows ? std::move(rows) : std::make_unique<ResultSet>();
            page.last = last;
            return hand(std::move(page));
        });
        if (!error.isEmpty()) {
            Page page;
            page.error = error;
            page.last = true;
            hand(std::move(page));
        }
    });

    QString error;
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
            error = page.error;
            break;
        }
        if (!consume(*page.rows, page.last) || page.last)
            break;
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    reader.join();
    return error;
}

QString ReadTable(Backend& backend, const QString& table, const ConsumePage& consume) {
    // A server gets smaller ranges, a few of them ahead (Backend::RunSeries):
    // it sends the next while this one is converted.
    const qint64 pageKeys = backend.IsServer() ? 2000 : 20000;
    return ReadAhead(
        backend,
        [&](Backend& b, const HandPage& hand) {
            ResultSet bounds;
            if (!b.Run(QStringLiteral("select min(自动编号), max(自动编号) from ") + table, {}, &bounds))
                return b.LastError();
            bool haveLow = false, haveHigh = false;
            const qint64 low = bounds.rowCount() == 1 ? bounds.utf8(0, 0).toLongLong(&haveLow) : 0;
            const qint64 high = bounds.rowCount() == 1 ? bounds.utf8(0, 1).toLongLong(&haveHigh) : 0;
            if (!haveLow || !haveHigh) {
                hand(nullptr, true); // an empty table
                return QString();
            }
            const QString pageSql = QStringLiteral("select * from ") + table +
                                    QStringLiteral(" where 自动编号>=? and 自动编号<=? order by 自动编号");
            std::vector<QVariantList> ranges;
            for (qint64 from = low; from <= high; from += pageKeys)
                ranges.push_back({from, std::min(high, from + pageKeys - 1)});
            std::size_t done = 0;
            const bool read = b.RunSeries(pageSql, ranges, [&](ResultSet& rows) {
                return hand(std::make_unique<ResultSet>(std::move(rows)), ++done == ranges.size());
            });
            return read ? QString() : b.LastError();
        },
        consume);
}

// A whole table in the order of one field on a server, which sorts by
// rules of its own: the server sorts it once, as for the whole result (not
// with the plan for a first few rows a cursor otherwise gets), and hands
// the sorted rows over a page at a time from a cursor, a few pages asked
// for ahead while one is converted. Only a few pages are ever held, never
// the server's text of the whole table beside its conversion.
QString ReadSorted(Backend& backend, const QString& sql, const QString& table, const ConsumePage& consume) {
    constexpr qint64 kPageRows = 10000;
    return ReadAhead(
        backend,
        [&](Backend& b, const HandPage& hand) {
            ResultSet count;
            if (!b.Run(QStringLiteral("select count(*) from ") + table, {}, &count) || count.rowCount() != 1)
                return b.LastError();
            const QString select = QString::fromUtf8(vx::store::TranslateForServer(sql).text);
            if (!b.Run(QStringLiteral("set local cursor_tuple_fraction = 1"), {}, nullptr) ||
                !b.Run(QStringLiteral("declare vx_sorted no scroll cursor for ") + select, {}, nullptr))
                return b.LastError();
            // One fetch more than the rows fill: the last one comes back
            // short (empty, when the count is a multiple of a page).
            const qint64 fetches = count.integer(0, 0) / kPageRows + 1;
            const std::vector<QVariantList> series(static_cast<std::size_t>(fetches));
            bool ended = false;
            const bool read = b.RunSeries(
                QStringLiteral("fetch forward %1 from vx_sorted").arg(kPageRows), series, [&](ResultSet& rows) {
                    ended = rows.rowCount() < kPageRows;
                    return hand(std::make_unique<ResultSet>(std::move(rows)), ended) && !ended;
                });
            if (!read)
                return b.LastError();
            // Rows added meanwhile cannot be: the count is of the same moment.
            if (!ended)
                hand(nullptr, true);
            return QString();
        },
        consume);
}

// Whether the field of the table is a number column (its values numbers or
// empty); false when that cannot be told.
bool NumericField(Backend& backend, const QString& table, const QString& field) {
    ResultSet columns;
    if (!backend.Run(QStringLiteral("select ") + field + QStringLiteral(" from ") + table + QStringLiteral(" limit 0"),
                     {}, &columns) ||
        columns.columnCount() != 1)
        return false;
    const ColumnKind kind = columns.columns.front().kind;
    return kind == ColumnKind::Integer || kind == ColumnKind::Real;
}

} // namespace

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

// Collects rows into batches and hands them over; shared by every way of
// reading.
class ListFill::Emitter {
public:
    Emitter(ListFill& fill, int columns) : m_fill(fill), m_columns(columns) { Fresh(); }

    // Reads `count` rows of `rs` from row `first` on; false when the fill
    // was cancelled meanwhile. `lastOfAll` marks the final rows of the fill.
    bool rows(const ResultSet& rs, int first, qint64 count, bool lastOfAll) {
        const RowReader reader(m_fill.m_kind, rs);
        for (qint64 i = 0; i < count; ++i) {
            if (m_fill.m_cancelled.load(std::memory_order_relaxed))
                return false;
            reader.read(rs, first + static_cast<int>(i), m_batch->rows);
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
    // Hands over rows collected elsewhere as the final batch.
    void finishWith(RowStore&& rows) {
        m_batch->rows = std::move(rows);
        finish();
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
    // A whole sort is made here, from the table read in the order of its
    // key: on a file always, on a server when the field holds numbers,
    // which it orders as the file does. A server sorts texts by rules of its
    // own: such a sort stays with it, read a page at a time.
    const bool unlimited = m_allowance.load() == kUnlimited;
    if (unlimited && m_query.isTable())
        RunPaged(connection, out);
    else if (unlimited && m_query.isWholeSort() && connection.backend()->IsServer() &&
             !NumericField(*connection.backend(), m_query.table, m_query.sortField))
        RunPaged(connection, out);
    else if (unlimited && m_query.isWholeSort())
        RunSorted(connection, out);
    else
        RunWhole(connection, out);
    connection.Close();
    m_done = true;
}

// One query read whole. With a row limit in force only as many rows as may
// be shown are read; the whole result is read only if the receiver asks for
// more, and the rows already produced are skipped then.
void ListFill::RunWhole(DbConnection& connection, Emitter& out) {
    Backend& backend = *connection.backend();
    ResultSet rs;
    const QString sql = m_query.isTable() ? QStringLiteral("select * from ") + m_query.table : m_query.sql;
    const qint64 initial = m_allowance.load();
    const bool limited = initial != kUnlimited;
    QVariantList params = m_query.params;
    if (limited)
        params << initial;
    if (!backend.Run(limited ? sql + QStringLiteral(" limit ?") : sql, params, &rs)) {
        out.finish(backend.LastError());
        return;
    }
    qint64 count = rs.rowCount();
    int first = 0;
    if (limited && count == initial) {
        // The last of these rows reaches the allowance: the receiver has
        // asked for more once this returns.
        if (!out.rows(rs, 0, count, false))
            return;
        rs = ResultSet();
        if (!backend.Run(sql, m_query.params, &rs)) {
            out.finish(backend.LastError());
            return;
        }
        first = static_cast<int>(std::min<qint64>(out.produced, rs.rowCount()));
        count = rs.rowCount() - first;
    }
    if (out.rows(rs, first, count, true))
        out.finish();
}

// A whole table in its own order (the order of its key), or on a server in
// the order of its sort, handed over in batches as its pages are read.
void ListFill::RunPaged(DbConnection& connection, Emitter& out) {
    bool ended = false;
    const ConsumePage consume = [&](const ResultSet& page, bool last) {
        if (!out.rows(page, 0, page.rowCount(), last))
            return false;
        if (last) {
            out.finish();
            ended = true;
        }
        return true;
    };
    const QString error = m_query.isTable() ? ReadTable(*connection.backend(), m_query.table, consume)
                                            : ReadSorted(*connection.backend(), m_query.sql, m_query.table, consume);
    if (!error.isEmpty() && !ended)
        out.finish(error);
}

// A sort of a whole table: every row is read in the table's own order and
// converted, its key noted, then the rows are put in the order of the key as
// the database would list them, and handed over at once. Reading the table
// through an index on the field would look up every row on its own, many
// times slower than reading it in order.
void ListFill::RunSorted(DbConnection& connection, Emitter& out) {
    Backend& backend = *connection.backend();
    RowStore rows(static_cast<int>(Columns(m_kind).size()));
    SortKeys keys(CollationNamed(backend.ColumnCollation(m_query.table, m_query.sortField)));
    const QString error = ReadTable(backend, m_query.table, [&](const ResultSet& page, bool) {
        const RowReader reader(m_kind, page);
        const int keyColumn = page.columnCount() ? page.columnIndex(m_query.sortField) : -1;
        for (int r = 0; r < page.rowCount(); ++r) {
            if (m_cancelled.load(std::memory_order_relaxed))
                return false;
            reader.read(page, r, rows);
            AddKey(page, r, keyColumn, keys);
        }
        return true;
    });
    if (m_cancelled.load())
        return;
    if (!error.isEmpty()) {
        out.finish(error);
        return;
    }
    rows.reorder(keys.order(m_query.descending));
    out.produced = rows.rowCount();
    out.finishWith(std::move(rows));
}

} // namespace vx::lists
