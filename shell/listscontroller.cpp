/*
 * Builds the search bar, caption strip and table for each of the three list tabs, and runs their
 * queries, sorts and exports off the GUI thread. A page's buttons call Query, ShowAll or Sort,
 * which set AppState::fillBusy and hand a ListQuery to StartFill. A ListFill posts batches back
 * through queued calls to OnBatch, which appends rows under the live row limit and calls
 * FinishFill at the end. FinishFill retires the fill, shows the list, refits the columns, clears
 * fillBusy and emits fillFinished. Export snapshots the current page's rows and writes them on
 * exportThread, reporting through ExportDone.
 */
#include "shell/listscontroller.h"

#include "common/conversions.h"
#include "common/sharedstate.h"
#include "common/ui/columnfit.h"
#include "common/ui/dialogs.h"
#include "lists/listexport.h"
#include "lists/listfill.h"
#include "lists/listmodel.h"
#include "store/db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace vx::lists;

namespace {

const QString kPromptTitle = QStringLiteral("提示：");

// Object names of one page's widgets, in the order BuildPage assigns them, plus the two prompts
// shown when no row is chosen for viewing or for editing.
struct PageNames {
    const char* group;
    const char* criterion;
    const char* value;
    const char* partial;
    const char* limit;
    const char* query;
    const char* all;
    const char* up;
    const char* down;
    const char* strip;
    const char* caption;
    const char* list;
    const char* timer;
    const char* viewMessage;
    const char* editMessage;
};

// One entry per page, indexed like pages[]: books, members, rentals.
const PageNames kNames[] = {
    {"分组框1", "图书条件", "编辑框1", "选择框1", "编辑框2", "图书查询", "图书全部钮", "图书升序", "图书降序", "画板1",
     "图书信息", "图书列表框", "时钟1", "请选择要查看的图书记录！", "请选择要修改的图书记录！"},
    {"分组框2", "会员条件", "编辑框4", "选择框2", "编辑框3", "会员查询", "会员全部钮", "会员升序", "会员降序", "画板2",
     "会员信息", "会员列表框", "时钟2", "请选择要查看的会员记录！", "请选择要修改的会员记录！"},
    {"分组框3", "租借条件", "编辑框6", "选择框3", "编辑框5", "租借查询", "租借全部钮", "租借升序", "租借降序", "画板3",
     "租借信息", "租借列表框", "时钟3", "请选择要查看的租借记录！", "请选择要修改的租借记录！"},
};

// The name tables hold UTF-8 literals, so each name is decoded from UTF-8 here.
QString Name(const char* text) {
    return QString::fromUtf8(text);
}

// The columns that hold codes (numbers of members and books, barcodes,
// telephone numbers): read from the left, where the zeros are.
bool IsCodeField(const QString& field) {
    static const QStringList codes{QStringLiteral("会员编号"), QStringLiteral("条形码"), QStringLiteral("图书编号"),
                                   QStringLiteral("联系电话")};
    return codes.contains(field);
}

// Wide enough for a whole code in the list's font, with the margins the
// style leaves around a cell's text.
int CodeColumnWidth(const QTableView* view) {
    // The focus frame margin plus one is taken as the cell's side margin; the width is that of
    // kCodeLength zeros, plus both margins, plus 4 more pixels.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return view->fontMetrics().horizontalAdvance(QString(vx::kCodeLength, u'0')) + 2 * margin + 4;
}

} // namespace

// Private state of ListsController; it is a QObject so that it can be the context of connections
// and filter the views' viewport events.
struct ListsController::Impl : public QObject {
    // The widgets of one tab; the model is parented to the controller, the timer to the main
    // window, and the other widgets to the tab.
    struct Page {
        ListKind kind = ListKind::Books;
        const PageNames* names = nullptr;
        QGroupBox* group = nullptr;
        QComboBox* criterion = nullptr;
        QLineEdit* value = nullptr;
        QCheckBox* partial = nullptr;
        QLineEdit* limit = nullptr;
        QPushButton* query = nullptr;
        QPushButton* all = nullptr;
        QPushButton* up = nullptr;
        QPushButton* down = nullptr;
        QFrame* strip = nullptr;
        QTableView* view = nullptr;
        ListModel* model = nullptr;
        vx::ColumnFitter* fitter = nullptr;
        QTimer* timer = nullptr;
    };

    Impl(ListsController* owner, QWidget* mainWindow, AppState& appState, const ListsWidgets& widgets,
         DbConnection* mainConnection)
        : q(owner), window(mainWindow), state(appState), connection(mainConnection), tabs(widgets.tabs),
          busyPanel(widgets.busyPanel), menu(widgets.dataMenu) {}
    ~Impl() override {
        // Threads end before the lists they write to go away.
        fill.reset();
        retired.clear();
        // The cancel flag is raised before the join, so a running export can stop early instead of
        // writing to the end.
        exportCancel = true;
        if (exportThread.joinable())
            exportThread.join();
    }

    ListsController* q;
    QWidget* window;
    AppState& state;
    DbConnection* connection;
    QPointer<QTabWidget> tabs;
    QPointer<QWidget> busyPanel;
    QPointer<QMenu> menu;
    Page pages[3];
    ListQuery lastQuery;

    // The fill that runs, and fills cancelled at their row limit whose
    // threads are still finishing.
    std::unique_ptr<ListFill> fill;
    // The page the running fill writes into; it is null when no fill is active, which OnBatch and
    // StopFills test.
    Page* fillPage = nullptr;
    // Rows appended so far by the running fill, compared against the row limit.
    qint64 fillShown = 0;
    // Raised by each StartFill; each batch carries its fill's serial, so late batches from an
    // older fill are dropped.
    quint64 fillSerial = 0;
    QString fillError;
    std::vector<std::unique_ptr<ListFill>> retired;

    std::thread exportThread;
    std::atomic<bool> exportCancel{false};

    void Build();
    void BuildPage(Page& page, ListKind kind, const PageNames& names);
    // Maps kinds to pages in the order Build creates them: books 0, members 1, anything else 2.
    Page* PageFor(ListKind kind) { return &pages[kind == ListKind::Books ? 0 : kind == ListKind::Members ? 1 : 2]; }
    const Page* PageFor(ListKind kind) const {
        return &pages[kind == ListKind::Books ? 0 : kind == ListKind::Members ? 1 : 2];
    }
    Page* CurrentPage();
    bool RowChosen(const Page& page) const;
    void ShowBusy(bool show);

    void Query(Page& page);
    void ShowAll(Page& page);
    void Sort(Page& page, bool descending);
    void ToolbarList(Page& page);
    void StartFill(Page& page, const ListQuery& query);
    void OnBatch(quint64 serial, const std::shared_ptr<FillBatch>& batch);
    void FinishFill();
    void Reap();
    void StopFills();
    void OpenByDoubleClick(Page& page);
    void Export();
    void ExportDone(bool written, const QString& path, const QString& error);

    bool eventFilter(QObject* watched, QEvent* event) override;
};

void ListsController::Impl::Build() {
    BuildPage(pages[0], ListKind::Books, kNames[0]);
    BuildPage(pages[1], ListKind::Members, kNames[1]);
    BuildPage(pages[2], ListKind::Rentals, kNames[2]);
}

void ListsController::Impl::BuildPage(Page& page, ListKind kind, const PageNames& names) {
    page.kind = kind;
    page.names = &names;
    // A page is built into its tab widget, or into the main window when there are no tabs or no
    // widget at that index. An existing box layout is reused, so the page is added below what the
    // host already holds.
    QWidget* host = tabs ? tabs->widget(PageOf(kind)) : nullptr;
    if (!host)
        host = window;
    auto* layout = qobject_cast<QBoxLayout*>(host->layout());
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    page.group = new QGroupBox(host);
    page.group->setObjectName(Name(names.group));
    auto* row = new QHBoxLayout(page.group);
    row->addWidget(new QLabel(QStringLiteral("查询条件："), page.group));
    page.criterion = new QComboBox(page.group);
    page.criterion->setObjectName(Name(names.criterion));
    page.criterion->addItems(Criteria(kind));
    page.criterion->setCurrentIndex(0);
    row->addWidget(page.criterion);
    page.value = new QLineEdit(page.group);
    page.value->setObjectName(Name(names.value));
    row->addWidget(page.value, 1);
    page.partial = new QCheckBox(QStringLiteral("模糊查询"), page.group);
    page.partial->setObjectName(Name(names.partial));
    row->addWidget(page.partial);
    row->addWidget(new QLabel(QStringLiteral("显示条数："), page.group));
    // The row limit box starts at 100; StartFill and OnBatch read it again through ReadRowLimit
    // and RowCap each time.
    page.limit = new QLineEdit(QStringLiteral("100"), page.group);
    page.limit->setObjectName(Name(names.limit));
    page.limit->setMaximumWidth(80);
    row->addWidget(page.limit);
    auto button = [&](QPushButton*& target, const char* objectName, const QString& caption) {
        target = new QPushButton(caption, page.group);
        target->setObjectName(Name(objectName));
        row->addWidget(target);
    };
    button(page.query, names.query, QStringLiteral("查询"));
    button(page.all, names.all, QStringLiteral("显示全部"));
    button(page.up, names.up, QStringLiteral("升序排列"));
    button(page.down, names.down, QStringLiteral("降序排列"));
    row->addStretch();
    layout->addWidget(page.group);

    page.strip = new QFrame(host);
    page.strip->setObjectName(Name(names.strip));
    page.strip->setFrameShape(QFrame::StyledPanel);
    auto* stripLayout = new QHBoxLayout(page.strip);
    stripLayout->setContentsMargins(2, 2, 2, 2);
    auto* caption = new QLabel(Name(names.caption), page.strip);
    caption->setAlignment(Qt::AlignCenter);
    stripLayout->addWidget(caption);
    layout->addWidget(page.strip);

    page.model = new ListModel(Headers(kind), q);
    page.view = new QTableView(host);
    page.view->setObjectName(Name(names.list));
    page.view->setModel(page.model);
    page.view->setSelectionBehavior(QAbstractItemView::SelectRows);
    page.view->setSelectionMode(QAbstractItemView::SingleSelection);
    page.view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    page.view->setWordWrap(false);
    page.view->setAlternatingRowColors(true);
    page.view->verticalHeader()->hide();
    page.view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    page.view->verticalHeader()->setDefaultSectionSize(page.view->fontMetrics().height() + 6);
    page.view->horizontalHeader()->setHighlightSections(false);
    // The design widths until the first fill; from then on each fill sizes
    // the columns to the texts of its first and last rows. Code columns are
    // never narrower than a code; the free-text columns take the width the
    // others leave.
    page.model->setAlignments(Alignments(kind));
    QList<vx::ColumnFitter::Column> fit;
    int c = 0;
    for (const ListColumn& column : Columns(kind)) {
        // The same minimum goes into the design width and into the fitter's column. Text-fit
        // columns become Share::Text and the rest Share::Whole.
        const int minimum = IsCodeField(column.fieldName()) ? CodeColumnWidth(page.view) : 0;
        page.view->setColumnWidth(c++, std::max(column.width, minimum));
        fit.append({column.fit == ColumnFit::Text ? vx::ColumnFitter::Share::Text : vx::ColumnFitter::Share::Whole,
                    minimum});
    }
    page.fitter = new vx::ColumnFitter(page.view, page.view->horizontalHeader(), fit);
    page.view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter sits on the viewport, because mouse events reach the viewport rather than the
    // view itself.
    page.view->viewport()->installEventFilter(this);
    // Each list is shown at the end of its first fill.
    page.view->setVisible(false);
    layout->addWidget(page.view, 1);

    // This single-shot timer delays the open request; editCurrent starts it, and its timeout emits
    // openRecordRequested for this page.
    page.timer = new QTimer(window);
    page.timer->setObjectName(Name(names.timer));
    page.timer->setSingleShot(true);
    page.timer->setInterval(100);

    // The lambdas capture the page's address; pages[] is an array inside Impl, so the pointer
    // stays valid as long as the connections, whose context is this Impl.
    Page* p = &page;
    connect(page.query, &QPushButton::clicked, this, [this, p] { Query(*p); });
    // Enter in the search value runs 查询.
    connect(page.value, &QLineEdit::returnPressed, page.query, &QPushButton::click);
    connect(page.all, &QPushButton::clicked, this, [this, p] { ShowAll(*p); });
    // "升序排列" sorts descending and "降序排列" ascending, as the buttons
    // always have.
    connect(page.up, &QPushButton::clicked, this, [this, p] { Sort(*p, true); });
    connect(page.down, &QPushButton::clicked, this, [this, p] { Sort(*p, false); });
    connect(page.view, &QWidget::customContextMenuRequested, this, [this, p](const QPoint& pos) {
        if (menu)
            menu->popup(p->view->viewport()->mapToGlobal(pos));
    });
    connect(page.timer, &QTimer::timeout, this, [this, p] { emit q->openRecordRequested(PageOf(p->kind)); });
}

ListsController::Impl::Page* ListsController::Impl::CurrentPage() {
    ListKind kind;
    // KindOfPage fails for a tab without a list, so the picture tab gives null and the callers do
    // nothing.
    if (!tabs || !KindOfPage(tabs->currentIndex(), kind))
        return nullptr;
    return PageFor(kind);
}

// The current row counts as chosen only when it is also selected.
bool ListsController::Impl::RowChosen(const Page& page) const {
    const QModelIndex current = page.view->currentIndex();
    return current.isValid() && page.view->selectionModel() && page.view->selectionModel()->isSelected(current);
}

void ListsController::Impl::ShowBusy(bool show) {
    if (!busyPanel)
        return;
    if (show) {
        busyPanel->raise();
        busyPanel->show();
    } else {
        busyPanel->hide();
    }
}

void ListsController::Impl::Query(Page& page) {
    // Clearing showAll makes this fill honour the row limit box.
    state.showAll = false;
    if (state.fillBusy)
        return;
    // For the 未还图书 criterion the value is forced to 否, so no value needs to be typed.
    if (page.kind == ListKind::Rentals && page.criterion->currentText() == QStringLiteral("未还图书"))
        page.value->setText(QStringLiteral("否"));
    const QString value = page.value->text();
    if (value.isEmpty()) {
        vx::MessageBox(window, QStringLiteral("请输入查询条件！"));
        page.value->setFocus();
        return;
    }
    ListQuery query;
    // A query that BuildSearchQuery accepts becomes lastQuery, and its SQL is stored in
    // AppState.lastListSql.
    if (BuildSearchQuery(page.kind, page.criterion->currentText(), value, page.partial->isChecked(), query)) {
        lastQuery = query;
        state.lastListSql = query.sql;
    }
    // fillBusy is set before StartFill and cleared in FinishFill, so the query, list, sort and
    // export actions of every page are ignored until the fill ends.
    state.fillBusy = true;
    StartFill(page, lastQuery);
}

void ListsController::Impl::ShowAll(Page& page) {
    if (state.fillBusy)
        return;
    // showAll lifts the row limit for the whole fill: StartFill passes kUnlimited, and OnBatch
    // skips the cap.
    state.showAll = true;
    state.fillBusy = true;
    StartFill(page, TableQuery(page.kind));
}

void ListsController::Impl::Sort(Page& page, bool descending) {
    if (state.fillBusy)
        return;
    state.fillBusy = true;
    StartFill(page, SortQuery(page.kind, descending));
}

void ListsController::Impl::ToolbarList(Page& page) {
    if (state.fillBusy)
        return;
    state.fillBusy = true;
    // The toolbar commands switch to the page's tab and reset its criterion to the first one
    // before listing the whole table.
    if (tabs)
        tabs->setCurrentIndex(PageOf(page.kind));
    page.criterion->setCurrentIndex(0);
    state.showAll = false;
    StartFill(page, TableQuery(page.kind));
}

void ListsController::Impl::Reap() {
    // Drops the retired fills whose threads have ended; unfinished ones stay until a later Reap,
    // StopFills or the destructor.
    std::erase_if(retired, [](const std::unique_ptr<ListFill>& f) { return f->done(); });
}

void ListsController::Impl::StartFill(Page& page, const ListQuery& query) {
    Reap();
    page.model->clear();
    ShowBusy(true);
    // The book list is hidden while it fills; the others keep their state.
    if (page.kind == ListKind::Books)
        page.view->setVisible(false);
    fillPage = &page;
    fillShown = 0;
    fillError.clear();
    // The serial is captured in the callback; a later StartFill raises fillSerial, so batches the
    // replaced fill still posts are ignored by OnBatch.
    const quint64 serial = ++fillSerial;
    // The allowance tells the fill how many rows to fetch; the limit box is read again on every
    // batch.
    const qint64 allowance = state.showAll ? ListFill::kUnlimited : RowCap(ReadRowLimit(page.limit->text()));
    // The shared database path is preferred; the main connection's own path is used only when the
    // shared path is empty.
    const QString path = vx::Shared().dbPath.isEmpty() && connection ? connection->Path() : vx::Shared().dbPath;
    // The callback runs on the fill's thread. It holds the controller through a QPointer and posts
    // OnBatch as a queued call to the controller's thread.
    QPointer<ListsController> owner(q);
    fill = std::make_unique<ListFill>(path, vx::Shared().dbPassword, page.kind, query, allowance,
                                      [this, owner, serial](std::shared_ptr<FillBatch> batch) {
                                          QMetaObject::invokeMethod(
                                              owner.data(), [this, serial, batch] { OnBatch(serial, batch); },
                                              Qt::QueuedConnection);
                                      });
}

void ListsController::Impl::StopFills() {
    // A running fill is finished as usual, so its page is shown and fillBusy is cleared before the
    // fill is dropped.
    if (fill && fillPage) {
        // Stopped on purpose: a failure of the cut-off query is not news.
        fillError.clear();
        FinishFill();
    }
    fill.reset();
    // Each one cancels and waits for its thread, which closes its connection.
    retired.clear();
}

void ListsController::Impl::OnBatch(quint64 serial, const std::shared_ptr<FillBatch>& batch) {
    // Batches from a replaced fill, or ones arriving after the fill was finished or stopped, are
    // dropped.
    if (serial != fillSerial || !fill || !fillPage)
        return;
    Page& page = *fillPage;
    if (!batch->error.isEmpty())
        fillError = batch->error;
    const qint64 rows = batch->rows.rowCount();
    bool stop = batch->finished;
    qint64 cap = ListFill::kUnlimited;
    qint64 take = rows;
    // The row limit is read again as rows arrive: a change typed into the
    // box during a fill takes effect at once. After each row i the fill
    // stops when i − L ≥ −1e-7.
    if (!state.showAll) {
        cap = RowCap(ReadRowLimit(page.limit->text()));
        if (rows > 0) {
            // At least one row is taken from a non-empty batch. Example: with cap 100, 95 rows
            // shown and a batch of 40, take is 5 and reaching 100 stops the fill. If the box was
            // lowered to 90 meanwhile, take is 1 and the fill stops at 96.
            take = std::min(rows, std::max<qint64>(1, cap - fillShown));
            if (fillShown + take >= cap)
                stop = true;
        } else if (fillShown >= cap) {
            stop = true;
        }
    }
    page.model->appendRows(std::move(batch->rows), take);
    // The columns follow the first rows as they come in; the fill's end
    // sizes them once more, its last rows with them.
    if (fillShown < vx::ColumnFitter::kSampleRows && take > 0)
        page.fitter->Fit();
    fillShown += take;
    if (stop)
        FinishFill();
    else
        fill->setAllowance(cap);
}

void ListsController::Impl::FinishFill() {
    Page& page = *fillPage;
    // The fill is cancelled and moved to retired rather than destroyed here, so the GUI thread
    // does not wait for its thread; Reap drops it once it is done.
    fill->cancel();
    retired.push_back(std::move(fill));
    fillPage = nullptr;
    // The order differs by page: the book list, hidden while it fills, is shown after the panel
    // hides, while the other lists are shown before it hides.
    if (page.kind == ListKind::Books) {
        ShowBusy(false);
        page.view->setVisible(true);
    } else {
        page.view->setVisible(true);
        ShowBusy(false);
    }
    page.fitter->Fit();
    state.fillBusy = false;
    // A query the engine rejected: its text in a plain box, as the data
    // layer shows it; the list stays empty.
    if (!fillError.isEmpty())
        vx::MessageBox(window, fillError);
    emit q->fillFinished(PageOf(page.kind));
}

void ListsController::Impl::OpenByDoubleClick(Page& page) {
    // A double click on an empty list does nothing; when the list has rows but none is chosen, the
    // view prompt is shown.
    if (page.model->rowCount() == 0)
        return;
    if (RowChosen(page))
        emit q->openRecordRequested(PageOf(page.kind));
    else
        vx::MessageBox(window, Name(page.names->viewMessage), kPromptTitle);
}

bool ListsController::Impl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (Page& page : pages) {
            if (page.view && watched == page.view->viewport()) {
                // Let the view take the click first (it selects the row under
                // the mouse), then decide.
                QPointer<QTableView> view(page.view);
                Page* p = &page;
                // The view is guarded by a QPointer, so the deferred call is skipped if the view
                // is destroyed before it runs.
                QTimer::singleShot(0, this, [this, view, p] {
                    if (view)
                        OpenByDoubleClick(*p);
                });
                break;
            }
        }
    }
    // The event is never consumed, so the view still handles the double click itself.
    return QObject::eventFilter(watched, event);
}

void ListsController::Impl::Export() {
    if (state.fillBusy)
        return;
    // The picture page has no list: nothing to export.
    Page* page = CurrentPage();
    if (!page)
        return;
    if (page->model->rowCount() == 0) {
        vx::MessageBox(window, QStringLiteral("查询的数据为空不能导出！"), kPromptTitle);
        return;
    }
    const QString path = vx::SaveFileName(window, QStringLiteral("导出到EXCEL"), QString(), QStringLiteral("*.xls"),
                                          QStringLiteral("xls"));
    if (path.isEmpty())
        return;
    // fillBusy also covers the export, so no fill and no second export starts until ExportDone.
    state.fillBusy = true;
    ShowBusy(true);
    // Because fillBusy blocks Export until ExportDone, any previous export thread has already
    // posted its result. It must still be joined before reassignment, since assigning to a
    // joinable std::thread calls std::terminate.
    if (exportThread.joinable())
        exportThread.join();
    // The rows as they are now; the list may change meanwhile (a record
    // window updating a row) without touching what is being written.
    RowStore rows = page->model->snapshot();
    const QStringList headers = page->model->headers();
    QPointer<ListsController> owner(q);
    // The thread gets copies of the path and headers and owns the snapshot; exportCancel lets the
    // destructor stop it.
    exportThread = std::thread([this, owner, path, headers, rows = std::move(rows)] {
        QString error;
        const bool written = ExportList(path, headers, rows, &error, &exportCancel);
        QMetaObject::invokeMethod(
            owner.data(), [this, written, path, error] { ExportDone(written, path, error); }, Qt::QueuedConnection);
    });
}

void ListsController::Impl::ExportDone(bool written, const QString& path, const QString& error) {
    state.fillBusy = false;
    ShowBusy(false);
    // Success is reported only when the workbook really is on disk; a
    // failure says so instead, and no half-written file is left behind.
    if (written)
        vx::MessageBox(window, QStringLiteral("导出成功!"), vx::kDefaultTitle, QMessageBox::Ok,
                       QMessageBox::Information);
    else
        vx::MessageBox(window, QStringLiteral("导出失败，文件没有写入：") + path + QStringLiteral("\n") + error,
                       vx::kDefaultTitle, QMessageBox::Ok, QMessageBox::Critical);
    emit q->exportFinished(written);
}

// The controller is parented to the main window, and Build runs here, so the pages exist once the
// constructor returns.
ListsController::ListsController(QWidget* window, AppState& state, const ListsWidgets& widgets,
                                 DbConnection* connection)
    : QObject(window), d(std::make_unique<Impl>(this, window, state, widgets, connection)) {
    d->Build();
}

ListsController::~ListsController() = default;

// Busy while either a fill or an export runs, since both hold AppState.fillBusy.
bool ListsController::busy() const {
    return d->state.fillBusy;
}

QTableView* ListsController::view(ListKind kind) const {
    return d->PageFor(kind)->view;
}

ListModel* ListsController::model(ListKind kind) const {
    return d->PageFor(kind)->model;
}

void ListsController::StopFills() {
    d->StopFills();
}

void ListsController::showBookList() {
    d->ToolbarList(d->pages[0]);
}

void ListsController::showMemberList() {
    d->ToolbarList(d->pages[1]);
}

void ListsController::showRentalList() {
    d->ToolbarList(d->pages[2]);
}

void ListsController::exportCurrent() {
    d->Export();
}

void ListsController::editCurrent() {
    Impl::Page* page = d->CurrentPage();
    if (!page)
        return; // the picture page
    if (d->RowChosen(*page))
        page->timer->start(100);
    else
        vx::MessageBox(d->window, Name(page->names->editMessage), kPromptTitle);
}

void ListsController::deleteCurrent() {
    // The record windows delete the record, with their own checks and
    // messages; the picture page has no list.
    Impl::Page* page = d->CurrentPage();
    if (page)
        emit deleteRecordRequested(PageOf(page->kind));
}
