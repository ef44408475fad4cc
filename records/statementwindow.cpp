/*
 * Builds the 帐户明细 window. Open creates the window and loads the model, and only builds the widgets
 * once the load has succeeded. A failed load deletes the bare window and returns nullptr. The
 * label above the table sums up the member, or says the member row is gone. The table views the
 * member model directly, and 导出 writes that same model to the chosen file.
 */
#include "records/statementwindow.h"

#include "common/conversions.h"
#include "common/datafolder.h"
#include "common/ui/dialogs.h"
#include "common/ui/ownedwindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vx::records {

StatementWindow::StatementWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("StatementWindow"));
    setWindowTitle(QStringLiteral("帐户明细"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Opened from the member window: stays above it, centred on it, and
    // closes on Escape like the other record windows.
    vx::KeepOverOwner(this);
}

StatementWindow* StatementWindow::Open(DbConnection& connection, qint64 memberKey, QWidget* parent) {
    auto* window = new StatementWindow(parent);
    // The window was never shown, so WA_DeleteOnClose would not fire. It is deleted here directly.
    if (!window->m_model.Load(connection, memberKey)) {
        delete window;
        return nullptr;
    }
    window->BuildUi();
    return window;
}

void StatementWindow::BuildUi() {
    // The member line uses memberFound to pick between the member's code, name and balance and a
    // notice that only the ledger's rows remain.
    QString member = m_model.memberFound()
                         ? QStringLiteral("会员编号：%1    会员姓名：%2    帐户金额：%3 元")
                               .arg(m_model.memberCode(), m_model.memberName(), MoneyText(m_model.memberBalance()))
                         : QStringLiteral("该会员记录已经不存在，以下是帐户明细中保存的记录。");
    // The count of movements is added in both cases, e.g. "    共 12 笔".
    member += QStringLiteral("    共 %1 笔").arg(m_model.rows().size());
    m_member = new QLabel(member, this);
    m_member->setObjectName(QStringLiteral("帐户明细会员"));
    m_member->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("帐户明细列表"));
    m_list->setModel(&m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    // Widths by the first rows: a long statement opens without measuring
    // every row.
    m_list->horizontalHeader()->setResizeContentsPrecision(50);
    m_list->resizeColumnsToContents();

    auto* exportButton = new QPushButton(QStringLiteral("导出"), this);
    exportButton->setObjectName(QStringLiteral("帐户明细导出按钮"));
    exportButton->setAutoDefault(false);
    auto* closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("帐户明细关闭按钮"));
    closeButton->setAutoDefault(false);
    connect(exportButton, &QPushButton::clicked, this, &StatementWindow::Export);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(exportButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_member);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(760, 420);
}

void StatementWindow::Export() {
    const QString path = SaveFileName(this, QStringLiteral("导出帐户明细"), DataDirectory(),
                                      QStringLiteral("*.xls(EXCEL文件) (*.xls)"), QStringLiteral("xls"));
    // An empty path means the operator cancelled the file dialog, so no message is shown.
    if (path.isEmpty())
        return;
    QString error;
    // Success and failure each get a message box. A failure shows the writer's own error text.
    if (m_model.Export(path, &error))
        MessageBox(this, QStringLiteral("导出成功!"), kDefaultTitle, QMessageBox::Ok, QMessageBox::Information);
    else
        MessageBox(this, QStringLiteral("导出失败：%1").arg(error), kDefaultTitle, QMessageBox::Ok,
                   QMessageBox::Warning);
}

} // namespace vx::records
