// The record windows as the real main window opens them: the toolbar
// buttons "图书管理" and "会员管理", a double-click on a list row and
// "修改当前记录"; the book list updated in place by the book window;
// "删除当前记录" on each list page; the record windows closed with the
// program.

#include "shell/listscontroller.h"
#include "shell/mainwindow.h"
#include "store/db.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include <memory>

namespace {

// Books 1 红楼梦 (a copy out, unreturned), 2 西游记, 3 三国演义; members 1
// 张三 (no loans, an empty account), 2 李四 (the unreturned loan); rentals 1 (李四's, open)
// and 2 (张三's, returned).
bool Seed(const QString& path) {
    // Seed opens its own connection with the test password, so a connect failure makes init fail
    // through its QVERIFY before any window exists.
    DbConnection c;
    if (!c.Connect(path, vxtest::kTestPassword))
        return false;
    const QString book =
        QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,书名拼音,类型,作者,出版社,入库日期,定价,进货价,"
                       "备注,拥有数量,是否借出,被借次数) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    const QString member = QStringLiteral("insert into 会员表(会员编号,会员姓名,姓名拼音,登记日期,会员类型,性别,"
                                          "联系电话,联系地址,帐户金额) values(?,?,?,?,?,?,?,?,?)");
    const QString rental =
        QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,借书日期,日租金,"
                       "合计租金,是否归还) values(?,?,?,?,?,?,?,?,?,?)");
    // Each entry pairs a statement with its values in column order. Book 1's 是否借出 of 1 and rental
    // 1's 是否归还 of "否" make 红楼梦 the copy out that the delete cases expect to be refused; 西游记's 被借次数
    // of 4 is what bookWindowUpdatesList expects to survive an edit.
    const QList<std::pair<QString, QVariantList>> rows = {
        {book,
         {"9787020002207", "A0001", "红楼梦", "HLM", "小说", "曹雪芹", "人民文学", QDate(2013, 2, 25), 59.7, 41.5, "",
          3, 1, 9}},
        {book,
         {"9787020008735", "A0002", "西游记", "XYJ", "小说", "吴承恩", "中华书局", QDate(2014, 5, 6), 30.0, 20.0, "", 1,
          0, 4}},
        {book,
         {"9787020008742", "A0003", "三国演义", "SGYY", "小说", "罗贯中", "中华书局", QDate(2015, 1, 2), 35.0, 25.0, "",
          2, 0, 0}},
        {member, {"0000000000123", "张三", "ZS", QDate(2012, 3, 1), "普通会员", "男", "13800000001", "北京", 0.0}},
        {member, {"0000000000456", "李四", "LS", QDate(2012, 4, 1), "VIP会员", "女", "13800000002", "上海", 80.0}},
        {rental, {"0000000000456", "李四", "9787020002207", "A0001", "红楼梦", 53.73, "2024-3-1", 0.5, 12.345, "否"}},
        {rental, {"0000000000123", "张三", "9787020008735", "A0002", "西游记", 27.0, "2024-2-1", 0.4, 2.0, "是"}},
    };
    // Seed reports false as soon as any insert affects anything other than exactly one row, so a
    // partly seeded database never passes init.
    return vxtest::SeedInOneTransaction(c, [&] {
        for (const auto& [sql, values] : rows) {
            if (c.Execute(sql, values) != 1)
                return false;
        }
        return true;
    });
}

// List and ShowList test only for Books and Members; any other value, Rentals included, picks the
// rental list and its action.
enum Page { Books = 0, Members = 2, Rentals = 3 };

// The open (visible) top-level windows with this objectName.
QList<QWidget*> OpenWindows(const QString& name) {
    QList<QWidget*> windows;
    // Only visible windows count, so a record window that has been hidden but not yet destroyed is
    // not counted as open.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            windows.append(widget);
    }
    return windows;
}

QString FieldText(QWidget* window, const QString& name) {
    auto* edit = window ? window->findChild<QLineEdit*>(name) : nullptr;
    // A missing field gives a marker text instead of a null dereference, so QCOMPARE fails with a
    // readable value naming the field.
    return edit ? edit->text() : QStringLiteral("<no field %1>").arg(name);
}

} // namespace

// init gives each test function, and each data row, a freshly seeded database, a dialog recorder
// and a started main window; cleanup destroys them again.
class TestRecordCommands : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void toolbarOpensFromCurrentRow_data();
    void toolbarOpensFromCurrentRow();
    void listOpenings_data();
    void listOpenings();
    void bookWindowUpdatesList_data();
    void bookWindowUpdatesList();
    void deleteCurrentRecord_data();
    void deleteCurrentRecord();
    void exitClosesRecordWindows();

private:
    // Only actions parented directly to the main window are found; a name that matches none
    // returns null, and the callers trigger it without checking.
    QAction* Action(const QString& name) { return m_window->findChild<QAction*>(name, Qt::FindDirectChildrenOnly); }
    QTableView* List(int page);
    // Shows the page's list filled with its whole table.
    bool ShowList(int page);
    void ClickTool(const QString& name);
    int Count(const QString& sql);

    std::unique_ptr<vxtest::TestDatabase> m_db;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
    std::unique_ptr<MainWindow> m_window;
};

void TestRecordCommands::init() {
    // The database is created and seeded before the main window starts, so Start sees the seeded
    // rows; the recorder is made before the window so its message boxes are captured.
    m_db = std::make_unique<vxtest::TestDatabase>();
    QVERIFY(m_db->isValid());
    QVERIFY(Seed(m_db->path()));
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
    m_window = std::make_unique<MainWindow>();
    QVERIFY(m_window->Start());
}

void TestRecordCommands::cleanup() {
    // Teardown runs in the reverse order of init: the window goes before the recorder and the
    // database it was started on.
    m_window.reset();
    m_dialogs.reset();
    m_db.reset();
}

QTableView* TestRecordCommands::List(int page) {
    const char* name = page == Books ? "图书列表框" : page == Members ? "会员列表框" : "租借列表框";
    return m_window->findChild<QTableView*>(QString::fromUtf8(name));
}

bool TestRecordCommands::ShowList(int page) {
    // The spy is attached before the action is triggered, so a fillFinished emitted during the
    // trigger is still counted.
    QSignalSpy filled(m_window->lists(), &ListsController::fillFinished);
    const char* name = page == Books ? "图书列表" : page == Members ? "会员列表" : "租借列表";
    Action(QString::fromUtf8(name))->trigger();
    // Succeeds only if the fill finishes within 10 seconds and the page's list is then visible.
    return filled.wait(10000) && List(page)->isVisible();
}

void TestRecordCommands::ClickTool(const QString& name) {
    auto* bar = m_window->findChild<QToolBar*>(QStringLiteral("工具条1"));
    // QVERIFY in this void helper returns only from the helper; the failure is recorded, but the
    // calling test carries on.
    QVERIFY(bar);
    QWidget* button = bar->widgetForAction(Action(name));
    QVERIFY(button);
    // A disabled button would ignore the click, so this makes a silently ignored command fail here
    // instead of later.
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

int TestRecordCommands::Count(const QString& sql) {
    DbConnection c;
    DbRecordset rows;
    // Starts at -1, so a failed connect, bind or query, or a result without exactly one row,
    // yields -1 and makes any count comparison fail.
    QString n = QStringLiteral("-1");
    if (c.Connect(m_db->path(), vxtest::kTestPassword) && rows.Bind(&c) && rows.OpenSql(sql) && rows.RecordCount() == 1)
        rows.ReadText(0, n);
    return n.toInt();
}

void TestRecordCommands::toolbarOpensFromCurrentRow_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("row"); // -1: no row chosen
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");

    // Row index 1 is the list's second row, hence "row 2" in the name; in the seeded order that is
    // 西游记.
    QTest::newRow("books, row 2") << "图书管理" << int(Books) << 1 << "BookWindow"
                                  << "图书管理"
                                  << "书籍名称框"
                                  << "西游记";
    // With nothing selected, the window opens empty: the barcode field is expected to hold no
    // text.
    QTest::newRow("books, no row") << "图书管理" << int(Books) << -1 << "BookWindow"
                                   << "图书管理"
                                   << "条形码框" << QString();
    QTest::newRow("members, row 2") << "会员管理" << int(Members) << 1 << "MemberWindow"
                                    << "会员登记窗口"
                                    << "会员编号1"
                                    << "0000000000456";
    QTest::newRow("members, no row") << "会员管理" << int(Members) << -1 << "MemberWindow"
                                     << "会员登记窗口"
                                     << "会员姓名1" << QString();
}

void TestRecordCommands::toolbarOpensFromCurrentRow() {
    QFETCH(QString, button);
    QFETCH(int, page);
    QFETCH(int, row);
    QFETCH(QString, window);
    QFETCH(QString, title);
    QFETCH(QString, field);
    QFETCH(QString, shown);

    QVERIFY(ShowList(page));
    // With row -1 no selection is made, and the list keeps whatever current row its fill left.
    if (row >= 0)
        List(page)->selectRow(row);
    ClickTool(button);
    // Opens at once, whichever page is shown, filled from the list's row.
    QCOMPARE(OpenWindows(window).size(), 1);
    QWidget* opened = OpenWindows(window).first();
    QCOMPARE(opened->windowTitle(), title);
    QCOMPARE(FieldText(opened, field), shown);
    // No message box may be asked for while a window opens.
    QVERIFY(m_dialogs->requests.isEmpty());

    // The button again on the same row brings that window forward; another
    // row opens a window of its own.
    ClickTool(button);
    // A second click on the same row must not add a window; selecting row 0 and clicking again
    // must give a second one.
    QCOMPARE(OpenWindows(window).size(), 1);
    List(page)->selectRow(0);
    ClickTool(button);
    QCOMPARE(OpenWindows(window).size(), 2);
}

void TestRecordCommands::listOpenings_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("byMenu"); // "修改当前记录", else a double-click
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");

    // Every page is run twice, once opened by double-click and once by the menu command.
    for (const bool byMenu : {false, true}) {
        const char* how = byMenu ? "menu" : "double-click";
        QTest::addRow("books, %s", how) << int(Books) << byMenu << "BookWindow"
                                        << "条形码框"
                                        << "9787020008735";
        QTest::addRow("members, %s", how) << int(Members) << byMenu << "MemberWindow"
                                          << "会员姓名1"
                                          << "李四";
        QTest::addRow("rentals, %s", how) << int(Rentals) << byMenu << "RentalViewWindow"
                                          << "会员姓名"
                                          << "张三";
    }
}

void TestRecordCommands::listOpenings() {
    QFETCH(int, page);
    QFETCH(bool, byMenu);
    QFETCH(QString, window);
    QFETCH(QString, field);
    QFETCH(QString, shown);

    QVERIFY(ShowList(page));
    QTableView* view = List(page);
    auto open = [&] {
        if (byMenu) {
            view->selectRow(1);
            Action(QStringLiteral("修改当前记录"))->trigger();
        } else {
            // The double-click lands at the centre of row 1, column 2, in viewport coordinates,
            // since the click is sent to the viewport.
            const QPoint at = view->visualRect(view->model()->index(1, 2)).center();
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        }
    };
    open();
    // The opening may come later from the page's timer rather than at once, hence the retrying
    // compare.
    QTRY_COMPARE_WITH_TIMEOUT(OpenWindows(window).size(), 1, 3000);
    QCOMPARE(FieldText(OpenWindows(window).first(), field), shown);
    // The same row again: still the one window. The opening is asked for
    // (at once, or by the page's timer) and handled where it is asked.
    QSignalSpy asked(m_window->lists(), &ListsController::openRecordRequested);
    open();
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 3000);
    // Once all pending events are processed, the count must still be 1: the request is neither
    // repeated nor turned into a second window.
    QVERIFY(vxtest::SettleEvents());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(OpenWindows(window).size(), 1);
    QVERIFY(m_dialogs->requests.isEmpty());
}

void TestRecordCommands::bookWindowUpdatesList_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("rowsLeft");

    // "modify" answers Ok to the save question; the list keeps its three rows.
    QTest::newRow("modify") << 1 << "修改保存" << QMessageBox::Ok << QStringList{"确认要保存修改吗？", "已经修改！"}
                            << 3;
    // 西游记 has only a returned rental, so its deletion goes through and the list drops to two rows.
    QTest::newRow("delete") << 1 << "删除按钮" << QMessageBox::Yes
                            << QStringList{"是否删除图书编号为：A0002图书名为：西游记的记录?", "已经删除！"} << 2;
    // Row 0 is 红楼梦, whose copy is still out: the question is asked, the refusal follows, and all
    // three rows stay.
    QTest::newRow("delete refused, copy out")
        << 0 << "删除按钮" << QMessageBox::Yes
        << QStringList{"是否删除图书编号为：A0001图书名为：红楼梦的记录?", "该书籍还有已借出但未归还的记录,不能删除!"}
        << 3;
}

void TestRecordCommands::bookWindowUpdatesList() {
    QFETCH(int, row);
    QFETCH(QString, button);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QStringList, messages);
    QFETCH(int, rowsLeft);

    QVERIFY(ShowList(Books));
    QTableView* view = List(Books);
    QAbstractItemModel* model = view->model();
    view->selectRow(row);
    // The id from column 0 is later appended unquoted to SQL as 自动编号, so it is expected to be
    // numeric text.
    const QString id = model->index(row, 0).data().toString();
    ClickTool(QStringLiteral("图书管理"));
    QWidget* window = OpenWindows(QStringLiteral("BookWindow")).value(0);
    QVERIFY(window);

    auto* author = window->findChild<QLineEdit*>(QStringLiteral("作者框"));
    author->setFocus();
    // selectAll before keyClicks makes the typed text replace the author instead of being appended
    // to it.
    author->selectAll();
    QTest::keyClicks(author, QStringLiteral("Wu Cheng'en"));
    auto* copies = window->findChild<QLineEdit*>(QStringLiteral("拥有数量框"));
    // The quantity is emptied in every case, but only the modify case stores it, as 0.
    copies->clear();
    // The queued answer is used for the first message box the window shows.
    m_dialogs->queueButton(answer);
    QTest::mouseClick(window->findChild<QPushButton*>(button), Qt::LeftButton);
    // The recorded message texts must match in order, the question first and the outcome second.
    QCOMPARE(m_dialogs->messages(), messages);

    QCOMPARE(model->rowCount(), rowsLeft);
    const int stored = Count(QStringLiteral("select count(*) from 图书表 where 自动编号=") + id);
    if (button == QStringLiteral("修改保存")) {
        // The row in place, as typed: an emptied quantity shows empty and
        // is stored as 0; the loan counts stay.
        QCOMPARE(model->index(row, 0).data().toString(), id);
        // Columns 6, 12 and 14 of the list are checked: the new author, the emptied quantity shown
        // as empty, and 4 kept from the seeded 被借次数.
        QCOMPARE(model->index(row, 6).data().toString(), QStringLiteral("Wu Cheng'en"));
        QCOMPARE(model->index(row, 12).data().toString(), QString());
        QCOMPARE(model->index(row, 14).data().toString(), QStringLiteral("4"));
        // The doubled quote escapes the apostrophe in the SQL literal.
        QCOMPARE(Count(QStringLiteral("select count(*) from 图书表 where 作者='Wu Cheng''en' and 拥有数量=0 and "
                                      "自动编号=") +
                       id),
                 1);
    } else if (rowsLeft < 3) {
        // After a delete, the record is gone from the table and its id from every row of the list.
        QCOMPARE(stored, 0);
        for (int r = 0; r < model->rowCount(); ++r)
            QVERIFY(model->index(r, 0).data().toString() != id);
    } else {
        // On a refusal the record stays stored and the row keeps its place and id.
        QCOMPARE(stored, 1);
        QCOMPARE(model->index(row, 0).data().toString(), id);
    }
}

// Every case of "删除当前记录" on the lists (the record windows' own 删除
// buttons are their tests'): the question, the refusals, the answer No, and
// the list row gone only when its record is.
void TestRecordCommands::deleteCurrentRecord_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("row"); // -1: no row chosen
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("lastTitle"); // of the last box; empty: not checked
    QTest::addColumn<int>("rowsLeft");
    QTest::addColumn<QString>("count"); // rows of the table afterwards
    QTest::addColumn<int>("stored");

    const QString books = QStringLiteral("select count(*) from 图书表");
    const QString members = QStringLiteral("select count(*) from 会员表");
    const QString rentals = QStringLiteral("select count(*) from 租借表");
    const auto yes = QMessageBox::Yes;
    // Row 2 is 三国演义, which has no rentals, so it is deleted: three books become two.
    QTest::newRow("book") << int(Books) << 2 << yes
                          << QStringList{"是否删除图书编号为：A0003图书名为：三国演义的记录?", "已经删除！"}
                          << QString() << 2 << books << 2;
    QTest::newRow("book with a copy out")
        << int(Books) << 0 << yes
        << QStringList{"是否删除图书编号为：A0001图书名为：红楼梦的记录?", "该书籍还有已借出但未归还的记录,不能删除!"}
        << QString() << 3 << books << 3;
    // With no row chosen, only the prompt titled "提示：" appears and nothing is removed.
    QTest::newRow("book, no row") << int(Books) << -1 << yes << QStringList{"请选择要删除的图书记录！"} << "提示：" << 3
                                  << books << 3;
    // 张三 has only a returned rental, so his record is deleted: two members become one.
    QTest::newRow("member") << int(Members) << 0 << yes
                            << QStringList{"是否删除会员编号为：0000000000123会员名为：张三的记录?", "已经删除！"}
                            << QString() << 1 << members << 1;
    // Answering No leaves only the question recorded and removes nothing.
    QTest::newRow("member, answered no") << int(Members) << 0 << QMessageBox::No
                                         << QStringList{"是否删除会员编号为：0000000000123会员名为：张三的记录?"}
                                         << QString() << 2 << members << 2;
    QTest::newRow("member with a book out")
        << int(Members) << 1 << yes
        << QStringList{"是否删除会员编号为：0000000000456会员名为：李四的记录?", "该会员还有书籍没有归还,不能删除!"}
        << QString() << 2 << members << 2;
    QTest::newRow("member, no row") << int(Members) << -1 << yes << QStringList{"请选择要删除的会员记录！"} << QString()
                                    << 2 << members << 2;
    // A rental row is never deleted: the single warning appears with or without a selected row.
    QTest::newRow("rental") << int(Rentals) << 1 << yes << QStringList{"该条记录信息不能删除!"} << "提示" << 2
                            << rentals << 2;
    QTest::newRow("rental, no row") << int(Rentals) << -1 << yes << QStringList{"该条记录信息不能删除!"} << "提示" << 2
                                    << rentals << 2;
}

void TestRecordCommands::deleteCurrentRecord() {
    QFETCH(int, page);
    QFETCH(int, row);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QStringList, messages);
    QFETCH(QString, lastTitle);
    QFETCH(int, rowsLeft);
    QFETCH(QString, count);
    QFETCH(int, stored);

    QVERIFY(ShowList(page));
    QTableView* view = List(page);
    // The row count before the command decides, at the end, whether the id should still be listed.
    const int rowsBefore = view->model()->rowCount();
    // The id is read before the selection changes; with no row it stays empty and the final id
    // check is skipped.
    const QString id = row >= 0 ? view->model()->index(row, 0).data().toString() : QString();
    if (row >= 0)
        view->selectRow(row);
    else
        view->clearSelection();
    m_dialogs->queueButton(answer);
    // From the pop-up menu of the list, the main menu's "数据操作".
    Action(QStringLiteral("删除当前记录"))->trigger();

    QCOMPARE(m_dialogs->messages(), messages);
    // Every case expects at least one message, so requests is not empty when last() is taken.
    const vx::DialogRequest last = m_dialogs->requests.last();
    if (!lastTitle.isEmpty())
        QCOMPARE(last.title, lastTitle);
    // For rentals the one box must be a warning with only an Ok button.
    if (page == Rentals) {
        QCOMPARE(last.icon, QMessageBox::Warning);
        QCOMPARE(last.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // Both the list's rows and the table's stored count must match the expected numbers.
    QCOMPARE(view->model()->rowCount(), rowsLeft);
    QCOMPARE(Count(count), stored);
    // The row leaves the list with its record, and only then.
    QStringList ids;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        ids << view->model()->index(r, 0).data().toString();
    // The id remains listed exactly when the row count did not change.
    if (!id.isEmpty())
        QCOMPARE(ids.contains(id), rowsLeft == rowsBefore);
}

void TestRecordCommands::exitClosesRecordWindows() {
    QVERIFY(ShowList(Books));
    List(Books)->selectRow(0);
    ClickTool(QStringLiteral("图书管理"));
    ClickTool(QStringLiteral("会员管理"));
    // QPointer turns null once a window is destroyed, which is what the later checks wait for.
    QPointer<QWidget> book = OpenWindows(QStringLiteral("BookWindow")).value(0);
    QPointer<QWidget> member = OpenWindows(QStringLiteral("MemberWindow")).value(0);
    QVERIFY(book && member);

    QSignalSpy ended(m_window.get(), &MainWindow::programEnded);
    Action(QStringLiteral("退出系统"))->trigger();
    // programEnded must be emitted exactly once, and already during the trigger.
    QCOMPARE(ended.size(), 1);
    // Gone with the program, not left on the screen over a closed connection.
    QVERIFY(!book || !book->isVisible());
    QVERIFY(!member || !member->isVisible());
    QTRY_VERIFY(!book && !member);
    // The commands open nothing once the program has ended.
    Action(QStringLiteral("图书管理"))->trigger();
    QVERIFY(OpenWindows(QStringLiteral("BookWindow")).isEmpty());
}

// QTEST_MAIN creates a QApplication, which the widgets these tests drive require.
QTEST_MAIN(TestRecordCommands)
#include "tst_recordcommands.moc"
