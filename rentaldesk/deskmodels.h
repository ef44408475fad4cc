#pragma once
// The desk's four lists as item models over a DeskSession: the pending
// borrow and return lists, and the rows to choose from after a barcode with
// several matches. Each list's columns are defined once, with the text each
// shows; the models hold no data of their own.

#include "rentaldesk/desk_export.h"
#include "rentaldesk/desksession.h"

#include <QAbstractTableModel>

namespace rentaldesk {

class VX_DESK_EXPORT DeskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class List {
        BorrowPending, // 借书列表框
        ReturnPending, // 还书列表框
        BorrowChoices, // 重复借书列表
        ReturnChoices, // 重复还书列表
    };

    DeskListModel(DeskSession& session, List list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The column headers of a list, in order.
    static QStringList Headers(List list);

private:
    int SessionRows() const;
    void Reset();

    DeskSession& m_session;
    List m_list;
    QStringList m_headers;
    // Columns of money, shown right-aligned.
    QList<int> m_moneyColumns;
    // The row count the views were last told of: the session has already
    // changed when its signal arrives.
    int m_rows = 0;
};

} // namespace rentaldesk
