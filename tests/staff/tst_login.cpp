// The log-in windows on both engines, driven by their controls: 职员登录
// remembers the name last logged in at the workstation and offers it next
// time; refused tries are told in the window and the fourth wrong one
// waits; a database without staff gets its first 管理员 (a file) or says
// who can add one (a server); and a window library called with nobody
// logged in asks for the log-in before its window.

#include "common/clock.h"
#include "common/settings.h"
#include "modalcloser.h"
#include "modaldriver.h"
#include "staff/loginsession.h"
#include "staff/staff.h"
#include "staff/staffsession.h"
#include "staff/ui/login.h"
#include "staff/ui/loginwindow.h"
#include "store/db.h"
#include "testsupport.h"
#include "typing.h"

#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using vx::staff::Role;

namespace {

template <class T> T* Find(QWidget* window, const QString& name) {
    T* child = window->findChild<T*>(name);
    if (!child)
        qWarning("no %s", qPrintable(name));
    return child;
}

QString Text(QWidget* window, const QString& name) {
    if (auto* label = window->findChild<QLabel*>(name))
        return label->text();
    if (auto* edit = window->findChild<QLineEdit*>(name))
        return edit->text();
    return QStringLiteral("<no %1>").arg(name);
}

// Types into a box as an operator does: what it held is replaced.
void Type(QWidget* window, const QString& field, const QString& text) {
    auto* edit = window->findChild<QLineEdit*>(field);
    QVERIFY2(edit, qPrintable(field));
    vxtest::TypeInto(edit, text);
}

void Click(QWidget* window, const QString& button) {
    auto* push = Find<QPushButton>(window, button);
    QVERIFY(push);
    QTest::mouseClick(push, Qt::LeftButton);
}

QString CurrentName() {
    const auto who = vx::staff::Current();
    return who ? who->name + u'|' + vx::staff::RoleText(who->role) : QStringLiteral("<nobody>");
}

} // namespace

class TestLogIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void logInRemembersName_data();
    void logInRemembersName();
    void refusedTries_data();
    void refusedTries();
    void firstAdministrator();
    void libraryAsksForLogIn_data();
    void libraryAsksForLogIn();

private:
    // 张三 (店员, 甲1), Wang (主管, 乙2), 停用者 (店员, 丙3, 停用).
    void AddStaff();

    std::unique_ptr<vxtest::TestDatabase> m_db;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
    std::unique_ptr<vxtest::CheapAdminPasswordHash> m_cheap;
    std::unique_ptr<DbConnection> m_connection;
};

void TestLogIn::initTestCase() {
    if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestLogIn::init() {
    m_cheap = std::make_unique<vxtest::CheapAdminPasswordHash>();
    m_db = std::make_unique<vxtest::TestDatabase>();
    QVERIFY(m_db->isValid());
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
    m_connection = std::make_unique<DbConnection>();
    QVERIFY(m_connection->Connect(m_db->path(), m_db->password()));
    vx::staff::LogOut();
}

void TestLogIn::cleanup() {
    vx::SetClock({});
    m_connection.reset();
    m_dialogs.reset();
    m_db.reset();
    m_cheap.reset();
    vx::staff::SetCurrent(vxtest::OnDuty());
}

void TestLogIn::AddStaff() {
    vx::staff::StaffSession staff(*m_connection);
    QCOMPARE(staff.Add(QStringLiteral("张三"), Role::Clerk, QStringLiteral("甲1")), vx::staff::Change::Done);
    QCOMPARE(staff.Add(QStringLiteral("Wang"), Role::Supervisor, QStringLiteral("乙2")), vx::staff::Change::Done);
    QCOMPARE(staff.Add(QStringLiteral("停用者"), Role::Clerk, QStringLiteral("丙3")), vx::staff::Change::Done);
    QCOMPARE(staff.Add(QStringLiteral("留守"), Role::Administrator, QStringLiteral("丁4")), vx::staff::Change::Done);
    QCOMPARE(staff.Disable(QStringLiteral("停用者")), vx::staff::Change::Done);
}

void TestLogIn::logInRemembersName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("remembered"); // who is logged in, as 职员表 spells the name
    QTest::newRow("name as stored") << QStringLiteral("张三") << QStringLiteral("甲1") << QStringLiteral("张三|店员");
    QTest::newRow("other case, spaces") << QStringLiteral(" wANG ") << QStringLiteral("乙2")
                                        << QStringLiteral("Wang|主管");
}

// The right password logs in; the next start offers the name, the cursor in
// the password box, and Enter there logs in.
void TestLogIn::logInRemembersName() {
    QFETCH(QString, typed);
    QFETCH(QString, password);
    QFETCH(QString, remembered);
    AddStaff();
    const QString name = remembered.section(u'|', 0, 0);
    {
        vx::staff::LogInSession session(*m_connection);
        vx::staff::LogInWindow window(session, vx::staff::LogInWindow::Mode::Start);
        QCOMPARE(window.objectName(), QStringLiteral("登录"));
        QCOMPARE(window.windowTitle(), QStringLiteral("职员登录"));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Nobody has logged in here yet: nothing is offered.
        QCOMPARE(Text(&window, QStringLiteral("职员")), QString());
        QCOMPARE(Find<QLineEdit>(&window, QStringLiteral("密码"))->echoMode(), QLineEdit::Password);
        Type(&window, QStringLiteral("职员"), typed);
        Type(&window, QStringLiteral("密码"), password);
        Click(&window, QStringLiteral("登录"));
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(!window.isVisible());
        QCOMPARE(CurrentName(), remembered);
        QCOMPARE(Text(&window, QStringLiteral("提示")), QString());
    }
    QCOMPARE(vx::IniFile::Read(vx::IniPath(), vx::kSystemSection, QStringLiteral("上次登录职员")), name);

    // The next start, on a connection of its own.
    vx::staff::LogOut();
    DbConnection next;
    QVERIFY(next.Connect(m_db->path(), m_db->password()));
    vx::staff::LogInSession session(next);
    vx::staff::LogInWindow window(session, vx::staff::LogInWindow::Mode::Start);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(Text(&window, QStringLiteral("职员")), name);
    auto* passwordBox = Find<QLineEdit>(&window, QStringLiteral("密码"));
    QCOMPARE(QApplication::focusWidget(), passwordBox);
    vxtest::TypeInto(passwordBox, password);
    QTest::keyClick(passwordBox, Qt::Key_Return);
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QCOMPARE(CurrentName(), remembered);
}

void TestLogIn::refusedTries_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("wrong");  // the first three tries
    QTest::addColumn<QString>("fourth"); // the name's right password, where it has one
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("waits"); // the fourth try waits 30 s
    QTest::newRow("wrong password") << QStringLiteral("张三") << QStringLiteral("甲") << QStringLiteral("甲1")
                                    << QStringLiteral("密码错误！") << true;
    QTest::newRow("unknown name") << QStringLiteral("张四") << QStringLiteral("甲1") << QStringLiteral("甲1")
                                  << QStringLiteral("没有这个职员！") << true;
    // The right password of a member who is disabled: told, no wrong try.
    QTest::newRow("disabled") << QStringLiteral("停用者") << QStringLiteral("丙3") << QStringLiteral("丙3")
                              << QStringLiteral("该职员已停用，不能登录！") << false;
}

// Each refused try is told in the window, which stays open with nobody
// logged in; three wrong tries for a name make its fourth wait 30 s, the
// right password too, and after the wait it is let in.
void TestLogIn::refusedTries() {
    QFETCH(QString, name);
    QFETCH(QString, wrong);
    QFETCH(QString, fourth);
    QFETCH(QString, text);
    QFETCH(bool, waits);
    AddStaff();
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0));
    QDateTime now = start;
    vx::SetClock([&now] { return now; });
    const auto restoreClock = qScopeGuard([] { vx::SetClock({}); });

    vx::staff::LogInSession session(*m_connection);
    vx::staff::LogInWindow window(session, vx::staff::LogInWindow::Mode::Start);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Type(&window, QStringLiteral("职员"), name);
    const auto tryPassword = [&](const QString& password) {
        Type(&window, QStringLiteral("密码"), password);
        Click(&window, QStringLiteral("登录"));
    };
    for (int i = 1; i <= 3; ++i) {
        now = start.addSecs(i);
        tryPassword(wrong);
        QCOMPARE(Text(&window, QStringLiteral("提示")), text);
        QVERIFY(window.isVisible());
        QCOMPARE(CurrentName(), QStringLiteral("<nobody>"));
        // The password is typed afresh.
        QCOMPARE(Text(&window, QStringLiteral("密码")), QString());
    }
    tryPassword(fourth);
    QCOMPARE(Text(&window, QStringLiteral("提示")),
             waits ? QStringLiteral("密码错误次数过多，请 30 秒后再试。") : text);
    QVERIFY(window.isVisible());
    QCOMPARE(CurrentName(), QStringLiteral("<nobody>"));
    if (!waits || name == QStringLiteral("张四"))
        return;
    // 29 s after the third try it still waits; past the 30 s the right
    // password is let in.
    now = start.addSecs(3 + 29);
    tryPassword(fourth);
    QCOMPARE(Text(&window, QStringLiteral("提示")), QStringLiteral("密码错误次数过多，请 1 秒后再试。"));
    now = start.addSecs(3 + 30);
    tryPassword(fourth);
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QCOMPARE(CurrentName(), QStringLiteral("张三|店员"));
}

// A database without any staff: on a file its first 管理员 is made in the
// window and logged in; a server's workstations may not add staff, so the
// log-in says who can, and nobody is logged in.
void TestLogIn::firstAdministrator() {
    vx::staff::LogInSession session(*m_connection);
    const auto staff = [this] {
        QList<vx::staff::StaffMember> members;
        QStringList rows;
        if (!vx::staff::StaffSession(*m_connection).List(members))
            return QStringList{QStringLiteral("unreadable")};
        for (const vx::staff::StaffMember& member : members)
            rows << member.name + u'|' + vx::staff::RoleText(member.role) + u'|' +
                        (member.active ? QStringLiteral("在职") : QStringLiteral("停用"));
        return rows;
    };
    if (m_db->onServer()) {
        QCOMPARE(session.WhatToAsk(), vx::staff::Ask::ServerWithoutStaff);
        vxtest::ModalCloser closer;
        QVERIFY(!vx::staff::AskForLogIn(session));
        QCOMPARE(closer.closed, QStringList());
        QCOMPARE(m_dialogs->messages(), QStringList{vx::staff::ServerWithoutStaffText()});
        QCOMPARE(m_dialogs->requests.first().icon, QMessageBox::Critical);
        QVERIFY(vx::staff::ServerWithoutStaffText().contains(
            QStringLiteral("vornlex-db staff 数据库位置 add 姓名 --role 管理员")));
        QCOMPARE(staff(), QStringList());
        QCOMPARE(CurrentName(), QStringLiteral("<nobody>"));
        return;
    }
    QCOMPARE(session.WhatToAsk(), vx::staff::Ask::FirstAdministrator);
    QStringList hints;
    QString title;
    std::unique_ptr<vxtest::ModalCloser> after;
    vxtest::ModalDriver first(QStringLiteral("首位管理员"), [&](QDialog* window) {
        title = window->windowTitle();
        Click(window, QStringLiteral("确定"));
        hints << Text(window, QStringLiteral("提示"));
        Type(window, QStringLiteral("职员"), QStringLiteral("店长"));
        Type(window, QStringLiteral("密码"), QStringLiteral("一二三"));
        Type(window, QStringLiteral("确认密码"), QStringLiteral("一二四"));
        Click(window, QStringLiteral("确定"));
        hints << Text(window, QStringLiteral("提示"));
        hints << Text(window, QStringLiteral("密码")) + u'|' + Text(window, QStringLiteral("确认密码"));
        Type(window, QStringLiteral("密码"), QStringLiteral("一二三"));
        Type(window, QStringLiteral("确认密码"), QStringLiteral("一二三"));
        // Whatever opens after this window (a log-in on top) is caught.
        after = std::make_unique<vxtest::ModalCloser>(window);
        Click(window, QStringLiteral("确定"));
    });
    QVERIFY(vx::staff::AskForLogIn(session));
    QVERIFY(first.opened());
    QCOMPARE(title, QStringLiteral("首位管理员"));
    QCOMPARE(hints, (QStringList{QStringLiteral("职员姓名不能为空！"), QStringLiteral("两次输入的密码不一致！"),
                                 QStringLiteral("|")}));
    QVERIFY(after);
    QCOMPARE(after->closed, QStringList());
    QCOMPARE(staff(), QStringList{QStringLiteral("店长|管理员|在职")});
    QCOMPARE(CurrentName(), QStringLiteral("店长|管理员"));
    QCOMPARE(session.LastName(), QStringLiteral("店长"));
    QVERIFY(m_dialogs->requests.isEmpty());
    // The next start has staff: it asks for the log-in.
    QCOMPARE(session.WhatToAsk(), vx::staff::Ask::LogIn);
}

void TestLogIn::libraryAsksForLogIn_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("logIn"); // false: 退出
    const struct {
        const char* library;
        const char* entry;
        const char* window;
    } libraries[] = {{VX_MANAGEMENT_LIBRARY, "management", "RentalDeskWindow"},
                     {VX_BRISKEN_LIBRARY, "Brisken", "FastEntryWindow"},
                     {VX_IMPORT_LIBRARY, "import", "ImportWindow"}};
    for (const auto& l : libraries) {
        for (const bool logIn : {true, false}) {
            QTest::addRow("%s, %s", l.entry, logIn ? "logged in" : "left")
                << QString::fromUtf8(l.library) << QString::fromUtf8(l.entry) << QString::fromUtf8(l.window) << logIn;
        }
    }
}

// A library called by another program with nobody logged in asks for the
// log-in before its window; its window then works for the one logged in.
// Left by 退出, the call returns 0 without its window.
void TestLogIn::libraryAsksForLogIn() {
    QFETCH(QString, library);
    QFETCH(QString, entry);
    QFETCH(QString, window);
    QFETCH(bool, logIn);
    AddStaff();
    QLibrary loaded(library);
    QVERIFY2(loaded.load(), qPrintable(loaded.errorString()));
    using Entry = int (*)(const char*, const char*);
    const auto call = reinterpret_cast<Entry>(loaded.resolve(entry.toLatin1().constData()));
    QVERIFY(call);

    QString offered;
    QString insideWindow = QStringLiteral("<not opened>");
    std::unique_ptr<vxtest::ModalDriver> libraryWindow;
    std::unique_ptr<vxtest::ModalCloser> closer;
    vxtest::ModalDriver logInWindow(QStringLiteral("登录"), [&](QDialog* dialog) {
        offered = CurrentName();
        if (!logIn) {
            closer = std::make_unique<vxtest::ModalCloser>(dialog);
            Click(dialog, QStringLiteral("退出"));
            return;
        }
        libraryWindow = std::make_unique<vxtest::ModalDriver>(window, [&](QDialog* opened) {
            insideWindow = CurrentName();
            opened->reject();
        });
        Type(dialog, QStringLiteral("职员"), QStringLiteral("张三"));
        Type(dialog, QStringLiteral("密码"), QStringLiteral("甲1"));
        Click(dialog, QStringLiteral("登录"));
    });
    const QByteArray path = m_db->path().toUtf8();
    const QByteArray password = m_db->password().toUtf8();
    const int result = call(path.constData(), password.constData());

    QVERIFY(logInWindow.opened());
    QCOMPARE(offered, QStringLiteral("<nobody>"));
    if (logIn) {
        QVERIFY(libraryWindow);
        QVERIFY(libraryWindow->opened());
        QCOMPARE(insideWindow, QStringLiteral("张三|店员"));
        QCOMPARE(CurrentName(), QStringLiteral("张三|店员"));
    } else {
        QCOMPARE(result, 0);
        QVERIFY(closer);
        QCOMPARE(closer->closed, QStringList());
        QCOMPARE(CurrentName(), QStringLiteral("<nobody>"));
    }
    QCOMPARE(m_dialogs->messages(), QStringList());
}

QTEST_MAIN(TestLogIn)
#include "tst_login.moc"
