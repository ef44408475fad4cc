#pragma once
// The page "事件记录" of the administration window: the events (events/events.h)
// newest first, optionally those of a range of days. Read again each time
// the page is shown and on 刷新.

#include <QWidget>

class DbConnection;
class QCheckBox;
class QDateEdit;
class QLabel;
class QTreeWidget;

namespace vx::records {

class EventsPage : public QWidget {
    Q_OBJECT
public:
    explicit EventsPage(DbConnection& connection, QWidget* parent = nullptr);

    // The page's title in the window's frame.
    static const QString kTitle;

    // Reads the events of the days chosen (all when 按日期 is not ticked)
    // into the list; a failure is said under it and leaves the list empty.
    void Refresh();

private:
    DbConnection& m_connection;
    QCheckBox* m_byDate = nullptr; // 按日期
    QDateEdit* m_from = nullptr;   // 事件起始日期
    QDateEdit* m_to = nullptr;     // 事件截止日期
    QTreeWidget* m_list = nullptr; // 事件列表
    QLabel* m_status = nullptr;    // 事件提示
};

} // namespace vx::records
