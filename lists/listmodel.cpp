/*
 * Serves a RowStore's texts to Qt views as a flat table, where any index with a valid parent has
 * no rows or columns. Edits, whole-row replacements, removals and appends all go through the
 * store, and each one emits the matching model signals so attached views stay in step. Fill
 * batches arrive through appendRows, which takes over the batch's storage instead of copying its
 * cells.
 */
#include "lists/listmodel.h"

#include <limits>

namespace vx::lists {

ListModel::ListModel(const QStringList& headers, QObject* parent)
    : QAbstractTableModel(parent), m_headers(headers), m_store(static_cast<int>(headers.size())) {}

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_store.rowCount());
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    // Alignment is answered before the role filter below; a column past the end of m_alignments
    // gets an invalid QVariant, which leaves the view's default alignment.
    if (index.isValid() && role == Qt::TextAlignmentRole && index.column() < m_alignments.size())
        return m_alignments.at(index.column()).toInt();
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole))
        return {};
    // Display, edit and tooltip all show the same text; an out-of-range row or column yields an
    // empty string from the store.
    return m_store.cell(index.row(), index.column());
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool ListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    // Stored rows are encoded bytes that are not edited in place, so one cell is changed by
    // rebuilding the whole row and replacing it.
    QStringList cells = m_store.row(index.row());
    cells[index.column()] = value.toString();
    m_store.replaceRow(index.row(), cells);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

void ListModel::setRowTexts(int row, const QStringList& cells) {
    if (row < 0 || row >= m_store.rowCount())
        return;
    m_store.replaceRow(row, cells);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
}

bool ListModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_store.rowCount())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_store.removeRows(row, count);
    endRemoveRows();
    return true;
}

void ListModel::clear() {
    beginResetModel();
    m_store.clear();
    endResetModel();
}

void ListModel::appendRows(RowStore&& batch, qsizetype count) {
    // A view counts rows in int.
    const qsizetype room = std::numeric_limits<int>::max() - m_store.rowCount();
    count = std::min({count, batch.rowCount(), room});
    if (count <= 0)
        return;
    const int first = static_cast<int>(m_store.rowCount());
    // beginInsertRows must come before the store grows and endInsertRows after it, or views would
    // read rows they have not been told about.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(count) - 1);
    m_store.adopt(std::move(batch), count);
    endInsertRows();
}

} // namespace vx::lists
