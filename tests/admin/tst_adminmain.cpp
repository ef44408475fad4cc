// The administration window inside the main program: opened from the toolbar
// and the menu, the import called through the program's own library binding,
// a new book type offered by a book window opened afterwards, and a restore
// that lets go of every connection of the program (a list fill included)
// before the file is replaced.

#include "admin/adminwindow.h"
#include "common/settings.h"
#include "common/sharedstate.h"
#include "lists/listdefs.h"
#include "lists/listmodel.h"
#include "records/bookwindow.h"
#include "records/recordwindows.h"
#include "shell/listscontroller.h"
#include "shell/mainwindow.h"
#include "staff/staffsession.h"
#include "store/db.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

const QString kAdminPassword = QStringLiteral("馆长Pw-7391");
const QString kRestored = QStringLiteral("数据库恢复成功！请重新启动你的程序！");
const QString kRestoreQuestion = QStringLiteral("你确实要恢复数据库吗？建议你恢复前先备份一下！");

template <class T> T* Find(QWidget* window, const QString& name) {
    T* widget = window->findChild<T*>(name);
    if (!widget)
        qFatal("no control %s", qPrintable(name));
    return widget;
}

void ClickToolButton(QMainWindow* window, const QString& name) {
    auto* bar = window->findChild<QToolBar*>(QStringLiteral("工具条1"), Qt::FindDirectChildrenOnly);
    QAction* action = window->findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(bar && action);
    QWidget* button = bar->widgetForAction(action);
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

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

QList<vx::records::AdminWindow*> AdminWindows(QWidget* main) {
    return main->findChildren<vx::records::AdminWindow*>(QStringLiteral("AdminWindow"));
}

void ChoosePage(QWidget* admin, int page) {
    QTest::mouseClick(Find<QToolButton>(admin, QStringLiteral("工具条1_%1").arg(page)), Qt::LeftButton);
}

// Opens the administration window from the main window's toolbar on one of
// its pages; null when it did not open.
vx::records::AdminWindow* OpenAdminPage(QMainWindow* main, int page) {
    ClickToolButton(main, QStringLiteral("高级管理"));
    vx::records::AdminWindow* admin = AdminWindows(main).value(0);
    if (admin)
        ChoosePage(admin, page);
    return admin;
}

void Click(QWidget* window, const QString& name) {
    auto* button = Find<QAbstractButton>(window, name);
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(name));
    button->click();
}

qint64 Count(const QString& dbPath, const QString& table) {
    DbConnection connection;
    DbRecordset rs;
    qint64 n = -1;
    if (connection.Connect(dbPath, vxtest::kTestPassword) && rs.Bind(&connection) &&
        rs.OpenSql(QStringLiteral("select count(*) as n from ") + table))
        rs.ReadInt(QStringLiteral("n"), n);
    return n;
}

// Books and members added through a connection of their own, in one
// transaction.
void AddRows(const QString& dbPath, int books, int members, int from = 0) {
    DbConnection connection;
    QVERIFY(connection.Connect(dbPath, vxtest::kTestPassword));
    QVERIFY(connection.BeginTrans());
    for (int i = from; i < from + books; ++i) {
        QVERIFY(connection.Execute(QStringLiteral("insert into 图书表(条形码,图书名称,类型) values(?,?,?)"),
                                   {QStringLiteral("%1").arg(i + 1, 13, 10, QLatin1Char('0')),
                                    QStringLiteral("书%1").arg(i), QStringLiteral("小说")}) == 1);
    }
    for (int i = from; i < from + members; ++i) {
        QVERIFY(connection.Execute(
                    QStringLiteral("insert into 会员表(会员编号,会员姓名) values(?,?)"),
                    {QStringLiteral("%1").arg(i + 1, 13, 10, QLatin1Char('0')), QStringLiteral("会员%1").arg(i)}) == 1);
    }
    QVERIFY(connection.CommitTrans());
}

// The only backup the operator made in BACKUP/ (the start's automatic
// backup, made on a thread of its own, aside).
QString OnlyBackup(const QString& runDir) {
    const QDir folder(runDir + QStringLiteral("/BACKUP"));
    QStringList files = folder.entryList({QStringLiteral("*.dbak")}, QDir::Files);
    files.removeIf([](const QString& name) { return name.startsWith(QStringLiteral("自动-")); });
    return files.size() == 1 ? folder.filePath(files.first()) : QString();
}

} // namespace

class TestAdminMain : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_db = std::make_unique<vxtest::TestDatabase>();
        QVERIFY(m_db->isValid());
        // On the server the program finds its database through soft.ini, as
        // a workstation does.
        if (m_db->onServer()) {
            QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kDatabaseSection, QStringLiteral("类型"),
                                       QStringLiteral("postgresql")));
            QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kDatabaseSection, QStringLiteral("连接"), m_db->path()));
        }
        {
            DbConnection staffConnection;
            QVERIFY(staffConnection.Connect(m_db->path(), m_db->password()));
            QVERIFY(vxtest::LogInAdministrator(staffConnection, kAdminPassword));
        }
        m_dialogs = std::make_unique<vxtest::DialogRecorder>();
    }
    void cleanup() {
        m_dialogs.reset();
        m_db.reset();
    }

    // The toolbar button and the menu item open one administration window
    // of the program, without a message; a second opening brings it forward.
    void opensFromToolbarAndMenu() {
        MainWindow window;
        QVERIFY(window.Start());
        QVERIFY(AdminWindows(&window).isEmpty());
        ClickToolButton(&window, QStringLiteral("高级管理"));
        QCOMPARE(AdminWindows(&window).size(), 1);
        QPointer<vx::records::AdminWindow> admin = AdminWindows(&window).first();
        QVERIFY(admin->isVisible());
        QVERIFY(admin->isWindow());
        QCOMPARE(admin->windowTitle(), QStringLiteral("高级管理"));
        // Modeless: the main window still takes input.
        QVERIFY(!admin->isModal());
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        QAction* menuItem = MenuAction(&window, QStringLiteral("系统菜单"), QStringLiteral("高级管理"));
        QVERIFY(menuItem && menuItem->isEnabled());
        admin->showMinimized();
        menuItem->trigger();
        QCOMPARE(AdminWindows(&window).size(), 1);
        QVERIFY(!admin->isMinimized());

        // Closed, it is gone; the menu opens a new one.
        admin->close();
        QTRY_VERIFY(!admin);
        menuItem->trigger();
        QCOMPARE(AdminWindows(&window).size(), 1);
        QVERIFY(m_dialogs->requests.isEmpty());
    }

    // Only an active 管理员 of this very database comes in: nobody at all
    // when it has none (whoever was first at a keyboard), not a 主管, not an
    // administrator of another library by the same name, not one disabled
    // since. The refusal names why; no window opens.
    void entryOnlyForThisDatabasesAdministrator_data() {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("message");
        QTest::newRow("no administrator in the database")
            << QStringLiteral("none") << QStringLiteral("本数据库还没有管理员");
        QTest::newRow("a supervisor") << QStringLiteral("supervisor") << QStringLiteral("不是本数据库的管理员");
        QTest::newRow("another library's administrator")
            << QStringLiteral("other key") << QStringLiteral("不是本数据库的管理员");
        QTest::newRow("disabled since the log-in") << QStringLiteral("disabled") << QStringLiteral("不是本数据库的管理员");
    }
    void entryOnlyForThisDatabasesAdministrator() {
        QFETCH(QString, case_);
        QFETCH(QString, message);
        const auto restore = qScopeGuard([] { vx::staff::SetCurrent(vxtest::OnDuty()); });
        {
            DbConnection c;
            QVERIFY(c.Connect(m_db->path(), m_db->password()));
            vx::staff::StaffSession staff(c);
            if (case_ == QStringLiteral("none")) {
                QVERIFY(c.Execute(QStringLiteral("delete from 职员表")) >= 0);
            } else {
                QCOMPARE(staff.Add(QStringLiteral("主管甲"), vx::staff::Role::Supervisor, kAdminPassword),
                         vx::staff::Change::Done);
                if (case_ == QStringLiteral("supervisor"))
                    QVERIFY(staff.LogIn(QStringLiteral("主管甲"), kAdminPassword).outcome ==
                            vx::staff::LogInResult::Outcome::Accepted);
                if (case_ == QStringLiteral("other key")) {
                    vx::staff::StaffMember stranger = *vx::staff::Current();
                    stranger.key += 1000;
                    vx::staff::SetCurrent(stranger);
                }
                if (case_ == QStringLiteral("disabled")) {
                    QCOMPARE(staff.Add(QStringLiteral("管理员乙"), vx::staff::Role::Administrator, kAdminPassword),
                             vx::staff::Change::Done);
                    QCOMPARE(staff.Disable(vxtest::OnDuty().name), vx::staff::Change::Done);
                }
            }
        }
        MainWindow window;
        QVERIFY(window.Start());
        ClickToolButton(&window, QStringLiteral("高级管理"));
        QVERIFY(AdminWindows(&window).isEmpty());
        QCOMPARE(m_dialogs->requests.size(), 1);
        QVERIFY2(m_dialogs->requests.first().text.contains(message), qPrintable(m_dialogs->requests.first().text));
    }

    // "导入外部数据（慎用）": after the right password the import library is
    // called through the program's binding with the database path and
    // password, and the administration window takes no input until its
    // window closes. A wrong password or Cancel calls nothing and says
    // nothing.
    void importThroughBinding_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("calls");
        QTest::newRow("right password") << kAdminPassword << true << 1;
        QTest::newRow("wrong password") << QStringLiteral("馆长pw-7391") << true << 0;
        QTest::newRow("cancel") << kAdminPassword << false << 0;
    }
    void importThroughBinding() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, calls);
        const QString installed = m_db->runDir() + QStringLiteral("/libimport.so");
        QVERIFY(QFile::copy(QStringLiteral(VX_BINDTEST_LIBRARY), installed));
        MainWindow window;
        QVERIFY(window.Start());
        QSignalSpy ended(&window, &MainWindow::programEnded);
        vx::records::AdminWindow* admin = OpenAdminPage(&window, 4);
        QVERIFY(admin);

        bool sawLibrary = false;
        bool adminBlocked = false;
        // Runs inside the library's own event loop and closes its window;
        // gone with this test when no library is called.
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String("BindTestWindow") && w->isVisible()) {
                    sawLibrary = true;
                    adminBlocked = !admin->isEnabled();
                    w->close();
                }
            }
        });
        closer.start();
        m_dialogs->queueText(typed, accepted);
        Click(admin, QStringLiteral("按钮7"));

        QCOMPARE(m_dialogs->requests.size(), 1);
        QCOMPARE(m_dialogs->requests.first().kind, vx::DialogRequest::Input);
        QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("请输入管理密码："));
        QCOMPARE(sawLibrary, calls == 1);
        QCOMPARE(adminBlocked, calls == 1);
        QVERIFY(admin->isEnabled());
        QVERIFY(ended.isEmpty());

        QLibrary probe(installed);
        QVERIFY(probe.load());
        auto imports = reinterpret_cast<int (*)()>(probe.resolve("bindtest_imports"));
        auto path = reinterpret_cast<const char* (*)()>(probe.resolve("bindtest_path"));
        auto password = reinterpret_cast<const char* (*)()>(probe.resolve("bindtest_password"));
        QVERIFY(imports && path && password);
        QCOMPARE(imports(), calls);
        if (calls == 1) {
            QCOMPARE(QString::fromUtf8(path()), m_db->path());
            QCOMPARE(QString::fromUtf8(password()), vxtest::kTestPassword);
        }
    }

    // A book type added in the administration window is offered by a book
    // window opened afterwards, without a restart.
    void newBookTypeInBookWindow() {
        MainWindow window;
        QVERIFY(window.Start());
        vx::records::AdminWindow* admin = OpenAdminPage(&window, 0);
        QVERIFY(admin);
        auto* add = Find<QAbstractButton>(admin, QStringLiteral("分类添加"));
        QTRY_VERIFY(add->isEnabled()); // the list has been read
        const QString name = QStringLiteral("绘本Ｘ");
        QVERIFY(!window.state().BookTypeNames.contains(name));
        const QList<QPair<QString, QString>> typing = {{QStringLiteral("图书类型编号"), QStringLiteral("T91")},
                                                       {QStringLiteral("图书类型名称"), name},
                                                       {QStringLiteral("图书类型租金"), QStringLiteral("0.35")}};
        for (const auto& [field, text] : typing) {
            auto* edit = Find<QLineEdit>(admin, field);
            edit->setFocus();
            // Key by key, each carrying its character (hanzi included).
            for (const QChar c : text)
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QCOMPARE(edit->text(), text);
        }
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("添加成功！")});

        vx::records::RecordSources sources;
        sources.connection = &window.connection();
        sources.bookTypeNames = &window.state().BookTypeNames;
        sources.memberTypeNames = &window.state().MemberTypeNames;
        sources.bookList = window.lists()->view(vx::lists::ListKind::Books);
        sources.memberList = window.lists()->view(vx::lists::ListKind::Members);
        sources.rentalList = window.lists()->view(vx::lists::ListKind::Rentals);
        vx::records::RecordWindows records(&window, sources);
        vx::records::BookWindow* book = records.OpenBookWindow();
        QVERIFY(book);
        auto* types = Find<QComboBox>(book, QStringLiteral("书籍类型框"));
        QVERIFY(types->findText(name, Qt::MatchExactly) >= 0);
        QCOMPARE(types->count(), window.state().BookTypeNames.size());
    }

    // A restore from the main program while the book list fills: the fill
    // is stopped and every connection let go before the file is replaced;
    // the database is then exactly the backup and the program ends with
    // exit code 0.
    void restoreWhileListFills() {
        AddRows(m_db->path(), 6000, 3);
        MainWindow window;
        QVERIFY(window.Start());
        QSignalSpy ended(&window, &MainWindow::programEnded);
        vx::records::AdminWindow* admin = OpenAdminPage(&window, 3);
        QVERIFY(admin);
        Click(admin, QStringLiteral("备份数据"));
        QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("备份数据库完成！")});
        const QString backup = OnlyBackup(m_db->runDir());
        QVERIFY(!backup.isEmpty());
        AddRows(m_db->path(), 0, 5, 100); // after the backup
        QCOMPARE(Count(m_db->path(), QStringLiteral("会员表")), 8);
        m_dialogs->clear();

        // Every row of the book list, so the fill is still reading.
        window.state().showAll = true;
        ClickToolButton(&window, QStringLiteral("图书列表"));
        QVERIFY(window.lists()->busy());
        m_dialogs->queueText(kAdminPassword);
        m_dialogs->queueButton(QMessageBox::Ok);
        m_dialogs->queueText(backup);
        Click(admin, QStringLiteral("数据还原"));

        QCOMPARE(m_dialogs->messages().size(), 2);
        QCOMPARE(m_dialogs->messages().at(0), kRestoreQuestion);
        QVERIFY(m_dialogs->messages().at(1).startsWith(kRestored + QStringLiteral("\n恢复前的数据库已保存为 ")));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toInt(), 0);
        QVERIFY(!window.connection().IsOpen());
        QVERIFY(!window.state().fillBusy);
        QCOMPARE(Count(m_db->path(), QStringLiteral("会员表")), 3);
        QCOMPARE(Count(m_db->path(), QStringLiteral("图书表")), 6000);
    }

    // A restore that does not happen leaves the program running on its
    // database: the dialog cancelled (silently), or a file that is no
    // backup of this database (refused with a message). The lists fill
    // again afterwards.
    void restoreNotDone_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("dialog cancelled") << QString() << QStringList{kRestoreQuestion};
        QTest::newRow("garbage file") << QStringLiteral("garbage.dbak")
                                      << QStringList{
                                             kRestoreQuestion,
                                             QStringLiteral("该文件不能用来恢复数据库，数据库没有改变。\n"
                                                            "该文件不是本系统的数据库，或它的密码与当前数据库不同。")};
    }
    void restoreNotDone() {
        QFETCH(QString, file);
        QFETCH(QStringList, messages);
        AddRows(m_db->path(), 20, 2);
        QString chosen;
        if (!file.isEmpty()) {
            chosen = m_db->runDir() + QLatin1Char('/') + file;
            QFile garbage(chosen);
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(64 * 1024, 'x'));
        }
        MainWindow window;
        QVERIFY(window.Start());
        QSignalSpy ended(&window, &MainWindow::programEnded);
        vx::records::AdminWindow* admin = OpenAdminPage(&window, 3);
        QVERIFY(admin);
        m_dialogs->queueText(kAdminPassword);
        m_dialogs->queueButton(QMessageBox::Ok);
        m_dialogs->queueText(chosen, !chosen.isEmpty());
        Click(admin, QStringLiteral("数据还原"));

        QCOMPARE(m_dialogs->messages(), messages);
        QVERIFY(ended.isEmpty());
        QVERIFY(window.connection().IsOpen());
        QCOMPARE(Count(m_db->path(), QStringLiteral("图书表")), 20);

        // The program goes on: its recordset reads, its lists fill.
        QVERIFY(window.recordset().OpenSql(QStringLiteral("select count(*) from 会员表")));
        window.recordset().Close();
        m_dialogs->clear();
        QSignalSpy filled(window.lists(), &ListsController::fillFinished);
        ClickToolButton(&window, QStringLiteral("图书列表"));
        QTRY_COMPARE(filled.size(), 1);
        QCOMPARE(window.lists()->model(vx::lists::ListKind::Books)->rowCount(), 20);
        QVERIFY(m_dialogs->requests.isEmpty());
    }

private:
    vxtest::CheapAdminPasswordHash m_cheapHash;
    std::unique_ptr<vxtest::TestDatabase> m_db;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
};

QTEST_MAIN(TestAdminMain)
#include "tst_adminmain.moc"
