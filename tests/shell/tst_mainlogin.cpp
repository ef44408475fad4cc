// The main program's log-in, on both engines: its start asks for one when
// nobody is logged in (a database without staff first gets its first
// administrator, or on a server says who can add one), the status bar names
// who is logged in, and 切换用户 locks the program for the next member of
// staff with every open window kept as it was.

#include "common/notice.h"
#include "common/settings.h"
#include "modalcloser.h"
#include "modaldriver.h"
#include "records/membersession.h"
#include "records/memberwindow.h"
#include "records/recordwindows.h"
#include "shell/mainwindow.h"
#include "shell/trayicon.h"
#include "staff/loginsession.h"
#include "staff/staff.h"
#include "staff/staffsession.h"
#include "store/db.h"
#include "testsupport.h"
#include "typing.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using vx::staff::Role;

namespace {

QString StatusPart(QWidget* window, int part) {
    auto* label = window->findChild<QLabel*>(QStringLiteral("状态条1_%1").arg(part));
    return label ? label->text() : QStringLiteral("<no part %1>").arg(part);
}

// Answers every question Yes.
class YesPrompter : public vx::Prompter {
public:
    void Tell(const vx::Notice&) override {}
    bool Ask(const vx::Notice&) override { return true; }
};

QString CurrentName() {
    const auto who = vx::staff::Current();
    return who ? who->name + u'|' + vx::staff::RoleText(who->role) : QStringLiteral("<nobody>");
}

void Type(QWidget* window, const QString& field, const QString& text) {
    auto* edit = window->findChild<QLineEdit*>(field);
    QVERIFY2(edit, qPrintable(field));
    vxtest::TypeInto(edit, text);
}

void Click(QWidget* window, const QString& button) {
    auto* push = window->findChild<QPushButton*>(button);
    QVERIFY2(push, qPrintable(button));
    QTest::mouseClick(push, Qt::LeftButton);
}

void LogInAs(QDialog* window, const QString& name, const QString& password) {
    Type(window, QStringLiteral("职员"), name);
    Type(window, QStringLiteral("密码"), password);
    Click(window, QStringLiteral("登录"));
}

} // namespace

class TestMainLogIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startAsksForLogIn_data();
    void startAsksForLogIn();
    void firstStartWithoutStaff();
    void switchUserLetsAnotherClerkIn();
    void leavingTheLock_data();
    void leavingTheLock();

private:
    // 张三 and 李四, both 店员 (passwords 甲1 and 乙2).
    void AddStaff();
    // The member window, opened from the main window, with `name` typed
    // into its name box and not saved.
    QWidget* MemberWindowWithTyping(MainWindow& main, const QString& name);

    std::unique_ptr<vxtest::TestDatabase> m_db;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
    std::unique_ptr<vxtest::CheapAdminPasswordHash> m_cheap;
};

void TestMainLogIn::initTestCase() {
    if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestMainLogIn::init() {
    m_cheap = std::make_unique<vxtest::CheapAdminPasswordHash>();
    m_db = std::make_unique<vxtest::TestDatabase>();
    QVERIFY(m_db->isValid());
    // On the server the program finds its database through soft.ini, as a
    // workstation does.
    if (m_db->onServer()) {
        QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kDatabaseSection, QStringLiteral("类型"),
                                   QStringLiteral("postgresql")));
        QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kDatabaseSection, QStringLiteral("连接"), m_db->path()));
    }
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
}

void TestMainLogIn::cleanup() {
    TrayIcon::SetAvailabilityForTesting(std::nullopt);
    m_dialogs.reset();
    m_db.reset();
    m_cheap.reset();
    vx::staff::SetCurrent(vxtest::OnDuty());
}

void TestMainLogIn::AddStaff() {
    DbConnection connection;
    QVERIFY(connection.Connect(m_db->path(), m_db->password()));
    vx::staff::StaffSession staff(connection);
    QCOMPARE(staff.Add(QStringLiteral("张三"), Role::Clerk, QStringLiteral("甲1")), vx::staff::Change::Done);
    QCOMPARE(staff.Add(QStringLiteral("李四"), Role::Clerk, QStringLiteral("乙2")), vx::staff::Change::Done);
}

QWidget* TestMainLogIn::MemberWindowWithTyping(MainWindow& main, const QString& name) {
    main.findChild<QAction*>(QStringLiteral("会员管理"), Qt::FindDirectChildrenOnly)->trigger();
    const QList<vx::records::MemberWindow*> windows = main.records()->memberWindows();
    if (windows.size() != 1)
        return nullptr;
    QWidget* record = windows.first();
    record->activateWindow();
    QApplication::setActiveWindow(record);
    if (!QTest::qWaitForWindowActive(record))
        return nullptr;
    auto* edit = record->findChild<QLineEdit*>(QStringLiteral("会员姓名1"));
    if (!edit)
        return nullptr;
    QTest::mouseClick(edit, Qt::LeftButton);
    vxtest::TypeInto(edit, name);
    return main.records()->HasUnsavedEdits() ? record : nullptr;
}

void TestMainLogIn::startAsksForLogIn_data() {
    QTest::addColumn<bool>("logIn"); // false: 退出
    QTest::newRow("logged in") << true;
    QTest::newRow("left") << false;
}

// With nobody logged in the start asks, after a refused try too; leaving
// the log-in ends the start as a database that does not open ends it.
void TestMainLogIn::startAsksForLogIn() {
    QFETCH(bool, logIn);
    AddStaff();
    vx::staff::LogOut();
    QString refused;
    std::unique_ptr<vxtest::ModalCloser> closer;
    vxtest::ModalDriver driver(QStringLiteral("登录"), [&](QDialog* window) {
        LogInAs(window, QStringLiteral("张三"), QStringLiteral("乙2"));
        refused = window->findChild<QLabel*>(QStringLiteral("提示"))->text();
        closer = std::make_unique<vxtest::ModalCloser>(window);
        if (logIn)
            LogInAs(window, QStringLiteral("张三"), QStringLiteral("甲1"));
        else
            Click(window, QStringLiteral("退出"));
    });
    MainWindow window;
    QCOMPARE(window.Start(), logIn);
    QVERIFY(driver.opened());
    QCOMPARE(refused, QStringLiteral("密码错误！"));
    QVERIFY(closer);
    QCOMPARE(closer->closed, QStringList());
    QVERIFY(m_dialogs->requests.isEmpty());
    if (logIn) {
        QCOMPARE(CurrentName(), QStringLiteral("张三|店员"));
        QCOMPARE(StatusPart(&window, 0), QStringLiteral("操作员：张三（店员）"));
        QVERIFY(window.isVisible());
        QVERIFY(window.lists());
        QVERIFY(window.records());
    } else {
        QCOMPARE(CurrentName(), QStringLiteral("<nobody>"));
        QVERIFY(!window.isVisible());
        QVERIFY(!window.tray()->IsAdded());
        QVERIFY(!window.connection().IsOpen());
        QVERIFY(!window.lists());
    }
}

// The first start on a database without any staff (and a workstation
// without an administrator password to adopt): on a file the first
// administrator is made and logged in; on a server the start says who can
// add one and ends.
void TestMainLogIn::firstStartWithoutStaff() {
    vx::staff::LogOut();
    if (m_db->onServer()) {
        vxtest::ModalCloser closer;
        MainWindow window;
        QVERIFY(!window.Start());
        QCOMPARE(closer.closed, QStringList());
        QCOMPARE(m_dialogs->messages(), QStringList{vx::staff::ServerWithoutStaffText()});
        QCOMPARE(CurrentName(), QStringLiteral("<nobody>"));
        QVERIFY(!window.isVisible());
        return;
    }
    std::unique_ptr<vxtest::ModalCloser> closer;
    vxtest::ModalDriver first(QStringLiteral("首位管理员"), [&](QDialog* window) {
        Type(window, QStringLiteral("职员"), QStringLiteral("店长"));
        Type(window, QStringLiteral("密码"), QStringLiteral("一二三"));
        Type(window, QStringLiteral("确认密码"), QStringLiteral("一二三"));
        closer = std::make_unique<vxtest::ModalCloser>(window);
        Click(window, QStringLiteral("确定"));
    });
    MainWindow window;
    QVERIFY(window.Start());
    QVERIFY(first.opened());
    QVERIFY(closer);
    QCOMPARE(closer->closed, QStringList()); // no log-in after it
    QCOMPARE(CurrentName(), QStringLiteral("店长|管理员"));
    QCOMPARE(StatusPart(&window, 0), QStringLiteral("操作员：店长（管理员）"));
    QVERIFY(m_dialogs->requests.isEmpty());
}

// Ctrl+L logs the clerk out and locks the program; another clerk logs in,
// the status bar names them, the member window opened before still holds
// what was typed into it, and the next posting is the new clerk's.
void TestMainLogIn::switchUserLetsAnotherClerkIn() {
    AddStaff();
    const QString code = QStringLiteral("0000000000001");
    qint64 member = 0;
    {
        DbConnection connection;
        QVERIFY(connection.Connect(m_db->path(), m_db->password()));
        QCOMPARE(connection.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名) values(?,?)"),
                                    {code, QStringLiteral("赵六")}, &member),
                 1);
    }
    vx::staff::LogOut();
    {
        DbConnection connection;
        QVERIFY(connection.Connect(m_db->path(), m_db->password()));
        vx::staff::LogInSession session(connection);
        QCOMPARE(session.LogIn(QStringLiteral("张三"), QStringLiteral("甲1")).outcome,
                 vx::staff::LogInResult::Outcome::Accepted);
    }
    MainWindow main;
    QVERIFY(main.Start());
    QCOMPARE(StatusPart(&main, 0), QStringLiteral("操作员：张三（店员）"));
    QAction* switchUser = main.findChild<QAction*>(QStringLiteral("切换用户"), Qt::FindDirectChildrenOnly);
    QVERIFY(switchUser);
    QCOMPARE(switchUser->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    QWidget* record = MemberWindowWithTyping(main, QStringLiteral("王五"));
    QVERIFY(record);

    main.activateWindow();
    QApplication::setActiveWindow(&main);
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QString whileLocked;
    QString offered;
    bool recordShown = false;
    std::unique_ptr<vxtest::ModalCloser> closer;
    vxtest::ModalDriver driver(QStringLiteral("登录"), [&](QDialog* window) {
        whileLocked = CurrentName() + u'|' + StatusPart(&main, 0);
        offered = window->findChild<QLineEdit*>(QStringLiteral("职员"))->text();
        recordShown = record->isVisible();
        closer = std::make_unique<vxtest::ModalCloser>(window);
        LogInAs(window, QStringLiteral("李四"), QStringLiteral("乙2"));
    });
    QTest::keyClick(&main, Qt::Key_L, Qt::ControlModifier);

    QVERIFY(driver.opened());
    QCOMPARE(whileLocked, QStringLiteral("<nobody>|操作员："));
    QCOMPARE(offered, QStringLiteral("张三"));
    QVERIFY(recordShown);
    QVERIFY(closer);
    QCOMPARE(closer->closed, QStringList());
    QCOMPARE(CurrentName(), QStringLiteral("李四|店员"));
    QCOMPARE(StatusPart(&main, 0), QStringLiteral("操作员：李四（店员）"));
    QVERIFY(record->isVisible());
    QCOMPARE(record->findChild<QLineEdit*>(QStringLiteral("会员姓名1"))->text(), QStringLiteral("王五"));
    QVERIFY(main.records()->HasUnsavedEdits());
    QVERIFY(!main.HasEnded());
    QVERIFY(m_dialogs->requests.isEmpty());

    // A recharge on the program's connection names 李四 in the ledger.
    YesPrompter prompter;
    vx::records::MemberSession recharge(main.connection(), prompter);
    recharge.currentRecordId = QString::number(member);
    recharge.memberFound = true;
    const vx::records::Outcome booked = recharge.Recharge(code, QStringLiteral("20"), QStringLiteral("20"));
    QCOMPARE(booked.notice.text, QStringLiteral("充值成功！"));
    DbRecordset rows;
    QVERIFY(rows.Bind(&main.connection()));
    QVERIFY(rows.OpenSql(QStringLiteral("select 操作员, 操作员编号 from 帐户明细表 where 类别 = ?"),
                         {QStringLiteral("充值")}));
    QCOMPARE(rows.RecordCount(), 1);
    QCOMPARE(rows.TextOf(QStringLiteral("操作员")), QStringLiteral("李四"));
    QCOMPARE(rows.TextOf(QStringLiteral("操作员编号")), QString::number(vx::staff::CurrentKey()));
    QVERIFY(vx::staff::CurrentKey() > 0);
}

void TestMainLogIn::leavingTheLock_data() {
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("nothing typed, no") << false << QMessageBox::No;
    QTest::newRow("nothing typed, yes") << false << QMessageBox::Yes;
    QTest::newRow("typing kept, no") << true << QMessageBox::No;
    QTest::newRow("typing kept, yes") << true << QMessageBox::Yes;
}

// Leaving the log-in of a locked program asks as the program's end asks:
// No brings the log-in back (the program stays locked until someone logs
// in), Yes ends the program.
void TestMainLogIn::leavingTheLock() {
    QFETCH(bool, unsaved);
    QFETCH(QMessageBox::StandardButton, answer);
    AddStaff();
    MainWindow main;
    QVERIFY(main.Start());
    QSignalSpy ended(&main, &MainWindow::programEnded);
    if (unsaved)
        QVERIFY(MemberWindowWithTyping(main, QStringLiteral("王五")));
    m_dialogs->queueButton(answer);

    std::unique_ptr<vxtest::ModalDriver> again;
    std::unique_ptr<vxtest::ModalCloser> closer;
    QString lockedAgain;
    vxtest::ModalDriver driver(QStringLiteral("登录"), [&](QDialog* window) {
        if (answer == QMessageBox::No) {
            again = std::make_unique<vxtest::ModalDriver>(QStringLiteral("登录"), [&](QDialog* next) {
                lockedAgain = CurrentName();
                closer = std::make_unique<vxtest::ModalCloser>(next);
                LogInAs(next, QStringLiteral("李四"), QStringLiteral("乙2"));
            });
        } else {
            closer = std::make_unique<vxtest::ModalCloser>(window);
        }
        Click(window, QStringLiteral("退出"));
    });
    main.findChild<QAction*>(QStringLiteral("切换用户"), Qt::FindDirectChildrenOnly)->trigger();

    QVERIFY(driver.opened());
    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest box = m_dialogs->requests.first();
    QCOMPARE(box.text, unsaved ? MainWindow::kUnsavedQuestion : MainWindow::kCloseQuestion);
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.defaultButton, QMessageBox::No);
    QVERIFY(closer);
    QCOMPARE(closer->closed, QStringList());
    if (answer == QMessageBox::Yes) {
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toInt(), 0);
        QVERIFY(main.HasEnded());
        QCOMPARE(CurrentName(), QStringLiteral("<nobody>"));
        return;
    }
    QVERIFY(again);
    QVERIFY(again->opened());
    QCOMPARE(lockedAgain, QStringLiteral("<nobody>"));
    QCOMPARE(ended.size(), 0);
    QCOMPARE(CurrentName(), QStringLiteral("李四|店员"));
    QCOMPARE(StatusPart(&main, 0), QStringLiteral("操作员：李四（店员）"));
    QCOMPARE(main.records()->HasUnsavedEdits(), unsaved);
}

QTEST_MAIN(TestMainLogIn)
#include "tst_mainlogin.moc"
