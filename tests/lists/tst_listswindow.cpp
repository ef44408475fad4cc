// The lists on a main window: search rows, show all, sorting, row limits,
// the busy panel, record openings and the pop-up menu.

#include "common/sharedstate.h"
#include "listfixture.h"
#include "shell/listscontroller.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QtTest>

namespace {

// Drives a ListsController over a test window and a fixture database, and checks the books,
// members and rentals lists on pages 0, 2 and 3; page 1 has no list. Before each test, reopen
// builds a fresh database, connection, window and controller and wires the window's export, edit
// and delete actions to the controller. Each test finds controls by object name, clicks or types
// into them, and calls waitIdle until the shared AppState reports that no fill is running. It then
// reads the list's model column by column, along with the state fields fillBusy, showAll and
// lastListSql. Message boxes are caught by a DialogRecorder so that their text, title, buttons and
// icon can be compared.
struct PageControls {
    // Each member is a widget's object name written as UTF-8, which find() turns into a QString
    // with QString::fromUtf8.
    const char* criterion;
    const char* value;
    const char* partial;
    const char* limit;
    const char* query;
    const char* all;
    const char* up;
    const char* down;
    const char* list;
};

// Names for page 0. The members and rentals sets below follow the same field order: criterion
// combo, value edit, partial check box, row-limit edit, then the query, show-all, sort-up and
// sort-down buttons and the table.
const PageControls kBooks = {"图书条件",   "编辑框1",  "选择框1",  "编辑框2",   "图书查询",
                             "图书全部钮", "图书升序", "图书降序", "图书列表框"};
const PageControls kMembers = {"会员条件",   "编辑框4",  "选择框2",  "编辑框3",   "会员查询",
                               "会员全部钮", "会员升序", "会员降序", "会员列表框"};
const PageControls kRentals = {"租借条件",   "编辑框6",  "选择框3",  "编辑框5",   "租借查询",
                               "租借全部钮", "租借升序", "租借降序", "租借列表框"};

// Page 0 gives the book controls and page 2 the member controls; every other index, including 1,
// falls to the rental controls, so callers pass only 0, 2 or 3.
const PageControls& ControlsOf(int page) {
    return page == 0 ? kBooks : page == 2 ? kMembers : kRentals;
}

// Types a text into a widget key by key (QTest::keyClicks takes Latin-1 only).
void TypeText(QWidget* widget, const QString& text) {
    // Each character goes out as its own press and release with Qt::Key_unknown, carrying the
    // character as the event text, so a line edit inserts Chinese text that keyClicks cannot type.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// Header texts of the columns that hold codes; these columns are widened so that a whole code
// fits.
const QStringList kCodeHeaders{"会员编号", "条形码", "图书编号", "联系电话"};

// The width a 13-character code needs in a list's font, with the margins the
// style leaves around a cell's text.
int TextWidth(const QTableView* view, const QString& text) {
    // One side's padding is the style's focus-frame horizontal margin plus one pixel. For a metric
    // of 2 and an advance of 91 px the result is 91 + 2 × 3 = 97.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return view->fontMetrics().horizontalAdvance(text) + 2 * margin;
}
int CodeWidth(const QTableView* view) {
    // Four pixels of slack over the bare text width of thirteen zeros; listShapes expects code
    // columns to be at least this wide.
    return TextWidth(view, QStringLiteral("0000000000000")) + 4;
}

} // namespace

// Each private slot is one QtTest case. A case with a _data slot runs once per data row, with init
// before it and cleanup after it.
class ListsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listShapes_data();
    void listShapes();
    void codesReadable_data();
    void codesReadable();
    void columnsFitTheirTexts_data();
    void columnsFitTheirTexts();
    void enterRunsQuery();
    void query_data();
    void query();
    void openRentalsOverwriteValue();
    void emptyValue_data();
    void emptyValue();
    void secondQueryWhileFilling();
    void busyPanelAndVisibility();
    void sortButtons();
    void showAllThenSortOtherPage();
    void toolbarButtons();
    void rejectedQuery();
    void rowLimits_data();
    void rowLimits();
    void limitReadAgainDuringFill();
    void doubleClick();
    void editCurrent_data();
    void editCurrent();
    void popupAndDelete();

private:
    // qFatal aborts the whole test run rather than failing one case, so a renamed control stops
    // everything at once.
    template <typename T> T* find(const char* name) {
        T* w = m_window->findChild<T*>(QString::fromUtf8(name));
        if (!w)
            qFatal("control %s is missing", name);
        return w;
    }
    // Returns the display text of the given column for every model row. Column 0 is the id column
    // (编号) in all three lists.
    QStringList column(const char* list, int column = 0);
    void click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
    // qWaitFor keeps processing events while it polls, so the fill can progress. It returns false
    // after 30 s, and the caller's QVERIFY then fails.
    bool waitIdle() {
        return QTest::qWaitFor([&] { return !m_state.fillBusy; }, 30000);
    }
    void reopen(bool manyBooks);
    // What the toolbar button of a page's list does.
    void showList(int page) {
        if (page == 0)
            m_lists->showBookList();
        else if (page == 2)
            m_lists->showMemberList();
        else
            m_lists->showRentalList();
    }

    // The test owns the database, the connection and the window; the window owns the controller,
    // so m_lists is only a borrowed pointer.
    vxtest::TestDatabase* m_db = nullptr;
    DbConnection* m_connection = nullptr;
    listtest::Window* m_window = nullptr;
    ListsController* m_lists = nullptr;
    // Handed to the controller, and read back by the tests for fillBusy, showAll and lastListSql.
    AppState m_state;
};

// Calls cleanup first, so it can replace the fixture that init built in the middle of a case, as
// rowLimits does. With manyBooks set, the database holds 250 books and no members or rentals.
void ListsWindowTest::reopen(bool manyBooks) {
    cleanup();
    m_db = new vxtest::TestDatabase;
    QVERIFY(m_db->isValid());
    m_connection = new DbConnection;
    QVERIFY(m_connection->Connect(m_db->path(), m_db->password()));
    if (manyBooks) {
        QVERIFY(listtest::AddManyBooks(*m_connection, 250));
    } else {
        QVERIFY(listtest::AddBooks(*m_connection));
        QVERIFY(listtest::AddMembers(*m_connection));
        QVERIFY(listtest::AddRentals(*m_connection));
    }
    // State is reset before the new controller is built, so a fill flag or showAll left by an
    // earlier case cannot leak in.
    m_state = AppState();
    vx::Shared().dbPath = m_db->path();
    vx::Shared().dbPassword = m_db->password();
    m_window = new listtest::Window;
    // The controller gets the tab widget, the busy panel and the pop-up menu, plus the connection
    // it queries through.
    m_lists = new ListsController(m_window, m_state, {m_window->tabs, m_window->busy, m_window->menu}, m_connection);
    // Wired here so that triggering the window's actions in a test reaches the controller just as
    // a menu choice would.
    connect(m_window->exportAction, &QAction::triggered, m_lists, &ListsController::exportCurrent);
    connect(m_window->editAction, &QAction::triggered, m_lists, &ListsController::editCurrent);
    connect(m_window->deleteAction, &QAction::triggered, m_lists, &ListsController::deleteCurrent);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void ListsWindowTest::init() {
    reopen(false);
}

void ListsWindowTest::cleanup() {
    // The window, and with it the controller, goes before the connection and database that the
    // controller was given.
    delete m_window; // owns the controller
    m_window = nullptr;
    m_lists = nullptr;
    delete m_connection;
    m_connection = nullptr;
    delete m_db;
    m_db = nullptr;
}

QStringList ListsWindowTest::column(const char* list, int col) {
    QAbstractItemModel* model = find<QTableView>(list)->model();
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->index(r, col).data().toString();
    return texts;
}

// Columns: page index, group box name, criterion combo name, expected combo items in order, table
// name, headers in column order, and one design width per header (15 for books, 11 each for
// members and rentals).
void ListsWindowTest::listShapes_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("criterion");
    QTest::addColumn<QStringList>("criteria");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<int>>("widths");

    QTest::newRow("books") << 0 << "分组框1"
                           << "图书条件" << QStringList{"条形码", "图书编号", "图书名称", "作者"} << "图书列表框"
                           << QStringList{"编号",   "条形码", "图书编号", "图书名称", "书名拼音",
                                          "类型",   "作者",   "出版社",   "入库日期", "定价",
                                          "进货价", "备注",   "拥有数量", "是否借出", "被借次数"}
                           << QList<int>{50, 80, 80, 150, 130, 60, 60, 60, 100, 50, 50, 100, 50, 50, 50};
    QTest::newRow("members") << 2 << "分组框2"
                             << "会员条件" << QStringList{"会员编号", "会员姓名", "联系电话", "会员类型"}
                             << "会员列表框"
                             << QStringList{"编号", "会员编号", "会员姓名", "姓名拼音", "登记日期", "会员类型",
                                            "性别", "联系电话", "联系地址", "账户金额", "会员状态"}
                             << QList<int>{50, 80, 80, 150, 130, 110, 60, 50, 50, 60, 100};
    QTest::newRow("rentals") << 3 << "分组框3"
                             << "租借条件"
                             << QStringList{"会员编号", "会员姓名", "条形码", "图书编号", "图书名称", "未还图书"}
                             << "租借列表框"
                             << QStringList{"编号",     "会员编号", "会员姓名", "条形码",   "图书编号", "书籍名称",
                                            "本书押金", "借书日期", "日租金",   "合计租金", "是否归还"}
                             << QList<int>{50, 80, 80, 100, 80, 130, 50, 150, 60, 100, 50};
}

// Each page's search row sits in its group box and offers the criteria in
// their order; each list carries its headers in column order, before and
// after a fill, and its design widths until its first fill.
void ListsWindowTest::listShapes() {
    QFETCH(int, page);
    QFETCH(QString, group);
    QFETCH(QString, criterion);
    QFETCH(QStringList, criteria);
    QFETCH(QString, list);
    QFETCH(QStringList, headers);
    QFETCH(QList<int>, widths);

    // Data strings are QStrings, so they go back to UTF-8 for find().
    auto* box = find<QGroupBox>(group.toUtf8().constData());
    // The group box must lie inside that page's tab, not merely somewhere in the window.
    QVERIFY(m_window->tabs->widget(page)->isAncestorOf(box));
    // The combo is looked up inside the box, so a combo of the same name elsewhere would not
    // satisfy the check.
    auto* combo = box->findChild<QComboBox*>(criterion);
    QVERIFY(combo);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QCOMPARE(items, criteria);

    auto* view = find<QTableView>(list.toUtf8().constData());
    QVERIFY(m_window->tabs->widget(page)->isAncestorOf(view));
    // Collects header texts and widths, and requires that no section was moved (visual index c
    // shows logical column c). With designWidths set, it also compares the widths.
    auto shape = [&](bool designWidths) {
        QStringList texts;
        QList<int> sizes;
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            texts << view->model()->headerData(c, Qt::Horizontal).toString();
            sizes << view->columnWidth(c);
        }
        QCOMPARE(texts, headers);
        for (int c = 0; c < headers.size(); ++c)
            QCOMPARE(view->horizontalHeader()->logicalIndex(c), c);
        if (!designWidths)
            return;
        // Code columns are widened to a whole code. Every other column keeps
        // its design width.
        QList<int> expected = widths;
        // For example, the book list's barcode column has a design width of 80; if CodeWidth gives
        // 104 it must be 104, while the title column stays at 150.
        for (int c = 0; c < headers.size(); ++c)
            if (kCodeHeaders.contains(headers.at(c)))
                expected[c] = std::max(widths.at(c), CodeWidth(view));
        QCOMPARE(sizes, expected);
    };
    shape(true);
    // A failing QCOMPARE inside the lambda returns only from the lambda, so this check stops the
    // case before a fill runs on top of a failure.
    if (QTest::currentTestFailed())
        return;
    m_window->tabs->setCurrentIndex(page);
    showList(page);
    QVERIFY(waitIdle());
    QVERIFY(view->isVisible());
    QVERIFY(view->model()->rowCount() > 0);
    // After a fill only headers and column order are rechecked, since the fill resizes the
    // columns.
    shape(false);
}

void ListsWindowTest::codesReadable_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("list");
    QTest::newRow("books") << 0 << "图书列表框";
    QTest::newRow("members") << 2 << "会员列表框";
    QTest::newRow("rentals") << 3 << "租借列表框";
}

// On a small office screen every code column holds a whole 13-character
// code and every code of the list, and the last column reaches the list's
// right edge.
void ListsWindowTest::codesReadable() {
    QFETCH(int, page);
    QFETCH(QString, list);
    // Fixed window size so that the width checks hold on a small office screen, whatever the
    // default size is.
    m_window->resize(1366, 768);
    m_window->tabs->setCurrentIndex(page);
    showList(page);
    QVERIFY(waitIdle());
    auto* view = find<QTableView>(list.toUtf8().constData());
    QVERIFY(view->isVisible());
    QVERIFY(view->model()->rowCount() > 0);
    // Lets the layout and resizing that follow the fill take effect before widths are read.
    QCoreApplication::processEvents();
    int codeColumns = 0;
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        const QString header = view->model()->headerData(c, Qt::Horizontal).toString();
        if (!kCodeHeaders.contains(header))
            continue;
        ++codeColumns;
        // Two sample codes are measured because a font's digits need not all share one advance.
        QVERIFY2(view->columnWidth(c) >= TextWidth(view, QStringLiteral("0000000000000")), qPrintable(header));
        QVERIFY2(view->columnWidth(c) >= TextWidth(view, QStringLiteral("1234567890123")), qPrintable(header));
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QString text = view->model()->index(r, c).data().toString();
            // Every code actually in the list must fit too, not just the samples.
            QVERIFY2(view->columnWidth(c) >= TextWidth(view, text), qPrintable(header + u' ' + text));
        }
    }
    // Each list has at least two code headers: books have barcode and book number, members have
    // member number and phone, and rentals have three.
    QVERIFY(codeColumns >= 2);
    vxtest::SaveScreenshot(m_window->grab().toImage(), QStringLiteral("list-") + list);
    const QHeaderView* header = view->horizontalHeader();
    const int last = header->count() - 1;
    // Only when all columns fit inside the viewport must the last one end exactly at its right
    // edge. When they are wider, the list scrolls and there is nothing to compare.
    if (header->length() <= view->viewport()->width())
        QCOMPARE(header->sectionViewportPosition(last) + header->sectionSize(last), view->viewport()->width());
}

// In the books row, 是否借出 is both a figure and the narrow state column, so it must be right-aligned
// and narrow at once.
void ListsWindowTest::columnsFitTheirTexts_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("figures"); // amounts and counts: whole, right-aligned
    QTest::addColumn<QStringList>("whole");   // dates, states and short texts: whole
    QTest::addColumn<QString>("state");       // a column of short states: narrow
    QTest::addColumn<QString>("text");        // the free text that takes what is left

    QTest::newRow("books") << 0 << "图书列表框" << QStringList{"定价", "进货价", "拥有数量", "是否借出", "被借次数"}
                           << QStringList{"编号", "入库日期", "类型", "出版社", "作者"} << QString("是否借出")
                           << QString("图书名称");
    QTest::newRow("members") << 2 << "会员列表框" << QStringList{"账户金额"}
                             << QStringList{"编号", "登记日期", "会员姓名", "性别", "会员状态", "联系地址"}
                             << QString("会员状态") << QString("联系地址");
    QTest::newRow("rentals") << 3 << "租借列表框" << QStringList{"本书押金", "日租金", "合计租金"}
                             << QStringList{"编号", "借书日期", "是否归还"} << QString("是否归还")
                             << QString("书籍名称");
}

// On a small office screen (1366×768) a fill sizes the columns to their
// texts: no amount, count, date or state of the first rows is cut, amounts
// and counts stand right-aligned, a column of short states stays narrow,
// and the free-text columns take the width the others leave, so that the
// columns reach the list's right edge.
void ListsWindowTest::columnsFitTheirTexts() {
    QFETCH(int, page);
    QFETCH(QString, list);
    QFETCH(QStringList, figures);
    QFETCH(QStringList, whole);
    QFETCH(QString, state);
    QFETCH(QString, text);

    // The texts that were cut: a large balance, registrations and rentals
    // with their time, a long address, a publisher's full name.
    QVERIFY(listtest::Run(*m_connection,
                          "insert into 会员表(会员编号,会员姓名,姓名拼音,登记日期,会员类型,性别,联系电话,联系地址,"
                          "帐户金额,会员状态) values(?,?,?,?,?,?,?,?,?,?)",
                          {"0000000000004", "欧阳明月", "OYMY", "2023-11-25 14:07:09", "VIP会员", "女", "13800000004",
                           "广东省广州市天河区天河路385号太古汇写字楼二座18楼", 97871.125, "挂失"}));
    QVERIFY(listtest::Run(*m_connection,
                          "insert into 图书表(条形码,图书编号,图书名称,书名拼音,类型,作者,出版社,入库日期,定价,进货价,"
                          "拥有数量,是否借出,被借次数) values(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                          {"9787020002207", "B006", "红楼梦（程甲本影印）", "HLMCJBYY", "古典文学", "曹雪芹 高鹗",
                           "人民文学出版社", "2023-12-31 23:59:58", 1288.88, 999.99, 12, 10, 12345}));
    QVERIFY(listtest::Run(*m_connection,
                          "insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,借书日期,日租金,"
                          "合计租金,是否归还) values(?,?,?,?,?,?,?,?,?,?)",
                          {"0000000000004", "欧阳明月", "9787020002207", "B006", "红楼梦（程甲本影印）", 1288.88,
                           "2023-12-31 23:59:58", 12.5, 10987.65, "否"}));

    m_window->resize(1366, 768);
    m_window->tabs->setCurrentIndex(page);
    showList(page);
    QVERIFY(waitIdle());
    auto* view = find<QTableView>(list.toUtf8().constData());
    QVERIFY(view->isVisible());
    // Waits for queued layout work after the fill, so the widths read below are final.
    QVERIFY(vxtest::SettleEvents());
    const QAbstractItemModel* model = view->model();
    // Each list holds the fixture rows plus the row inserted above: at least four members or
    // rentals, and six books.
    QVERIFY(model->rowCount() > 3);

    // When the grid is drawn, one pixel of each column goes to the grid line and not to the text.
    const int grid = view->showGrid() ? 1 : 0;
    const QHeaderView* header = view->horizontalHeader();
    int stateColumn = -1;
    int textColumn = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString name = model->headerData(c, Qt::Horizontal).toString();
        if (name == state)
            stateColumn = c;
        if (name == text)
            textColumn = c;
        const bool figure = figures.contains(name);
        // Every header is whole.
        QVERIFY2(view->columnWidth(c) >= header->sectionSizeHint(c), qPrintable(name));
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex cell = model->index(r, c);
            const QString shown = cell.data().toString();
            // Only figure and whole columns must show every cell uncut; other columns may elide
            // their texts.
            if (figure || whole.contains(name))
                QVERIFY2(view->columnWidth(c) - grid >= TextWidth(view, shown),
                         qPrintable(QStringLiteral("%1 cuts \"%2\" (%3 px)").arg(name, shown).arg(view->columnWidth(c))));
            const int alignment = cell.data(Qt::TextAlignmentRole).toInt();
            // Right alignment must be set exactly on figure columns: a text column aligned right
            // fails as much as a figure aligned left.
            QVERIFY2(bool(alignment & Qt::AlignRight) == figure, qPrintable(name));
        }
    }
    QVERIFY(stateColumn >= 0 && textColumn >= 0);
    // Narrow: no wider than its header needs, and some spare.
    QVERIFY2(view->columnWidth(stateColumn) < header->sectionSizeHint(stateColumn) * 3 / 2,
             qPrintable(QString::number(view->columnWidth(stateColumn))));
    // The free text has the room the others leave: its texts whole, and
    // the columns end at the list's right edge.
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString shown = model->index(r, textColumn).data().toString();
        QVERIFY2(view->columnWidth(textColumn) - grid >= TextWidth(view, shown), qPrintable(shown));
    }
    // Unlike codesReadable, this requires the columns to end exactly at the viewport's right edge.
    QCOMPARE(header->length(), view->viewport()->width());
    vxtest::SaveScreenshot(m_window->grab().toImage(), QStringLiteral("fitted-") + list);
}

// Enter typed into a page's search value runs 查询, as the button does.
void ListsWindowTest::enterRunsQuery() {
    // The members page. Its criterion item 0 is the member number, and its column 1 holds member
    // numbers.
    m_window->tabs->setCurrentIndex(2);
    auto* value = find<QLineEdit>(kMembers.value);
    find<QComboBox>(kMembers.criterion)->setCurrentIndex(0);
    // Key clicks reach the focused line edit only once the window is active.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    value->setFocus();
    // Plain ASCII digits, so QTest::keyClicks is enough here.
    QTest::keyClicks(value, QStringLiteral("0000000000001"));
    QTest::keyClick(value, Qt::Key_Return);
    QVERIFY(waitIdle());
    QCOMPARE(column(kMembers.list, 1), QStringList{QStringLiteral("0000000000001")});
}

// Columns: page, criterion text, typed value, partial-match flag, and the ids in the order the
// list shows them. An empty list means no row may match.
void ListsWindowTest::query_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("criterion");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("book barcode exact") << 0 << "条形码"
                                        << "0000000000123" << false << QStringList{"3"};
    QTest::newRow("book barcode partial") << 0 << "条形码"
                                          << "000000000000" << true << QStringList{"2", "1", "5"};
    QTest::newRow("book number exact") << 0 << "图书编号"
                                       << "B002" << false << QStringList{"2"};
    QTest::newRow("book number partial") << 0 << "图书编号"
                                         << "B00" << true << QStringList{"4", "3", "2", "1"};
    QTest::newRow("title exact") << 0 << "图书名称"
                                 << "红楼梦" << false << QStringList{"1"};
    QTest::newRow("title partial") << 0 << "图书名称"
                                   << "张" << true << QStringList{"4", "2"};
    QTest::newRow("author 张 partial, fewest loans first") << 0 << "作者"
                                                           << "张" << true << QStringList{"4", "2", "5"};
    QTest::newRow("author exact") << 0 << "作者"
                                  << "张三" << false << QStringList{"5"};
    // In exact mode a one-character author must match nothing, even though partial mode finds
    // three books.
    QTest::newRow("author exact is not partial") << 0 << "作者"
                                                 << "张" << false << QStringList{};
    // Values containing an apostrophe must be found in both exact and partial mode.
    QTest::newRow("quote exact") << 0 << "作者"
                                 << "O'Brien" << false << QStringList{"3"};
    QTest::newRow("quote partial") << 0 << "图书名称"
                                   << "'s T" << true << QStringList{"3"};
    // In partial mode a typed % acts as a wildcard; the next row shows it also matches a literal %
    // in the data.
    QTest::newRow("typed % is a wildcard") << 0 << "图书名称"
                                           << "红%梦" << true << QStringList{"1"};
    QTest::newRow("typed % matches itself too") << 0 << "图书编号"
                                                << "B10%" << true << QStringList{"5"};

    QTest::newRow("member number exact") << 2 << "会员编号"
                                         << "0000000000002" << false << QStringList{"2"};
    QTest::newRow("member number partial") << 2 << "会员编号"
                                           << "0003" << true << QStringList{"3"};
    QTest::newRow("member name exact") << 2 << "会员姓名"
                                       << "O'Neil" << false << QStringList{"3"};
    QTest::newRow("member name partial") << 2 << "会员姓名"
                                         << "四" << true << QStringList{"2"};
    QTest::newRow("phone exact") << 2 << "联系电话"
                                 << "13800000001" << false << QStringList{"1"};
    QTest::newRow("phone partial") << 2 << "联系电话"
                                   << "138" << true << QStringList{"1", "2"};
    QTest::newRow("member type exact") << 2 << "会员类型"
                                       << "普通会员" << false << QStringList{"3", "1"};
    QTest::newRow("member type partial") << 2 << "会员类型"
                                         << "VIP" << true << QStringList{"2"};

    QTest::newRow("rental member exact") << 3 << "会员编号"
                                         << "0000000000001" << false << QStringList{"2", "1"};
    QTest::newRow("rental member partial") << 3 << "会员编号"
                                           << "0002" << true << QStringList{"3"};
    QTest::newRow("rental name exact") << 3 << "会员姓名"
                                       << "李四" << false << QStringList{"3"};
    QTest::newRow("rental name partial") << 3 << "会员姓名"
                                         << "张" << true << QStringList{"2", "1"};
    QTest::newRow("rental barcode exact") << 3 << "条形码"
                                          << "0000000000002" << false << QStringList{"2"};
    QTest::newRow("rental barcode partial") << 3 << "条形码"
                                            << "123" << true << QStringList{"3"};
    QTest::newRow("rental book number exact") << 3 << "图书编号"
                                              << "B001" << false << QStringList{"1"};
    QTest::newRow("rental book number partial") << 3 << "图书编号"
                                                << "B00" << true << QStringList{"2", "3", "1"};
    QTest::newRow("rental title exact") << 3 << "图书名称"
                                        << "O'Brien's Tales" << false << QStringList{"3"};
    QTest::newRow("rental title partial") << 3 << "图书名称"
                                          << "楼" << true << QStringList{"1"};
    // For this criterion the typed value does not matter: empty and "x" give the same rows,
    // because the query overwrites the value (see openRentalsOverwriteValue).
    QTest::newRow("open rentals exact") << 3 << "未还图书"
                                        << "" << false << QStringList{"2", "3"};
    QTest::newRow("open rentals partial") << 3 << "未还图书"
                                          << "x" << true << QStringList{"2", "3"};
}

void ListsWindowTest::query() {
    QFETCH(int, page);
    QFETCH(QString, criterion);
    QFETCH(QString, value);
    QFETCH(bool, partial);
    QFETCH(QStringList, ids);
    // Page indices come from the data rows, which use only 0, 2 and 3.
    const PageControls& c = ControlsOf(page);
    vxtest::DialogRecorder dialogs;
    m_window->tabs->setCurrentIndex(page);
    auto* combo = find<QComboBox>(c.criterion);
    // If the text is not found, findText gives -1 and the combo ends with no current item; the
    // next QCOMPARE catches that.
    combo->setCurrentIndex(combo->findText(criterion));
    QCOMPARE(combo->currentText(), criterion);
    TypeText(find<QLineEdit>(c.value), value);
    find<QCheckBox>(c.partial)->setChecked(partial);
    // Set beforehand so the next check shows that a query clears showAll.
    m_state.showAll = true;
    click(c.query);
    QVERIFY(!m_state.showAll);
    QVERIFY(waitIdle());
    QCOMPARE(column(c.list), ids);
    QVERIFY(find<QTableView>(c.list)->isVisible());
    QVERIFY(dialogs.requests.isEmpty());
    // The fill must have recorded the SQL it ran.
    QVERIFY(!m_state.lastListSql.isEmpty());
}

// Choosing 未还图书 replaces whatever was typed with 否 as soon as the query button is clicked, before
// the fill. The rows are the open rentals, whatever name had been typed.
void ListsWindowTest::openRentalsOverwriteValue() {
    auto* combo = find<QComboBox>("租借条件");
    combo->setCurrentIndex(combo->findText(QStringLiteral("未还图书")));
    TypeText(find<QLineEdit>("编辑框6"), QStringLiteral("张三"));
    click("租借查询");
    QCOMPARE(find<QLineEdit>("编辑框6")->text(), QStringLiteral("否"));
    QVERIFY(waitIdle());
    QCOMPARE(column("租借列表框"), QStringList({"2", "3"}));
}

void ListsWindowTest::emptyValue_data() {
    QTest::addColumn<int>("page");
    QTest::newRow("books") << 0;
    QTest::newRow("members") << 2;
    QTest::newRow("rentals") << 3;
}

// A query with an empty value opens one plain information box, starts no fill, and gives focus
// back to the value edit.
void ListsWindowTest::emptyValue() {
    QFETCH(int, page);
    const PageControls& c = ControlsOf(page);
    vxtest::DialogRecorder dialogs;
    m_window->tabs->setCurrentIndex(page);
    // The button takes focus first, so the return of focus to the value edit can be observed.
    find<QPushButton>(c.query)->setFocus();
    click(c.query);
    // Checked right after the click: no fill was started at all.
    QVERIFY(!m_state.fillBusy);
    QCOMPARE(dialogs.requests.size(), 1);
    const vx::DialogRequest& box = dialogs.requests.first();
    QCOMPARE(box.text, QStringLiteral("请输入查询条件！"));
    QCOMPARE(box.title, QStringLiteral("信息："));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    // QTRY_COMPARE because focus may move only after events are processed.
    QTRY_COMPARE(QApplication::focusWidget(), find<QLineEdit>(c.value));
    QVERIFY(m_window->busy->isHidden());
}

void ListsWindowTest::secondQueryWhileFilling() {
    // A barcode that matches only book 3.
    TypeText(find<QLineEdit>("编辑框1"), QStringLiteral("0000000000123"));
    click("图书查询");
    // fillBusy is already set when the click returns, so the second click below lands while the
    // fill runs.
    QVERIFY(m_state.fillBusy);
    const QString firstSql = m_state.lastListSql;
    // A second query with another criterion and value before the first
    // fill has ended does nothing.
    QSignalSpy finished(m_lists, &ListsController::fillFinished);
    // Index 3 is the fourth book criterion, 作者 in the order listShapes checks.
    find<QComboBox>("图书条件")->setCurrentIndex(3);
    find<QLineEdit>("编辑框1")->setText(QStringLiteral("张三"));
    click("图书查询");
    QCOMPARE(m_state.lastListSql, firstSql);
    QVERIFY(waitIdle());
    // A second fill put off until the first ended would have started by now.
    QVERIFY(vxtest::SettleEvents());
    QVERIFY(!m_state.fillBusy);
    QCOMPARE(m_state.lastListSql, firstSql);
    // Exactly one fill ended: the ignored query was neither run nor queued.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(column("图书列表框"), QStringList({"3"}));
}

// During a fill the busy panel shows. The book list is hidden for every fill, while the member
// list is hidden only until its first fill ends.
void ListsWindowTest::busyPanelAndVisibility() {
    auto* books = find<QTableView>("图书列表框");
    auto* members = find<QTableView>("会员列表框");
    QVERIFY(!books->isVisible());
    QVERIFY(!members->isVisible());
    QVERIFY(m_window->busy->isHidden());

    m_lists->showBookList();
    QCOMPARE(m_window->tabs->currentIndex(), 0);
    QVERIFY(m_state.fillBusy);
    QVERIFY(m_window->busy->isVisible());
    QVERIFY(!books->isVisible());
    QVERIFY(waitIdle());
    QVERIFY(m_window->busy->isHidden());
    QVERIFY(books->isVisible());

    // The book list is hidden again while it refills.
    click("图书全部钮");
    QVERIFY(!books->isVisible());
    QVERIFY(m_window->busy->isVisible());
    QVERIFY(waitIdle());
    QVERIFY(books->isVisible());

    // The member list keeps its state while it fills: hidden before its
    // first fill, shown at its end, and left visible during later fills.
    m_lists->showMemberList();
    QVERIFY(!members->isVisible());
    QVERIFY(m_window->busy->isVisible());
    QVERIFY(waitIdle());
    QVERIFY(members->isVisible());
    click("会员全部钮");
    QVERIFY(members->isVisible());
    QVERIFY(m_window->busy->isVisible());
    QVERIFY(waitIdle());
    QVERIFY(m_window->busy->isHidden());
    // Column 9 of the member list is 账户金额.
    QCOMPARE(column("会员列表框", 9), QStringList({"12.345", "50", "0"}));
}

void ListsWindowTest::sortButtons() {
    // "升序排列" sorts descending and "降序排列" ascending, the whole table
    // whatever the search row holds.
    TypeText(find<QLineEdit>("编辑框4"), QStringLiteral("李四"));
    click("会员升序");
    QVERIFY(waitIdle());
    QCOMPARE(column("会员列表框"), QStringList({"2", "1", "3"}));
    click("会员降序");
    QVERIFY(waitIdle());
    QCOMPARE(column("会员列表框"), QStringList({"3", "1", "2"}));
    click("图书升序");
    QVERIFY(waitIdle());
    QCOMPARE(column("图书列表框"), QStringList({"5", "1", "2", "3", "4"}));
    click("租借降序");
    QVERIFY(waitIdle());
    QCOMPARE(column("租借列表框"), QStringList({"2", "3", "1"}));
    // Column 9 of the rental list is 合计租金.
    QCOMPARE(column("租借列表框", 9), QStringList({"0", "1.5", "12.35"}));
}

// showAll is one flag for all pages: show-all on one page lifts the row limit for sorts on
// another, until a query clears it.
void ListsWindowTest::showAllThenSortOtherPage() {
    vxtest::DialogRecorder dialogs;
    // The member page's row limit, set to one row.
    find<QLineEdit>("编辑框3")->setText(QStringLiteral("1"));
    click("会员降序");
    QVERIFY(waitIdle());
    QCOMPARE(column("会员列表框"), QStringList({"3"}));
    click("图书全部钮");
    QVERIFY(m_state.showAll);
    QVERIFY(waitIdle());
    QCOMPARE(column("图书列表框").size(), 5);
    // One flag for all pages: the member sort now ignores its limit.
    click("会员降序");
    QVERIFY(waitIdle());
    QCOMPARE(column("会员列表框"), QStringList({"3", "1", "2"}));
    // A query clears it again, even one that finds nothing to do.
    click("会员查询");
    QVERIFY(!m_state.showAll);
    // The empty value stops the query with its message, yet the flag is already cleared.
    QCOMPARE(dialogs.messages(), QStringList{"请输入查询条件！"});
    click("会员降序");
    QVERIFY(waitIdle());
    QCOMPARE(column("会员列表框"), QStringList({"3"}));
}

// The rental toolbar call switches to page 3, resets the criterion to item 0, clears showAll and
// fills all rentals by id. A later toolbar call made while a fill runs leaves the page unchanged.
void ListsWindowTest::toolbarButtons() {
    auto* combo = find<QComboBox>("租借条件");
    combo->setCurrentIndex(4);
    m_state.showAll = true;
    m_lists->showRentalList();
    QCOMPARE(m_window->tabs->currentIndex(), 3);
    QCOMPARE(combo->currentIndex(), 0);
    QVERIFY(!m_state.showAll);
    QVERIFY(waitIdle());
    QCOMPARE(column("租借列表框"), QStringList({"1", "2", "3"}));
    m_lists->showMemberList();
    QCOMPARE(m_window->tabs->currentIndex(), 2);
    // While a fill runs, the other buttons do nothing.
    m_lists->showBookList();
    QCOMPARE(m_window->tabs->currentIndex(), 2);
    QVERIFY(waitIdle());
    QCOMPARE(column("会员列表框"), QStringList({"1", "2", "3"}));
}

// Dropping the table directly through the connection raises no box; the error appears only when
// the member fill runs its query.
void ListsWindowTest::rejectedQuery() {
    // A query the engine rejects shows its text once in a plain box; the
    // list ends empty and visible.
    vxtest::DialogRecorder dialogs;
    m_connection->Execute(QStringLiteral("drop table 会员表"));
    QVERIFY(dialogs.requests.isEmpty());
    m_lists->showMemberList();
    QVERIFY(waitIdle());
    QCOMPARE(dialogs.requests.size(), 1);
    QVERIFY(dialogs.requests.first().text.contains(QStringLiteral("会员表")));
    QCOMPARE(dialogs.requests.first().title, QStringLiteral("信息："));
    QVERIFY(find<QTableView>("会员列表框")->isVisible());
    QCOMPARE(column("会员列表框").size(), 0);
    QVERIFY(m_window->busy->isHidden());
}

// Columns: limit text, button to click, expected row count, all against 250 books. A limit of 0 or
// a non-number yields one row, 2.5 yields 3, and a limit above the table size yields all 250.
// Show-all ignores the limit.
void ListsWindowTest::rowLimits_data() {
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("rows");
    QTest::newRow("100") << "100"
                         << "图书降序" << 100;
    QTest::newRow("0") << "0"
                       << "图书降序" << 1;
    QTest::newRow("2.5") << "2.5"
                         << "图书降序" << 3;
    QTest::newRow("no number") << "abc"
                               << "图书降序" << 1;
    QTest::newRow("above the table") << "1000"
                                     << "图书降序" << 250;
    QTest::newRow("show all") << "100"
                              << "图书全部钮" << 250;
    QTest::newRow("show all, limit 0") << "0"
                                       << "图书全部钮" << 250;
}

// The sort-down button lists ids from 250 down, so n rows end at 251 − n; show-all lists in table
// order, 1 to n. For example, a limit of 2.5 gives 250, 249, 248.
void ListsWindowTest::rowLimits() {
    QFETCH(QString, limit);
    QFETCH(QString, button);
    QFETCH(int, rows);
    reopen(true);
    // The row-limit edit starts at 100 in a fresh window.
    QCOMPARE(find<QLineEdit>("编辑框2")->text(), QStringLiteral("100"));
    find<QLineEdit>("编辑框2")->setText(limit);
    click(button.toUtf8().constData());
    QVERIFY(waitIdle());
    const QStringList ids = column("图书列表框");
    QCOMPARE(ids.size(), rows);
    // The rows are the first ones of the result, in its order.
    const bool byTable = button == QStringLiteral("图书全部钮");
    QCOMPARE(ids.first(), byTable ? QStringLiteral("1") : QStringLiteral("250"));
    QCOMPARE(ids.last(), byTable ? QString::number(rows) : QString::number(251 - rows));
}

// The limit is read again while the fill runs, so changing it after the click still takes effect.
void ListsWindowTest::limitReadAgainDuringFill() {
    reopen(true);
    auto* limit = find<QLineEdit>("编辑框2");
    // Raised while the fill runs: the new limit counts.
    limit->setText(QStringLiteral("5"));
    click("图书降序");
    limit->setText(QStringLiteral("120"));
    QVERIFY(waitIdle());
    QCOMPARE(column("图书列表框").size(), 120);
    // 120 rows counted from 250 downward end at 251 − 120 = 131.
    QCOMPARE(column("图书列表框").last(), QStringLiteral("131"));
    // Lowered while it runs: it stops at the new limit.
    limit->setText(QStringLiteral("200"));
    click("图书降序");
    limit->setText(QStringLiteral("3"));
    QVERIFY(waitIdle());
    QCOMPARE(column("图书列表框"), QStringList({"250", "249", "248"}));
}

void ListsWindowTest::doubleClick() {
    // Each emitted openRecordRequested is recorded with its arguments.
    QSignalSpy opened(m_lists, &ListsController::openRecordRequested);
    vxtest::DialogRecorder dialogs;
    auto* view = find<QTableView>("会员列表框");
    // Before any fill the list is empty (and hidden): nothing happens.
    m_lists->showMemberList();
    // Typed before the query click, so the query below finds no member and leaves the list empty.
    find<QLineEdit>("编辑框4")->setText(QStringLiteral("nobody"));
    QVERIFY(waitIdle());
    click("会员查询");
    QVERIFY(waitIdle());
    QCOMPARE(view->model()->rowCount(), 0);
    // A double-click on an empty list neither opens anything nor shows a message.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    // A double-click on a row asks for its window from a queued call: those
    // have run by now.
    QVERIFY(vxtest::SettleEvents());
    QCOMPARE(opened.size(), 0);
    QVERIFY(dialogs.requests.isEmpty());

    // Refilled with all three members so that rows can be hit.
    m_lists->showMemberList();
    QVERIFY(waitIdle());
    // On a row: it is chosen and its window opens at once.
    const QRect second = view->visualRect(view->model()->index(1, 1));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, second.center());
    QTRY_COMPARE(opened.size(), 1);
    // The first argument is compared with 2; editCurrent compares the same argument with the page
    // index, and the member page is 2.
    QCOMPARE(opened.first().first().toInt(), 2);
    QCOMPARE(view->currentIndex().row(), 1);
    QVERIFY(dialogs.requests.isEmpty());

    // Rows but none chosen: the message.
    view->clearSelection();
    // A point near the bottom of the viewport, below the three rows. The next line checks that no
    // cell is there.
    const QPoint below(20, view->viewport()->height() - 5);
    QVERIFY(!view->indexAt(below).isValid());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, below);
    QTRY_COMPARE(dialogs.requests.size(), 1);
    QCOMPARE(dialogs.requests.first().text, QStringLiteral("请选择要查看的会员记录！"));
    QCOMPARE(dialogs.requests.first().title, QStringLiteral("提示："));
    QCOMPARE(dialogs.requests.first().icon, QMessageBox::NoIcon);
    QCOMPARE(opened.size(), 1);
}

// Columns: page, the object name of that page's opening timer, and the message shown when no row
// is selected.
void ListsWindowTest::editCurrent_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("timer");
    QTest::addColumn<QString>("message");
    QTest::newRow("books") << 0 << "时钟1"
                           << "请选择要修改的图书记录！";
    QTest::newRow("members") << 2 << "时钟2"
                             << "请选择要修改的会员记录！";
    QTest::newRow("rentals") << 3 << "时钟3"
                             << "请选择要修改的租借记录！";
}

void ListsWindowTest::editCurrent() {
    QFETCH(int, page);
    QFETCH(QString, timer);
    QFETCH(QString, message);
    QSignalSpy opened(m_lists, &ListsController::openRecordRequested);
    vxtest::DialogRecorder dialogs;
    showList(page);
    QVERIFY(waitIdle());
    auto* view = find<QTableView>(ControlsOf(page).list);

    // A current row that is not selected is not chosen.
    view->setCurrentIndex(view->model()->index(0, 0));
    view->clearSelection();
    m_window->editAction->trigger();
    QCOMPARE(dialogs.messages(), QStringList{message});
    QCOMPARE(dialogs.requests.first().title, QStringLiteral("提示："));

    // With a row selected, the edit action starts the page's 100 ms timer instead of emitting at
    // once; the signal arrives only when the timer fires.
    view->selectRow(1);
    m_window->editAction->trigger();
    auto* clock = m_window->findChild<QTimer*>(timer);
    QVERIFY(clock);
    QVERIFY(clock->isActive());
    QCOMPARE(clock->interval(), 100);
    QCOMPARE(opened.size(), 0);
    QTRY_COMPARE(opened.size(), 1);
    // The signal's first argument is the page the edit came from.
    QCOMPARE(opened.first().first().toInt(), page);
    // The timer is single-shot and stopped: it asks no second time.
    QVERIFY(!clock->isActive());
    QVERIFY(vxtest::SettleEvents());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(dialogs.requests.size(), 1);

    // The picture page: nothing. An opening would go through one of the
    // pages' timers.
    m_window->tabs->setCurrentIndex(1);
    m_window->editAction->trigger();
    for (const char* name : {"时钟1", "时钟2", "时钟3"})
        QVERIFY2(!find<QTimer>(name)->isActive(), name);
    QVERIFY(vxtest::SettleEvents());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(dialogs.requests.size(), 1);
}

void ListsWindowTest::popupAndDelete() {
    m_lists->showRentalList();
    QVERIFY(waitIdle());
    auto* view = find<QTableView>("租借列表框");
    // Centre of the first row's third cell, in viewport coordinates; the event also carries the
    // matching global position.
    const QPoint at = view->visualRect(view->model()->index(0, 2)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    // QTRY_VERIFY, because the menu may appear only after event processing.
    QTRY_VERIFY(m_window->menu->isVisible());
    m_window->menu->hide();

    QSignalSpy deleting(m_lists, &ListsController::deleteRecordRequested);
    // The delete action emits at once, with no timer; the argument is 3, the rental page's index.
    m_window->deleteAction->trigger();
    QCOMPARE(deleting.size(), 1);
    QCOMPARE(deleting.first().first().toInt(), 3);
    m_window->tabs->setCurrentIndex(1);
    // On page 1 the delete action emits nothing.
    m_window->deleteAction->trigger();
    QCOMPARE(deleting.size(), 1);
}

// Creates the QApplication and runs every private slot in declaration order.
QTEST_MAIN(ListsWindowTest)
#include "tst_listswindow.moc"
