// The main window in this process: startup texts, the failed connection, the
// toolbar, the close question and the exit (with the question while a
// record window holds unsaved typing), the tray, the busy panel, the About
// window, the desktop tools and the library binding.

#include "common/adminpassword.h"
#include "common/clock.h"
#include "common/settings.h"
#include "common/sharedstate.h"
#include "shell/listscontroller.h"
#include "shell/mainwindow.h"
#include "shell/program.h"
#include "shell/trayicon.h"
#include "store/db.h"
#include "testsupport.h"

#include <QAction>
#include <QScopeGuard>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <memory>

namespace {

const QString kSystem = QStringLiteral("系统设置");

// Only the window's direct children are searched, so this finds the toolbar commands the window
// owns itself; an action with the same object name nested deeper is not returned.
QAction* FindAction(QWidget* window, const QString& name) {
    return window->findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

// Looks the menu up by object name and then matches the visible action text exactly, so a changed
// label makes this return nullptr. A missing menu also gives nullptr, and callers that trigger the
// result at once rely on both being present.
QAction* MenuAction(QWidget* window, const QString& menu, const QString& text) {
    auto* m = window->findChild<QMenu*>(menu);
    if (!m)
        return nullptr;
    for (QAction* action : m->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Status bar parts are labels named with a numeric suffix. A missing label returns a "<no part N>"
// marker instead of null, so a QCOMPARE against it fails with a readable value rather than
// crashing.
QString StatusPart(QWidget* window, int part) {
    auto* label = window->findChild<QLabel*>(QStringLiteral("状态条1_%1").arg(part));
    return label ? label->text() : QStringLiteral("<no part %1>").arg(part);
}

// Clicks the button the toolbar made for the action, going through the real widget rather than
// calling trigger(). Because QVERIFY returns from this void helper, a missing bar or button
// records a failure and skips the click without stopping the caller.
void ClickToolButton(QMainWindow* window, QAction* action) {
    auto* bar = window->findChild<QToolBar*>(QStringLiteral("工具条1"));
    QVERIFY(bar);
    QWidget* button = bar->widgetForAction(action);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Writes into the 系统设置 section of the settings file the program reads at startup, so it must run
// before MainWindow::Start to have any effect.
void WriteSetting(const QString& key, const QString& value) {
    QVERIFY(vx::IniFile::Write(vx::IniPath(), kSystem, key, value));
}

// Rows added behind the program's back, through a connection of its own.
void AddRows(const QString& dbPath, int books, int members) {
    // Uses a connection that is separate from the program's, so the rows are really in the file.
    // All inserts share one transaction, and a single failed insert or commit fails the test.
    DbConnection connection;
    QVERIFY(connection.Connect(dbPath, vxtest::kTestPassword));
    QVERIFY(connection.BeginTrans());
    for (int i = 0; i < books; ++i) {
        // Codes are zero-padded to 13 digits, so i = 0 gives "0000000000001" and i = 2 gives
        // "0000000000003". The same scheme numbers both books and members; the members table
        // therefore always starts at member 0000000000001, which quitWithUnsavedEdits looks up.
        QVERIFY(connection.Execute(
                    QStringLiteral("insert into 图书表(条形码,图书名称) values(?,?)"),
                    {QStringLiteral("%1").arg(i + 1, 13, 10, QLatin1Char('0')), QStringLiteral("书%1").arg(i)}) == 1);
    }
    for (int i = 0; i < members; ++i) {
        QVERIFY(connection.Execute(
                    QStringLiteral("insert into 会员表(会员编号,会员姓名) values(?,?)"),
                    {QStringLiteral("%1").arg(i + 1, 13, 10, QLatin1Char('0')), QStringLiteral("会员%1").arg(i)}) == 1);
    }
    QVERIFY(connection.CommitTrans());
}

// Reads column 0 of every row of the query into a list of strings. A failed connect, bind or open
// returns an empty list, so callers that expect rows check for that themselves.
QStringList ColumnOf(const QString& dbPath, const QString& sql) {
    DbConnection connection;
    DbRecordset rs;
    QStringList values;
    if (!connection.Connect(dbPath, vxtest::kTestPassword) || !rs.Bind(&connection) || !rs.OpenSql(sql))
        return values;
    // The row count is read once before the loop, and every row is read before MoveNext advances.
    for (int i = 0, n = rs.RecordCount(); i < n; ++i) {
        QString value;
        rs.ReadText(0, value);
        values.append(value);
        rs.MoveNext();
    }
    return values;
}

} // namespace

// Each private slot is one test; a slot with a _data partner runs once per row that the partner
// adds.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startupStatusBar_data();
    void startupStatusBar();
    void startupLoadsTypesAndPicture();
    void startupAdoptsWorkstationAdministrator();
    void failedConnectionEndsProgram_data();
    void failedConnectionEndsProgram();

    void toolbarPositions_data();
    void toolbarPositions();
    void menus();
    void keys();
    void separatorClickDoesNothing();

    void closeQuestion_data();
    void closeQuestion();
    void exitCommand_data();
    void exitCommand();
    void quitWithUnsavedEdits_data();
    void quitWithUnsavedEdits();

    void minimiseIntoTray();
    void trayTextLimits_data();
    void trayTextLimits();
    void minimiseWithoutTray();
    void busyPanelCentred();
    void aboutWindowClosesItself();

    void toolPrograms_data();
    void toolPrograms();
    void supportLink_data();
    void supportLink();

    void libraryCallBlocksMainWindow();
    void libraryBindingFailure_data();
    void libraryBindingFailure();

private:
    // Both members are rebuilt for every test by init and released by cleanup; tests reach the
    // file path and the run directory through m_db.
    std::unique_ptr<vxtest::TestDatabase> m_db;
    // Tests read the dialog requests the program made from here and queue the button that the next
    // dialog will return.
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
};

// Runs before every test function: each test gets a fresh database from TestDatabase and a fresh
// DialogRecorder, so dialog requests and queued answers never carry over. A database that fails
// isValid stops the test here, before any window is built.
void TestMainWindow::init() {
    m_db = std::make_unique<vxtest::TestDatabase>();
    QVERIFY(m_db->isValid());
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
}

// Runs after every test function and undoes the process-wide overrides that single tests set: the
// tray availability and the clock. The recorder is dropped before the database, the reverse of the
// order init made them.
void TestMainWindow::cleanup() {
    TrayIcon::SetAvailabilityForTesting(std::nullopt);
    vx::SetClock({});
    m_dialogs.reset();
    m_db.reset();
}

void TestMainWindow::startupStatusBar_data() {
    QTest::addColumn<int>("books");
    QTest::addColumn<int>("members");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("loggedIn");
    QTest::addColumn<QString>("dateText");

    // The second row checks that the date is written without leading zeros: 5 January 2027 must
    // appear as 2027年1月5日, not 01月05日.
    QTest::newRow("rows, a clerk logged in")
        << 3 << 2 << QDate(2026, 12, 13) << QStringLiteral("张三") << QStringLiteral("当前日期：2026年12月13日");
    QTest::newRow("empty tables, no leading zeros")
        << 0 << 0 << QDate(2027, 1, 5) << QStringLiteral("李四") << QStringLiteral("当前日期：2027年1月5日");
}

void TestMainWindow::startupStatusBar() {
    QFETCH(int, books);
    QFETCH(int, members);
    QFETCH(QDate, today);
    QFETCH(QString, loggedIn);
    QFETCH(QString, dateText);

    // The counts shown in the status bar come from rows that are already in the tables before the
    // window starts.
    AddRows(m_db->path(), books, members);
    // soft.ini's old operator name is nobody: the status bar names who logged in.
    WriteSetting(QStringLiteral("操作员"), QStringLiteral("张经理"));
    vx::staff::StaffMember clerk;
    clerk.key = 7;
    clerk.name = loggedIn;
    // The logged-in staff member is set for the whole process; the scope guard puts the on-duty
    // member back even when a check below fails.
    vx::staff::SetCurrent(clerk);
    const auto restore = qScopeGuard([] { vx::staff::SetCurrent(vxtest::OnDuty()); });
    // The clock is pinned to 09:30 on the row's date, so the date part of the status bar can be
    // compared exactly.
    vx::SetClock([today] { return QDateTime(today, QTime(9, 30)); });

    MainWindow window;
    QVERIFY(window.Start());
    // A normal start asks no questions: any dialog request here means a start-up path went wrong.
    QVERIFY(m_dialogs->requests.isEmpty());
    QVERIFY(window.isMaximized());
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvel图书管理系统-主界面"));
    // Who is logged in, with their role.
    QCOMPARE(StatusPart(&window, 0), QStringLiteral("操作员：%1（店员）").arg(loggedIn));
    QCOMPARE(StatusPart(&window, 1), QStringLiteral("图书总数：%1").arg(books));
    QCOMPARE(StatusPart(&window, 2), QStringLiteral("会员总数：%1").arg(members));
    QCOMPARE(StatusPart(&window, 3), dateText);

    // Set once at startup: later rows do not change them.
    AddRows(m_db->path(), 4, 5);
    vx::SetClock([today] { return QDateTime(today.addDays(1), QTime(9, 30)); });
    QVERIFY(vxtest::SettleEvents());
    QCOMPARE(StatusPart(&window, 1), QStringLiteral("图书总数：%1").arg(books));
    QCOMPARE(StatusPart(&window, 2), QStringLiteral("会员总数：%1").arg(members));
    QCOMPARE(StatusPart(&window, 3), dateText);
}

// A database without staff takes the workstation's administrator password
// as its first administrator, 管理员, at the first start; never again.
void TestMainWindow::startupAdoptsWorkstationAdministrator() {
    // The object is kept alive for the whole test, so every start below runs while it is in place.
    vxtest::CheapAdminPasswordHash cheap;
    // Returns each staff row as name|role|state|password hash, in insertion order. A read failure
    // gives the single entry "unreadable", so it can never be mistaken for an empty table.
    const auto staff = [this] {
        DbConnection connection;
        QStringList rows;
        DbRecordset rs;
        if (!connection.Connect(m_db->path(), vxtest::kTestPassword) || !rs.Bind(&connection) ||
            !rs.OpenSql(QStringLiteral("select 职员姓名, 角色, 状态, 密码 from 职员表 order by 自动编号")))
            return QStringList{QStringLiteral("unreadable")};
        for (; !rs.AtEnd(); rs.MoveNext())
            rows << rs.TextOf(QStringLiteral("职员姓名")) + u'|' + rs.TextOf(QStringLiteral("角色")) + u'|' +
                        rs.TextOf(QStringLiteral("状态")) + u'|' + rs.TextOf(QStringLiteral("密码"));
        return rows;
    };
    // No administrator password on the workstation: nobody is made.
    {
        MainWindow window;
        QVERIFY(window.Start());
    }
    // With no administrator password stored for the workstation, the first start leaves the staff
    // table empty.
    QCOMPARE(staff(), QStringList());
    // The hash is read back from the settings file so the stored staff row can be compared byte
    // for byte with what the workstation holds.
    QVERIFY(vx::adminpassword::Set(vx::IniPath(), QStringLiteral("秘密")));
    const QString hash = vx::adminpassword::StoredHash(vx::IniPath());
    {
        MainWindow window;
        QVERIFY(window.Start());
        QVERIFY(m_dialogs->requests.isEmpty());
    }
    // A single administrator row, named and given the role 管理员, in state 在职, carrying the
    // workstation's hash unchanged.
    QCOMPARE(staff(), QStringList{QStringLiteral("管理员|管理员|在职|") + hash});
    // The workstation's password changes before the third start; the staff row still holding the
    // first hash shows that the copy is made only while the table is empty.
    QVERIFY(vx::adminpassword::Set(vx::IniPath(), QStringLiteral("另一个")));
    {
        MainWindow window;
        QVERIFY(window.Start());
    }
    QCOMPARE(staff(), QStringList{QStringLiteral("管理员|管理员|在职|") + hash});
}

void TestMainWindow::startupLoadsTypesAndPicture() {
    // Without a picture file the picture page stays blank.
    {
        MainWindow window;
        QVERIFY(window.Start());
        auto* picture = window.findChild<QLabel*>(QStringLiteral("图片框1"));
        QVERIFY(picture);
        QVERIFY(picture->pixmap().isNull());
    }
    // The picture file is looked up in the run directory; the second window below is built only
    // after it is copied there.
    QVERIFY(QFile::copy(QStringLiteral(VX_INDEX_PICTURE), m_db->runDir() + QStringLiteral("/index.jpg")));
    // A type added to the tables is in the lists, in table order.
    DbConnection connection;
    QVERIFY(connection.Connect(m_db->path(), vxtest::kTestPassword));
    // The name holds an apostrophe. It is passed as a bound value, and the lists loaded by the
    // program must still contain it intact and in table order.
    QVERIFY(connection.Execute(
                QStringLiteral("insert into 图书类型表(图书类型编号,图书类型名称,图书类型租金) values(?,?,?)"),
                {QStringLiteral("99"), QStringLiteral("O'Brien 文集"), 0.5}) == 1);
    connection.Close();

    MainWindow window;
    QVERIFY(window.Start());
    // The expected lists are read separately from the file in 自动编号 order. Requiring more than one
    // book type proves that the inserted row and at least one earlier row are both there.
    const QStringList bookTypes =
        ColumnOf(m_db->path(), QStringLiteral("select 图书类型名称 from 图书类型表 order by 自动编号"));
    const QStringList memberTypes =
        ColumnOf(m_db->path(), QStringLiteral("select 会员类型名称 from 会员类型表 order by 自动编号"));
    QVERIFY(bookTypes.size() > 1);
    QVERIFY(!memberTypes.isEmpty());
    QCOMPARE(window.state().BookTypeNames, bookTypes);
    QCOMPARE(window.state().MemberTypeNames, memberTypes);
    // After start-up the shared state carries the database path and password that the libraries
    // are later given.
    QCOMPARE(vx::Shared().dbPath, m_db->path());
    QCOMPARE(vx::Shared().dbPassword, QStringLiteral("482915"));
    QVERIFY(window.lists());

    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 4);
    // The tab control has four pages and opens on the second one; the other tests use index 1 as
    // the sign that no command switched pages.
    QCOMPARE(tabs->currentIndex(), 1);
    auto* picture = window.findChild<QLabel*>(QStringLiteral("图片框1"));
    QVERIFY(picture);
    // The label shows the picture at its own size, so the check compares it with the size of the
    // source image.
    QCOMPARE(picture->pixmap().size(), QImage(QStringLiteral(VX_INDEX_PICTURE)).size());
    QVERIFY(window.tray()->IsAdded());
    QCOMPARE(window.tray()->icon()->toolTip(), QStringLiteral("Quorvel图书管理系统"));
}

void TestMainWindow::failedConnectionEndsProgram_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("missing file") << QStringLiteral("missing");
    QTest::newRow("wrong password") << QStringLiteral("password");
    QTest::newRow("not a database") << QStringLiteral("garbage");
}

void TestMainWindow::failedConnectionEndsProgram() {
    QFETCH(QString, fault);
    // Three ways to break the connection: the file removed, a wrong password written to the
    // settings, or the file overwritten with 4096 bytes of 'x'.
    if (fault == QLatin1String("missing")) {
        QVERIFY(QFile::remove(m_db->path()));
    } else if (fault == QLatin1String("password")) {
        WriteSetting(QStringLiteral("数据库密码"), QStringLiteral("123456"));
    } else {
        QFile file(m_db->path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'x'));
    }

    // The program's own start: the message, then exit code 0.
    QCOMPARE(RunVornlex(*qApp), 0);
    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest& box = m_dialogs->requests.first();
    QCOMPARE(box.kind, vx::DialogRequest::Message);
    QCOMPARE(box.text, QStringLiteral("无法连接数据库,请检测数据库是否存在!"));
    QCOMPARE(box.title, QString());
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.icon, QMessageBox::Critical);

    // Nothing else is loaded, and the tray icon is gone again.
    m_dialogs->clear();
    MainWindow window;
    // Start reports failure and leaves nothing behind: the tray icon it added is taken away again,
    // no types are loaded, no lists controller exists, the book count is empty and the window is
    // never shown.
    QVERIFY(!window.Start());
    QVERIFY(!window.tray()->IsAdded());
    QVERIFY(window.state().BookTypeNames.isEmpty());
    QVERIFY(!window.lists());
    QCOMPARE(StatusPart(&window, 1), QString());
    QVERIFY(!window.isVisible());
}

void TestMainWindow::toolbarPositions_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QKeySequence>("key");
    // Seventeen entries indexed like the toolbar's actions; the empty entries at 0, 3, 6, 9, 12
    // and 16 mark separators.
    const QList<QKeySequence> keys{{},
                                   QKeySequence(Qt::CTRL | Qt::Key_1),
                                   QKeySequence(Qt::CTRL | Qt::Key_2),
                                   {},
                                   QKeySequence(Qt::CTRL | Qt::Key_3),
                                   QKeySequence(Qt::CTRL | Qt::Key_4),
                                   {},
                                   QKeySequence(Qt::CTRL | Qt::Key_5),
                                   QKeySequence(Qt::CTRL | Qt::Key_6),
                                   {},
                                   QKeySequence(Qt::CTRL | Qt::Key_7),
                                   QKeySequence(Qt::CTRL | Qt::Key_8),
                                   {},
                                   QKeySequence(Qt::CTRL | Qt::Key_9),
                                   QKeySequence(Qt::Key_F1),
                                   QKeySequence(Qt::CTRL | Qt::Key_Q),
                                   {}};
    const QStringList texts{{}, "图书列表", "图书管理", {}, "会员列表", "会员管理", {},         "租借列表", "租借管理",
                            {}, "快速入库", "高级管理", {}, "数据统计", "在线求助", "退出系统", {}};
    const QStringList tips{{},
                           "图书信息列表",
                           "图书录入修改删除",
                           {},
                           "会员信息列表",
                           "会员录入修改删除",
                           {},
                           "租借信息列表",
                           "图书租借归还管理",
                           {},
                           "图书快速入库",
                           "高级信息设置管理",
                           {},
                           "图书数据统计",
                           "在线求助",
                           "退出系统",
                           {}};
    // One row per position; a separator row's name says so, so a failure points at the right slot.
    for (int i = 0; i < texts.size(); ++i)
        QTest::addRow("%d %s", i, texts[i].isEmpty() ? "separator" : qPrintable(texts[i]))
            << i << texts[i] << tips[i] << keys[i];
}

void TestMainWindow::toolbarPositions() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    // Start is not called: the toolbar is complete as soon as the window is built.
    MainWindow window;
    auto* bar = window.findChild<QToolBar*>(QStringLiteral("工具条1"));
    QVERIFY(bar);
    QCOMPARE(bar->actions().size(), 17);
    QCOMPARE(bar->iconSize(), QSize(32, 32));
    QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QAction* action = bar->actions().at(index);
    // Separator rows stop here once they are confirmed; their text, tip and key are empty.
    if (text.isEmpty()) {
        QVERIFY(action->isSeparator());
        return;
    }
    QVERIFY(!action->isSeparator());
    QCOMPARE(action->text(), text);
    // The tip names the command's key.
    QFETCH(QKeySequence, key);
    QCOMPARE(action->shortcut(), key);
    // The tooltip is the tip followed by the key in the platform's own notation in brackets; on
    // most desktops row 1 reads "图书信息列表 (Ctrl+1)".
    QCOMPARE(action->toolTip(), QStringLiteral("%1 (%2)").arg(tip, key.toString(QKeySequence::NativeText)));
    QVERIFY(!action->icon().pixmap(32, 32).isNull());
}

void TestMainWindow::menus() {
    MainWindow window;
    const QList<QPair<QString, QStringList>> expected{
        {QStringLiteral("数据操作"), {"导出到EXCEL", "修改当前记录", "删除当前记录"}},
        {QStringLiteral("常用工具"), {"计算器", "记事本"}},
        {QStringLiteral("系统菜单"), {"还原界面", "高级管理", "切换用户", "退出系统"}},
        {QStringLiteral("软件帮助"), {"关于软件"}},
    };
    for (const auto& [menuName, commands] : expected) {
        auto* menu = window.findChild<QMenu*>(menuName);
        QVERIFY2(menu, qPrintable(menuName));
        // The title with its Alt key.
        QCOMPARE(menu->title().left(menuName.size()), menuName);
        // The title is the menu name followed by an accelerator of one capital letter in the form
        // (&X), which keys() then presses with Alt.
        QVERIFY2(QRegularExpression(QStringLiteral("^%1\\(&[A-Z]\\)$").arg(menuName)).match(menu->title()).hasMatch(),
                 qPrintable(menu->title()));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.append(action->text());
        QCOMPARE(texts, commands);
    }
    // The tray pops up the commands of "系统菜单".
    QVERIFY(window.Start());
    QMenu* trayMenu = window.tray()->icon()->contextMenu();
    QVERIFY(trayMenu);
    // The tray's menu holds the very same QAction objects as 系统菜单, not copies, so a command works
    // the same whichever menu it is started from.
    QVERIFY(trayMenu->actions() == window.findChild<QMenu*>(QStringLiteral("系统菜单"))->actions());
}

void TestMainWindow::separatorClickDoesNothing() {
    MainWindow window;
    QVERIFY(window.Start());
    QSignalSpy ended(&window, &MainWindow::programEnded);
    auto* bar = window.findChild<QToolBar*>(QStringLiteral("工具条1"));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
    // Counted before the clicks: if a click opened a new top-level window, the count would grow.
    const int windowsBefore = QApplication::topLevelWidgets().size();
    int clicked = 0;
    for (QAction* action : bar->actions()) {
        if (!action->isSeparator())
            continue;
        QWidget* separator = bar->widgetForAction(action);
        // Separators that are not drawn have no area to click and are skipped.
        if (!separator || !separator->isVisible())
            continue; // a separator at the bar's edge is not drawn
        QTest::mouseClick(separator, Qt::LeftButton);
        QTest::mouseDClick(separator, Qt::LeftButton);
        ++clicked;
    }
    // At least four separators must really be clicked for the test to mean anything.
    QVERIFY(clicked >= 4);
    // Whatever a click queued has run by now.
    QVERIFY(vxtest::SettleEvents());
    QCOMPARE(m_dialogs->requests.size(), 0);
    QCOMPARE(ended.size(), 0);
    // Index 1 is the page the window opens on; any other value would mean a click switched pages.
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
    QVERIFY(window.isVisible());
}

void TestMainWindow::closeQuestion_data() {
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("no") << QMessageBox::No;
    QTest::newRow("yes") << QMessageBox::Yes;
}

void TestMainWindow::closeQuestion() {
    QFETCH(QMessageBox::StandardButton, answer);
    MainWindow window;
    QVERIFY(window.Start());
    QSignalSpy ended(&window, &MainWindow::programEnded);
    // The queued answer is what the recorder returns for the next dialog, so close() below gets it
    // without a real message box.
    m_dialogs->queueButton(answer);

    // close() returns true only when the window agreed to close.
    const bool closed = window.close();

    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest& box = m_dialogs->requests.first();
    // The text carries trailing spaces, and the comparison is exact.
    QCOMPARE(box.text, QStringLiteral("是否退出程序?            "));
    QCOMPARE(box.title, QStringLiteral("提示："));
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    // No must leave the window as it was: still maximised, still in the tray, still connected and
    // with its lists. Yes ends the program with code 0, removes the tray icon and closes the
    // connection.
    if (answer == QMessageBox::No) {
        QVERIFY(!closed);
        QVERIFY(window.isVisible());
        QVERIFY(window.isMaximized());
        QVERIFY(window.tray()->IsAdded());
        QVERIFY(window.connection().IsOpen());
        QVERIFY(window.lists());
        QCOMPARE(ended.size(), 0);
    } else {
        QVERIFY(closed);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toInt(), 0);
        QVERIFY(!window.tray()->IsAdded());
        QVERIFY(!window.connection().IsOpen());
    }
}

void TestMainWindow::exitCommand_data() {
    QTest::addColumn<QString>("from");
    QTest::newRow("toolbar") << QStringLiteral("toolbar");
    QTest::newRow("system menu") << QStringLiteral("系统菜单");
    QTest::newRow("tray menu") << QStringLiteral("tray");
}

void TestMainWindow::exitCommand() {
    QFETCH(QString, from);
    MainWindow window;
    QVERIFY(window.Start());
    QSignalSpy ended(&window, &MainWindow::programEnded);
    bool trayShownAtEnd = true;
    // The handler runs inside the emission of programEnded, so it records whether the tray icon
    // was still there at that moment. Reading IsAdded after the signal could not show whether the
    // icon was removed before or after the signal.
    connect(&window, &MainWindow::programEnded, this, [&] { trayShownAtEnd = window.tray()->IsAdded(); });

    if (from == QLatin1String("toolbar")) {
        ClickToolButton(&window, FindAction(&window, QStringLiteral("退出系统")));
    } else if (from == QLatin1String("tray")) {
        QMenu* trayMenu = window.tray()->icon()->contextMenu();
        QVERIFY(trayMenu);
        const QList<QAction*> actions = trayMenu->actions();
        // The exit command is looked up in the tray menu by its text and triggered directly, as a
        // menu click would.
        const auto exit = std::find_if(actions.begin(), actions.end(),
                                       [](QAction* a) { return a->text() == QStringLiteral("退出系统"); });
        QVERIFY(exit != actions.end());
        (*exit)->trigger();
    } else {
        QAction* action = MenuAction(&window, from, QStringLiteral("退出系统"));
        QVERIFY(action);
        action->trigger();
    }

    // No question: the command ends the program at once, the icon first.
    QCOMPARE(m_dialogs->requests.size(), 0);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toInt(), 0);
    // The icon is already gone when programEnded fires.
    QVERIFY(!trayShownAtEnd);
    QVERIFY(!window.connection().IsOpen());
    QVERIFY(!window.isVisible());
}

void TestMainWindow::quitWithUnsavedEdits_data() {
    // The columns describe the record window to open, the line edit to type into, the text typed,
    // whether the window is closed before Ctrl+Q, whether a question is expected, and the answer
    // to give it.
    QTest::addColumn<QString>("window");  // the record window opened
    QTest::addColumn<QString>("field");   // typed into; empty: nothing typed
    QTest::addColumn<QString>("typed");   // a tab at its end: Tab
    QTest::addColumn<bool>("closeFirst"); // the record window closed before Ctrl+Q
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    const QString member = QStringLiteral("MemberWindow");
    const QString book = QStringLiteral("BookWindow");
    const auto no = QMessageBox::No, yes = QMessageBox::Yes;
    QTest::newRow("nothing typed") << member << ""
                                   << "" << false << false << no;
    // A number looked up loads the member: nothing is typed over it yet.
    QTest::newRow("member looked up") << member << "会员编号1"
                                      << "1\t" << false << false << no;
    QTest::newRow("member name, no") << member << "会员姓名1"
                                     << "Wang" << false << true << no;
    QTest::newRow("member name, yes") << member << "会员姓名1"
                                      << "Wang" << false << true << yes;
    QTest::newRow("amount not booked, no") << member << "金额1"
                                           << "50" << false << true << no;
    QTest::newRow("book title, no") << book << "书籍名称框"
                                    << "Hamlet" << false << true << no;
    // Closing the record window throws its typing away, so Ctrl+Q asks nothing.
    QTest::newRow("book title, window closed") << book << "书籍名称框"
                                               << "Hamlet" << true << false << no;
}

// Ctrl+Q ends the program at once unless a record window holds typing that
// no operation has taken; then it asks, and No keeps everything as it was.
void TestMainWindow::quitWithUnsavedEdits() {
    QFETCH(QString, window);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, closeFirst);
    QFETCH(bool, asked);
    QFETCH(QMessageBox::StandardButton, answer);
    AddRows(m_db->path(), 0, 1); // member 0000000000001
    MainWindow main;
    QVERIFY(main.Start());
    QSignalSpy ended(&main, &MainWindow::programEnded);
    // The toolbar command 图书管理 or 会员管理 opens the record window; it is then found among the
    // top-level widgets by object name, and only a visible one counts.
    FindAction(&main, window == QStringLiteral("BookWindow") ? QStringLiteral("图书管理") : QStringLiteral("会员管理"))
        ->trigger();
    QWidget* record = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == window && top->isVisible())
            record = top;
    }
    QVERIFY(record);
    if (!field.isEmpty()) {
        // The record window must be the active window, or the clicks and typing would go to the
        // wrong window.
        record->activateWindow();
        QApplication::setActiveWindow(record);
        QVERIFY(QTest::qWaitForWindowActive(record));
        auto* edit = record->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        QTest::mouseClick(edit, Qt::LeftButton);
        // For "1\t" the text "1" is typed and then Tab is pressed, so focus leaves the field the
        // way a user's Tab would. Keys go to whatever widget holds focus, which the mouse click
        // has just set.
        const bool tab = typed.endsWith(u'\t');
        QTest::keyClicks(QApplication::focusWidget(), tab ? typed.chopped(1) : typed);
        if (tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    if (closeFirst)
        record->close();
    // The operator goes back to the main window.
    main.activateWindow();
    QApplication::setActiveWindow(&main);
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QCOMPARE(QApplication::activeWindow(), &main);
    m_dialogs->queueButton(answer);

    QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier);

    // No question means the program ended at once: one programEnded and no dialogs.
    if (!asked) {
        QVERIFY(m_dialogs->requests.isEmpty());
        QCOMPARE(ended.size(), 1);
        return;
    }
    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest box = m_dialogs->requests.first();
    QCOMPARE(box.text, QStringLiteral("有窗口中的内容还没有保存，确定要退出系统吗？"));
    QCOMPARE(box.title, QStringLiteral("询问"));
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.icon, QMessageBox::Question);
    // Enter on the box keeps the program.
    QCOMPARE(box.defaultButton, QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        QCOMPARE(ended.size(), 1);
        QVERIFY(!main.connection().IsOpen());
        return;
    }
    // After No the program is still running and connected, and the record window still shows the
    // typing. The field is checked to end with the typed text because it may have held text
    // before.
    QCOMPARE(ended.size(), 0);
    QVERIFY(main.connection().IsOpen());
    QVERIFY(record->isVisible());
    QVERIFY(record->findChild<QLineEdit*>(field)->text().endsWith(typed));
}

void TestMainWindow::minimiseIntoTray() {
    // Forces the tray to count as available so that the minimise path can be tested on any
    // desktop; cleanup resets this.
    TrayIcon::SetAvailabilityForTesting(true);
    MainWindow window;
    QVERIFY(window.Start());
    QSystemTrayIcon* icon = window.tray()->icon();
    QSignalSpy balloons(window.tray(), &TrayIcon::balloonShown);

    window.showMinimized();
    // QTRY is needed because the window hides itself after minimising rather than during the call,
    // as minimiseWithoutTray also notes.
    QTRY_VERIFY(window.isHidden());
    QVERIFY(window.isMinimized());
    QVERIFY(window.tray()->IsAdded());
    // One balloon per minimise: title, message and a timeout of 3000, in that order of the
    // signal's arguments.
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(balloons.first().at(0).toString(), QStringLiteral("Quorvel图书提示你"));
    QCOMPARE(balloons.first().at(1).toString(), QStringLiteral("Quorvel图书管理已经最小化运行，双击可显示主窗口。"));
    QCOMPARE(balloons.first().at(2).toInt(), 3000);

    // A left click while hidden brings it back in its normal state.
    emit icon->activated(QSystemTrayIcon::Trigger);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    QVERIFY(!window.isMaximized());

    // A left click while shown does nothing.
    window.showMaximized();
    // A single click while the window is shown does nothing: the window stays maximised.
    emit icon->activated(QSystemTrayIcon::Trigger);
    QVERIFY(window.isMaximized());

    // A double-click brings it back too, and so does "还原界面".
    window.showMinimized();
    QTRY_VERIFY(window.isHidden());
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());

    window.showMinimized();
    QTRY_VERIFY(window.isHidden());
    // The menu command 还原界面 restores a hidden window just as the icon does, again in its normal
    // state.
    MenuAction(&window, QStringLiteral("系统菜单"), QStringLiteral("还原界面"))->trigger();
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    QVERIFY(!window.isMaximized());
    QCOMPARE(m_dialogs->requests.size(), 0);
}

void TestMainWindow::trayTextLimits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("expected");
    // 70 copies of U+56FE. Each takes two bytes in GBK, so the string is 140 bytes and has to be
    // cut.
    const QString hanzi70 = QString(70, QChar(0x56FE)); // 图 x 70: 140 GBK bytes
    QTest::newRow("tip fits") << QStringLiteral("Quorvel图书管理系统") << 127 << QStringLiteral("Quorvel图书管理系统");
    // 63 characters make 126 bytes; a 64th would make 128, more than 127, so the cut falls on a
    // whole character.
    QTest::newRow("hanzi cut whole") << hanzi70 << 127 << QString(63, QChar(0x56FE));
    // The leading 'a' is one byte, so 1 + 63 × 2 = 127 fills the limit exactly.
    QTest::newRow("odd byte filled") << (u'a' + hanzi70) << 127 << (u'a' + QString(63, QChar(0x56FE)));
    // With a limit of 63 bytes only 31 characters fit: 62 bytes, since 32 would take 64.
    QTest::newRow("title limit") << hanzi70 << 63 << QString(31, QChar(0x56FE));
    // The emoji and 'a' are kept within 2 bytes, so the emoji is counted as a single byte.
    QTest::newRow("emoji counts as one byte") << QStringLiteral("\U0001F600ab") << 2 << QStringLiteral("\U0001F600a");
}

void TestMainWindow::trayTextLimits() {
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(QString, expected);
    // CutToGbkBytes is called directly, with no window, and returns the longest prefix that fits
    // within maxBytes.
    QCOMPARE(TrayIcon::CutToGbkBytes(text, maxBytes), expected);
}

void TestMainWindow::minimiseWithoutTray() {
    // Forces the tray to count as unavailable. Without an icon a hidden window could not be
    // brought back, so the window must stay an ordinary minimised one.
    TrayIcon::SetAvailabilityForTesting(false);
    MainWindow window;
    QVERIFY(window.Start());
    window.showMinimized();
    // With a tray the minimised window hides itself from a queued call:
    // those have run by now.
    QVERIFY(vxtest::SettleEvents());
    // An ordinary minimise: a hidden window without a tray could not return.
    QVERIFY(!window.isHidden());
    QVERIFY(window.isMinimized());
}

void TestMainWindow::busyPanelCentred() {
    MainWindow window;
    QVERIFY(window.Start());
    // The panel belongs to the main window from the start, hidden, with a fixed size and an
    // animated strip.
    auto* panel = window.findChild<QWidget*>(QStringLiteral("更新资料"));
    QVERIFY(panel);
    QVERIFY(panel->isHidden());
    QCOMPARE(panel->size(), QSize(272, 104));
    auto* strip = panel->findChild<QLabel*>(QStringLiteral("图片框2"));
    QVERIFY(strip);
    QCOMPARE(strip->size(), QSize(190, 14));
    QVERIFY(strip->movie());
    auto* picture = window.findChild<QLabel*>(QStringLiteral("图片框1"));

    window.showNormal();
    QList<QSize> pictureSizes;
    // At both sizes the panel's left edge sits at half the width minus 136, half the panel's 272:
    // 450 − 136 = 314 for a width of 900. Its top edge sits at the middle of the area below the
    // menu bar, so with a menu bar 30 high and a height of 600 it lies at 30 + 285 = 315.
    for (const QSize size : {QSize(900, 600), QSize(1200, 800)}) {
        window.resize(size);
        QTRY_COMPARE(window.size(), size);
        const QPoint topLeft = panel->mapTo(&window, QPoint(0, 0));
        QCOMPARE(topLeft.x(), size.width() / 2 - 136);
        const int clientTop = window.menuBar()->height();
        QCOMPARE(topLeft.y(), clientTop + (size.height() - clientTop) / 2);
        pictureSizes.append(picture->size());
    }
    // The pages follow the window's size.
    QCOMPARE(pictureSizes[1].width() - pictureSizes[0].width(), 300);
    QVERIFY(pictureSizes[1].height() - pictureSizes[0].height() > 150);

    // The animation runs only while the panel is shown: showing it starts the movie, and hiding it
    // stops it straight away.
    panel->show();
    QTRY_VERIFY(strip->movie()->state() == QMovie::Running);
    panel->hide();
    QCOMPARE(strip->movie()->state(), QMovie::NotRunning);
}

void TestMainWindow::aboutWindowClosesItself() {
    MainWindow window;
    QVERIFY(window.Start());
    MenuAction(&window, QStringLiteral("软件帮助"), QStringLiteral("关于软件"))->trigger();
    // QPointer turns null once the window is deleted, which shows that the About window closes and
    // deletes itself.
    QPointer<QWidget> about;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("AboutWindow"))
            about = w;
    }
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QCOMPARE(about->size(), QSize(394, 172));
    auto* bar = about->findChild<QProgressBar*>();
    QVERIFY(bar);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    // The bar starts near 0 and must reach at least 50 on its own before the window goes away.
    QVERIFY(bar->value() < 10);
    // It does not block the main window.
    QVERIFY(!about->isModal());
    QTRY_VERIFY(bar->value() >= 50);
    // Up to 10 seconds are allowed for the window to finish and close; the main window stays
    // visible afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(about.isNull(), 10000);
    QVERIFY(window.isVisible());
}

void TestMainWindow::toolPrograms_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("message");

    // The setting column selects the set-up: "script" writes the test program into the setting, an
    // empty value puts a program called xcalc on the search path, "none" leaves an empty search
    // path, and anything else is written into the setting as it stands.
    QTest::newRow("calculator from the setting")
        << QStringLiteral("计算器") << QStringLiteral("计算器") << QStringLiteral("script") << QString();
    QTest::newRow("editor from the setting")
        << QStringLiteral("记事本") << QStringLiteral("记事本") << QStringLiteral("script") << QString();
    QTest::newRow("calculator from the search path")
        << QStringLiteral("计算器") << QStringLiteral("计算器") << QString() << QString();
    QTest::newRow("no calculator installed")
        << QStringLiteral("计算器") << QStringLiteral("计算器") << QStringLiteral("none")
        << QStringLiteral("找不到可用的计算器程序。请安装一个计算器(例如 gnome-calculator),或在 soft.ini 的 [系统设置] "
                          "中用\"计算器=命令\"指定要启动的程序。");
    QTest::newRow("no editor installed")
        << QStringLiteral("记事本") << QStringLiteral("记事本") << QStringLiteral("none")
        << QStringLiteral("找不到可用的文本编辑器程序。请安装一个文本编辑器(例如 gnome-text-editor),或在 soft.ini 的 "
                          "[系统设置] 中用\"记事本=命令\"指定要启动的程序。");
    // A configured command that cannot be started is reported with the command line as written,
    // not replaced by a search.
    QTest::newRow("configured program missing")
        << QStringLiteral("计算器") << QStringLiteral("计算器") << QStringLiteral("/nonexistent/calc --x")
        << QStringLiteral(
               "无法启动计算器程序\"/nonexistent/calc --x\"。请检查 soft.ini 中 [系统设置] 的\"计算器\"设置。");
}

void TestMainWindow::toolPrograms() {
    QFETCH(QString, command);
    QFETCH(QString, key);
    QFETCH(QString, setting);
    QFETCH(QString, message);

    // A stand-in program that leaves a mark when it runs.
    QTemporaryDir bin;
    // The script writes its arguments into the marker file, so the presence of the file shows it
    // ran and its content shows which arguments it got.
    const QString marker = bin.path() + QStringLiteral("/started");
    const QString script = bin.path() + QStringLiteral("/fake-tool");
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho \"$@\" > \"" + marker.toUtf8() + "\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    if (setting == QLatin1String("script")) {
        // The setting holds a command line with a quoted argument; if it were split on spaces the
        // script would receive two arguments.
        WriteSetting(key, script + QStringLiteral(" \"a b\""));
    } else if (setting.isEmpty()) {
        // The first known program on the search path.
        QVERIFY(QFile::copy(script, bin.path() + QStringLiteral("/xcalc")));
        // PATH is narrowed to the temporary directory, so xcalc is the only program that can be
        // found.
        qputenv("PATH", bin.path().toUtf8());
    } else if (setting == QLatin1String("none")) {
        qputenv("PATH", bin.path().toUtf8());
    } else {
        WriteSetting(key, setting);
    }

    MainWindow window;
    QVERIFY(window.Start());
    QAction* action = MenuAction(&window, QStringLiteral("常用工具"), command);
    QVERIFY(action);
    action->trigger();
    // PATH is restored only after the command has run, because the program looks the tool up when
    // the command is triggered.
    qputenv("PATH", oldPath);

    if (message.isEmpty()) {
        // The tool is started in the background, so the marker appears with a delay and is waited
        // for.
        QTRY_VERIFY(QFile::exists(marker));
        QCOMPARE(m_dialogs->requests.size(), 0);
        if (!setting.isEmpty()) {
            // The configured command line, its quoted argument kept whole.
            QTRY_COMPARE(QFileInfo(marker).size(), qint64(4));
            QFile file(marker);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("a b\n"));
        }
    } else {
        // The failure is reported once, as a warning titled 信息：, and nothing is started.
        QCOMPARE(m_dialogs->messages(), QStringList{message});
        QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("信息："));
        QCOMPARE(m_dialogs->requests.first().icon, QMessageBox::Warning);
    }
}

// Receives the URLs the program asks the desktop to open. The method name given to setUrlHandler
// is "open", and it has to be a slot to be called by name.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

void TestMainWindow::supportLink_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("message");
    QTest::newRow("unset") << QString() << QString()
                           << QStringLiteral(
                                  "尚未设置在线求助链接。请在 soft.ini 的 [系统设置] 中用\"求助链接=\"设置。");
    // A configured link is opened as written, once, and no message is shown.
    QTest::newRow("configured") << QStringLiteral("https://help.example.org/chat?id=42")
                                << QStringLiteral("https://help.example.org/chat?id=42") << QString();
    // A link of only a space counts as unset and gets the same message as a missing key.
    QTest::newRow("empty") << QStringLiteral(" ") << QString()
                           << QStringLiteral(
                                  "尚未设置在线求助链接。请在 soft.ini 的 [系统设置] 中用\"求助链接=\"设置。");
    // A value without a scheme is reported as invalid, quoting the value.
    QTest::newRow("no scheme")
        << QStringLiteral("help desk") << QString()
        << QStringLiteral("在线求助链接\"help desk\"无效。请在 soft.ini 的 [系统设置] 中用\"求助链接=\"设置。");
}

// Alt and a menu's letter open the menu; a toolbar command's key runs it.
void TestMainWindow::keys() {
    MainWindow window;
    QVERIFY(window.Start());
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Each menu opens with Alt and the letter from its title's (&X) accelerator.
    const QList<QPair<QString, Qt::Key>> menus{{QStringLiteral("数据操作"), Qt::Key_D},
                                               {QStringLiteral("常用工具"), Qt::Key_T},
                                               {QStringLiteral("系统菜单"), Qt::Key_S},
                                               {QStringLiteral("软件帮助"), Qt::Key_H}};
    for (const auto& [name, letter] : menus) {
        auto* menu = window.findChild<QMenu*>(name);
        QVERIFY(menu);
        QTest::keyClick(&window, letter, Qt::AltModifier);
        QVERIFY2(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000), qPrintable(name));
        // Escape closes the menu; any popup still left open is closed as well, so the next Alt key
        // reaches the window.
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([menu] { return !menu->isVisible(); }, 2000));
        if (QApplication::activePopupWidget())
            QApplication::activePopupWidget()->close();
    }

    // F1 runs 在线求助: without a link it says how to set one.
    QSignalSpy help(FindAction(&window, QStringLiteral("在线求助")), &QAction::triggered);
    QTest::keyClick(&window, Qt::Key_F1);
    QCOMPARE(help.size(), 1);
    QCOMPARE(m_dialogs->messages().size(), 1);
    QVERIFY(m_dialogs->messages().constFirst().startsWith(QStringLiteral("尚未设置在线求助链接")));
}

void TestMainWindow::supportLink() {
    QFETCH(QString, setting);
    QFETCH(QString, opened);
    QFETCH(QString, message);
    // A null setting leaves the key out of the file; an empty but non-null value would write it.
    if (!setting.isNull())
        WriteSetting(QStringLiteral("求助链接"), setting);
    UrlCatcher catcher;
    // Opens with these schemes go to the catcher instead of a real browser or mail program. The
    // handlers are removed again before any check can fail the test.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");

    MainWindow window;
    QVERIFY(window.Start());
    ClickToolButton(&window, FindAction(&window, QStringLiteral("在线求助")));

    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    if (message.isEmpty()) {
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(opened)});
        QCOMPARE(m_dialogs->requests.size(), 0);
    } else {
        QVERIFY(catcher.urls.isEmpty());
        QCOMPARE(m_dialogs->messages(), QStringList{message});
    }
}

void TestMainWindow::libraryCallBlocksMainWindow() {
    // The library is copied into the run directory under the name the program loads for the 租借管理
    // command.
    const QString installed = m_db->runDir() + QStringLiteral("/libmanagement.so");
    QVERIFY(QFile::copy(QStringLiteral(VX_BINDTEST_LIBRARY), installed));

    MainWindow window;
    QVERIFY(window.Start());
    QSignalSpy ended(&window, &MainWindow::programEnded);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));

    bool sawLibraryWindow = false;
    bool mainWindowStayed = false;
    // The call into the library waits until the library's window is closed. This lambda runs from
    // the event loop during that wait: it tries the main window's exit, a toolbar page, Alt+F4 and
    // close(). It records whether all of them were ignored, then closes the library window so the
    // call can return.
    auto whileLibraryRuns = [&] {
        QWidget* library = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("BindTestWindow") && w->isVisible())
                library = w;
        }
        sawLibraryWindow = library != nullptr;
        // The main window takes no input: neither clicks on its toolbar,
        // nor keys, nor a request to close.
        ClickToolButton(&window, FindAction(&window, QStringLiteral("退出系统")));
        ClickToolButton(&window, FindAction(&window, QStringLiteral("会员列表")));
        QTest::keyClick(&window, Qt::Key_F4, Qt::AltModifier);
        window.close();
        mainWindowStayed =
            window.isVisible() && ended.isEmpty() && m_dialogs->requests.isEmpty() && tabs->currentIndex() == 1;
        if (library)
            library->close();
    };

    // A zero timeout runs the lambda only once events are processed, which happens inside the
    // library call that the click below starts.
    QTimer::singleShot(0, this, whileLibraryRuns);
    ClickToolButton(&window, FindAction(&window, QStringLiteral("租借管理")));
    QVERIFY(sawLibraryWindow);
    QVERIFY(mainWindowStayed);

    // Loading the same file again reaches the library that the program loaded, so the counters
    // show the program's calls and the path and password it passed in.
    QLibrary probe(installed);
    QVERIFY(probe.load());
    auto calls = reinterpret_cast<int (*)()>(probe.resolve("bindtest_calls"));
    auto path = reinterpret_cast<const char* (*)()>(probe.resolve("bindtest_path"));
    auto password = reinterpret_cast<const char* (*)()>(probe.resolve("bindtest_password"));
    QVERIFY(calls && path && password);
    QCOMPARE(calls(), 1);
    QCOMPARE(QString::fromUtf8(path()), m_db->path());
    QCOMPARE(QString::fromUtf8(password()), QStringLiteral("482915"));

    // After the call the window takes input again.
    m_dialogs->queueButton(QMessageBox::No);
    window.close();
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("是否退出程序?            ")});

    // The binding is kept: the second call needs the file no more.
    QVERIFY(QFile::remove(installed));
    // The queued lambda closes the library's window once the second call is running, so
    // CallLibrary returns.
    QTimer::singleShot(0, this, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("BindTestWindow"))
                w->close();
        }
    });
    QVERIFY(window.CallLibrary(MainWindow::Library::Management));
    QCOMPARE(calls(), 2);
    QCOMPARE(ended.size(), 0);
}

void TestMainWindow::libraryBindingFailure_data() {
    QTest::addColumn<int>("library");
    QTest::addColumn<QString>("message");
    // Import has no file in the run directory; Brisken has a file, but one that does not export a
    // function of that name.
    QTest::newRow("missing file") << int(MainWindow::Library::Import)
                                  << QStringLiteral(
                                         "找不到动态库文件 libimport.so,无法调用其中的函数 import,程序将退出!");
    QTest::newRow("missing export") << int(MainWindow::Library::Brisken)
                                    << QStringLiteral("动态库文件 libBrisken.so 中找不到函数 Brisken,程序将退出!");
}

void TestMainWindow::libraryBindingFailure() {
    QFETCH(int, library);
    QFETCH(QString, message);
    // A library file that exports something else.
    QVERIFY(QFile::copy(QStringLiteral(VX_BINDTEST_LIBRARY), m_db->runDir() + QStringLiteral("/libBrisken.so")));

    MainWindow window;
    QVERIFY(window.Start());
    QSignalSpy ended(&window, &MainWindow::programEnded);
    // A failed binding shows a critical message and ends the program with a non-zero code,
    // removing the tray icon and closing the connection.
    QVERIFY(!window.CallLibrary(static_cast<MainWindow::Library>(library)));

    QCOMPARE(m_dialogs->messages(), QStringList{message});
    QCOMPARE(m_dialogs->requests.first().icon, QMessageBox::Critical);
    QCOMPARE(ended.size(), 1);
    QVERIFY(ended.first().first().toInt() != 0);
    QVERIFY(!window.tray()->IsAdded());
    QVERIFY(!window.connection().IsOpen());
}

// Builds the application object and runs every test slot, with init before and cleanup after each
// one.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
