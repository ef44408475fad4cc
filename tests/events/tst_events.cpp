// The events (事件表) on both engines: every kind of event written through
// the sessions that make it, in the name of the one logged in, with the
// value before and after; refused log-ins in the name tried; a change that
// cannot write its event is not made; the events page of the administration
// window; vornlex-db events as the administrator runs it; and the events
// through a backup and its restore.

#include "admin/adminsession.h"
#include "admin/adminwindow.h"
#include "admin/databasecheck.h"
#include "admin/typesdata.h"
#include "common/adminpassword.h"
#include "common/clock.h"
#include "common/errorsink.h"
#include "common/settings.h"
#include "common/sharedstate.h"
#include "events/events.h"
#include "staff/staffsession.h"
#include "store/backup.h"
#include "store/db.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <optional>

using vx::events::Event;
using vx::records::AdminSession;
using vx::records::TypeKind;
using vx::records::TypesPage;
using vx::staff::Change;
using vx::staff::Role;
using vx::staff::StaffSession;
using Outcome = vx::staff::LogInResult::Outcome;

namespace {

// What a test does through the program's sessions.
enum class Action {
    StaffAdd,
    StaffDisable,
    StaffPassword,
    Discount,
    CollectLimit,
    TypeAdd,
    TypeDelete,
    Backup,
    // Clears the books through ResetSet::Books. The seed in init gives it two rows to report.
    Reset,
    // Runs the database check in repair mode, which finds the one lent book that has no rental.
    Repair,
};

// Every staff member in these tests gets this password. The tests check that it never shows up in
// any event line.
const QString kStaffPassword = QStringLiteral("秘密-abc123");

} // namespace

// Declared as metatypes so that Action and Outcome can be QTest data columns.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Outcome)

class TestEvents : public QObject {
    Q_OBJECT
private slots:
    // Every test in the class is skipped when ServerUnavailable gives a reason.
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    // QTest calls init before each test function and each of its data rows, so every row starts
    // from a fresh database.
    void init() {
        m_db.emplace();
        QVERIFY(m_db->isValid());
        // The sessions read the database and soft.ini through this shared state, so it must point
        // at the fresh database before any session is made.
        vx::SharedState& shared = vx::Shared();
        shared.dbPath = m_db->path();
        shared.dbPassword = m_db->password();
        shared.iniPath = m_db->runDir() + QStringLiteral("/soft.ini");
        QVERIFY(m_connection.Connect(m_db->path(), m_db->password()));
        // Two books, one marked lent with no rental behind it (a counter the
        // repair sets), and a book type no book carries.
        QVERIFY(vxtest::SeedInOneTransaction(m_connection, [&] {
            // B001 is marked lent with no rental behind it, so a repair finds exactly one counter
            // to fix. Type Z9 is carried by no book, so it can be deleted. The two books give
            // Reset its "图书表 2 条".
            const QString book =
                QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,类型,定价,拥有数量,是否借出) "
                               "values(?,?,?,?,?,?,?)");
            return m_connection.Execute(book, {QStringLiteral("9787000000001"), QStringLiteral("B001"),
                                               QStringLiteral("红楼梦"), QStringLiteral("小说"), 35.5, 1, 1}) == 1 &&
                   m_connection.Execute(book, {QStringLiteral("9787000000002"), QStringLiteral("B002"),
                                               QStringLiteral("三国演义"), QStringLiteral("小说"), 25.0, 1, 0}) == 1 &&
                   m_connection.Execute(
                       QStringLiteral("insert into 图书类型表(图书类型编号,图书类型名称,图书类型租金) values(?,?,?)"),
                       {QStringLiteral("Z9"), QStringLiteral("旧刊"), 0.3}) == 1;
        }));
    }
    void cleanup() {
        // Puts back the clock and the member on duty, which windowListsEvents and eachKindRecorded
        // change. The connection is closed before the database is destroyed.
        vx::SetClock({});
        vx::staff::SetCurrent(vxtest::OnDuty());
        m_connection.Close();
        m_db.reset();
    }

    // Each action writes one event in the name of the one logged in, with
    // what it changed before and after; a new password is never written.
    void eachKindRecorded_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("添加职员") << Action::StaffAdd << "添加职员"
                                  << "职员 小王"
                                  << ""
                                  << "店员，在职";
        QTest::newRow("停用职员") << Action::StaffDisable << "停用职员"
                                  << "职员 小王"
                                  << "在职"
                                  << "停用";
        QTest::newRow("修改职员密码") << Action::StaffPassword << "修改职员密码"
                                      << "职员 小王"
                                      << ""
                                      << "密码已更换";
        // The value before is "8" because the test writes that value first, on 691.
        QTest::newRow("押金折扣") << Action::Discount << "押金折扣"
                                  << "[用户配置] 押金折扣"
                                  << "8"
                                  << "9.5";
        // The value before is empty: no collection limit is set in a fresh soft.ini.
        QTest::newRow("单笔收款上限") << Action::CollectLimit << "单笔收款上限"
                                      << "[系统设置] 单笔收款上限"
                                      << ""
                                      << "2000";
        QTest::newRow("添加类型") << Action::TypeAdd << "添加类型"
                                  << "图书类型表 编号 A7，名称 画册"
                                  << ""
                                  << "图书类型租金 0.75";
        QTest::newRow("删除类型") << Action::TypeDelete << "删除类型"
                                  << "图书类型表 编号 Z9，名称 旧刊"
                                  << "图书类型租金 0.3"
                                  << "";
        // The content column stays empty here. The row compares the event's content with the
        // backup path Do returns, as on 716.
        QTest::newRow("备份数据库") << Action::Backup << "备份数据库"
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("初始化") << Action::Reset << "初始化"
                                << "初始化 图书表"
                                << "图书表 2 条"
                                << "已清空";
        // Only the endings of the values before and after are compared, on 712. The content is
        // compared in full.
        QTest::newRow("修正计数") << Action::Repair << "修正计数"
                                  << "数据校验：修正 1 个计数"
                                  << "图书 红楼梦（B001）：是否借出 1"
                                  << "图书 红楼梦（B001）：是否借出 0";
    }
    void eachKindRecorded() {
        QFETCH(Action, action);
        QFETCH(QString, kind);
        QFETCH(QString, content);
        QFETCH(QString, before);
        QFETCH(QString, after);
        // Every row starts from a discount of 8, so the discount row has a known value before.
        QVERIFY(vx::IniFile::Write(vx::Shared().iniPath, vx::kUserSection, QStringLiteral("押金折扣"),
                                   QStringLiteral("8")));
        StaffSession staff(m_connection);
        // Disabling and changing a password need the clerk to exist. That add writes its own event
        // before `already` is counted.
        if (action == Action::StaffDisable || action == Action::StaffPassword)
            QCOMPARE(staff.Add(QStringLiteral("小王"), Role::Clerk, kStaffPassword), Change::Done);
        // Done by a 管理员 other than the one each test starts with.
        vx::staff::StaffMember admin;
        admin.key = 77;
        admin.name = QStringLiteral("馆长");
        admin.role = Role::Administrator;
        vx::staff::SetCurrent(admin);
        const qsizetype already = Events().size();
        QString backup;
        // expectDone is true, so StaffAdd adds the first name, as the row's content expects.
        QVERIFY2(Do(action, true, &backup), qPrintable(m_error));

        const QList<Event> events = Events();
        QCOMPARE(events.size(), already + 1);
        // ListEvents gives the newest first, so first() is the event the action just wrote.
        const Event& e = events.first();
        QCOMPARE(e.kind, kind);
        QCOMPARE(e.staff, QStringLiteral("馆长"));
        QCOMPARE(e.staffKey, qint64(77));
        if (action == Action::Repair)
            QVERIFY2(e.before.endsWith(QStringLiteral("是否借出 1")) && e.after.endsWith(QStringLiteral("是否借出 0")),
                     qPrintable(e.before + u'/' + e.after));
        else {
            // Do stores the backup path with native separators, which is the form the event's
            // content holds.
            QCOMPARE(e.content, action == Action::Backup ? backup : content);
            QCOMPARE(e.before, before);
            QCOMPARE(e.after, after);
        }
        if (action == Action::Repair)
            QCOMPARE(e.content, content);
        // Measured against the database's clock, Now(), within five minutes.
        QVERIFY(qAbs(e.when.secsTo(m_connection.Now())) < 300);
        // Every event is checked, not only the new one. The new password is kStaffPassword plus
        // '2', so it contains kStaffPassword and is caught as well.
        for (const Event& any : events)
            QVERIFY(!vx::events::EventLine(any).contains(kStaffPassword));
    }

    // A change whose event cannot be written (the engine refuses the
    // insert, here by a trigger of the test's own) is not made: the
    // operator is told, and everything stays as it was.
    void changeRefusedWithoutItsEvent_data() {
        QTest::addColumn<Action>("action");
        QTest::newRow("添加职员") << Action::StaffAdd;
        QTest::newRow("停用职员") << Action::StaffDisable;
        QTest::newRow("修改职员密码") << Action::StaffPassword;
        QTest::newRow("押金折扣") << Action::Discount;
        QTest::newRow("单笔收款上限") << Action::CollectLimit;
        QTest::newRow("添加类型") << Action::TypeAdd;
        QTest::newRow("删除类型") << Action::TypeDelete;
        QTest::newRow("初始化") << Action::Reset;
        QTest::newRow("修正计数") << Action::Repair;
        QTest::newRow("备份数据库") << Action::Backup;
    }
    void changeRefusedWithoutItsEvent() {
        QFETCH(Action, action);
        StaffSession staff(m_connection);
        // The clerk exists before events are refused, so disabling and the password change have a
        // target.
        QCOMPARE(staff.Add(QStringLiteral("小王"), Role::Clerk, kStaffPassword), Change::Done);
        QVERIFY(vx::IniFile::Write(vx::Shared().iniPath, vx::kUserSection, QStringLiteral("押金折扣"),
                                   QStringLiteral("8")));
        // Taken before the trigger is created. After the refused action, the rows and soft.ini
        // must match it exactly.
        const QString state = State();
        RefuseEvents();

        vx::ErrorCollector told;
        QString backup;
        // expectDone is false, so StaffAdd uses a second name. The existing clerk's name would
        // fail as a duplicate rather than because of the event.
        QVERIFY2(!Do(action, false, &backup), "done without its event");
        // The engine's refusal reaches the operator, in the session's error
        // or through the error sink.
        QVERIFY2(QString(m_error + told.text()).contains(QStringLiteral("no events here")),
                 qPrintable(m_error + u'/' + told.text()));
        QCOMPARE(State(), state);
    }

    // A refused log-in is recorded in the name tried (with that member's
    // key when there is one) and the refusal shown; an accepted one is not.
    void refusedLogInRecorded_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("tries");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<bool>("known");
        QTest::newRow("wrong password") << "小王"
                                        << "不对" << 1 << Outcome::WrongPassword << true;
        QTest::newRow("unknown name") << "无名氏"
                                      << "x" << 1 << Outcome::UnknownName << false;
        QTest::newRow("disabled") << "老李" << kStaffPassword << 1 << Outcome::Disabled << true;
        QTest::newRow("waiting") << "小王"
                                 << "不对" << 4 << Outcome::Waiting << false;
    }
    void refusedLogInRecorded() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, tries);
        QFETCH(Outcome, outcome);
        QFETCH(bool, known);
        StaffSession staff(m_connection);
        QCOMPARE(staff.Add(QStringLiteral("小王"), Role::Clerk, kStaffPassword), Change::Done);
        QCOMPARE(staff.Add(QStringLiteral("老李"), Role::Clerk, kStaffPassword), Change::Done);
        // Disabled, so the "disabled" row is refused for that reason.
        QCOMPARE(staff.Disable(QStringLiteral("老李")), Change::Done);
        QList<vx::staff::StaffMember> members;
        // The members are read to learn their keys, which the known rows compare with the event's
        // key.
        QVERIFY(staff.List(members));
        const qsizetype already = Events().size();
        vx::staff::LogInResult result;
        // Only the outcome of the last try is kept. In the "waiting" row it is the fourth, after
        // three wrong passwords.
        for (int i = 0; i < tries; ++i)
            result = staff.LogIn(name, password);
        QCOMPARE(result.outcome, outcome);
        const QList<Event> events = Events();
        // Each try writes one event, so four tries add four.
        QCOMPARE(events.size(), already + tries);
        const Event& e = events.first();
        QCOMPARE(e.kind, QStringLiteral("登录失败"));
        QCOMPARE(e.staff, name);
        QCOMPARE(e.content, vx::staff::LogInText(result));
        // For an unknown name this is the end iterator. It is dereferenced only when the row is
        // known.
        const auto member = std::find_if(members.cbegin(), members.cend(),
                                         [&](const vx::staff::StaffMember& m) { return m.name == name; });
        QCOMPARE(e.staffKey, known ? member->key : qint64(0));
        QVERIFY(!vx::events::EventLine(e).contains(password));

        // The disabled member with a wrong password is refused as a wrong password and adds one
        // event.
        QCOMPARE(staff.LogIn(QStringLiteral("老李"), QStringLiteral("x")).outcome, Outcome::WrongPassword);
        QCOMPARE(Events().size(), already + tries + 1);
        // The right password is accepted, unless the wait from the earlier tries is still in
        // force.
        QCOMPARE(staff.LogIn(QStringLiteral("小王"), kStaffPassword).outcome,
                 outcome == Outcome::Waiting ? Outcome::Waiting : Outcome::Accepted);
        // An accepted log-in adds nothing. In the waiting case the count is not checked.
        if (outcome != Outcome::Waiting)
            QCOMPARE(Events().size(), already + tries + 1);
    }

    // A refused log-in whose event cannot be written is refused all the
    // same, and the failed write is told through the error sink.
    void refusedLogInWithoutTableTold() {
        StaffSession staff(m_connection);
        QCOMPARE(staff.Add(QStringLiteral("小王"), Role::Clerk, kStaffPassword), Change::Done);
        // Without 事件表 the event insert has to fail.
        QVERIFY(m_connection.Execute(QStringLiteral("drop table 事件表")) >= 0);
        vx::ErrorCollector told;
        QCOMPARE(staff.LogIn(QStringLiteral("小王"), QStringLiteral("不对")).outcome, Outcome::WrongPassword);
        // Exactly one message, and it tells of the failed write. The refusal itself stands.
        QCOMPARE(told.texts().size(), 1);
        QVERIFY2(told.text().startsWith(QStringLiteral("无法记录事件：")), qPrintable(told.text()));
    }

    // The events page lists the events newest first, all of them or those
    // of the days chosen.
    void windowListsEvents() {
        AdminSession admin(m_connection);
        // Two saves at fixed times, made through SetClock, give the list known timestamps. The
        // first save has an empty value before, since no discount was set.
        vx::SetClock([] { return QDateTime(QDate(2026, 3, 1), QTime(9, 30)); });
        QVERIFY(admin.SaveDiscount(QStringLiteral("9")));
        vx::SetClock([] { return QDateTime(QDate(2026, 3, 5), QTime(16, 0, 7)); });
        QVERIFY(admin.SaveDiscount(QStringLiteral("9.5")));
        vx::SetClock({});

        QStringList bookTypes, memberTypes;
        vx::records::AdminWindow::Sources sources;
        sources.connection = &m_connection;
        sources.bookTypeNames = &bookTypes;
        sources.memberTypeNames = &memberTypes;
        // A no-op, so the window can never end the test process.
        sources.exitProgram = [](int) {};
        vx::records::AdminWindow window(sources);
        window.show();
        auto* frame = window.findChild<QTabWidget*>(QStringLiteral("选择夹1"));
        auto* list = window.findChild<QTreeWidget*>(QStringLiteral("事件列表"));
        QVERIFY(frame && list);
        // The list fills for the events tab, which is selected by its object name.
        frame->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("事件记录")));
        QCOMPARE(frame->tabText(frame->currentIndex()), QStringLiteral("事 件 记 录"));
        QCOMPARE(list->topLevelItemCount(), 2);
        const auto row = [&](int i) {
            QStringList cells;
            for (int c = 0; c < list->columnCount(); ++c)
                cells << list->topLevelItem(i)->text(c);
            return cells;
        };
        const QString who = vxtest::OnDuty().name;
        // The newest first. The value before of the later save is the earlier one's value after.
        QCOMPARE(row(0), (QStringList{"2026-03-05 16:00:07", who, "押金折扣", "[用户配置] 押金折扣", "9", "9.5"}));
        QCOMPARE(row(1), (QStringList{"2026-03-01 09:30:00", who, "押金折扣", "[用户配置] 押金折扣", "", "9"}));

        // With the day filter on, a range from the day after the first save up to a later day
        // holds only the later event. Ending it before the later save's day leaves none, and
        // turning the filter off brings back both.
        window.findChild<QCheckBox*>(QStringLiteral("按日期"))->setChecked(true);
        window.findChild<QDateEdit*>(QStringLiteral("事件起始日期"))->setDate(QDate(2026, 3, 2));
        window.findChild<QDateEdit*>(QStringLiteral("事件截止日期"))->setDate(QDate(2026, 3, 9));
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(row(0).at(0), QStringLiteral("2026-03-05 16:00:07"));
        window.findChild<QDateEdit*>(QStringLiteral("事件截止日期"))->setDate(QDate(2026, 3, 4));
        QCOMPARE(list->topLevelItemCount(), 0);
        window.findChild<QCheckBox*>(QStringLiteral("按日期"))->setChecked(false);
        QCOMPARE(list->topLevelItemCount(), 2);
    }

    // vornlex-db events prints one line per event, newest first, the days
    // given by --from and --to included.
    void toolPrintsEvents_data() {
        QTest::addColumn<QStringList>("range");
        QTest::addColumn<QStringList>("lines");
        // Fields are joined with '|'. The first save's empty value before shows as two bars in a
        // row.
        const QString first = QStringLiteral("2026-03-01 09:30:00|值班员|押金折扣|[用户配置] 押金折扣||9");
        const QString second = QStringLiteral("2026-03-05 16:00:07|值班员|押金折扣|[用户配置] 押金折扣|9|9.5");
        QTest::newRow("all") << QStringList() << QStringList{second, first};
        QTest::newRow("from") << QStringList{"--from", "2026-03-05"} << QStringList{second};
        // The range ends on the first save's day and still returns it, so the end day counts.
        // Likewise, --from counts the start day.
        QTest::newRow("to") << QStringList{"--to", "2026-03-01"} << QStringList{first};
        QTest::newRow("between") << QStringList{"--from", "2026-03-02", "--to", "2026-03-04"} << QStringList();
    }
    void toolPrintsEvents() {
        QFETCH(QStringList, range);
        QFETCH(QStringList, lines);
        AdminSession admin(m_connection);
        vx::SetClock([] { return QDateTime(QDate(2026, 3, 1), QTime(9, 30)); });
        QVERIFY(admin.SaveDiscount(QStringLiteral("9")));
        vx::SetClock([] { return QDateTime(QDate(2026, 3, 5), QTime(16, 0, 7)); });
        QVERIFY(admin.SaveDiscount(QStringLiteral("9.5")));
        QProcess tool;
        // The tool is found in VX_RUN_DIR and given the database path and password, followed by
        // the row's range.
        tool.start(qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex-db"),
                   QStringList{QStringLiteral("events"), m_db->path(), QStringLiteral("--password"), m_db->password()} +
                       range);
        // Allows up to two minutes, since the tool opens the database itself.
        QVERIFY(tool.waitForFinished(120000));
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(tool.exitCode(), 0);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts), lines);

        QProcess bad;
        bad.start(qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex-db"),
                  {QStringLiteral("events"), m_db->path(), QStringLiteral("--from"), QStringLiteral("3月5日")});
        QVERIFY(bad.waitForFinished(120000));
        QCOMPARE(bad.exitCode(), 2);
    }

    // A backup holds the events up to it; its restore brings them back,
    // drops those written after the backup, and records itself.
    void backupAndRestoreCarryEvents() {
        AdminSession admin(m_connection);
        // Three events follow: this save, the backup's own event, and the later save. Only the
        // first of them is inside the backup, so the restore leaves it plus the restore's own
        // event.
        QVERIFY(admin.SaveDiscount(QStringLiteral("9")));
        QString backup, error;
        QVERIFY2(admin.Backup(&backup, &error), qPrintable(error));
        QStringList notes;
        QCOMPARE(vx::store::VerifyBackupFile(backup, m_db->password(), &error, &notes), vx::store::Proof::Good);
        QVERIFY(admin.SaveDiscount(QStringLiteral("9.5")));
        const QList<Event> before = Events();
        QCOMPARE(before.size(), 3);

        QCOMPARE(admin.Restore(backup, &error), AdminSession::RestoreResult::Restored);
        // The connection is opened again if the restore closed it.
        if (!m_connection.IsOpen())
            QVERIFY(m_connection.Connect(m_db->path(), m_db->password()));
        const QList<Event> after = Events();
        QCOMPARE(after.size(), 2);
        QCOMPARE(after.at(0).kind, QStringLiteral("恢复备份"));
        QCOMPARE(after.at(0).content, backup);
        QVERIFY2(after.at(0).before.startsWith(QStringLiteral("原数据库已保存为 ")), qPrintable(after.at(0).before));
        QCOMPARE(after.at(0).staff, vxtest::OnDuty().name);
        // The discount before the backup, with its key and time as written.
        QCOMPARE(after.at(1).key, before.at(2).key);
        QCOMPARE(vx::events::EventLine(after.at(1)), vx::events::EventLine(before.at(2)));
        // A key after every restored one.
        QVERIFY(after.at(0).key > after.at(1).key);
    }

    // A backup made before events were kept (no 事件表) passes the proof,
    // restores, and its database gets the table on opening.
    void backupWithoutEventsTableRestores() {
        // Skipped on the server engine, whose backup file always holds every table.
        if (m_db->onServer())
            QSKIP("a server's backup file is made with every table");
        // With the table dropped, the backup made next has no 事件表.
        QVERIFY(m_connection.Execute(QStringLiteral("drop table 事件表")) >= 0);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString older = dir.filePath(QStringLiteral("older.dbak"));
        QString error;
        QVERIFY2(vx::store::BackupDatabase(m_db->path(), m_db->password(), older, &error), qPrintable(error));
        QCOMPARE(vx::store::VerifyBackupFile(older, m_db->password(), &error), vx::store::Proof::Good);
        AdminSession admin(m_connection);
        QCOMPARE(admin.Restore(older, &error), AdminSession::RestoreResult::Restored);
        // Connected again, since the restore replaced the database file. On opening, the table is
        // made again, and the only event is the restore itself.
        QVERIFY(m_connection.Connect(m_db->path(), m_db->password()));
        const QList<Event> events = Events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).kind, QStringLiteral("恢复备份"));
    }

private:
    // Every insert into 事件表 refused by the engine, on whichever
    // connection, from now on.
    void RefuseEvents() {
        // On the server a plpgsql function raises the error for each row. On the file engine the
        // trigger aborts the insert. Both give the text that changeRefusedWithoutItsEvent looks
        // for.
        if (m_db->onServer()) {
            QVERIFY(m_connection.Execute(
                        QStringLiteral("create function vx_no_events() returns trigger language plpgsql as "
                                       "'begin raise exception ''no events here''; end'")) >= 0);
            QVERIFY(m_connection.Execute(QStringLiteral("create trigger vx_no_events before insert on 事件表 "
                                                        "for each row execute function vx_no_events()")) >= 0);
        } else {
            QVERIFY(m_connection.Execute(QStringLiteral("create trigger vx_no_events before insert on 事件表 "
                                                        "begin select raise(abort, 'no events here'); end")) >= 0);
        }
    }

    // No date bounds, so every event is returned. On failure the list is empty and a warning is
    // printed, so the counts that follow fail instead of reading garbage.
    QList<Event> Events() {
        QList<Event> out;
        QString error;
        if (!vx::events::ListEvents(m_connection, {}, {}, out, &error))
            qWarning("events: %s", qPrintable(error));
        return out;
    }

    // The rows an action could change, and the settings, as one text.
    QString State() {
        QStringList out;
        for (const QString& sql :
             {QStringLiteral("select 职员姓名, 状态, 密码 from 职员表 order by 自动编号"),
              QStringLiteral("select 图书类型编号, 图书类型名称 from 图书类型表 order by 自动编号"),
              QStringLiteral("select 图书编号, 是否借出 from 图书表 order by 自动编号")}) {
            // Each row is read column by column as text and joined with '|'. An unreadable query
            // gives a marker that can never match a good state.
            DbRecordset rs;
            rs.Bind(&m_connection);
            if (!rs.OpenSql(sql))
                return QStringLiteral("unreadable");
            for (; !rs.AtEnd(); rs.MoveNext()) {
                QStringList cells;
                for (int c = 0; c < rs.FieldCount(); ++c) {
                    QString cell;
                    rs.ReadText(c, cell);
                    cells << cell;
                }
                out << cells.join(u'|');
            }
        }
        // The ini text is appended, so a changed setting shows up as a different state too.
        QFile ini(vx::Shared().iniPath);
        out << (ini.open(QIODevice::ReadOnly) ? QString::fromUtf8(ini.readAll()) : QString());
        return out.join(u'\n');
    }

    // Does `action` as the administration or the staff tool does; false
    // (the reason in m_error) when it was not done.
    bool Do(Action action, bool expectDone, QString* backup) {
        // Cleared so that the error left from a previous call never passes as this call's reason.
        m_error.clear();
        StaffSession staff(m_connection);
        AdminSession admin(m_connection);
        const auto changed = [&](Change change) { return change == Change::Done; };
        switch (action) {
        case Action::StaffAdd:
            // The second name is used when the change is expected to be refused, because the first
            // already exists.
            return changed(staff.Add(expectDone ? QStringLiteral("小王") : QStringLiteral("小张"), Role::Clerk,
                                     kStaffPassword, &m_error));
        case Action::StaffDisable:
            return changed(staff.Disable(QStringLiteral("小王"), &m_error));
        case Action::StaffPassword:
            return changed(staff.SetPassword(QStringLiteral("小王"), kStaffPassword + u'2', &m_error));
        case Action::Discount:
            // No error argument here. Its failure reaches the operator through the error sink.
            return admin.SaveDiscount(QStringLiteral("9.5"));
        case Action::CollectLimit:
            return admin.SaveCollectLimit(QStringLiteral("2000"), &m_error) == AdminSession::LimitSave::Saved;
        case Action::TypeAdd: {
            QStringList names;
            TypesPage page(m_connection, TypeKind::Book, &names);
            // The page is filled from the table before adding.
            return page.Refill() && page.Add(QStringLiteral("A7"), QStringLiteral("画册"), QStringLiteral("0.75")) ==
                                        TypesPage::AddResult::Added;
        }
        case Action::TypeDelete: {
            TypesPage page(m_connection, TypeKind::Book, nullptr);
            if (!page.Refill())
                return false;
            // The row of type Z9 is found by its code, and that row index is deleted.
            for (int i = 0; i < page.rows().size(); ++i) {
                if (page.rows().at(i).code == QLatin1String("Z9"))
                    return page.Delete(i) == TypesPage::DeleteResult::Deleted;
            }
            return false;
        }
        case Action::Backup:
            if (!admin.Backup(backup, &m_error))
                return false;
            *backup = QDir::toNativeSeparators(*backup);
            return true;
        case Action::Reset:
            return admin.Reset(AdminSession::ResetSet::Books, &m_error);
        case Action::Repair: {
            // The check opens the database by path itself. The inner block ends the run object's
            // life before the result it reported is read.
            vx::records::DatabaseCheckRun::Result result;
            {
                vx::records::DatabaseCheckRun run(m_db->path(), m_db->password(),
                                                  vx::records::DatabaseCheckRun::Mode::Repair,
                                                  [&](vx::records::DatabaseCheckRun::Result r) { result = r; });
            }
            m_error = result.error;
            // Exactly one change counts as done: the lent counter on B001.
            return result.ok && result.changes.size() == 1;
        }
        }
        return false;
    }

    vxtest::CheapAdminPasswordHash m_cheapHash;
    // Optional, so init can build a new database for each row with emplace and cleanup can drop it
    // with reset.
    std::optional<vxtest::TestDatabase> m_db;
    // Declared after m_db, so it is destroyed before the database it is connected to.
    DbConnection m_connection;
    QString m_error;
};

// QTEST_MAIN, with a GUI application, because windowListsEvents shows a window.
QTEST_MAIN(TestEvents)
#include "tst_events.moc"
