/*
 * Presents the desk session's four lists as table models. Each list has a fixed table of headers
 * and cell functions. DeskListModel keeps only a row count and reads each cell from the session
 * when asked. The two pending lists share the session's single pending list, and only the one
 * matching the session's mode has rows. Pending models follow the session's insert, remove, reset
 * and mode signals, and fall back to a full reset when the counts disagree. Choice models reset
 * whenever the session reports new choices.
 */
#include "rentaldesk/deskmodels.h"

#include "common/conversions.h"

#include <span>

namespace rentaldesk {

namespace {

// A column is a header plus a function turning one row into its cell text. A table's order is the
// column order.
template <class Row> struct Column {
    const char16_t* header;
    QString (*text)(const Row&);
};

QString DateOrEmpty(const QDateTime& value) {
    return value.isValid() ? vx::DateTimeText(value) : QString();
}

// The borrow-side pending list starts with the member, because each item carries its member.
const Column<PendingItem> kBorrowPending[] = {
    {u"会员编号", [](const PendingItem& i) { return i.memberCode; }},
    {u"会员姓名", [](const PendingItem& i) { return i.memberName; }},
    {u"条形码", [](const PendingItem& i) { return i.barcode; }},
    {u"图书编号", [](const PendingItem& i) { return i.bookCode; }},
    {u"图书名称", [](const PendingItem& i) { return i.bookName; }},
    {u"本书押金", [](const PendingItem& i) { return vx::MoneyText(i.deposit); }},
    {u"借书日期", [](const PendingItem& i) { return DateOrEmpty(i.borrowDate); }},
    {u"日租金", [](const PendingItem& i) { return vx::MoneyText(i.dailyRent); }},
};

// The return-side pending list has no member columns, and it adds 合计租金.
const Column<PendingItem> kReturnPending[] = {
    {u"条形码", [](const PendingItem& i) { return i.barcode; }},
    {u"图书编号", [](const PendingItem& i) { return i.bookCode; }},
    {u"图书名称", [](const PendingItem& i) { return i.bookName; }},
    {u"借书日期", [](const PendingItem& i) { return DateOrEmpty(i.borrowDate); }},
    {u"日租金", [](const PendingItem& i) { return vx::MoneyText(i.dailyRent); }},
    {u"本书押金", [](const PendingItem& i) { return vx::MoneyText(i.deposit); }},
    {u"合计租金", [](const PendingItem& i) { return vx::MoneyText(i.totalRent); }},
};

const Column<BookRow> kBorrowChoices[] = {
    {u"条形码", [](const BookRow& b) { return b.barcode; }},
    {u"图书编号", [](const BookRow& b) { return b.code; }},
    {u"图书名称", [](const BookRow& b) { return b.name; }},
    {u"书名拼音", [](const BookRow& b) { return b.pinyin; }},
    {u"入库日期", [](const BookRow& b) { return b.stocked; }},
    {u"类型", [](const BookRow& b) { return b.type; }},
    {u"定价", [](const BookRow& b) { return vx::MoneyText(b.price); }},
    {u"押金", [](const BookRow& b) { return vx::MoneyText(b.deposit); }},
    // Copies out of copies owned: which copy may be on the shelf.
    {u"借出/拥有",
     [](const BookRow& b) {
         // For example, 3 copies out of 5 owned shows "3/5". When the owned count is unknown it
         // shows "3/?".
         return QString(vx::NumberText(b.out) + u'/' +
                        (b.owned ? vx::NumberText(*b.owned) : QStringLiteral("?")));
     }},
    {u"备注", [](const BookRow& b) { return b.remark; }},
};

const Column<RentalRow> kReturnChoices[] = {
    {u"条形码", [](const RentalRow& r) { return r.barcode; }},
    {u"图书编号", [](const RentalRow& r) { return r.bookCode; }},
    {u"图书名称", [](const RentalRow& r) { return r.bookName; }},
    {u"借书日期", [](const RentalRow& r) { return DateOrEmpty(r.borrowed); }},
    {u"押金", [](const RentalRow& r) { return vx::MoneyText(r.deposit); }},
    {u"日租金", [](const RentalRow& r) { return vx::MoneyText(r.dailyRent); }},
    {u"合计租金", [](const RentalRow& r) { return vx::MoneyText(r.rent); }},
    {u"自动编号", [](const RentalRow& r) { return vx::NumberText(r.id); }},
};

template <class Row> QStringList HeadersOf(std::span<const Column<Row>> columns) {
    QStringList headers;
    for (const Column<Row>& column : columns)
        headers << QString::fromUtf16(column.header);
    return headers;
}

template <class Row> QString CellOf(std::span<const Column<Row>> columns, const Row& row, int column) {
    // A column outside the table gives an empty text.
    return column >= 0 && column < static_cast<int>(columns.size()) ? columns[column].text(row) : QString();
}

} // namespace

DeskListModel::DeskListModel(DeskSession& session, List list, QObject* parent)
    : QAbstractTableModel(parent), m_session(session), m_list(list), m_headers(Headers(list)) {
    m_rows = SessionRows();
    // Money columns are found by header text. 定价 and 押金 appear only in the choice tables.
    static const QStringList money{QStringLiteral("本书押金"), QStringLiteral("日租金"), QStringLiteral("合计租金"),
                                   QStringLiteral("定价"), QStringLiteral("押金")};
    for (int column = 0; column < m_headers.size(); ++column)
        if (money.contains(m_headers.at(column)))
            m_moneyColumns.append(column);
    const bool pending = list == List::BorrowPending || list == List::ReturnPending;
    if (pending) {
        connect(&session, &DeskSession::pendingInserted, this, [this](int index) {
            // Both pending models receive every signal. For the list of the other mode,
            // SessionRows is 0 before and after, so it ignores the signal. For example, in Borrow
            // mode with 2 items becoming 3, the borrow model inserts a row and the return model
            // stays at 0.
            if (SessionRows() == m_rows)
                return; // the other mode's list
            // A count that moved by anything other than one cannot be a single insert, so the
            // whole list is reset.
            if (SessionRows() != m_rows + 1) {
                Reset();
                return;
            }
            beginInsertRows({}, index, index);
            // The count changes between begin and end, so the view's row count matches the
            // inserted index.
            ++m_rows;
            endInsertRows();
        });
        connect(&session, &DeskSession::pendingRemoved, this, [this](int index) {
            if (SessionRows() == m_rows)
                return;
            if (SessionRows() != m_rows - 1) {
                Reset();
                return;
            }
            beginRemoveRows({}, index, index);
            --m_rows;
            endRemoveRows();
        });
        connect(&session, &DeskSession::pendingReset, this, &DeskListModel::Reset);
        // On a mode switch, the new mode's list takes the session's count and the old mode's list
        // drops to 0. Each model resets only if its count changed.
        connect(&session, &DeskSession::modeChanged, this, [this] {
            if (SessionRows() != m_rows)
                Reset();
        });
    } else {
        connect(&session, &DeskSession::choicesChanged, this, &DeskListModel::Reset);
    }
}

int DeskListModel::SessionRows() const {
    switch (m_list) {
    case List::BorrowPending:
        return m_session.Mode() == DeskMode::Borrow ? static_cast<int>(m_session.Pending().size()) : 0;
    case List::ReturnPending:
        return m_session.Mode() == DeskMode::Return ? static_cast<int>(m_session.Pending().size()) : 0;
    case List::BorrowChoices:
        return static_cast<int>(m_session.BorrowChoices().size());
    case List::ReturnChoices:
        return static_cast<int>(m_session.ReturnChoices().size());
    }
    return 0;
}

// Rereads the count from the session and tells views to drop every cached row.
void DeskListModel::Reset() {
    beginResetModel();
    m_rows = SessionRows();
    endResetModel();
}

QStringList DeskListModel::Headers(List list) {
    switch (list) {
    case List::BorrowPending:
        return HeadersOf<PendingItem>(kBorrowPending);
    case List::ReturnPending:
        return HeadersOf<PendingItem>(kReturnPending);
    case List::BorrowChoices:
        return HeadersOf<BookRow>(kBorrowChoices);
    case List::ReturnChoices:
        return HeadersOf<RentalRow>(kReturnChoices);
    }
    return {};
}

int DeskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int DeskListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant DeskListModel::data(const QModelIndex& index, int role) const {
    // The alignment is answered before the row checks, so it holds for any valid index in a money
    // column.
    if (role == Qt::TextAlignmentRole && index.isValid() && m_moneyColumns.contains(index.column()))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // The row must be within both the model's count and the session's. A row the session dropped
    // before its signal arrived gives no data instead of an out-of-range at().
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows || index.row() >= SessionRows())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (m_list) {
    case List::BorrowPending:
        return CellOf<PendingItem>(kBorrowPending, m_session.Pending().at(row), column);
    case List::ReturnPending:
        return CellOf<PendingItem>(kReturnPending, m_session.Pending().at(row), column);
    case List::BorrowChoices:
        return CellOf<BookRow>(kBorrowChoices, m_session.BorrowChoices().at(row), column);
    case List::ReturnChoices:
        return CellOf<RentalRow>(kReturnChoices, m_session.ReturnChoices().at(row), column);
    }
    return {};
}

QVariant DeskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display headers have text. Rows are left unnumbered.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    return m_headers.value(section);
}

} // namespace rentaldesk
