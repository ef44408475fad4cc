#pragma once
// "帐户明细": the statement of the member the member window holds, newest
// movement first, with its export to .xls. A view over StatementModel.

#include "records/statement.h"

#include <QWidget>

class QLabel;
class QTableView;

namespace vx::records {

class StatementWindow : public QWidget {
    Q_OBJECT
public:
    // Reads the statement of member `memberKey` and builds the window (not
    // yet shown; it deletes itself when closed). nullptr when the engine
    // rejected a statement: its text has been shown.
    static StatementWindow* Open(DbConnection& connection, qint64 memberKey, QWidget* parent = nullptr);

    const StatementModel& model() const { return m_model; }
    // "导出": the statement into an .xls workbook the operator chooses.
    void Export();

private:
    explicit StatementWindow(QWidget* parent);
    void BuildUi();

    StatementModel m_model;
    QLabel* m_member = nullptr;
    QTableView* m_list = nullptr;
};

} // namespace vx::records
