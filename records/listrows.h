#pragma once
// A list of the main window as the record windows see it: the texts of its
// current row, and the in-place change or removal of the row that holds a
// record (found by its 自动编号 in column 0). The list may go away or be
// refilled while a record window is open; every call checks.

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>

class QAbstractItemView;

namespace vx::records {

class ListRows {
public:
    explicit ListRows(QAbstractItemView* view = nullptr);

    // The current row counts when it is also selected (chosen by the user).
    bool hasChosenRow() const;
    // The texts of the chosen row (every column), or an empty list.
    QStringList chosenRow() const;
    // The position of the chosen row, or -1.
    int chosenRowIndex() const;

    // Follows row `row` (the row a record was read from) while rows are
    // added or removed around it, so that the record's row is found at once
    // in a list of a million rows. A refill of the list drops it.
    void anchor(int row);

    // The row whose column 0 is `id`: the anchored row and then `hint` are
    // tried first, so a long list is searched only when it has been refilled
    // since. -1 when there is none.
    int rowOf(const QString& id, int hint = -1) const;
    // Sets the cells from `firstColumn` on of the row holding `id`.
    void setCells(const QString& id, int firstColumn, const QStringList& texts, int hint = -1);
    void removeRow(const QString& id, int hint = -1);

private:
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_anchor;
};

} // namespace vx::records
