/*
 * Views a main-window list through a QPointer, which turns null when the view is destroyed, so
 * every method re-checks the view and its model. Rows are matched by the text of column 0. rowOf
 * tries the anchored persistent index, then the hint, then a full scan. setCells and removeRow act
 * only on the row it finds.
 */
#include "records/listrows.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace vx::records {

ListRows::ListRows(QAbstractItemView* view) : m_view(view) {}

// A current index that is valid but not selected yields -1.
int ListRows::chosenRowIndex() const {
    if (!m_view || !m_view->model() || !m_view->selectionModel())
        return -1;
    const QModelIndex current = m_view->selectionModel()->currentIndex();
    if (!current.isValid() || !m_view->selectionModel()->isSelected(current))
        return -1;
    return current.row();
}

bool ListRows::hasChosenRow() const {
    return chosenRowIndex() >= 0;
}

QStringList ListRows::chosenRow() const {
    const int row = chosenRowIndex();
    if (row < 0)
        return {};
    const QAbstractItemModel* model = m_view->model();
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column)
        texts.append(model->index(row, column).data().toString());
    return texts;
}

// A row out of range, or no model, clears the anchor, so rowOf falls back to the hint and the
// scan.
void ListRows::anchor(int row) {
    if (m_view && m_view->model() && row >= 0 && row < m_view->model()->rowCount())
        m_anchor = QPersistentModelIndex(m_view->model()->index(row, 0));
    else
        m_anchor = QPersistentModelIndex();
}

int ListRows::rowOf(const QString& id, int hint) const {
    if (!m_view || !m_view->model() || id.isEmpty())
        return -1;
    const QAbstractItemModel* model = m_view->model();
    // The anchor counts only for the same model and while its column-0 text still equals `id`.
    if (m_anchor.isValid() && m_anchor.model() == model && m_anchor.data().toString() == id)
        return m_anchor.row();
    const int rows = model->rowCount();
    if (hint >= 0 && hint < rows && model->index(hint, 0).data().toString() == id)
        return hint;
    for (int row = 0; row < rows; ++row) {
        if (model->index(row, 0).data().toString() == id)
            return row;
    }
    return -1;
}

void ListRows::setCells(const QString& id, int firstColumn, const QStringList& texts, int hint) {
    const int row = rowOf(id, hint);
    if (row < 0)
        return;
    QAbstractItemModel* model = m_view->model();
    // Texts past the model's last column are dropped: firstColumn 1 with 12 texts needs 13
    // columns.
    for (int i = 0; i < texts.size() && firstColumn + i < model->columnCount(); ++i)
        model->setData(model->index(row, firstColumn + static_cast<int>(i)), texts.at(i));
}

// When no row holds `id`, the list stays unchanged.
void ListRows::removeRow(const QString& id, int hint) {
    const int row = rowOf(id, hint);
    if (row >= 0)
        m_view->model()->removeRow(row);
}

} // namespace vx::records
