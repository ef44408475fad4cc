/*
 * Builds the events page: a filter row, a six-column list and a status line, all read from
 * `events::ListEvents` over a connection held by reference, which must outlive the page. Ticking
 * 按日期, changing either date, and 刷新 each call Refresh. Refresh clears the list and reads it whole
 * again, so it holds exactly one read at a time.
 */
#include "admin/eventspage.h"

#include "common/clock.h"
#include "common/errorsink.h"
#include "events/events.h"
#include "store/db.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vx::records {

const QString EventsPage::kTitle = QStringLiteral("事 件 记 录");

EventsPage::EventsPage(DbConnection& connection, QWidget* parent) : QWidget(parent), m_connection(connection) {
    setObjectName(QStringLiteral("事件记录"));
    auto* layout = new QVBoxLayout(this);
    auto* filter = new QHBoxLayout;
    m_byDate = new QCheckBox(QStringLiteral("按日期"), this);
    m_byDate->setObjectName(QStringLiteral("按日期"));
    // Both date edits start at today and stay disabled until 按日期 is ticked. Ticking it with the
    // dates untouched therefore lists only today's events.
    const QDate today = vx::Now().date();
    const auto dateEdit = [this, today](const QString& name) {
        auto* edit = new QDateEdit(today, this);
        edit->setObjectName(name);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
        return edit;
    };
    m_from = dateEdit(QStringLiteral("事件起始日期"));
    m_to = dateEdit(QStringLiteral("事件截止日期"));
    auto* refresh = new QPushButton(QStringLiteral("刷新"), this);
    refresh->setObjectName(QStringLiteral("刷新事件"));
    filter->addWidget(m_byDate);
    filter->addWidget(m_from);
    filter->addWidget(new QLabel(QStringLiteral("至"), this));
    filter->addWidget(m_to);
    filter->addStretch();
    filter->addWidget(refresh);
    layout->addLayout(filter);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("事件列表"));
    m_list->setRootIsDecorated(false);
    m_list->setAlternatingRowColors(true);
    m_list->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("职员"), QStringLiteral("类别"),
                             QStringLiteral("内容"), QStringLiteral("原值"), QStringLiteral("新值")});
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_list, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("事件提示"));
    layout->addWidget(m_status);

    // Enabling the two edits and reading again happen together, so the list always matches the
    // tick box's state.
    connect(m_byDate, &QCheckBox::toggled, this, [this](bool on) {
        m_from->setEnabled(on);
        m_to->setEnabled(on);
        Refresh();
    });
    connect(m_from, &QDateEdit::dateChanged, this, [this] { Refresh(); });
    connect(m_to, &QDateEdit::dateChanged, this, [this] { Refresh(); });
    connect(refresh, &QPushButton::clicked, this, &EventsPage::Refresh);
}

void EventsPage::Refresh() {
    // The list is cleared before the read, so a failed read leaves it empty.
    m_list->clear();
    const bool byDate = m_byDate->isChecked();
    QList<events::Event> rows;
    QString error;
    {
        // The collector keeps the engine's messages from being shown and is scoped to the read
        // alone. Its text is used when ListEvents returns no error of its own.
        ErrorCollector quiet; // said under the list
        // With the filter off, both bounds are null dates. With the connection closed, ListEvents
        // is not called and the status shows only the collector's text.
        if (!m_connection.IsOpen() || !events::ListEvents(m_connection, byDate ? m_from->date() : QDate(),
                                                          byDate ? m_to->date() : QDate(), rows, &error)) {
            m_status->setText(QStringLiteral("无法读取事件：%1").arg(error.isEmpty() ? quiet.text() : error));
            return;
        }
    }
    // All items are built first and added in one call, in the order ListEvents returned them.
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const events::Event& event : rows)
        items << new QTreeWidgetItem(QStringList{event.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                                 event.staff, event.kind, event.content, event.before, event.after});
    m_list->addTopLevelItems(items);
    m_status->setText(QStringLiteral("共 %1 条事件").arg(rows.size()));
}

} // namespace vx::records
