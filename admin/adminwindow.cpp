/*
 * Builds the administration window: a vertical tool bar of five exclusive, checkable actions picks
 * one of five stacked pages in the first tab, and an events page in the second tab reloads
 * whenever it is shown. The two type pages are filled off the GUI thread by a TypeListLoad, whose
 * result is queued back and kept only if its generation number is still the page's current one.
 * After an add or delete, the page rereads its rows at once. Backup, restore, table resets,
 * discount, collect limit, password, import and the database check go through AdminSession or
 * DatabaseCheckRun. Most of them first ask for the administrator password, and several set m_busy
 * so that a second request made while one is running is dropped. The check also runs on a worker
 * and reports into a child window that is built on first use and can start a repair of counters.
 */
#include "admin/adminwindow.h"
#include "staff/staff.h"

#include "admin/eventspage.h"

#include "common/conversions.h"
#include "common/money.h"
#include "common/sharedstate.h"
#include "common/ui/columnfit.h"
#include "common/ui/dialogs.h"
#include "common/ui/ownedwindow.h"
#include "store/backup.h"
#include "store/db.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vx::records {
namespace {

// The success message of a restore: the backup the replaced database was
// kept as, and what the check found in the restored data (at most a screen
// of lines).
QString RestoredText(const vx::store::RestoreOutcome& outcome) {
    // The path the replaced database was kept under is shown with the platform's native
    // separators.
    QString text = QStringLiteral("数据库恢复成功！请重新启动你的程序！\n恢复前的数据库已保存为 %1")
                       .arg(QDir::toNativeSeparators(outcome.keptAs));
    // With no notes, the text is just the two success lines.
    if (!outcome.notes.isEmpty()) {
        // At most 15 notes are listed. With 20 notes, the header counts 20, notes 1 to 15 are
        // shown, and a line with an ellipsis follows.
        constexpr int kShown = 15;
        text += QStringLiteral("\n\n恢复的数据有 %1 处需要核对（vornlex-db check 可列出全部并修正计数）：\n")
                    .arg(outcome.notes.size());
        // mid returns the whole list when it holds fewer than 15 notes.
        text += outcome.notes.mid(0, kShown).join(u'\n');
        if (outcome.notes.size() > kShown)
            text += QStringLiteral("\n……");
    }
    return text;
}

// Titles and texts shared by several message boxes below.
const QString kPromptTitle = QStringLiteral("提示");
const QString kSuccessTitle = QStringLiteral("成功");
const QString kFailureTitle = QStringLiteral("失败");
const QString kAskTitle = QStringLiteral("询问");
const QString kPasswordTitle = QStringLiteral("请输入管理密码：");
const QString kChangePasswordTitle = QStringLiteral("修改管理密码");
// Base question for every reset. ResetTables appends further paragraphs to it, each starting with
// a blank line.
const QString kResetQuestion = QStringLiteral(
    "注意：\r\n\r\n您确实要清空数据库吗？清空后所有数据将无法恢复，请慎重使用些操作，最好备份一下数据库！"
    "您备份数据库吗？确实要清空吗？");
// Appended only when the chosen reset set's table list contains the ledger table (see ledgerGoes).
const QString kLedgerResetNote =
    QStringLiteral("\r\n\r\n会员表清空时，帐户明细表（会员帐户每一笔收支的记录）也一并清空。");
const QString kRestoreQuestion = QStringLiteral("你确实要恢复数据库吗？建议你恢复前先备份一下！");
const QString kDiscountQuestion = QStringLiteral("确认要修改折扣配置吗？修改后配置将马上生效");
// A choice up to 9: the desk's deposit does not go below nine tenths.
const QString kNineTenthsQuestion =
    QStringLiteral("确认要修改折扣配置吗？押金最低为定价的九成，选择此折扣后押金仍按定价的九成收取");
// Shown when a restore could not reconnect; the program then exits.
const QString kConnectFailed = QStringLiteral("无法连接数据库,请检测数据库是否存在!");

// Every button gets an object name, which StartCheck and CheckArrived use to find the re-check
// button among the window's children.
QPushButton* Button(QWidget* parent, const QString& name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// An empty name leaves the label's object name unset.
QLabel* Label(QWidget* parent, const QString& text, const QString& name = QString()) {
    auto* label = new QLabel(text, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Control names and texts of one type page.
struct TypePageForm {
    // Object name of the page's group box.
    QString group;
    // Object name of the page's tree list.
    QString list;
    // Five column headers, matching the five texts ShowTypeRows puts into each item.
    QStringList headers;
    // Initial column widths, one per header in the same order.
    QList<int> widths;
    // Object names of the three edits, in row order: code, name, rate.
    QStringList edits;
    // Captions placed left of each edit, in the same order.
    QStringList labels;
    // Unit caption shown beside the third (rate) edit.
    QString unit;
    // Object names of the add, delete and clear buttons, in that order.
    QStringList buttons;
};

// Both forms are static locals built on first use. Any kind other than Book yields the member
// form.
const TypePageForm& FormOf(TypeKind kind) {
    static const TypePageForm book{
        QStringLiteral("分组框3"),
        QStringLiteral("图书类型表"),
        {QStringLiteral("类型编号"), QStringLiteral("类型名称"), QStringLiteral("租金"), QStringLiteral("添加时间"),
         QStringLiteral("附加码")},
        {100, 150, 100, 100, 50},
        {QStringLiteral("图书类型编号"), QStringLiteral("图书类型名称"), QStringLiteral("图书类型租金")},
        {QStringLiteral("类型编号："), QStringLiteral("类型名称："), QStringLiteral("类型租金：")},
        QStringLiteral("单位/元"),
        {QStringLiteral("分类添加"), QStringLiteral("分类删除"), QStringLiteral("分类取消")}};
    static const TypePageForm member{
        QStringLiteral("分组框1"),
        QStringLiteral("会员类型表"),
        {QStringLiteral("类型编号"), QStringLiteral("类型名称"), QStringLiteral("折率"), QStringLiteral("添加时间"),
         QStringLiteral("附加码")},
        {100, 150, 100, 100, 50},
        {QStringLiteral("会员类型编号"), QStringLiteral("会员类型名称"), QStringLiteral("会员折率")},
        {QStringLiteral("类型编号："), QStringLiteral("类型名称："), QStringLiteral("会员折率：")},
        QStringLiteral("折"),
        {QStringLiteral("会员添加"), QStringLiteral("会员删除"), QStringLiteral("会员取消")}};
    return kind == TypeKind::Book ? book : member;
}

} // namespace

// One type page: its rows and operations, its controls, and the load that
// fills it off the GUI thread.
struct AdminWindow::TypePage {
    // The connection, the kind and the cached-name list pointer from Sources are handed to
    // TypesPage unchanged.
    TypePage(DbConnection& connection, TypeKind kind, QStringList* cachedNames) : data(connection, kind, cachedNames) {}
    // Rows and operations. ShowTypeRows adds one list item per row in order, so a list row index
    // is also an index into data.rows(); DeleteType relies on this.
    TypesPage data;
    QTreeWidget* list = nullptr;
    vx::ColumnFitter* fitter = nullptr;
    // Code, name and rate edits. TypeRowChosen copies list columns 0 to 2 into them.
    QLineEdit* edits[3] = {};
    // Disabled while a load is pending, so a new type is never checked against an empty row set.
    QPushButton* add = nullptr;
    // Raised by every new load, synchronous refill and stop. A queued load result carrying an
    // older number is dropped.
    int generation = 0;
    // The running load, owned here so that a new load or a stop releases the old one.
    std::unique_ptr<TypeListLoad> load;
};

// Window title; kFirstTabTitle is the first tab's text until a tool bar button is pressed.
const QString AdminWindow::kCaption = QStringLiteral("高级管理");
const QString AdminWindow::kFirstTabTitle = QStringLiteral("数 据 备 份");

// The order is the page order: index i selects stacked page i and becomes the first tab's title.
// The leading spaces are part of the captions.
const QStringList& AdminWindow::ButtonTexts() {
    static const QStringList texts = {QStringLiteral(" 书 籍 分 类"), QStringLiteral(" 会 员 分 类"),
                                      QStringLiteral(" 初 始 数 据"), QStringLiteral(" 系 统 设 置"),
                                      QStringLiteral(" 数 据 导 入")};
    return texts;
}

// Sources is copied into m_sources. The session and both type pages share the connection it points
// to.
AdminWindow::AdminWindow(const Sources& sources, QWidget* parent)
    : QWidget(parent, Qt::Window), m_sources(sources), m_session(*sources.connection),
      m_bookTypes(std::make_unique<TypePage>(*sources.connection, TypeKind::Book, sources.bookTypeNames)),
      m_memberTypes(std::make_unique<TypePage>(*sources.connection, TypeKind::Member, sources.memberTypeNames)) {
    // A caller may supply its own exit function. Otherwise, restore's exits end the Qt event loop
    // with the given code.
    if (!m_sources.exitProgram)
        m_sources.exitProgram = [](int code) { QCoreApplication::exit(code); };
    setObjectName(QStringLiteral("AdminWindow"));
    setWindowTitle(kCaption);
    vx::KeepOverOwner(this);
    // Initial size only; the layouts below decide placement.
    resize(508, 322);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("工具面板"));
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    m_toolBar = new QToolBar(side);
    m_toolBar->setObjectName(QStringLiteral("工具条1"));
    m_toolBar->setOrientation(Qt::Vertical);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    sideLayout->addWidget(m_toolBar);
    sideLayout->addStretch();
    layout->addWidget(side);

    // The first tab holds the stacked pages, whose index is chosen by the tool bar.
    m_frame = new QTabWidget(this);
    m_frame->setObjectName(QStringLiteral("选择夹1"));
    m_pages = new QStackedWidget(m_frame);
    m_pages->setObjectName(QStringLiteral("高级选择夹1"));
    // This insertion order must match ButtonTexts and the indexes ChoosePage tests: 0 book types,
    // 1 member types, 2 resets, 3 settings, 4 import.
    m_pages->addWidget(BuildTypePage(TypeKind::Book));
    m_pages->addWidget(BuildTypePage(TypeKind::Member));
    m_pages->addWidget(BuildResetPage());
    m_pages->addWidget(BuildSettingsPage());
    m_pages->addWidget(BuildImportPage());
    m_frame->addTab(m_pages, kFirstTabTitle);
    // The events, read when their page is shown.
    auto* eventsPage = new EventsPage(*sources.connection, m_frame);
    m_frame->addTab(eventsPage, EventsPage::kTitle);
    // Only a switch to the events tab reloads it; a switch back to the first tab reads nothing.
    connect(m_frame, &QTabWidget::currentChanged, this, [this, eventsPage](int index) {
        if (m_frame->widget(index) == eventsPage)
            eventsPage->Refresh();
    });
    layout->addWidget(m_frame, 1);

    BuildToolBar();
    // Nothing is loaded when the window opens: it shows the settings page,
    // whose backup needs nothing read first.
    m_buttons->actions().at(3)->setChecked(true);
    m_pages->setCurrentIndex(3);
}

AdminWindow::~AdminWindow() {
    StopTypeLoads();
}

void AdminWindow::BuildToolBar() {
    // Exclusive, so checking one action unchecks the one before.
    m_buttons = new QActionGroup(this);
    m_buttons->setExclusive(true);
    const QStringList& texts = ButtonTexts();
    for (int i = 0; i < texts.size(); ++i) {
        auto* action = new QAction(texts.at(i), this);
        // Numbered by position, for example the third button's action ends in _2.
        action->setObjectName(QStringLiteral("工具条1_%1").arg(i));
        // Set explicitly: the text derived for a tool button drops the
        // leading space that belongs to these captions.
        action->setIconText(texts.at(i));
        action->setToolTip(texts.at(i));
        action->setCheckable(true);
        m_buttons->addAction(action);
        m_toolBar->addAction(action);
        // The tool button the bar created for the action gets the same name and stretches to the
        // bar's width, so the captions line up as a column.
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action))) {
            button->setObjectName(action->objectName());
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
        // i is captured by value, so each action opens its own page.
        connect(action, &QAction::triggered, this, [this, i] { ChoosePage(i); });
    }
}

// Fills the fields of the TypePage made in the constructor's member initialisers; PageOf must
// already return it.
QWidget* AdminWindow::BuildTypePage(TypeKind kind) {
    const TypePageForm& form = FormOf(kind);
    TypePage& page = PageOf(kind);
    auto* holder = new QWidget(m_pages);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(holder);
    group->setObjectName(form.group);
    holderLayout->addWidget(group);
    auto* layout = new QVBoxLayout(group);

    page.list = new QTreeWidget(group);
    page.list->setObjectName(form.list);
    page.list->setRootIsDecorated(false);
    page.list->setUniformRowHeights(true);
    page.list->setAllColumnsShowFocus(true);
    page.list->setSelectionBehavior(QAbstractItemView::SelectRows);
    page.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    page.list->setHeaderLabels(form.headers);
    // Widths apply in header order; the fitter below then shares the space.
    for (int c = 0; c < form.widths.size(); ++c)
        page.list->setColumnWidth(c, form.widths.at(c));
    // Codes, rates and dates whole; the type's name takes what is left.
    using Share = vx::ColumnFitter::Share;
    // One share per column, in the same order as the five headers.
    page.fitter = new vx::ColumnFitter(
        page.list, page.list->header(),
        {{Share::Whole, 0}, {Share::Text, 0}, {Share::Whole, 0}, {Share::Whole, 0}, {Share::Whole, 0}});
    layout->addWidget(page.list, 1);
    // Choosing a row copies its code, name and rate into the edits.
    connect(page.list, &QTreeWidget::currentItemChanged, this, [this, kind] { TypeRowChosen(kind); });

    auto* grid = new QGridLayout();
    // Grid rows 0 to 2 hold caption and edit for code, name and rate.
    for (int i = 0; i < 3; ++i) {
        page.edits[i] = new QLineEdit(group);
        page.edits[i]->setObjectName(form.edits.at(i));
        grid->addWidget(Label(group, form.labels.at(i)), i, 0);
        grid->addWidget(page.edits[i], i, 1);
    }
    // Unit sits in row 2 beside the rate edit.
    grid->addWidget(Label(group, form.unit), 2, 2);
    // Kept in the page so that loads can disable it; delete and clear need no state.
    page.add = Button(group, form.buttons.at(0), QStringLiteral("添 加"));
    QPushButton* remove = Button(group, form.buttons.at(1), QStringLiteral("删 除"));
    QPushButton* clear = Button(group, form.buttons.at(2), QStringLiteral("取 消"));
    grid->addWidget(page.add, 0, 3);
    grid->addWidget(remove, 1, 3);
    grid->addWidget(clear, 2, 3);
    layout->addLayout(grid);

    connect(page.add, &QPushButton::clicked, this, [this, kind] { AddType(kind); });
    connect(remove, &QPushButton::clicked, this, [this, kind] { DeleteType(kind); });
    connect(clear, &QPushButton::clicked, this, [this, kind] { ClearType(kind); });
    return holder;
}

QWidget* AdminWindow::BuildResetPage() {
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    // Each entry gives the button's object name, caption and the reset set it starts.
    const struct {
        const char16_t* name;
        const char16_t* text;
        AdminSession::ResetSet set;
    } buttons[] = {
        {u"按钮3", u"初始化图书表（慎用）", AdminSession::ResetSet::Books},
        {u"按钮1", u"初始化会员表（慎用）", AdminSession::ResetSet::Members},
        {u"按钮2", u"初始化类型表（慎用）", AdminSession::ResetSet::BookTypes},
        {u"按钮4", u"初始化租借表（慎用）", AdminSession::ResetSet::Rentals},
        {u"按钮5", u"初始化全部（慎用）", AdminSession::ResetSet::All},
    };
    for (const auto& b : buttons) {
        QPushButton* button = Button(page, QString::fromUtf16(b.name), QString::fromUtf16(b.text));
        // Copied into a local so that the lambda captures the value.
        const AdminSession::ResetSet set = b.set;
        connect(button, &QPushButton::clicked, this, [this, set] { ResetTables(set); });
        layout->addWidget(button);
    }
    layout->addStretch();
    return page;
}

QWidget* AdminWindow::BuildSettingsPage() {
    auto* page = new QWidget(m_pages);
    auto* grid = new QGridLayout(page);
    // row is advanced after each full row, so the grid rows stay in the order built.
    int row = 0;
    QPushButton* backup = Button(page, QStringLiteral("备份数据"), QStringLiteral("点击进行数据备份"));
    grid->addWidget(Label(page, QStringLiteral("数据备份：")), row, 0);
    grid->addWidget(backup, row++, 1, 1, 2);
    QPushButton* restore = Button(page, QStringLiteral("数据还原"), QStringLiteral("点击载入备份"));
    grid->addWidget(Label(page, QStringLiteral("载入备份：")), row, 0);
    grid->addWidget(restore, row++, 1, 1, 2);

    // Kept in a member so a running check can disable it.
    m_checkButton = Button(page, QStringLiteral("数据校验"), QStringLiteral("数据校验"));
    grid->addWidget(Label(page, QStringLiteral("数据校验：")), row, 0);
    grid->addWidget(m_checkButton, row++, 1, 1, 2);

    QLabel* explain = Label(page, QStringLiteral("书籍的押金应该按照定价的几折计算？"), QStringLiteral("标签7"));
    grid->addWidget(explain, row++, 0, 1, 4);
    m_discount = new QComboBox(page);
    m_discount->setObjectName(QStringLiteral("折扣"));
    m_discount->setEditable(false);
    // The choices come from DiscountChoices; SaveDiscount sends the chosen text as it is.
    m_discount->addItems(DiscountChoices());
    // Not preset from the stored value: nothing is chosen until the operator
    // chooses.
    m_discount->setCurrentIndex(-1);
    QPushButton* confirm = Button(page, QStringLiteral("确认折扣"), QStringLiteral("确认"));
    grid->addWidget(Label(page, QStringLiteral("折扣设置：")), row, 0);
    grid->addWidget(m_discount, row, 1);
    grid->addWidget(Label(page, QStringLiteral("折")), row, 2);
    grid->addWidget(confirm, row++, 3);

    // Starts with the session's current limit text; SaveCollectLimit rewrites it after a save.
    m_collectLimit = new QLineEdit(m_session.CollectLimitText(), page);
    m_collectLimit->setObjectName(QStringLiteral("单笔收款上限"));
    QPushButton* confirmLimit = Button(page, QStringLiteral("确认收款上限"), QStringLiteral("确认"));
    grid->addWidget(Label(page, QStringLiteral("单笔收款上限：")), row, 0);
    grid->addWidget(m_collectLimit, row, 1);
    grid->addWidget(Label(page, QStringLiteral("元")), row, 2);
    grid->addWidget(confirmLimit, row++, 3);

    QPushButton* password = Button(page, QStringLiteral("修改密码"), QStringLiteral("修改管理密码"));
    grid->addWidget(Label(page, QStringLiteral("管理密码：")), row, 0);
    grid->addWidget(password, row++, 1, 1, 2);
    // The spare height goes below the last row, and the spare width to the value column.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);

    connect(backup, &QPushButton::clicked, this, &AdminWindow::BackupNow);
    connect(restore, &QPushButton::clicked, this, &AdminWindow::RestoreBackup);
    connect(m_checkButton, &QPushButton::clicked, this, &AdminWindow::CheckData);
    connect(confirm, &QPushButton::clicked, this, &AdminWindow::SaveDiscount);
    connect(confirmLimit, &QPushButton::clicked, this, &AdminWindow::SaveCollectLimit);
    connect(password, &QPushButton::clicked, this, &AdminWindow::ChangePassword);
    return page;
}

QWidget* AdminWindow::BuildImportPage() {
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    QPushButton* import = Button(page, QStringLiteral("按钮7"), QStringLiteral("导入外部数据（慎用）"));
    layout->addWidget(import);
    layout->addStretch();
    // RunImport asks for the password before anything is imported.
    connect(import, &QPushButton::clicked, this, &AdminWindow::RunImport);
    return page;
}

AdminWindow::TypePage& AdminWindow::PageOf(TypeKind kind) {
    // Any kind other than Book returns the member page.
    return kind == TypeKind::Book ? *m_bookTypes : *m_memberTypes;
}

int AdminWindow::currentPage() const {
    return m_pages->currentIndex();
}

void AdminWindow::ChoosePage(int page) {
    // An index outside the five pages is ignored, so nothing changes.
    if (page < 0 || page >= ButtonTexts().size())
        return;
    // The group keeps exactly one button pressed.
    m_buttons->actions().at(page)->setChecked(true);
    m_frame->setTabText(0, ButtonTexts().at(page));
    m_pages->setCurrentIndex(page);
    // Each visit to a type page reloads it; the other pages read nothing when shown.
    if (page == 0)
        StartTypeLoad(TypeKind::Book);
    else if (page == 1)
        StartTypeLoad(TypeKind::Member);
}

// ---- type lists ---------------------------------------------------------------

void AdminWindow::StartTypeLoad(TypeKind kind) {
    TypePage& page = PageOf(kind);
    // Raised before anything else, so a result from an earlier load, even one already queued, no
    // longer matches.
    const int generation = ++page.generation;
    page.load.reset(); // an earlier load has read a small table: done or nearly
    // The list and rows are emptied together, so the list never shows rows the data no longer
    // holds.
    page.list->clear();
    page.data.SetRows({});
    // A new type is checked against the rows shown: not before they are.
    page.add->setEnabled(false);
    const SharedState& shared = Shared();
    QPointer<AdminWindow> self(this);
    // The load uses its own access through the shared database path and password rather than this
    // window's connection.
    page.load = std::make_unique<TypeListLoad>(
        shared.dbPath, shared.dbPassword, kind, [self, kind, generation](TypeListLoad::Result result) {
            // On the worker: the rows go to the GUI thread, nothing waits.
            QMetaObject::invokeMethod(
                self.data(),
                [self, kind, generation, result = std::move(result)]() mutable {
                    if (self)
                        self->TypeLoadArrived(kind, generation, std::move(result));
                },
                Qt::QueuedConnection);
        });
}

// Example: two quick visits raise the generation to 2; when load 1's result arrives, 1 differs
// from 2 and it is dropped.
void AdminWindow::TypeLoadArrived(TypeKind kind, int generation, TypeListLoad::Result result) {
    TypePage& page = PageOf(kind);
    if (generation != page.generation)
        return; // a later fill has replaced this one
    // Re-enabled on failure too, so the page stays usable.
    page.add->setEnabled(true);
    if (!result.ok) {
        // An empty error text means the failure is shown without a message.
        if (!result.error.isEmpty())
            vx::MessageBox(this, result.error);
        return;
    }
    page.data.SetRows(std::move(result.rows));
    ShowTypeRows(kind);
}

// Used after an add or delete: reads the rows on the GUI thread at once. The raised generation
// keeps a load still running from overwriting these fresher rows.
void AdminWindow::RefillNow(TypeKind kind) {
    TypePage& page = PageOf(kind);
    ++page.generation; // a load still running is out of date
    page.add->setEnabled(true);
    page.data.Refill();
    ShowTypeRows(kind);
}

// Items are built in one batch and added with a single call, then the columns are fitted to the
// new text.
void AdminWindow::ShowTypeRows(TypeKind kind) {
    TypePage& page = PageOf(kind);
    page.list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(page.data.rows().size());
    for (const TypeRow& row : page.data.rows()) {
        // Column order: code, name, rate, date added, id. This matches the headers and the edits'
        // first three columns.
        items.append(new QTreeWidgetItem(QStringList{row.code, row.name, row.rate, row.added, row.id}));
        // Rates are right-aligned, so their digits line up.
        items.constLast()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    page.list->addTopLevelItems(items);
    // Fitted after the rows are in, because the fitter sizes columns to their text.
    page.fitter->Fit();
}

// Called from the destructor and before a restore. Raising the generation makes any queued result
// stale, and releasing the load drops its worker.
void AdminWindow::StopTypeLoads() {
    for (TypePage* page : {m_bookTypes.get(), m_memberTypes.get()}) {
        // A page pointer can be null, for example while a constructor is failing.
        if (!page)
            continue;
        ++page->generation;
        page->load.reset();
        // With no load pending, adding is allowed again.
        page->add->setEnabled(true);
    }
}

void AdminWindow::TypeRowChosen(TypeKind kind) {
    TypePage& page = PageOf(kind);
    QTreeWidgetItem* item = page.list->currentItem();
    // No current item, for example after the list was cleared, leaves the edits alone.
    if (!item)
        return;
    for (int i = 0; i < 3; ++i)
        page.edits[i]->setText(item->text(i));
}

void AdminWindow::AddType(TypeKind kind) {
    // A second click while an add or delete is still running is dropped.
    if (m_busy)
        return;
    m_busy = true;
    TypePage& page = PageOf(kind);
    // The three edits' texts go unchanged to TypesPage, which decides the result.
    const TypesPage::AddResult result =
        page.data.Add(page.edits[0]->text(), page.edits[1]->text(), page.edits[2]->text());
    switch (result) {
    case TypesPage::AddResult::Added:
        vx::MessageBox(this, QStringLiteral("添加成功！"), kSuccessTitle, QMessageBox::Ok, QMessageBox::Information);
        // Reread before the edits are cleared, so the new type is listed when the form resets.
        RefillNow(kind);
        ClearType(kind);
        break;
    case TypesPage::AddResult::Failed:
        vx::MessageBox(this, QStringLiteral("添加失败！"), kFailureTitle, QMessageBox::Ok, QMessageBox::Information);
        break;
    case TypesPage::AddResult::DuplicateCode:
    // Duplicate code or name is told with the message box's default title and buttons; every other
    // refusal is a warning.
    case TypesPage::AddResult::DuplicateName:
        vx::MessageBox(this, page.data.AddMessage(result));
        break;
    default:
        vx::MessageBox(this, page.data.AddMessage(result), kPromptTitle, QMessageBox::Ok, QMessageBox::Warning);
        break;
    }
    m_busy = false;
}

void AdminWindow::DeleteType(TypeKind kind) {
    if (m_busy)
        return;
    m_busy = true;
    TypePage& page = PageOf(kind);
    QTreeWidgetItem* item = page.list->currentItem();
    // Without a current item, row is -1, and CheckDelete reports NoRowChosen.
    const int row = item ? page.list->indexOfTopLevelItem(item) : -1;
    switch (page.data.CheckDelete(row)) {
    case TypesPage::DeleteCheck::InUse:
        vx::MessageBox(this, page.data.table().inUseMessage, kPromptTitle, QMessageBox::Ok, QMessageBox::Warning);
        break;
    case TypesPage::DeleteCheck::NotAllowed:
        vx::MessageBox(this, vx::staff::RefusalText(vx::staff::Right::Types), kPromptTitle, QMessageBox::Ok,
                       QMessageBox::Warning);
        break;
    case TypesPage::DeleteCheck::NoRowChosen:
        vx::MessageBox(this, QStringLiteral("请选择要删除的记录"), kPromptTitle, QMessageBox::Ok, QMessageBox::Warning);
        break;
    case TypesPage::DeleteCheck::Failed:
        break; // the engine's text has been shown
    case TypesPage::DeleteCheck::Ok: {
        // An Ok check is taken to mean row indexes data.rows(), which matches the list row for
        // row.
        const QString name = page.data.rows().at(row).name;
        if (vx::MessageBox(this, QStringLiteral("确认删除该记录[") + name + QStringLiteral("]?"), kAskTitle,
                           QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) != QMessageBox::Ok)
            break;
        // The delete can still report in use or not allowed, so its own outcome is shown again.
        switch (page.data.Delete(row)) {
        case TypesPage::DeleteResult::Deleted:
            // Refilled before the success box, so the list is already current behind it.
            RefillNow(kind);
            vx::MessageBox(this, QStringLiteral("记录已经删除"), kSuccessTitle, QMessageBox::Ok,
                           QMessageBox::Information);
            break;
        case TypesPage::DeleteResult::InUse:
            vx::MessageBox(this, page.data.table().inUseMessage, kPromptTitle, QMessageBox::Ok, QMessageBox::Warning);
            break;
        case TypesPage::DeleteResult::NotAllowed:
            vx::MessageBox(this, vx::staff::RefusalText(vx::staff::Right::Types), kPromptTitle, QMessageBox::Ok,
                           QMessageBox::Warning);
            break;
        case TypesPage::DeleteResult::Failed:
            vx::MessageBox(this, QStringLiteral("删除失败"), kFailureTitle, QMessageBox::Ok, QMessageBox::Critical);
            break;
        }
        break;
    }
    }
    m_busy = false;
}

void AdminWindow::ClearType(TypeKind kind) {
    TypePage& page = PageOf(kind);
    for (QLineEdit* edit : page.edits)
        edit->clear();
    // Focus returns to the code edit, ready for the next type.
    page.edits[0]->setFocus();
}

// ---- administrator password --------------------------------------------------

bool AdminWindow::AskAdminPassword() {
    // The logged-in administrator's own password, once more: whoever stands
    // at a workstation left logged in cannot restore or empty the library.
    QString typed;
    // A cancelled prompt refuses the operation.
    if (!vx::InputBox(this, QString(), kPasswordTitle, typed, true))
        return false;
    QString error;
    // CheckPassword fills error only when the database could not be asked.
    if (m_session.CheckPassword(typed, &error))
        return true;
    // A wrong password is refused without a word; a database that cannot be
    // asked is told.
    if (!error.isEmpty())
        vx::MessageBox(this, error, kFailureTitle, QMessageBox::Ok, QMessageBox::Critical);
    return false;
}

void AdminWindow::ChangePassword() {
    // The current password is required before a new one is taken.
    if (!AskAdminPassword())
        return;
    QString first;
    QString second;
    // Cancelling either prompt leaves the password unchanged.
    if (!vx::InputBox(this, QStringLiteral("请输入新的管理密码："), kChangePasswordTitle, first, true) ||
        !vx::InputBox(this, QStringLiteral("请再次输入新的管理密码："), kChangePasswordTitle, second, true))
        return;
    QString error;
    // SetPassword compares the two entries and rejects an empty one; error is filled only on
    // Failed.
    switch (m_session.SetPassword(first, second, &error)) {
    case AdminSession::NewPassword::Set:
        vx::MessageBox(this, QStringLiteral("管理密码已经修改！"), kSuccessTitle, QMessageBox::Ok,
                       QMessageBox::Information);
        break;
    case AdminSession::NewPassword::Empty:
        vx::MessageBox(this, QStringLiteral("管理密码不能为空！"), kPromptTitle, QMessageBox::Ok, QMessageBox::Warning);
        break;
    case AdminSession::NewPassword::Mismatch:
        vx::MessageBox(this, QStringLiteral("两次输入的密码不一致，管理密码没有修改。"), kPromptTitle, QMessageBox::Ok,
                       QMessageBox::Warning);
        break;
    case AdminSession::NewPassword::Failed:
        vx::MessageBox(this, error, kFailureTitle, QMessageBox::Ok, QMessageBox::Critical);
        break;
    }
}

// ---- backup, restore, reset ---------------------------------------------------

void AdminWindow::BackupNow() {
    // A second backup request while one is running is dropped.
    if (m_busy)
        return;
    m_busy = true;
    QString path;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool done = m_session.Backup(&path, &error);
    // The wait cursor is restored before either message box, so the box shows the normal cursor.
    QApplication::restoreOverrideCursor();
    if (done)
        vx::MessageBox(this, QStringLiteral("备份数据库完成！"));
    else
        vx::MessageBox(this, QStringLiteral("备份数据库失败！\n") + error, kFailureTitle, QMessageBox::Ok,
                       QMessageBox::Critical);
    m_busy = false;
}

void AdminWindow::RestoreBackup() {
    if (m_busy)
        return;
    m_busy = true;
    // Every return path below calls done, so m_busy never stays set; return done() is legal
    // because done returns void.
    const auto done = [this] { m_busy = false; };
    if (!AskAdminPassword())
        return done();
    // Cancelling any of the password, the question or the file choice returns before the database
    // is touched.
    if (vx::MessageBox(this, kRestoreQuestion, QStringLiteral("警告"), QMessageBox::Ok | QMessageBox::Cancel,
                       QMessageBox::Warning) != QMessageBox::Ok)
        return done();
    // Only .dbak files are offered, starting in the session's backup folder.
    const QString file = vx::OpenFileName(this, QStringLiteral("载入备份"), AdminSession::BackupFolder(),
                                          QStringLiteral("*.dbak (*.dbak)"));
    if (file.isEmpty())
        return done(); // cancelled: the database was never let go

    // This window's own connections go first.
    StopTypeLoads();
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    vx::store::RestoreOutcome outcome;
    // releaseDatabase from Sources is handed to Restore; the outcome is filled for the success
    // text.
    const AdminSession::RestoreResult result = m_session.Restore(file, &error, m_sources.releaseDatabase, &outcome);
    QApplication::restoreOverrideCursor();
    switch (result) {
    case AdminSession::RestoreResult::Restored:
        vx::MessageBox(this, RestoredText(outcome));
        // After a successful restore the program exits with code 0, as the message asks the
        // operator to restart.
        m_sources.exitProgram(0);
        break;
    case AdminSession::RestoreResult::Refused:
        vx::MessageBox(this, QStringLiteral("该文件不能用来恢复数据库，数据库没有改变。\n") + error, kFailureTitle,
                       QMessageBox::Ok, QMessageBox::Critical);
        break;
    case AdminSession::RestoreResult::Failed:
        vx::MessageBox(this, QStringLiteral("恢复数据库失败，数据库没有改变。\n") + error, kFailureTitle,
                       QMessageBox::Ok, QMessageBox::Critical);
        break;
    // The restored database could not be reopened, so the program ends here too.
    case AdminSession::RestoreResult::NotReconnected:
        vx::MessageBox(this, kConnectFailed, QString(), QMessageBox::Ok, QMessageBox::Critical);
        m_sources.exitProgram(0);
        break;
    }
    done();
}

void AdminWindow::ResetTables(AdminSession::ResetSet set) {
    if (m_busy)
        return;
    m_busy = true;
    // Clears m_busy on every return path below.
    const auto done = [this] { m_busy = false; };
    if (!AskAdminPassword())
        return done();
    const auto failed = [this](const QString& error) {
        vx::MessageBox(this, QStringLiteral("初始化失败，数据没有改变。\n") + error, kFailureTitle, QMessageBox::Ok,
                       QMessageBox::Critical);
    };
    // Worked out from the set's static table list before the reset runs, so the question can name
    // the ledger.
    const bool ledgerGoes = AdminSession::ResetTables(set).contains(QStringLiteral("帐户明细表"));
    QString error;
    // The question is asked while the reset holds the write lock, so the
    // rentals it names are the ones the reset finds; the operator's answer
    // ends the wait of the other workstations either way.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The callback is called with the reset's counts, and its answer decides whether the reset
    // goes on.
    const AdminSession::ResetResult result = m_session.Reset(
        set,
        [&](const AdminSession::ResetCounts& counts) {
            QString question = kResetQuestion;
            // Added only for the rental set with open rentals. Example: 12 rentals, 3 open,
            // deposits 45.5 fill the three numbers; the deposit sum is rounded to two places
            // first.
            if (set == AdminSession::ResetSet::Rentals && counts.openRentals > 0)
                question += QStringLiteral("\r\n\r\n租借表中有%1条租借记录，其中%2本图书借出未还，将先把押金合计"
                                           "%3元退还到会员帐户（每笔记入帐户明细），再清空租借表。")
                                .arg(NumberText(counts.rentals), NumberText(counts.openRentals),
                                     NumberText(Round2(counts.openDeposits)));
            if (ledgerGoes)
                question += kLedgerResetNote;
            // Cursor balance: set before Reset, restored for the question, set again afterwards
            // and restored after Reset returns, so each set has one restore whether or not the
            // callback runs.
            QApplication::restoreOverrideCursor();
            const bool yes =
                vx::MessageBox(this, question, QStringLiteral("警告："), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Warning) == QMessageBox::Yes;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            return yes;
        },
        &error);
    QApplication::restoreOverrideCursor();
    switch (result) {
    case AdminSession::ResetResult::Done:
        vx::MessageBox(this, QStringLiteral("初始化完毕！"));
        break;
    case AdminSession::ResetResult::Refused:
        vx::MessageBox(this, error, kPromptTitle, QMessageBox::Ok, QMessageBox::Warning);
        break;
    // The operator said no: nothing to tell.
    case AdminSession::ResetResult::Declined:
        break;
    case AdminSession::ResetResult::Failed:
        failed(error);
        break;
    }
    done();
}

// ---- deposit discount, collect limit, import ---------------------------------

void AdminWindow::SaveDiscount() {
    // Index -1, as set when the page is built, means nothing chosen, and an empty choice is passed
    // on.
    const QString choice = m_discount->currentIndex() < 0 ? QString() : m_discount->currentText();
    // Choices the session says keep nine tenths get the question that says the deposit stays at
    // nine tenths.
    const QString question = AdminSession::DiscountKeepsNineTenths(choice) ? kNineTenthsQuestion : kDiscountQuestion;
    if (vx::MessageBox(this, question, kAskTitle, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Information) !=
        QMessageBox::Ok)
        return;
    // SaveDiscount reports only success or failure; a failure shows no further detail.
    if (!m_session.SaveDiscount(choice)) {
        vx::MessageBox(this, QStringLiteral("折扣配置已经失败！"), kFailureTitle, QMessageBox::Ok,
                       QMessageBox::Critical);
        return;
    }
    vx::MessageBox(this, QStringLiteral("折扣配置已经保存！"), kSuccessTitle, QMessageBox::Ok,
                   QMessageBox::Information);
}

// A bad value is told before anything is asked. Raising the limit weakens
// the guard against a mistyped or scanned amount, so a change is guarded by
// the administrator password like the restore and the resets.
void AdminWindow::SaveCollectLimit() {
    // A second request while one is running is dropped.
    if (m_busy)
        return;
    m_busy = true;
    const auto done = [this] { m_busy = false; };
    const QString typed = m_collectLimit->text();
    // An empty refusal means the typed text is acceptable.
    const QString refusal = CollectLimitSettingError(typed);
    if (!refusal.isEmpty()) {
        vx::MessageBox(this, refusal, kPromptTitle, QMessageBox::Ok, QMessageBox::Warning);
        // Focus and selection return to the field so the value can be typed again.
        m_collectLimit->setFocus();
        m_collectLimit->selectAll();
        return done();
    }
    if (!AskAdminPassword())
        return done();
    QString error;
    switch (m_session.SaveCollectLimit(typed, &error)) {
    case AdminSession::LimitSave::Saved:
        // The field is refilled from the session, so it shows the limit as stored.
        m_collectLimit->setText(m_session.CollectLimitText());
        vx::MessageBox(this, QStringLiteral("单笔收款上限已经保存！"), kSuccessTitle, QMessageBox::Ok,
                       QMessageBox::Information);
        break;
    case AdminSession::LimitSave::Refused:
        vx::MessageBox(this, error, kPromptTitle, QMessageBox::Ok, QMessageBox::Warning);
        break;
    case AdminSession::LimitSave::Failed:
        vx::MessageBox(this, QStringLiteral("单笔收款上限保存失败！\n") + error, kFailureTitle, QMessageBox::Ok,
                       QMessageBox::Critical);
        break;
    }
    done();
}

void AdminWindow::RunImport() {
    if (m_busy)
        return;
    m_busy = true;
    const auto done = [this] { m_busy = false; };
    // Without an import callback, the request just ends after the password.
    if (!AskAdminPassword() || !m_sources.callImport)
        return done();
    // The window takes no input until the import's window has closed.
    QPointer<AdminWindow> self(this);
    // Disabled for the whole call, so no other operation can start meanwhile.
    setEnabled(false);
    m_sources.callImport();
    // The import may have destroyed this window; if so, no member is touched.
    if (!self)
        return;
    setEnabled(true);
    done();
}

// ---- the check of the whole database --------------------------------------------

QWidget* AdminWindow::CheckWindow() {
    // Built once and reused; as a child of this window, it is deleted with it.
    if (m_checkWindow)
        return m_checkWindow;
    m_checkWindow = new QWidget(this, Qt::Window);
    m_checkWindow->setObjectName(QStringLiteral("DataCheckWindow"));
    m_checkWindow->setWindowTitle(QStringLiteral("数据校验"));
    // Over the administration window, as that one is over the main window.
    vx::KeepOverOwner(m_checkWindow);
    m_checkWindow->resize(640, 400);
    auto* layout = new QVBoxLayout(m_checkWindow);
    m_checkSummary = new QLabel(m_checkWindow);
    m_checkSummary->setObjectName(QStringLiteral("校验摘要"));
    m_checkSummary->setWordWrap(true);
    m_checkList = new QListWidget(m_checkWindow);
    m_checkList->setObjectName(QStringLiteral("校验结果"));
    auto* buttons = new QHBoxLayout;
    // Kept in a member: enabled only when the last check found repairable counters.
    m_repair = Button(m_checkWindow, QStringLiteral("修正计数"), QStringLiteral("按租借记录修正计数"));
    QPushButton* again = Button(m_checkWindow, QStringLiteral("重新校验"), QStringLiteral("重新校验"));
    QPushButton* close = Button(m_checkWindow, QStringLiteral("关闭校验"), QStringLiteral("关闭"));
    buttons->addStretch();
    buttons->addWidget(m_repair);
    buttons->addWidget(again);
    buttons->addWidget(close);
    layout->addWidget(m_checkSummary);
    layout->addWidget(m_checkList, 1);
    layout->addLayout(buttons);
    connect(m_repair, &QPushButton::clicked, this, &AdminWindow::RepairCounters);
    // The re-check runs a plain check without asking the password again.
    connect(again, &QPushButton::clicked, this, [this] { StartCheck(DatabaseCheckRun::Mode::Check); });
    // Closing hides the window; it stays for the next check.
    connect(close, &QPushButton::clicked, m_checkWindow, &QWidget::close);
    return m_checkWindow;
}

void AdminWindow::CheckData() {
    // m_check is set while a check or repair runs, so a second one is refused.
    if (m_busy || m_check)
        return;
    if (!AskAdminPassword())
        return;
    StartCheck(DatabaseCheckRun::Mode::Check);
}

void AdminWindow::RepairCounters() {
    if (m_busy || m_check)
        return;
    // Counted from the last check's findings; StartCheck empties them, so a repair never uses
    // stale results.
    const int repairable = DatabaseCheckRun::Repairable(m_findings);
    // Nothing repairable: no question is asked.
    if (repairable == 0)
        return;
    const QString question =
        QStringLiteral("将按租借记录修正 %1 个计数（图书的是否借出、会员的借书本数）；金额、重复的编号和"
                       "找不到图书或会员的租借记录需要人工处理。确定要修正吗？")
            .arg(repairable);
    if (vx::MessageBox(this, question, QStringLiteral("警告："), QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Warning) != QMessageBox::Yes)
        return;
    StartCheck(DatabaseCheckRun::Mode::Repair);
}

void AdminWindow::StartCheck(DatabaseCheckRun::Mode mode) {
    // Only one run at a time.
    if (m_check)
        return;
    QWidget* window = CheckWindow();
    // Old findings and list rows go before the run, so the repair button has nothing to act on
    // while it is disabled.
    m_findings.clear();
    m_checkList->clear();
    m_checkSummary->setText(mode == DatabaseCheckRun::Mode::Repair ? QStringLiteral("正在修正计数，请稍候……")
                                                                   : QStringLiteral("正在校验数据，请稍候……"));
    m_repair->setEnabled(false);
    m_checkButton->setEnabled(false);
    // The re-check button is found by object name among the window's buttons.
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->objectName() == QLatin1String("重新校验"))
            button->setEnabled(false);
    window->show();
    window->raise();
    const SharedState& shared = Shared();
    QPointer<AdminWindow> self(this);
    // The worker uses the shared path and password, like the type loads; its result is queued back
    // and dropped if the window is gone.
    m_check = std::make_unique<DatabaseCheckRun>(shared.dbPath, shared.dbPassword, mode,
                                                 [self, mode](DatabaseCheckRun::Result result) {
                                                     QMetaObject::invokeMethod(
                                                         self.data(),
                                                         [self, mode, result = std::move(result)]() mutable {
                                                             if (self)
                                                                 self->CheckArrived(mode, std::move(result));
                                                         },
                                                         Qt::QueuedConnection);
                                                 });
}

void AdminWindow::CheckArrived(DatabaseCheckRun::Mode mode, DatabaseCheckRun::Result result) {
    // Clearing m_check allows the next run.
    m_check.reset(); // the worker has handed over its result: it ends at once
    // The buttons come back on both success and failure. On failure, repair stays disabled, since
    // m_findings is still empty.
    m_checkButton->setEnabled(true);
    for (QPushButton* button : m_checkWindow->findChildren<QPushButton*>())
        if (button->objectName() == QLatin1String("重新校验"))
            button->setEnabled(true);
    if (!result.ok) {
        m_checkSummary->setText(QStringLiteral("数据校验没有完成：") + result.error);
        vx::MessageBox(m_checkWindow,
                       (mode == DatabaseCheckRun::Mode::Repair ? QStringLiteral("修正计数失败，数据没有改变。\n")
                                                               : QStringLiteral("数据校验没有完成。\n")) +
                           result.error,
                       kFailureTitle, QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
    // After a repair, the findings listed are those of the repair run.
    m_findings = std::move(result.findings);
    for (const store::CheckFinding& f : m_findings)
        m_checkList->addItem(f.text);
    const int repairable = DatabaseCheckRun::Repairable(m_findings);
    m_repair->setEnabled(repairable > 0);
    // Findings that are not information count as problems; the information findings that remain
    // are counted as members in debt. Example: 10 findings, 7 problems, 3 debts.
    const auto problems = std::count_if(m_findings.cbegin(), m_findings.cend(),
                                        [](const store::CheckFinding& f) { return !f.IsInformation(); });
    const auto debts = m_findings.size() - problems;
    QString summary = problems == 0 ? QStringLiteral("数据校验完成，没有发现问题。")
                                    : QStringLiteral("数据校验完成，发现 %1 个问题，其中 %2 个计数可以按租借记录修正。")
                                          .arg(problems)
                                          .arg(repairable);
    if (debts > 0)
        summary += QStringLiteral("另有 %1 位会员欠款（见列表）。").arg(debts);
    m_checkSummary->setText(summary);
    if (mode == DatabaseCheckRun::Mode::Repair) {
        // Lists at most 15 changes. With 18 changes, the header says 18, 15 lines follow, then an
        // ellipsis.
        QString text = QStringLiteral("已按租借记录修正 %1 个计数。").arg(result.changes.size());
        const int shown = std::min<int>(result.changes.size(), 15);
        for (int i = 0; i < shown; ++i)
            text += u'\n' + result.changes.at(i);
        if (result.changes.size() > shown)
            text += QStringLiteral("\n……");
        vx::MessageBox(m_checkWindow, text, kSuccessTitle, QMessageBox::Ok, QMessageBox::Information);
    }
}

} // namespace vx::records
