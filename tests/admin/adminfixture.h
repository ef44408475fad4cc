/*
 * Builds the state each administration test starts from, and the helpers that drive the window.
 * The constructor points the shared settings at the test database, connects, logs the
 * administrator in unless told not to, seeds two books and one member, and reads the type names.
 * Only when each of those steps works is `valid` set, so a test checks it before anything else.
 * Open then builds the window over the connection and those names, with hooks that record calls
 * instead of acting. Find, Click and ToolButton reach controls by their object names.
 */
#pragma once
// The administration tests' world: a real encrypted database with the preset
// types and a few books and members, the main program's connection and
// cached type names, an administrator of the database logged in, and the
// window over them.

#include "admin/adminwindow.h"
#include "common/settings.h"
#include "common/sharedstate.h"
#include "store/db.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace admintest {

// The password the fixture logs the administrator in with; tests type it again at the window's
// password prompts.
inline const QString kAdminPassword = QStringLiteral("馆长Pw-7391");

class Fixture {
public:
    // Every early return leaves `valid` false; with `withAdministrator` false the login is skipped
    // and the database has no administrator logged in.
    explicit Fixture(bool withAdministrator = true) {
        if (!db.isValid())
            return;
        vx::SharedState& shared = vx::Shared();
        shared.dbPath = db.path();
        shared.dbPassword = db.password();
        shared.iniPath = db.runDir() + QStringLiteral("/soft.ini");
        if (!connection.Connect(db.path(), db.password()))
            return;
        if (withAdministrator && !vxtest::LogInAdministrator(connection, kAdminPassword))
            return;
        const QString book =
            QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,类型,定价,拥有数量) values(?,?,?,?,?,?)");
        const QString member = QStringLiteral("insert into 会员表(会员编号,会员姓名,会员类型) values(?,?,?)");
        // `valid` is true only if each of the three inserts reports exactly one row.
        valid = vxtest::SeedInOneTransaction(connection, [&] {
            return connection.Execute(book, {QStringLiteral("9787000000001"), QStringLiteral("B001"),
                                             QStringLiteral("红楼梦"), QStringLiteral("小说"), 35.5, 1}) == 1 &&
                   connection.Execute(book, {QStringLiteral("9787000000002"), QStringLiteral("B002"),
                                             QStringLiteral("三国演义"), QStringLiteral("漫画"), 25.0, 1}) == 1 &&
                   connection.Execute(member, {QStringLiteral("0000000000001"), QStringLiteral("张三"),
                                               QStringLiteral("普通会员")}) == 1;
        });
        if (!valid)
            return;
        // The main window's cached names as read at startup.
        bookTypeNames = Names(QStringLiteral("select 图书类型名称 from 图书类型表"));
        memberTypeNames = Names(QStringLiteral("select 会员类型名称 from 会员类型表"));
    }

    // The window holds a pointer to `connection`, so it goes first.
    ~Fixture() {
        window.reset();
        connection.Close();
        vx::staff::SetCurrent(vxtest::OnDuty());
    }

    vx::records::AdminWindow* Open() {
        vx::records::AdminWindow::Sources sources;
        sources.connection = &connection;
        sources.bookTypeNames = &bookTypeNames;
        sources.memberTypeNames = &memberTypeNames;
        // These hooks only count: tests read `importCalls` and `exitCodes` instead of importing or
        // ending the process.
        sources.callImport = [this] { ++importCalls; };
        sources.exitProgram = [this](int code) { exitCodes.append(code); };
        window = std::make_unique<vx::records::AdminWindow>(sources);
        window->show();
        return window.get();
    }

    // The first column of every row; a failed query gives an empty list, the same as an empty
    // table.
    QStringList Names(const QString& sql) {
        QStringList names;
        DbRecordset rs;
        rs.Bind(&connection);
        if (!rs.OpenSql(sql))
            return names;
        for (int i = 0, n = rs.RecordCount(); i < n; ++i) {
            QString name;
            rs.ReadText(0, name);
            names.append(name);
            rs.MoveNext();
        }
        return names;
    }

    // Gives -1 when the query fails, so a failure never equals a real count. `table` is appended
    // as it stands, so a caller may pass a where clause with it.
    qint64 Count(const QString& table) {
        DbRecordset rs;
        rs.Bind(&connection);
        qint64 n = -1;
        if (rs.OpenSql(QStringLiteral("select count(*) as n from ") + table))
            rs.ReadInt(QStringLiteral("n"), n);
        return n;
    }

    // Empty when the ini file cannot be opened.
    QString Ini() const {
        QFile file(vx::Shared().iniPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Declared first, so it is constructed before the database and the connection and destroyed
    // after them.
    vxtest::CheapAdminPasswordHash cheapHash;
    vxtest::TestDatabase db;
    DbConnection connection;
    QStringList bookTypeNames;
    QStringList memberTypeNames;
    std::unique_ptr<vx::records::AdminWindow> window;
    int importCalls = 0;
    QList<int> exitCodes;
    bool valid = false;
};

// A missing control ends the whole test run, naming it.
template <class T> T* Find(QWidget* window, const QString& name) {
    T* widget = window->findChild<T*>(name);
    if (!widget)
        qFatal("no control %s", qPrintable(name));
    return widget;
}

// A hidden or disabled button is still clicked after the warning, and a disabled one does nothing.
inline void Click(QWidget* window, const QString& name) {
    auto* button = Find<QAbstractButton>(window, name);
    if (!button->isVisible() || !button->isEnabled())
        qWarning("clicking %s, which is hidden or disabled", qPrintable(name));
    button->click();
}

// The toolbar button `index` of the side toolbar, clicked as the operator does.
inline QToolButton* ToolButton(QWidget* window, int index) {
    // For example, index 3 finds "工具条1_3".
    return Find<QToolButton>(window, QStringLiteral("工具条1_%1").arg(index));
}

// A real mouse click on the button through QTest, unlike Click's click().
inline void ChoosePage(QWidget* window, int index) {
    QTest::mouseClick(ToolButton(window, index), Qt::LeftButton);
}

} // namespace admintest
