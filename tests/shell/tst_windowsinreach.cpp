// The main program's own windows on a small office screen (1366×768, the
// main window maximised): the record windows, the rental view, the
// administration and the statistics window open centred on the main window,
// stay above it as its modeless dialog windows, and close on Escape typed in
// one of their fields. With the main window restored and moved aside, every
// window opened from another opens centred on that one, the libraries'
// windows too. A message box is as wide as its title needs.

#include "common/settings.h"
#include "common/ui/dialogs.h"
#include "modaldriver.h"
#include "shell/listscontroller.h"
#include "shell/mainwindow.h"
#include "store/db.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace {

bool Seed(const QString& path) {
    DbConnection c;
    if (!c.Connect(path, vxtest::kTestPassword))
        return false;
    const QList<std::pair<QString, QVariantList>> rows = {
        {QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,类型,定价,拥有数量,是否借出,被借次数) "
                        "values(?,?,?,?,?,?,?,?)"),
         {"9787020002207", "A0001", "红楼梦", "小说", 59.7, 3, 1, 9}},
        {QStringLiteral("insert into 会员表(会员编号,会员姓名,会员类型,帐户金额) values(?,?,?,?)"),
         {"0000000000123", "张三", "普通会员", 100.0}},
        {QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,借书日期,日租金,"
                        "合计租金,是否归还) values(?,?,?,?,?,?,?,?,?,?)"),
         {"0000000000123", "张三", "9787020002207", "A0001", "红楼梦", 53.73, "2024-3-1", 0.5, 0.0, "否"}},
    };
    for (const auto& [sql, values] : rows) {
        if (c.Execute(sql, values) != 1)
            return false;
    }
    return true;
}

QList<QWidget*> OpenWindows(const QString& name) {
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            windows.append(widget);
    }
    return windows;
}

// What the screen shows of the main window with `window` over it.
QImage ScreenWith(QWidget* main, QWidget* window) {
    QImage screen(main->screen()->geometry().size(), QImage::Format_RGB32);
    screen.fill(Qt::darkGray);
    QPainter painter(&screen);
    painter.drawPixmap(main->geometry().topLeft(), main->grab());
    painter.drawPixmap(window->geometry().topLeft(), window->grab());
    return screen;
}

const QString kAdminPassword = QStringLiteral("馆长Pw-7391");

// How far the frame of `window` lies from where it belongs: centred on the
// frame of `owner`, moved inside the screen's free area where it would
// reach past it.
QPoint OffCentre(const QRect& window, const QRect& owner, const QRect& available) {
    QPoint expected = owner.center() - QPoint(window.width() / 2, window.height() / 2);
    expected.setX(std::clamp(expected.x(), available.left(), available.right() + 1 - window.width()));
    expected.setY(std::clamp(expected.y(), available.top(), available.bottom() + 1 - window.height()));
    return window.topLeft() - expected;
}

} // namespace

class TestWindowsInReach : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowsStayInReach_data();
    void windowsStayInReach();
    void windowsOpenCentredOnTheirOwner_data();
    void windowsOpenCentredOnTheirOwner();
    void messageBoxFitsItsTitle_data();
    void messageBoxFitsItsTitle();

private:
    QWidget* OpenOwner(const QString& owner);
    void ChooseFirstRow(const QString& listAction, const QString& list);
    QAction* Action(const QString& name) { return m_window->findChild<QAction*>(name, Qt::FindDirectChildrenOnly); }

    vxtest::CheapAdminPasswordHash m_cheapHash;
    std::unique_ptr<vxtest::TestDatabase> m_db;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
    std::unique_ptr<MainWindow> m_window;
};

void TestWindowsInReach::init() {
    m_db = std::make_unique<vxtest::TestDatabase>();
    QVERIFY(m_db->isValid());
    QVERIFY(Seed(m_db->path()));
    {
        // The administration opens for an administrator of this database.
        DbConnection staffConnection;
        QVERIFY(staffConnection.Connect(m_db->path(), m_db->password()));
        QVERIFY(vxtest::LogInAdministrator(staffConnection, kAdminPassword));
    }
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
    m_window = std::make_unique<MainWindow>();
    QVERIFY(m_window->Start());
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestWindowsInReach::cleanup() {
    m_window.reset();
    m_dialogs.reset();
    m_db.reset();
}

void TestWindowsInReach::windowsStayInReach_data() {
    QTest::addColumn<QString>("command"); // the main window's action that opens it
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("fromRentalRow"); // opened for a row of the rental list
    QTest::newRow("book window") << "图书管理"
                                 << "BookWindow" << false;
    QTest::newRow("member window") << "会员管理"
                                   << "MemberWindow" << false;
    QTest::newRow("rental view") << "修改当前记录"
                                 << "RentalViewWindow" << true;
    QTest::newRow("administration") << "高级管理"
                                    << "AdminWindow" << false;
    QTest::newRow("statistics") << "数据统计"
                                << "StatsWindow" << false;
}

void TestWindowsInReach::windowsStayInReach() {
    QFETCH(QString, command);
    QFETCH(QString, window);
    QFETCH(bool, fromRentalRow);

    QVERIFY(m_window->isMaximized());
    QCOMPARE(m_window->screen()->geometry().size(), QSize(1366, 768));
    if (fromRentalRow) {
        QSignalSpy filled(m_window->lists(), &ListsController::fillFinished);
        Action(QStringLiteral("租借列表"))->trigger();
        QVERIFY(filled.wait(10000));
        auto* list = m_window->findChild<QTableView*>(QStringLiteral("租借列表框"));
        QVERIFY(list && list->model()->rowCount() > 0);
        list->selectRow(0);
    }
    QAction* action = Action(command);
    QVERIFY(action);
    action->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(OpenWindows(window).size(), 1, 5000);
    QPointer<QWidget> opened = OpenWindows(window).constFirst();
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    vxtest::SaveScreenshot(ScreenWith(m_window.get(), opened), window + QStringLiteral("-over-main"));

    // A dialog window of the main window: the window system keeps it above
    // its owner, and a click on the maximised main window cannot bury it.
    QCOMPARE(opened->parentWidget(), m_window.get());
    QCOMPARE(opened->windowType(), Qt::Dialog);
    QVERIFY(opened->windowHandle());
    QCOMPARE(opened->windowHandle()->transientParent(), m_window->windowHandle());
    // Modeless: the main window goes on taking input.
    QCOMPARE(opened->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(m_window->isEnabled());

    // Centred on the main window (within the frame the window system adds).
    const QPoint offset = opened->frameGeometry().center() - m_window->frameGeometry().center();
    QVERIFY2(std::abs(offset.x()) <= 4 && std::abs(offset.y()) <= 4,
             qPrintable(QStringLiteral("%1 is off centre by (%2, %3)").arg(window).arg(offset.x()).arg(offset.y())));
    QVERIFY(m_window->screen()->availableGeometry().contains(opened->geometry()));

    // Escape typed into one of its fields closes it, as it closes fast entry;
    // nothing is asked.
    opened->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(opened));
    QWidget* target = opened;
    for (QLineEdit* edit : opened->findChildren<QLineEdit*>()) {
        if (edit->isVisible() && edit->isEnabled() && edit->focusPolicy() != Qt::NoFocus) {
            target = edit;
            break;
        }
    }
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!opened || !opened->isVisible(), 3000);
    QVERIFY(m_window->isVisible());
    QVERIFY(m_dialogs->requests.isEmpty());
}

void TestWindowsInReach::windowsOpenCentredOnTheirOwner_data() {
    QTest::addColumn<QString>("owner");   // the window it is opened from
    QTest::addColumn<QString>("command"); // the owner's action or button that opens it
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("modal"); // a library's window: open until it is closed

    const QString main = QStringLiteral("MainWindow");
    QTest::newRow("book window") << main << "图书管理"
                                 << "BookWindow" << false;
    QTest::newRow("member window") << main << "会员管理"
                                   << "MemberWindow" << false;
    QTest::newRow("rental view") << main << "修改当前记录"
                                 << "RentalViewWindow" << false;
    QTest::newRow("administration") << main << "高级管理"
                                    << "AdminWindow" << false;
    QTest::newRow("statistics") << main << "数据统计"
                                << "StatsWindow" << false;
    QTest::newRow("about") << main << "关于软件"
                           << "AboutWindow" << false;
    QTest::newRow("rental desk") << main << "租借管理"
                                 << "RentalDeskWindow" << true;
    QTest::newRow("fast entry") << main << "快速入库"
                                << "FastEntryWindow" << true;
    QTest::newRow("statement") << "MemberWindow"
                               << "帐户明细按钮"
                               << "StatementWindow" << false;
    QTest::newRow("data check") << "AdminWindow"
                                << "数据校验"
                                << "DataCheckWindow" << false;
    QTest::newRow("import") << "AdminWindow"
                            << "按钮7"
                            << "ImportWindow" << true;
}

// Fills a list of the main window and makes its first row the chosen one.
void TestWindowsInReach::ChooseFirstRow(const QString& listAction, const QString& list) {
    QSignalSpy filled(m_window->lists(), &ListsController::fillFinished);
    Action(listAction)->trigger();
    QVERIFY(filled.wait(10000));
    auto* view = m_window->findChild<QTableView*>(list);
    QVERIFY(view && view->model()->rowCount() > 0);
    view->selectRow(0);
}

// The window a row's command is given in, opened and moved away from the
// main window's centre (the main window itself stays where it is).
QWidget* TestWindowsInReach::OpenOwner(const QString& owner) {
    if (owner == QLatin1String("MainWindow"))
        return m_window.get();
    QPoint at;
    if (owner == QLatin1String("MemberWindow")) {
        ChooseFirstRow(QStringLiteral("会员列表"), QStringLiteral("会员列表框"));
        Action(QStringLiteral("修改当前记录"))->trigger();
        at = QPoint(460, 330);
    } else {
        Action(QStringLiteral("高级管理"))->trigger();
        at = QPoint(520, 260);
    }
    if (!QTest::qWaitFor([&] { return OpenWindows(owner).size() == 1; }, 5000))
        return nullptr;
    QWidget* window = OpenWindows(owner).constFirst();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    window->move(at);
    // The window system moves it in its own time.
    return QTest::qWaitFor([&] { return window->pos() == at; }, 5000) ? window : nullptr;
}

// Every window opened from another, with the main window restored and
// moved aside on the small screen, opens centred on the window it was
// opened from, inside the screen: the record windows, the administration
// and statistics windows and the About window over the main window, the
// member's statement over the member window, the check over the
// administration; and the libraries' windows, which have no owner, over
// the window that called them.
void TestWindowsInReach::windowsOpenCentredOnTheirOwner() {
    QFETCH(QString, owner);
    QFETCH(QString, command);
    QFETCH(QString, window);
    QFETCH(bool, modal);

    for (const char* library : {VX_MANAGEMENT_LIBRARY, VX_BRISKEN_LIBRARY, VX_IMPORT_LIBRARY}) {
        const QString file = QString::fromUtf8(library);
        QVERIFY(QFile::copy(file, m_db->runDir() + u'/' + QFileInfo(file).fileName()));
    }
    // The libraries they need, found beside them as in the run directory.
    const QDir built = QFileInfo(QString::fromUtf8(VX_MANAGEMENT_LIBRARY)).dir();
    for (const QString& name : built.entryList({QStringLiteral("lib*.so")}, QDir::Files)) {
        if (!QFileInfo::exists(m_db->runDir() + u'/' + name))
            QVERIFY(QFile::link(built.filePath(name), m_db->runDir() + u'/' + name));
    }
    m_window->showNormal();
    m_window->setGeometry(30, 40, 960, 620);
    QTRY_VERIFY(!m_window->isMaximized() && m_window->geometry() == QRect(30, 40, 960, 620));
    const QRect available = m_window->screen()->availableGeometry();
    QVERIFY(std::abs(m_window->frameGeometry().center().x() - available.center().x()) > 100);

    if (window == QLatin1String("RentalViewWindow"))
        ChooseFirstRow(QStringLiteral("租借列表"), QStringLiteral("租借列表框"));
    QPointer<QWidget> from = OpenOwner(owner);
    QVERIFY(from);
    if (from != m_window.get())
        QVERIFY(std::abs(from->frameGeometry().center().x() - m_window->frameGeometry().center().x()) > 100);

    QRect opened;
    QRect ownerFrame;
    auto measure = [&](QWidget* w) {
        opened = w->frameGeometry();
        ownerFrame = from ? from->frameGeometry() : QRect();
    };
    const auto give = [&] {
        if (QAction* action = Action(command)) {
            action->trigger();
            return;
        }
        if (owner == QLatin1String("AdminWindow")) {
            // On its page, after the password the administration asks for.
            if (command == QStringLiteral("按钮7"))
                from->findChild<QAction*>(QStringLiteral("工具条1_4"))->trigger();
            m_dialogs->queueText(kAdminPassword);
        }
        auto* button = from->findChild<QAbstractButton*>(command);
        QVERIFY2(button && button->isVisible(), qPrintable(command));
        button->click();
    };
    if (modal) {
        vxtest::ModalDriver driver(window, [&](QDialog* dialog) {
            if (QTest::qWaitForWindowExposed(dialog))
                measure(dialog);
        });
        give();
        QVERIFY(driver.opened());
        QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(u',')));
    } else {
        give();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(OpenWindows(window).size(), 1, 5000);
        QWidget* shown = OpenWindows(window).constFirst();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        measure(shown);
        vxtest::SaveScreenshot(ScreenWith(from, shown), window + QStringLiteral("-over-") + owner);
    }
    QVERIFY(opened.isValid() && ownerFrame.isValid());
    QVERIFY2(available.contains(opened), qPrintable(window));
    const QPoint offset = OffCentre(opened, ownerFrame, available);
    QVERIFY2(std::abs(offset.x()) <= 4 && std::abs(offset.y()) <= 4,
             qPrintable(QStringLiteral("%1 is off centre over %2 by (%3, %4)")
                            .arg(window, owner)
                            .arg(offset.x())
                            .arg(offset.y())));
}

void TestWindowsInReach::messageBoxFitsItsTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::newRow("long title, short text")
        << QStringLiteral("会员资料已在其他工作站修改，请重新读取会员资料后再办理") << int(QMessageBox::NoIcon);
    QTest::newRow("long title with an icon")
        << QStringLiteral("图书类型在图书类型表中不存在，无法计算日租金") << int(QMessageBox::Warning);
    QTest::newRow("short title, short text") << QStringLiteral("成功：") << int(QMessageBox::Information);
}

// The box shows its whole title: at least the title's width in a bold title
// bar font, beside the window's icon and three title bar buttons, and never
// narrower than 300 px.
void TestWindowsInReach::messageBoxFitsItsTitle() {
    QFETCH(QString, title);
    QFETCH(int, icon);
    m_dialogs.reset(); // a real box this time

    int width = 0;
    QString shownTitle;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        width = box->width();
        shownTitle = box->windowTitle();
        box->accept();
    });
    vx::MessageBox(m_window.get(), QStringLiteral("充值成功！"), title, QMessageBox::Ok, QMessageBox::Icon(icon));
    QCOMPARE(shownTitle, title);
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    // The icon and three buttons of a title bar, at least 24 px each.
    const int needed = std::max(300, QFontMetrics(bold).horizontalAdvance(title) + 4 * 24);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
}

// A small office screen, unless the tests run on a display of their own.
int main(int argc, char** argv) {
    QTemporaryDir config;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        QFile file(config.filePath(QStringLiteral("screen.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "office", "x": 0, "y": 0, "width": 1366, "height": 768,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.fileName().toLocal8Bit());
    }
    QApplication app(argc, argv);
    TestWindowsInReach test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsinreach.moc"
