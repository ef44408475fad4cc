#include "listfill.h"

#include "conversions.h"
#include "db.h"

#include <QElapsedTimer>

#include <iterator>
#include <utility>

namespace vx::lists {

namespace {

// A batch goes to the receiver when it has this many rows or has been
// collecting for this long, whichever comes first.
constexpr qsizetype kBatchRows = 4096;
constexpr qint64 kBatchMillis = 40;

// How each column's cell is read: most by position as the data layer's
// display text (integers as digits, reals in the number text form, dates in
// the date-time text form); the rental money columns as reals, rounded.
enum class Cell { Text, Rounded };

struct ColumnSpec {
    const char* field;
    Cell cell;
};

const ColumnSpec kBookColumns[] = {
    {"自动编号", Cell::Text}, {"条形码", Cell::Text},   {"图书编号", Cell::Text}, {"图书名称", Cell::Text},
    {"书名拼音", Cell::Text}, {"类型", Cell::Text},     {"作者", Cell::Text},     {"出版社", Cell::Text},
    {"入库日期", Cell::Text}, {"定价", Cell::Text},     {"进货价", Cell::Text},   {"备注", Cell::Text},
    {"拥有数量", Cell::Text}, {"是否借出", Cell::Text}, {"被借次数", Cell::Text},
};
const ColumnSpec kMemberColumns[] = {
    {"自动编号", Cell::Text}, {"会员编号", Cell::Text}, {"会员姓名", Cell::Text}, {"姓名拼音", Cell::Text},
    {"登记日期", Cell::Text}, {"会员类型", Cell::Text}, {"性别", Cell::Text},     {"联系电话", Cell::Text},
    {"联系地址", Cell::Text}, {"帐户金额", Cell::Text}, {"会员状态", Cell::Text},
};
const ColumnSpec kRentalColumns[] = {
    {"自动编号", Cell::Text}, {"会员编号", Cell::Text},    {"会员姓名", Cell::Text}, {"条形码", Cell::Text},
    {"图书编号", Cell::Text}, {"图书名称", Cell::Text},    {"本书押金", Cell::Rounded}, {"借书日期", Cell::Text},
    {"日租金", Cell::Rounded}, {"合计租金", Cell::Rounded}, {"是否归还", Cell::Text},
};

std::pair<const ColumnSpec*, int> ColumnsOf(ListKind kind)
{
    switch (kind) {
    case ListKind::Books:
        return {kBookColumns, static_cast<int>(std::size(kBookColumns))};
    case ListKind::Members:
        return {kMemberColumns, static_cast<int>(std::size(kMemberColumns))};
    case ListKind::Rentals:
        return {kRentalColumns, static_cast<int>(std::size(kRentalColumns))};
    }
    return {kBookColumns, 0};
}

} // namespace

ListRowReader::ListRowReader(ListKind kind, const DbRecordset& rs) : m_kind(kind)
{
    const auto [specs, count] = ColumnsOf(kind);
    for (int c = 0; c < count; ++c) {
        const QString field = QString::fromUtf8(specs[c].field);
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
void ListRowReader::read(const DbRecordset& rs, RowStore& out) const
{
    const auto [specs, count] = ColumnsOf(m_kind);
    out.beginRow();
    QString text;
    for (int c = 0; c < count; ++c) {
        if (specs[c].cell == Cell::Rounded) {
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
      m_allowance(allowance)
{
    m_thread = std::thread([this] { Run(); });
}

ListFill::~ListFill()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void ListFill::setAllowance(qint64 rows)
{
    {
        std::lock_guard lock(m_mutex);
        m_allowance = rows;
    }
    m_wake.notify_all();
}

void ListFill::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_wake.notify_all();
}

bool ListFill::WaitForAllowance(qint64 produced)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return m_cancelled || m_allowance > produced; });
    return !m_cancelled;
}

void ListFill::Run()
{
    const int columns = static_cast<int>(Headers(m_kind).size());
    auto finishWith = [&](const QString& error) {
        auto batch = std::make_shared<FillBatch>();
        batch->rows = RowStore(columns);
        batch->finished = true;
        batch->error = error;
        m_deliver(std::move(batch));
    };

    DbConnection connection;
    if (m_query.isEmpty() || !connection.Connect(m_path, m_password)) {
        // Nothing to open (no query yet), or the file cannot be opened from
        // this thread: the list ends up empty.
        finishWith(m_query.isEmpty() ? QString() : connection.LastError());
        m_done = true;
        return;
    }
    // Errors go to the receiver, which shows them on the GUI thread.
    connection.SetShowErrors(false);
    DbRecordset rs;
    rs.Bind(&connection);

    const QString baseSql = m_query.isTable() ? QStringLiteral("select * from ") + m_query.table : m_query.sql;
    qint64 initial;
    {
        std::lock_guard lock(m_mutex);
        initial = m_allowance;
    }
    // With a row limit in force, read only as many rows as may be shown; the
    // whole result is read only if the receiver asks for more.
    bool limited = initial != kUnlimited;
    QVariantList params = m_query.params;
    if (limited)
        params << initial;
    if (!rs.OpenSql(limited ? baseSql + QStringLiteral(" limit ?") : baseSql, params)) {
        finishWith(connection.LastError());
        m_done = true;
        return;
    }

    qint64 produced = 0;
    qint64 count = rs.RecordCount();
    ListRowReader reader(m_kind, rs);
    auto batch = std::make_shared<FillBatch>();
    batch->rows = RowStore(columns);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (produced == count && limited && count == initial) {
            // The limited read is used up. Hand over what is left and wait:
            // if the receiver wants more, read the whole result and go on
            // after the rows already produced.
            batch->rows.squeeze();
            m_deliver(std::move(batch));
            batch = std::make_shared<FillBatch>();
            batch->rows = RowStore(columns);
            if (!WaitForAllowance(produced))
                break;
            limited = false;
            if (!rs.OpenSql(baseSql, m_query.params)) {
                finishWith(connection.LastError());
                break;
            }
            count = rs.RecordCount();
            reader = ListRowReader(m_kind, rs);
            for (qint64 skip = 0; skip < produced && skip < count; ++skip)
                rs.MoveNext();
            clock.restart();
            continue;
        }
        if (produced >= count) {
            batch->finished = true;
            batch->rows.squeeze();
            m_deliver(std::move(batch));
            break;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelled)
                break;
        }
        reader.read(rs, batch->rows);
        rs.MoveNext();
        ++produced;
        bool atAllowance;
        {
            std::lock_guard lock(m_mutex);
            atAllowance = produced >= m_allowance;
        }
        const bool last = produced >= count;
        if (last)
            continue; // delivered above, marked finished
        if (atAllowance || batch->rows.rowCount() >= kBatchRows || clock.elapsed() >= kBatchMillis) {
            batch->rows.squeeze();
            m_deliver(std::move(batch));
            batch = std::make_shared<FillBatch>();
            batch->rows = RowStore(columns);
            clock.restart();
            if (atAllowance && !WaitForAllowance(produced))
                break;
        }
    }
    rs.Close();
    connection.Close();
    m_done = true;
}

} // namespace vx::lists
