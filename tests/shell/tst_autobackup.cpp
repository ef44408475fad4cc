// Automatic backups (the day's first start, the end of the program, the
// number kept, the operator's backups untouched, a failure told once and
// tried again) and the first start of an installed program for a user.

#include "common/clock.h"
#include "common/datafolder.h"
#include "common/settings.h"
#include "shell/autobackup.h"
#include "shell/firststart.h"
#include "shell/mainwindow.h"
#include "store/backup.h"
#include "store/db.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

namespace ab = vx::autobackup;

// Builds a moment on a given day of March 2024, so a backup name carries a known stamp: At(5, 9,
// 30) gives 自动-20240305-093000.dbak, the name that firstStartOfADay looks for.
QDateTime At(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute, 0));
}

// Fixes the program's "now" for as long as the object lives; set() can move it within a test, and
// the destructor passes SetClock an empty value when the object goes.
class Clock {
public:
    explicit Clock(const QDateTime& now) { set(now); }
    ~Clock() { vx::SetClock({}); }
    void set(const QDateTime& now) {
        // The lambda captures the moment by value, so it stays valid after set() returns and the
        // argument is gone.
        vx::SetClock([now] { return now; });
    }
};

void Touch(const QString& path) {
    QFile file(path);
    // A failed QVERIFY here returns from this helper only, so the caller goes on after marking the
    // test failed.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Only regular files are listed, sorted so comparisons do not depend on directory order; a folder
// that does not exist gives an empty list.
QStringList Files(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.sort();
    return names;
}

// The automatic backups of one run over the test database.
struct Run {
    // An empty dbPath means the test database; a path given here lets a test point at a file that
    // is not there. The spy is attached at construction, so it records finished even if the signal
    // comes before any wait.
    explicit Run(const vxtest::TestDatabase& db, const QString& dbPath = QString())
        : backup(dbPath.isEmpty() ? db.path() : dbPath, db.password(), vx::BackupFolder(), vx::IniPath(),
                 vx::DataDirectory() + QStringLiteral("/.autobackup-failed")),
          spy(&backup, &AutoBackup::finished) {}
    // Starts and waits for the thread's report.
    bool startAndWait() {
        // False means no backup is due now, and there is nothing to wait for.
        if (!backup.AtStart())
            return false;
        // QSignalSpy::wait only counts a signal that arrives during the wait, so the isEmpty check
        // covers a report already recorded before it.
        return spy.wait(30000) || !spy.isEmpty();
    }
    // The members are built in the order they are declared, so backup exists before spy takes its
    // address.
    AutoBackup backup;
    QSignalSpy spy;
};

// Writes into the program's own ini; an empty keep leaves 保留份数 as it was.
void SetMode(const QString& mode, const QString& keep = QString()) {
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kSystemSection, QStringLiteral("自动备份"), mode));
    if (!keep.isEmpty())
        QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kSystemSection, QStringLiteral("保留份数"), keep));
}

} // namespace

class TestAutoBackup : public QObject {
    Q_OBJECT
private slots:
    void settings_data();
    void settings();
    void names_data();
    void names();
    void firstStartOfADay();
    void keepsTheNewestAndNeverTheOperators();
    void onExit();
    void failureIsTriedAgain();
    void mainWindowBacksUpAndTellsAFailure();
    void firstStartOfAnInstalledProgram();
};

// Absent keys give Daily with 7 kept; an unknown mode falls back to Daily, and a keep of zero, a
// negative number or a non-number falls back to 7.
void TestAutoBackup::settings_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<int>("expectedMode");
    QTest::addColumn<int>("expectedKeep");
    QTest::newRow("nothing set") << QString() << QString() << int(ab::Mode::Daily) << 7;
    QTest::newRow("关闭") << "关闭"
                          << "3" << int(ab::Mode::Off) << 3;
    QTest::newRow("每天") << "每天"
                          << "30" << int(ab::Mode::Daily) << 30;
    QTest::newRow("每次退出") << "每次退出"
                              << "1" << int(ab::Mode::OnExit) << 1;
    QTest::newRow("unknown mode, zero kept") << "weekly"
                                             << "0" << int(ab::Mode::Daily) << 7;
    QTest::newRow("no number kept") << "每天"
                                    << "many" << int(ab::Mode::Daily) << 7;
    QTest::newRow("negative kept") << "每天"
                                   << "-2" << int(ab::Mode::Daily) << 7;
}

// Uses its own temporary ini, so rows do not see each other's keys; an empty column means the key
// is never written, which is the "nothing set" case.
void TestAutoBackup::settings() {
    QFETCH(QString, mode);
    QFETCH(QString, keep);
    QFETCH(int, expectedMode);
    QFETCH(int, expectedKeep);
    QTemporaryDir dir;
    const QString ini = dir.path() + QStringLiteral("/soft.ini");
    if (!mode.isEmpty())
        QVERIFY(vx::IniFile::Write(ini, vx::kSystemSection, QStringLiteral("自动备份"), mode));
    if (!keep.isEmpty())
        QVERIFY(vx::IniFile::Write(ini, vx::kSystemSection, QStringLiteral("保留份数"), keep));
    const ab::Settings settings = ab::ReadSettings(ini);
    QCOMPARE(int(settings.mode), expectedMode);
    QCOMPARE(settings.keep, expectedKeep);
}

// Only the exact pattern 自动-, an eight-digit date, a six-digit time and .dbak counts as automatic.
// The operator's name from BackupFileName, a renamed copy, another extension and a seven-digit
// date do not.
void TestAutoBackup::names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("automatic");
    QTest::newRow("made here") << ab::FileName(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))) << true;
    QTest::newRow("operator's") << vx::store::BackupFileName(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))) << false;
    QTest::newRow("renamed by hand") << "自动-20240305-140709 副本.dbak" << false;
    QTest::newRow("other extension") << "自动-20240305-140709.db" << false;
    QTest::newRow("short stamp") << "自动-2024035-140709.dbak" << false;
}

void TestAutoBackup::names() {
    QFETCH(QString, name);
    QFETCH(bool, automatic);
    QCOMPARE(ab::IsAutomaticName(name), automatic);
    // The automatic row also pins FileName's format: 2024-03-05 14:07:09 gives
    // 自动-20240305-140709.dbak.
    if (automatic)
        QCOMPARE(name, QStringLiteral("自动-20240305-140709.dbak"));
}

void TestAutoBackup::firstStartOfADay() {
    vxtest::TestDatabase db;
    QVERIFY(db.isValid());
    Clock clock(At(5, 9, 30));
    {
        // Each Run sits in its own braces, so the backup and its spy are destroyed before the
        // folder is checked and before the next Run is made.
        Run run(db);
        QVERIFY(run.startAndWait());
        QCOMPARE(run.spy.size(), 1);
        // The first argument of finished tells whether the backup succeeded.
        QCOMPARE(run.spy.at(0).at(0).toBool(), true);
    }
    const QString taken = vx::BackupFolder() + QStringLiteral("/自动-20240305-093000.dbak");
    QVERIFY(QFileInfo::exists(taken));
    // A whole database that opens with the password, as "备份" makes it.
    QTemporaryDir copy;
    QVERIFY(QFile::copy(taken, copy.path() + QStringLiteral("/check.db")));
    QVERIFY(vx::store::IsDatabaseFile(copy.path() + QStringLiteral("/check.db"), db.password()));

    // Later the same day: nothing more.
    clock.set(At(5, 17, 0));
    {
        Run run(db);
        // At 17:00 the same day AtStart reports nothing due, and the folder keeps its single file.
        QVERIFY(!run.backup.AtStart());
    }
    QCOMPARE(Files(vx::BackupFolder()).size(), 1);
    // The next day's first start takes the next.
    clock.set(At(6, 8, 0));
    {
        Run run(db);
        QVERIFY(run.startAndWait());
    }
    QCOMPARE(Files(vx::BackupFolder()),
             QStringList({QStringLiteral("自动-20240305-093000.dbak"), QStringLiteral("自动-20240306-080000.dbak")}));
    // Switched off: never.
    SetMode(QStringLiteral("关闭"));
    clock.set(At(7, 8, 0));
    {
        Run run(db);
        // With 关闭 set, neither the start nor the exit adds a file; the count stays at the two
        // taken on the 5th and 6th.
        QVERIFY(!run.backup.AtStart());
        run.backup.AtExit();
    }
    QCOMPARE(Files(vx::BackupFolder()).size(), 2);
}

// With three kept, the automatic files are the four older ones plus the 5th's new one. Only the
// newest three (03, 04 and 05) remain. The operator's backups, the renamed copy and notes.txt are
// all left in place.
void TestAutoBackup::keepsTheNewestAndNeverTheOperators() {
    vxtest::TestDatabase db;
    QVERIFY(db.isValid());
    SetMode(QStringLiteral("每天"), QStringLiteral("3"));
    const QString folder = vx::BackupFolder();
    QVERIFY(QDir().mkpath(folder));
    const QStringList older = {QStringLiteral("自动-20240301-080000.dbak"), QStringLiteral("自动-20240302-080000.dbak"),
                               QStringLiteral("自动-20240303-080000.dbak"),
                               QStringLiteral("自动-20240304-080000.dbak")};
    const QStringList operators = {vx::store::BackupFileName(At(1, 12)), vx::store::BackupFileName(At(2, 0)),
                                   QStringLiteral("自动-20240301-080000 副本.dbak"), QStringLiteral("notes.txt")};
    for (const QString& name : older + operators)
        Touch(folder + u'/' + name);

    Clock clock(At(5, 10, 15));
    Run run(db);
    QVERIFY(run.startAndWait());
    QCOMPARE(run.spy.at(0).at(0).toBool(), true);
    QStringList expected = operators;
    expected << QStringLiteral("自动-20240303-080000.dbak") << QStringLiteral("自动-20240304-080000.dbak")
             << QStringLiteral("自动-20240305-101500.dbak");
    expected.sort();
    QCOMPARE(Files(folder), expected);
}

void TestAutoBackup::onExit() {
    vxtest::TestDatabase db;
    QVERIFY(db.isValid());
    SetMode(QStringLiteral("每次退出"), QStringLiteral("2"));
    Clock clock(At(5, 9, 0));
    // Runs at 9:00, 9:01 and 9:02. Before the run at minute m the folder holds min(m, 2) files, or
    // does not exist yet before the first exit backup.
    for (int minute = 0; minute < 3; ++minute) {
        clock.set(At(5, 9, minute));
        Run run(db);
        QVERIFY(!run.backup.AtStart()); // the start takes none
        QVERIFY(!QDir(vx::BackupFolder()).exists() || Files(vx::BackupFolder()).size() == qMin(minute, 2));
        run.backup.AtExit();
        // The exit backup is not reported through finished.
        QCOMPARE(run.spy.size(), 0);
    }
    // Three exit backups with two kept leave 9:01 and 9:02; the 9:00 one is removed.
    QCOMPARE(Files(vx::BackupFolder()),
             QStringList({QStringLiteral("自动-20240305-090100.dbak"), QStringLiteral("自动-20240305-090200.dbak")}));
}

void TestAutoBackup::failureIsTriedAgain() {
    vxtest::TestDatabase db;
    QVERIFY(db.isValid());
    // A database path that does not exist, so the backup made from it fails.
    const QString missing = db.runDir() + QStringLiteral("/data/gone.db");
    Clock clock(At(5, 9, 0));
    // The day's backup fails: said once; the next start tries again.
    {
        Run run(db, missing);
        QVERIFY(run.startAndWait());
        QCOMPARE(run.spy.size(), 1);
        QCOMPARE(run.spy.at(0).at(0).toBool(), false);
        // On failure the second argument carries a message, and it is not empty.
        QVERIFY(!run.spy.at(0).at(1).toString().isEmpty());
    }
    clock.set(At(5, 11, 0));
    {
        // At 11:00 on the same day, after the failure, a start takes the backup again.
        Run run(db);
        QVERIFY(run.startAndWait());
        QCOMPARE(run.spy.at(0).at(0).toBool(), true);
    }
    QCOMPARE(Files(vx::BackupFolder()), QStringList({QStringLiteral("自动-20240305-110000.dbak")}));

    // The end's backup fails: the next start takes it, whatever the day.
    SetMode(QStringLiteral("每次退出"));
    {
        Run run(db, missing);
        run.backup.AtExit();
    }
    clock.set(At(5, 12, 0));
    {
        Run run(db);
        // Even with 每次退出 set, a start after a failed exit backup takes one.
        QVERIFY(run.startAndWait());
        QCOMPARE(run.spy.at(0).at(0).toBool(), true);
    }
    QVERIFY(QFileInfo::exists(vx::BackupFolder() + QStringLiteral("/自动-20240305-120000.dbak")));
    // Owed no longer.
    clock.set(At(5, 13, 0));
    Run run(db);
    // At 13:00 the exit backup owed is already taken, so nothing is due.
    QVERIFY(!run.backup.AtStart());
}

void TestAutoBackup::mainWindowBacksUpAndTellsAFailure() {
    {
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        vxtest::DialogRecorder dialogs;
        MainWindow window;
        QVERIFY(window.Start());
        // The window is up while the backup runs; it lands in BACKUP/.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(vx::BackupFolder()).entryList({QStringLiteral("自动-*.dbak")}).size(), 1, 30000);
        window.ExitProgram();
        QCOMPARE(dialogs.messages(), QStringList());
    }
    {
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        // BACKUP is a file here: no backup can be written.
        Touch(vx::BackupFolder());
        vxtest::DialogRecorder dialogs;
        MainWindow window;
        QVERIFY(window.Start());
        auto* date = window.findChild<QLabel*>(QStringLiteral("状态条1_3"));
        QVERIFY(date);
        QTRY_VERIFY_WITH_TIMEOUT(date->text().contains(MainWindow::kAutoBackupFailed), 30000);
        // The failure text appears once, after the date the label already shows, and comes with a
        // tooltip.
        QCOMPARE(date->text().count(MainWindow::kAutoBackupFailed), 1);
        QVERIFY(date->text().startsWith(QStringLiteral("当前日期：")));
        QVERIFY(!date->toolTip().isEmpty());
        // Said in the status bar only, never in a box.
        QCOMPARE(dialogs.messages(), QStringList());
        window.ExitProgram();
    }
}

void TestAutoBackup::firstStartOfAnInstalledProgram() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString run = dir.path() + QStringLiteral("/opt");
    QVERIFY(QDir().mkpath(run));
    // The marker beside the programs makes the user data live under HOME, as the expected path
    // below shows.
    Touch(run + u'/' + vx::kPackageMarker);
    vx::SetRunDirectory(run);
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedXdg = qgetenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is unset so that the data folder follows HOME, the usual XDG fallback to
    // .local/share.
    qunsetenv("XDG_DATA_HOME");

    QStringList passwords;
    for (const QString& user : {QStringLiteral("first"), QStringLiteral("second")}) {
        // Each user gets a home of their own under the temporary folder, so each first start makes
        // its own database and password.
        qputenv("HOME", (dir.path() + QStringLiteral("/home/") + user).toUtf8());
        QString error;
        QVERIFY2(PrepareUserData(&error), qPrintable(error));
        const QString data = dir.path() + QStringLiteral("/home/") + user + QStringLiteral("/.local/share/vornlex");
        QCOMPARE(vx::DatabaseLocation(), data + QStringLiteral("/data/db.db"));
        const QString password = vx::settings::DatabasePassword();
        passwords << password;
        DbConnection connection;
        QVERIFY(connection.Connect(vx::DatabaseLocation(), password));
        DbRecordset set;
        set.Bind(&connection);
        QVERIFY(set.OpenTable(QStringLiteral("图书类型表")));
        QVERIFY(set.RecordCount() > 0);
        QVERIFY(set.OpenTable(QStringLiteral("会员类型表")));
        QVERIFY(set.RecordCount() > 0);
        // A later start leaves the database as it is.
        QVERIFY(connection.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名) values(?,?)"),
                                   {QStringLiteral("0000000000001"), QStringLiteral("张三")}) == 1);
        connection.Close();
        // A second PrepareUserData keeps the password and the inserted member, so the existing
        // database is left as it was.
        QVERIFY(PrepareUserData(&error));
        QCOMPARE(vx::settings::DatabasePassword(), password);
        QVERIFY(connection.Connect(vx::DatabaseLocation(), password));
        set.Bind(&connection);
        QVERIFY(set.OpenTable(QStringLiteral("会员表")));
        QCOMPARE(set.RecordCount(), 1);
        set.Close();
        connection.Close();
    }
    // The two users' passwords differ.
    QVERIFY(passwords.at(0) != passwords.at(1));
    QVERIFY(!passwords.contains(QStringLiteral("482915")));
    // Nothing was written beside the programs.
    QCOMPARE(QDir(run).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({vx::kPackageMarker}));

    // Restores the environment and run directory read at the start, so later tests see them as
    // before.
    qputenv("HOME", savedHome);
    if (savedXdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedXdg);
    vxtest::ResetRunDirectory();
}

// QTEST_MAIN supplies main(), which runs every private slot in turn; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestAutoBackup)
#include "tst_autobackup.moc"
