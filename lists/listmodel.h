#pragma once
// The model behind each list view: a table of texts over a RowStore, with
// the list's headers. Record windows read and update rows by column
// position through the usual model calls (data, setData, removeRows).

#include "lists/rowstore.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace vx::lists {

class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListModel(const QStringList& headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Changes one cell (Qt::EditRole or Qt::DisplayRole).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // The alignment of each column's cells (Qt::TextAlignmentRole); a column
    // without one is left to the view.
    void setAlignments(const QList<Qt::Alignment>& alignments) { m_alignments = alignments; }

    QStringList headers() const { return m_headers; }
    QString text(int row, int column) const { return m_store.cell(row, column); }
    QStringList rowTexts(int row) const { return m_store.row(row); }
    // Replaces a whole row.
    void setRowTexts(int row, const QStringList& cells);

    void clear();
    // Appends the first `count` rows of a batch.
    void appendRows(RowStore&& batch, qsizetype count);
    // A read-only copy of the rows as they are now; it shares their storage.
    RowStore snapshot() const { return m_store; }

private:
    QStringList m_headers;
    QList<Qt::Alignment> m_alignments;
    RowStore m_store;
};

} // namespace vx::lists
