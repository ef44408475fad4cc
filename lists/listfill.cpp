#include "listfill.h"

#include "conversions.h"
#include "db.h"

#include <QElapsedTimer>

namespace vx::lists {

namespace {

// A batch goes to the receiver when it has this many rows or has been
// collecting for this long, whichever comes first.
constexpr qsizetype kBatchRows = 4096;
constexpr qint64 kBatchMillis = 40;

void AddText(const DbRecordset& rs, const char* field, RowStore& out)
{
    QString text;
    rs.ReadText(QString::fromUtf8(field), text);
    out.addCell(text);
}

void AddInt(const DbRecordset& rs, const char* field, RowStore& out)
{
    qint64 value = 0;
    out.addCell(rs.ReadInt(QString::fromUtf8(field), value) ? vx::NumberText(value) : QString());
}

void AddReal(const DbRecordset& rs, const char* field, bool round, RowStore& out)
{
    double value = 0;
    if (!rs.ReadReal(QString::fromUtf8(field), value)) {
        out.addCell(QString());
        return;
    }
    out.addCell(vx::NumberText(round ? vx::Round2(value) : value));
}

void AddDate(const DbRecordset& rs, const char* field, RowStore& out)
{
    QDateTime value;
    out.addCell(rs.ReadDate(QString::fromUtf8(field), value) ? vx::DateTimeText(value) : QString());
}

} // namespace

// A field that cannot be read as its kind (an empty price, a date that is no
// date) shows as an empty cell of its own row.
void ReadListRow(ListKind kind, const DbRecordset& rs, RowStore& out)
{
    out.beginRow();
    switch (kind) {
    case ListKind::Books:
        AddInt(rs, "自动编号", out);
        AddText(rs, "条形码", out);
        AddText(rs, "图书编号", out);
        AddText(rs, "图书名称", out);
        AddText(rs, "书名拼音", out);
        AddText(rs, "类型", out);
        AddText(rs, "作者", out);
        AddText(rs, "出版社", out);
        AddDate(rs, "入库日期", out);
        AddReal(rs, "定价", false, out);
        AddReal(rs, "进货价", false, out);
        AddText(rs, "备注", out);
        AddInt(rs, "拥有数量", out);
        AddInt(rs, "是否借出", out);
        AddInt(rs, "被借次数", out);
        break;
    case ListKind::Members:
        AddInt(rs, "自动编号", out);
        AddText(rs, "会员编号", out);
        AddText(rs, "会员姓名", out);
        AddText(rs, "姓名拼音", out);
        AddDate(rs, "登记日期", out);
        AddText(rs, "会员类型", out);
        AddText(rs, "性别", out);
        AddText(rs, "联系电话", out);
        AddText(rs, "联系地址", out);
        AddReal(rs, "帐户金额", false, out);
        AddText(rs, "会员状态", out);
        break;
    case ListKind::Rentals:
        AddInt(rs, "自动编号", out);
        AddText(rs, "会员编号", out);
        AddText(rs, "会员姓名", out);
        AddText(rs, "条形码", out);
        AddText(rs, "图书编号", out);
        AddText(rs, "图书名称", out);
        AddReal(rs, "本书押金", true, out);
        AddDate(rs, "借书日期", out);
        AddReal(rs, "日租金", true, out);
        AddReal(rs, "合计租金", true, out);
        AddText(rs, "是否归还", out);
        break;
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
        ReadListRow(m_kind, rs, batch->rows);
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
