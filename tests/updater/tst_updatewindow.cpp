// The updater as the user sees it: UpdateWindow over a real download from a
// server on the loopback address, the main program ended and started again,
// the messages through the dialog seam; and the program itself as a process.

#include "httptestserver.h"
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
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace vx::updater;
using vxtest::ZipItem;

namespace {

QByteArray RandomBytes(qsizetype size) {
    QByteArray data(size, '\0');
    QRandomGenerator generator(size);
    for (char& c : data)
        c = static_cast<char>(generator.bounded(256));
    return data;
}

QString LabelText(QWidget& window, const QString& name) {
    auto* label = window.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

QProgressBar* Bar(QWidget& window) {
    return window.findChild<QProgressBar*>(QStringLiteral("进度条1"));
}

// The stand-in main program, running under the name `name` in `dir`.
class OldMainProgram {
public:
    OldMainProgram(const QString& dir, const QString& name) {
        const QString path = QDir(dir).filePath(name);
        if (QFile::copy(vxtest::StandInPath(), path)) {
            m_process.start(path, {QStringLiteral("--sleep")});
            m_process.waitForStarted(10000);
        }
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
    void closingDuringTheDownloadEndsAtOnce();
    void fewerThanTwoArgumentsShowNothing_data();
    void fewerThanTwoArgumentsShowNothing();

private:
    vxtest::SigningKey m_key;
};

void TestUpdateWindow::initTestCase() {
    QVERIFY(InitCrypto());
    m_key = vxtest::SigningKey::Generate();
}

void TestUpdateWindow::windowLayout() {
    UpdateWindow window({QStringLiteral("http://127.0.0.1:1/up.zip"), QStringLiteral("2.0"), QDir::tempPath()});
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
    const QByteArray archive = vxtest::MakeZip({{"vornlex", vxtest::StandInBytes(), ZipItem::File, 0755},
                                                {"padding.bin", RandomBytes(300 * 1024), ZipItem::File}});
    HttpTestServer server;
    HttpTestServer::Route slow;
    slow.chunkSize = 10240;
    slow.chunkDelayMs = 40;
    vxtest::ServeRelease(server, QStringLiteral("/up.zip"), archive, vxtest::SignatureText(archive, m_key.secretKey),
                         slow);

    vxtest::DialogRecorder dialogs;
    UpdateWindow window({server.address(QStringLiteral("/up.zip")), QStringLiteral("2.0"), run.runDir()});
    QSignalSpy ended(&window, &UpdateWindow::ended);
    window.show();
    window.Start();

    // The old main program is ended first.
    QVERIFY(old.process().waitForFinished(5000));

    // The figures move while the archive arrives.
    QTRY_VERIFY_WITH_TIMEOUT(!LabelText(window, QStringLiteral("已经下载")).isEmpty(), 10000);
    const QString first = LabelText(window, QStringLiteral("已经下载"));
    const int firstBar = Bar(window)->value();
    QTRY_VERIFY_WITH_TIMEOUT(LabelText(window, QStringLiteral("已经下载")) != first, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Bar(window)->value() > firstBar, 10000);
    QCOMPARE(LabelText(window, QStringLiteral("文件大小")),
             vx::NumberText(vx::Round2(archive.size() / 1024.0)) + QStringLiteral("KB"));
    QVERIFY(LabelText(window, QStringLiteral("下载速度")).endsWith(QStringLiteral("KB/s")));
    QVERIFY(LabelText(window, QStringLiteral("剩余时间")).contains(QStringLiteral("时")));

    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    QCOMPARE(ended.at(0).at(0).toInt(), 0);
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("恭喜您已升级到2.0版！\n稍后程序将自动启动！")});
    QCOMPARE(dialogs.requests.at(0).title, vx::kDefaultTitle);
    QCOMPARE(dialogs.requests.at(0).icon, QMessageBox::NoIcon);
    QCOMPARE(Bar(window)->value(), kProgressRange);
    QCOMPARE(LabelText(window, QStringLiteral("已经下载")), LabelText(window, QStringLiteral("文件大小")));

    // The new main program was unpacked and started in the run directory.
    QCOMPARE(run.read(QStringLiteral("vornlex")), vxtest::StandInBytes());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.path(QStringLiteral("started.txt"))), 10000);
    QTRY_COMPARE(run.read(QStringLiteral("started.txt")),
                 "started in " + QFile::encodeName(QDir(run.runDir()).canonicalPath()) + '\n');
    QVERIFY(!QFile::exists(run.path(QStringLiteral("up.zip"))));
}

void TestUpdateWindow::failureShowsItsMessage_data() {
    QTest::addColumn<bool>("signedArchive");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("archive not found") << true << "/missing.zip" << kCannotOpenUrl;
    QTest::newRow("unsigned archive") << false << "/up.zip" << kUnsigned;
}

void TestUpdateWindow::failureShowsItsMessage() {
    QFETCH(bool, signedArchive);
    QFETCH(QString, path);
    vxtest::RunDirFixture run(&m_key);
    QVERIFY(run.write(QStringLiteral("vornlex"), "installed"));
    const QByteArray archive = vxtest::MakeZip({{"vornlex", vxtest::StandInBytes(), ZipItem::File, 0755}});
    HttpTestServer server;
    vxtest::ServeRelease(server, QStringLiteral("/up.zip"), archive,
                         signedArchive ? vxtest::SignatureText(archive, m_key.secretKey) : QByteArray());
    const auto before = vxtest::Snapshot(run.runDir());

    vxtest::DialogRecorder dialogs;
    UpdateWindow window({server.address(path), QStringLiteral("2.0"), run.runDir()});
    QSignalSpy ended(&window, &UpdateWindow::ended);
    window.show();
    window.Start();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    QCOMPARE(ended.at(0).at(0).toInt(), 1);
    QTEST(dialogs.messages().value(0), "message");
    QCOMPARE(dialogs.messages().size(), 1);
    QCOMPARE(dialogs.requests.at(0).title, vx::kDefaultTitle);
    QCOMPARE(dialogs.requests.at(0).icon, QMessageBox::NoIcon);
    QCOMPARE(vxtest::Snapshot(run.runDir()), before);
    QTest::qWait(300);
    QVERIFY(!QFile::exists(run.path(QStringLiteral("started.txt"))));
}

void TestUpdateWindow::closingDuringTheDownloadEndsAtOnce() {
    vxtest::RunDirFixture run(&m_key);
    QVERIFY(run.write(QStringLiteral("vornlex"), "installed"));
    const QByteArray archive = vxtest::MakeZip({{"vornlex", vxtest::StandInBytes(), ZipItem::File, 0755},
                                                {"padding.bin", RandomBytes(2000 * 1024), ZipItem::File}});
    HttpTestServer server;
    HttpTestServer::Route slow;
    slow.chunkSize = 10240;
    slow.chunkDelayMs = 50;
    vxtest::ServeRelease(server, QStringLiteral("/up.zip"), archive, vxtest::SignatureText(archive, m_key.secretKey),
                         slow);

    vxtest::DialogRecorder dialogs;
    UpdateWindow window({server.address(QStringLiteral("/up.zip")), QStringLiteral("2.0"), run.runDir()});
    QSignalSpy ended(&window, &UpdateWindow::ended);
    window.show();
    window.Start();
    QTRY_VERIFY_WITH_TIMEOUT(!LabelText(window, QStringLiteral("已经下载")).isEmpty(), 10000);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(window.close());
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).toInt(), 1);
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(dialogs.messages(), QStringList());
    QTest::qWait(1500);
    QVERIFY(!QFile::exists(run.path(QStringLiteral("started.txt"))));
    QCOMPARE(run.read(QStringLiteral("vornlex")), QByteArray("installed"));
    QVERIFY(!QFile::exists(run.path(QStringLiteral("up.zip.tmp"))));
}

void TestUpdateWindow::fewerThanTwoArgumentsShowNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("one") << QStringList{QStringLiteral("http://127.0.0.1:1/up.zip")};
}

void TestUpdateWindow::fewerThanTwoArgumentsShowNothing() {
    QFETCH(QStringList, arguments);
    // Without a display: a program that tried to open a window would fail.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VX_UPDATE_PROGRAM), arguments);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

QTEST_MAIN(TestUpdateWindow)
#include "tst_updatewindow.moc"
