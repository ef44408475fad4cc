// The updater as the user sees it: UpdateWindow over a real download from a
// server on the loopback address, the main program ended and started again,
// the messages through the dialog seam; and the program itself as a process.

#include "httptestserver.h"
#include "movefaults.h"
#include "testsupport.h"
#include "updatefixture.h"

#include "common/conversions.h"
#include "updater/download.h"
#include "updater/installsequence.h"
#include "updater/processes.h"
#include "updater/signature.h"
#include "updater/updatewindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace vx::updater;
using vxtest::ZipItem;

namespace {

// Seeding with the size gives each size the same bytes on every run, so a failing case can be
// repeated.
QByteArray RandomBytes(qsizetype size) {
    QByteArray data(size, '\0');
    QRandomGenerator generator(size);
    for (char& c : data)
        c = static_cast<char>(generator.bounded(256));
    return data;
}

// A missing label yields the text <no name> instead of a null dereference, so a failed QCOMPARE
// names the label that was not found and never matches an expected caption.
QString LabelText(QWidget& window, const QString& name) {
    auto* label = window.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

// Returns null when no child has that object name; windowLayout verifies the bar exists before
// reading from it.
QProgressBar* Bar(QWidget& window) {
    return window.findChild<QProgressBar*>(QStringLiteral("进度条1"));
}

// The stand-in main program, running under the name `name` in `dir`.
class OldMainProgram {
public:
    // QFile::copy does not overwrite, so if a file of that name already exists no process is
    // started and alive() reports false; the start is given up to ten seconds.
    OldMainProgram(const QString& dir, const QString& name) {
        const QString path = QDir(dir).filePath(name);
        if (QFile::copy(vxtest::StandInPath(), path)) {
            m_process.start(path, {QStringLiteral("--sleep")});
            m_process.waitForStarted(10000);
        }
    }
    // Has ended, or ends within a few seconds.
    bool ends() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(5000); }
    // Still running and not ended by a signal.
    bool alive() {
        // waitForFinished(0) lets QProcess notice an exit that has happened but not yet been
        // handled, and kill with signal 0 only checks that the process id still exists, sending
        // nothing.
        return m_process.state() == QProcess::Running && !m_process.waitForFinished(0) &&
               ::kill(static_cast<pid_t>(m_process.processId()), 0) == 0;
    }
    ~OldMainProgram() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

} // namespace

class TestUpdateWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowLayout();
    void updatesAndStartsTheNewVersion();
    void failureShowsItsMessage_data();
    void failureShowsItsMessage();
    void failedMoveRestartsTheOldVersion();
    void closingDuringTheDownloadEndsAtOnce();
    void fewerThanTwoArgumentsShowNothing_data();
    void fewerThanTwoArgumentsShowNothing();

private:
    // Generated once in initTestCase and shared by every test: its secret key signs each served
    // archive, and the fixture is given the key to check against.
    vxtest::SigningKey m_key;
};

void TestUpdateWindow::initTestCase() {
    // Crypto setup must succeed before a key can be generated; a failure here stops every test in
    // the class.
    QVERIFY(InitCrypto());
    m_key = vxtest::SigningKey::Generate();
}

void TestUpdateWindow::windowLayout() {
    QTemporaryDir runDir;
    QVERIFY(runDir.isValid());
    // Start is never called, so the loopback address on port 1 is never contacted; the three
    // arguments are the URL, the version and the run directory.
    UpdateWindow window({QStringLiteral("http://127.0.0.1:1/up.zip"), QStringLiteral("2.0"), runDir.path()});
    window.show();
    QCOMPARE(window.objectName(), QStringLiteral("UpdateWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("软件正在升级中..."));
    QCOMPARE(window.size(), QSize(412, 153));
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("图片框1")));
    auto* group = window.findChild<QGroupBox*>(QStringLiteral("分组框1"));
    QVERIFY(group);
    QCOMPARE(group->geometry(), QRect(128, 8, 274, 109));
    QVERIFY(Bar(window));
    QCOMPARE(Bar(window)->minimum(), 0);
    QCOMPARE(Bar(window)->maximum(), kProgressRange);
    QCOMPARE(Bar(window)->geometry(), QRect(140, 25, 246, 24));
    const QList<std::pair<QString, QString>> captions = {{QStringLiteral("标签3"), QStringLiteral("文件大小：")},
                                                         {QStringLiteral("标签4"), QStringLiteral("已经下载：")},
                                                         {QStringLiteral("标签6"), QStringLiteral("下载速度：")},
                                                         {QStringLiteral("标签5"), QStringLiteral("剩余时间：")}};
    for (const auto& [name, text] : captions)
        QCOMPARE(LabelText(window, name), text);
    // The four figure labels must sit inside the group box, not just anywhere in the window, so
    // each is looked up from the group and its parent is checked.
    for (const QString& name : {QStringLiteral("文件大小"), QStringLiteral("已经下载"), QStringLiteral("下载速度"),
                                QStringLiteral("剩余时间")}) {
        auto* label = group->findChild<QLabel*>(name);
        QVERIFY2(label, qPrintable(name));
        QCOMPARE(label->parentWidget(), group);
    }

    // The figures of a block as the window shows them.
    window.ShowDownloadProgress(512000, 256000, 1000, 256000);
    QCOMPARE(LabelText(window, QStringLiteral("文件大小")), QStringLiteral("500KB"));
    QCOMPARE(LabelText(window, QStringLiteral("已经下载")), QStringLiteral("250KB"));
    QCOMPARE(LabelText(window, QStringLiteral("下载速度")), QStringLiteral("250KB/s"));
    QCOMPARE(LabelText(window, QStringLiteral("剩余时间")), QStringLiteral("0时0分1秒"));
    QCOMPARE(Bar(window)->value(), 5000);
    // No size from the server: the bar only shows that the work goes on.
    window.ShowDownloadProgress(0, 30720, 3000, 30720);
    QCOMPARE(LabelText(window, QStringLiteral("文件大小")), kUnknownFigure);
    QCOMPARE(Bar(window)->maximum(), 0);
}

void TestUpdateWindow::updatesAndStartsTheNewVersion() {
    vxtest::RunDirFixture run(&m_key);
    QVERIFY(run.isValid());
    OldMainProgram old(run.runDir(), QStringLiteral("VORNLEX"));
    QCOMPARE(old.process().state(), QProcess::Running);

    // The new main program, padded so that the download takes a while.
    const QByteArray archive = vxtest::MakeRelease("2.1", {{"vornlex", vxtest::StandInBytes(), ZipItem::File, 0755},
                                                           {"padding.bin", RandomBytes(300 * 1024), ZipItem::File}});
    HttpTestServer server;
    HttpTestServer::Route slow;
    // About 300KB of padding, served in 10240-byte chunks 40 ms apart, takes at least 30 chunks,
    // or roughly 1.2 s. That is long enough for the downloaded figure to change between two
    // readings.
    slow.chunkSize = 10240;
    slow.chunkDelayMs = 40;
    vxtest::ServeRelease(server, QStringLiteral("/up.zip"), archive, vxtest::SignatureText(archive, m_key.secretKey),
                         slow);

    vxtest::DialogRecorder dialogs;
    UpdateWindow window({server.address(QStringLiteral("/up.zip")), QStringLiteral("2.0"), run.runDir()});
    // Both spies are attached before Start, so no emission is missed. ended carries the exit code,
    // and mainProgramStarted fires when a main program is launched.
    QSignalSpy ended(&window, &UpdateWindow::ended);
    QSignalSpy started(&window, &UpdateWindow::mainProgramStarted);
    window.show();
    window.Start();

    // The figures move while the archive arrives; the old main program runs
    // on until the archive is checked.
    QTRY_VERIFY_WITH_TIMEOUT(!LabelText(window, QStringLiteral("已经下载")).isEmpty(), 10000);
    // The first nonempty reading and bar value are kept, so the next waits prove the figures keep
    // advancing rather than jumping straight to the end.
    const QString first = LabelText(window, QStringLiteral("已经下载"));
    const int firstBar = Bar(window)->value();
    QTRY_VERIFY_WITH_TIMEOUT(LabelText(window, QStringLiteral("已经下载")) != first, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Bar(window)->value() > firstBar, 10000);
    QVERIFY(old.alive());
    // The expected size text uses the same rounding as the window: the archive's bytes divided by
    // 1024, rounded to two places, then KB.
    QCOMPARE(LabelText(window, QStringLiteral("文件大小")),
             vx::NumberText(vx::Round2(archive.size() / 1024.0)) + QStringLiteral("KB"));
    QVERIFY(LabelText(window, QStringLiteral("下载速度")).endsWith(QStringLiteral("KB/s")));
    QVERIFY(LabelText(window, QStringLiteral("剩余时间")).contains(QStringLiteral("时")));

    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    QCOMPARE(ended.at(0).at(0).toInt(), 0);
    // The updater ends the old main program itself; ends() waits up to five seconds for that.
    QVERIFY(old.ends());
    QCOMPARE(started.size(), 1);
    // The version shown is the archive's own, not the command line's.
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("恭喜您已升级到2.1版！\n稍后程序将自动启动！")});
    QCOMPARE(dialogs.requests.at(0).title, vx::kDefaultTitle);
    QCOMPARE(dialogs.requests.at(0).icon, QMessageBox::NoIcon);
    // At the end the bar is full and the downloaded figure equals the file size.
    QCOMPARE(Bar(window)->value(), kProgressRange);
    QCOMPARE(LabelText(window, QStringLiteral("已经下载")), LabelText(window, QStringLiteral("文件大小")));

    // The new main program was unpacked and started in the run directory.
    QCOMPARE(run.read(QStringLiteral("vornlex")), vxtest::StandInBytes());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.path(QStringLiteral("started.txt"))), 10000);
    QTRY_COMPARE(run.read(QStringLiteral("started.txt")),
                 "started in " + QFile::encodeName(QDir(run.runDir()).canonicalPath()) + '\n');
    // The downloaded archive is not left behind in the run directory.
    QVERIFY(!QFile::exists(run.path(QStringLiteral("up.zip"))));
}

namespace {
// One value for each reason the updater must refuse; the data rows carry it as int, and the test
// casts it back.
enum class Refusal { NotFound, Unsigned, NoPublicKey, Older, OverLimit, PastLength };
}

void TestUpdateWindow::failureShowsItsMessage_data() {
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("message");
    QTest::newRow("archive not found") << int(Refusal::NotFound) << kCannotOpenUrl;
    QTest::newRow("unsigned archive") << int(Refusal::Unsigned) << kUnsigned;
    QTest::newRow("no public key set") << int(Refusal::NoPublicKey) << kNoPublicKey;
    // The installed version comes from version.txt (2.0), not from the command line (2.1), so the
    // message compares the 1.5 archive with 2.0.
    QTest::newRow("older signed archive") << int(Refusal::Older) << OlderVersionMessage("1.5", "2.0");
    // The limit setting is written as 1, while the expected message is built from 1 << 20 =
    // 1048576; the padding alone is 1000 bytes past that.
    QTest::newRow("larger than the limit") << int(Refusal::OverLimit) << TooLargeMessage(1 << 20);
    // The server announces half the archive's length but sends the whole archive in chunked form;
    // receiving more than announced must be refused.
    QTest::newRow("longer than announced") << int(Refusal::PastLength) << kOverLength;
}

// A refused update shows its one message, changes no file, and leaves the
// running main program alone.
void TestUpdateWindow::failureShowsItsMessage() {
    QFETCH(int, refusal);
    const Refusal kind = static_cast<Refusal>(refusal);
    // Passing nullptr leaves the fixture without a public key; only the NoPublicKey row does so.
    vxtest::RunDirFixture run(kind == Refusal::NoPublicKey ? nullptr : &m_key);
    QVERIFY(run.write(QStringLiteral("version.txt"), "2.0\n"));
    if (kind == Refusal::OverLimit)
        QVERIFY(run.setSetting(kDownloadLimitSetting, QStringLiteral("1")));
    OldMainProgram old(run.runDir(), QStringLiteral("vornlex"));
    QVERIFY(old.alive());

    QList<ZipItem> items{{"vornlex", "new main", ZipItem::File, 0755}};
    if (kind == Refusal::OverLimit)
        items.append({"padding.bin", RandomBytes((1 << 20) + 1000), ZipItem::File});
    const QByteArray archive = vxtest::MakeRelease(kind == Refusal::Older ? "1.5" : "2.1", items);
    HttpTestServer server;
    HttpTestServer::Route shape;
    if (kind == Refusal::PastLength) {
        shape.announce = archive.size() / 2;
        shape.chunked = true;
    }
    vxtest::ServeRelease(server, QStringLiteral("/up.zip"), archive,
                         kind == Refusal::Unsigned ? QByteArray() : vxtest::SignatureText(archive, m_key.secretKey),
                         shape);
    // The snapshot is taken after every file the test sets up, so any later difference comes from
    // the updater.
    const auto before = vxtest::Snapshot(run.runDir());

    vxtest::DialogRecorder dialogs;
    const QString path = kind == Refusal::NotFound ? QStringLiteral("/missing.zip") : QStringLiteral("/up.zip");
    UpdateWindow window({server.address(path), QStringLiteral("2.1"), run.runDir()});
    QSignalSpy ended(&window, &UpdateWindow::ended);
    QSignalSpy started(&window, &UpdateWindow::mainProgramStarted);
    window.show();
    window.Start();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    QCOMPARE(ended.at(0).at(0).toInt(), 1);
    // QTEST compares against the row's message column; value(0) yields an empty string instead of
    // failing when no dialog was shown.
    QTEST(dialogs.messages().value(0), "message");
    QCOMPARE(dialogs.messages().size(), 1);
    QCOMPARE(dialogs.requests.at(0).title, vx::kDefaultTitle);
    QCOMPARE(dialogs.requests.at(0).icon, QMessageBox::NoIcon);
    QCOMPARE(vxtest::Snapshot(run.runDir()), before);
    // A start would have been signalled before the end.
    QCOMPARE(started.size(), 0);
    QVERIFY(old.alive());
}

// A move that fails part way: every file is put back and the old version,
// which had been ended just before the moves, is started again.
void TestUpdateWindow::failedMoveRestartsTheOldVersion() {
    vxtest::RunDirFixture run(&m_key);
    QVERIFY(run.write(QStringLiteral("version.txt"), "2.0\n"));
    QVERIFY(run.write(QStringLiteral("readme.txt"), "old readme"));
    OldMainProgram old(run.runDir(), QStringLiteral("vornlex"));
    QVERIFY(old.alive());
    const QByteArray archive = vxtest::MakeRelease(
        "2.1", {{"readme.txt", "new readme", ZipItem::File}, {"vornlex", "new main", ZipItem::File, 0755}});
    HttpTestServer server;
    vxtest::ServeRelease(server, QStringLiteral("/up.zip"), archive, vxtest::SignatureText(archive, m_key.secretKey));
    const auto before = vxtest::Snapshot(run.runDir());

    vxtest::DialogRecorder dialogs;
    UpdateWindow window({server.address(QStringLiteral("/up.zip")), QStringLiteral("2.1"), run.runDir()});
    QSignalSpy ended(&window, &UpdateWindow::ended);
    QSignalSpy started(&window, &UpdateWindow::mainProgramStarted);
    // Faults are cleared before arming and again right after the end, before any check that could
    // return early, so the failing move never carries into later tests.
    vxtest::ResetMoveFaults();
    vxtest::FailStagedMove(3); // after version.txt and readme.txt
    window.show();
    window.Start();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    vxtest::ResetMoveFaults();
    QCOMPARE(ended.at(0).at(0).toInt(), 1);
    QCOMPARE(dialogs.messages().size(), 1);
    // Only the fixed ending of the message is checked; QVERIFY2 prints the whole text on failure.
    QVERIFY2(dialogs.messages().at(0).endsWith(QStringLiteral("，已经换上的文件都已恢复，程序文件没有改动！")),
             qPrintable(dialogs.messages().at(0)));
    // The updater had ended the old program before moving any file.
    QVERIFY(old.ends());
    QCOMPARE(started.size(), 1);
    // The old stand-in, started without arguments, notes its start.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.path(QStringLiteral("started.txt"))), 10000);
    auto after = vxtest::Snapshot(run.runDir());
    after.remove(QStringLiteral("started.txt"));
    QCOMPARE(after, before);
}

void TestUpdateWindow::closingDuringTheDownloadEndsAtOnce() {
    vxtest::RunDirFixture run(&m_key);
    OldMainProgram old(run.runDir(), QStringLiteral("vornlex"));
    QVERIFY(old.alive());
    const QByteArray installed = vxtest::StandInBytes();
    const QByteArray archive = vxtest::MakeRelease("2.1", {{"vornlex", "new main", ZipItem::File, 0755},
                                                           {"padding.bin", RandomBytes(2000 * 1024), ZipItem::File}});
    HttpTestServer server;
    HttpTestServer::Route slow;
    // About 2000KB of padding in 10240-byte chunks 50 ms apart is some 200 chunks, around 10 s, so
    // the close lands mid-download.
    slow.chunkSize = 10240;
    slow.chunkDelayMs = 50;
    vxtest::ServeRelease(server, QStringLiteral("/up.zip"), archive, vxtest::SignatureText(archive, m_key.secretKey),
                         slow);

    vxtest::DialogRecorder dialogs;
    UpdateWindow window({server.address(QStringLiteral("/up.zip")), QStringLiteral("2.0"), run.runDir()});
    QSignalSpy ended(&window, &UpdateWindow::ended);
    QSignalSpy started(&window, &UpdateWindow::mainProgramStarted);
    window.show();
    window.Start();
    QTRY_VERIFY_WITH_TIMEOUT(!LabelText(window, QStringLiteral("已经下载")).isEmpty(), 10000);

    // Ends within the close itself (how soon: update_bench).
    QVERIFY(window.close());
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).toInt(), 1);
    QCOMPARE(dialogs.messages(), QStringList());
    // The worker has stopped; the window handles its end of the sequence,
    // which would start the main program, now.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(started.size(), 0);
    QCOMPARE(dialogs.messages(), QStringList());
    QVERIFY(old.alive());
    QCOMPARE(run.read(QStringLiteral("vornlex")), installed);
    QVERIFY(!QFile::exists(run.path(QStringLiteral("up.zip.tmp"))));
}

void TestUpdateWindow::fewerThanTwoArgumentsShowNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("one") << QStringList{QStringLiteral("http://127.0.0.1:1/up.zip")};
}

void TestUpdateWindow::fewerThanTwoArgumentsShowNothing() {
    QFETCH(QStringList, arguments);
    // A copy of the program in a folder of its own, never the build's run
    // directory: an updater that went on would change that folder.
    vxtest::RunDirFixture run(nullptr);
    const QString program = run.path(QStringLiteral("update"));
    QVERIFY(QFile::copy(QStringLiteral(VX_UPDATE_PROGRAM), program));
    // Permissions are taken from the built program so that the copy can be run.
    QVERIFY(QFile::setPermissions(program, QFile::permissions(QStringLiteral(VX_UPDATE_PROGRAM))));
    // It finds its libraries in its own folder, as in the run directory.
    const QDir built = QFileInfo(QStringLiteral(VX_UPDATE_PROGRAM)).dir();
    // Each shared library beside the built program is linked, not copied, into the copy's folder.
    for (const QString& name : built.entryList({QStringLiteral("lib*.so")}, QDir::Files))
        QVERIFY(QFile::link(built.filePath(name), run.path(name)));
    // The snapshot covers the fixture's outer folder, so changes around the run directory are
    // caught as well as changes inside it.
    const auto before = vxtest::Snapshot(run.outer());
    // Without a display: a program that tried to open a window would fail.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The xcb platform is forced and both display variables are removed, so a program that set up
    // its GUI connection would fail.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(run.runDir());
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(20000));
    // A normal exit with code 0, nothing on either stream and an unchanged folder together mean
    // the program ended without doing any work.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(vxtest::Snapshot(run.outer()), before);
}

QTEST_MAIN(TestUpdateWindow)
#include "tst_updatewindow.moc"
