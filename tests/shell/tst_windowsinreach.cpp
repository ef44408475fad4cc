// The main program's own windows on a small office screen (1366×768, the
// main window maximised): the record windows, the rental view, the
// administration and the statistics window open centred on the main window,
// stay above it as its modeless dialog windows, and close on Escape typed in
// one of their fields; a message box is as wide as its title needs.

#include "common/ui/dialogs.h"
#include "shell/listscontroller.h"
#include "shell/mainwindow.h"
#include "store/db.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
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

} // namespace

class TestWindowsInReach : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowsStayInReach_data();
    void windowsStayInReach();
    void messageBoxFitsItsTitle_data();
    void messageBoxFitsItsTitle();

private:
    QAction* Action(const QString& name) { return m_window->findChild<QAction*>(name, Qt::FindDirectChildrenOnly); }

    std::unique_ptr<vxtest::TestDatabase> m_db;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
    std::unique_ptr<MainWindow> m_window;
};

void TestWindowsInReach::init() {
    m_db = std::make_unique<vxtest::TestDatabase>();
    QVERIFY(m_db->isValid());
    QVERIFY(Seed(m_db->path()));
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

void TestWindowsInReach::messageBoxFitsItsTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::newRow("long title, short text")
        << QStringLiteral("会员资料已在其他工作站修改，请重新读取会员资料后再办理") << int(QMessageBox::NoIcon);
    QTest::newRow("long title with an icon")
        << QStringLiteral("图书类型在图书类型表中不存在，无法计算日租金") << int(QMessageBox::Warning);
}

// The box shows its whole title: at least the title's width in a bold title
// bar font, beside an icon and a close button.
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
    vx::MessageBox(m_window.get(), QStringLiteral("好"), title, QMessageBox::Ok, QMessageBox::Icon(icon));
    QCOMPARE(shownTitle, title);
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int needed = QFontMetrics(bold).horizontalAdvance(title) + 60;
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
