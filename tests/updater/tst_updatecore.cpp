// The updater's work without a window: the progress figures, the download
// against a real HTTP server on the loopback address, the signature and
// version checks, the unpacking with its put-back after a failure or a kill,
// the main program's process and the signing tool.

#include "httptestserver.h"
#include "movefaults.h"
#include "updatefixture.h"

#include "updater/archive.h"
#include "updater/download.h"
#include "updater/installsequence.h"
#include "updater/processes.h"
#include "updater/progressfigures.h"
#include "updater/signature.h"

#include "common/conversions.h"
#include "common/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx::updater;
using vxtest::ZipItem;

namespace {

// The generator is seeded with the size, so the same size yields the same bytes on every run and a
// failure can be repeated.
QByteArray RandomBytes(qsizetype size) {
    QByteArray data(size, '\0');
    QRandomGenerator generator(size);
    for (char& c : data)
        c = static_cast<char>(generator.bounded(256));
    return data;
}

// Holds the four arguments of the download progress callback, in its order.
struct ProgressCall {
    qint64 total, downloaded, elapsed, thisRun;
};

// Gives an empty array when the file cannot be opened, which a comparison cannot tell from an
// empty file.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps only the permission bits; 0 means stat failed.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A copy of the stand-in under `name` in `dir`, started; ended when dropped.
class RunningCopy {
public:
    // A file already at the path is started as it is, not copied over. If the copy fails the
    // constructor returns without starting anything, and alive() then reports false. Read and
    // execute for others are added so that a process run under another user id can open the file.
    RunningCopy(const QString& dir, const QString& name, bool asNobody = false) {
        const QString path = QDir(dir).filePath(name);
        if (!QFile::exists(path) && !QFile::copy(vxtest::StandInPath(), path))
            return;
        QFile::setPermissions(path, QFile::permissions(vxtest::StandInPath()) | QFileDevice::ExeOther |
                                        QFileDevice::ReadOther);
        if (asNobody) {
            // Runs in the child between fork and exec. The group is changed before the user, since
            // after setuid the process could no longer change its group. On any failure the child
            // exits with 127, so the program never runs under the current user.
            m_process.setChildProcessModifier([] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(127);
            });
        }
        m_process.start(path, {QStringLiteral("--sleep")});
        // The start is not checked here; tests check alive() instead.
        m_process.waitForStarted(10000);
    }
    // Ends any copy still running when the object is dropped, so a failing test leaves no process
    // behind.
    ~RunningCopy() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    qint64 pid() const { return m_process.processId(); }
    // Still running and not ended by a signal.
    bool alive() {
        // waitForFinished(0) lets QProcess notice an exit it has not yet processed. kill with
        // signal 0 only checks that the pid still exists.
        return m_process.state() == QProcess::Running && !m_process.waitForFinished(0) &&
               ::kill(static_cast<pid_t>(pid()), 0) == 0;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// The real user id of a running process, -1 when it cannot be read.
qint64 ProcessUid(qint64 pid) {
    // A Linux status line reads like "Uid:\t1000\t1000\t1000\t1000", and its first number is the
    // real user id, here 1000. A missing line or an unreadable file gives -1.
    const QList<QByteArray> lines = ReadFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Files of a run directory that an unpacking made for itself: staged files,
// kept old files and the journal.
QStringList UnpackingLeftovers(const QString& dir) {
    // Snapshot keys are paths relative to the folder. Staging files are matched by their last name
    // part at any depth, the journal only at the top.
    QStringList found;
    for (const QString& name : vxtest::Snapshot(dir).keys()) {
        if (QFileInfo(name).fileName().startsWith(kStagingPrefix) || name == kJournalFileName)
            found.append(name);
    }
    return found;
}

} // namespace

// QTest runs the slots in declaration order, initTestCase first; each _data slot supplies the rows
// of the slot after it.
class TestUpdateCore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void progressFigures_data();
    void progressFigures();

    void entryPaths_data();
    void entryPaths();
    void programNames_data();
    void programNames();

    void downloadSendsItsHeadersAndStoresBlocks();
    void downloadWithoutLength();
    void slowDownloadMovesTheFigures();
    void downloadFailures_data();
    void downloadFailures();
    void stoppedDownloadLeavesNothing();

    void versionTexts_data();
    void versionTexts();
    void versionRules_data();
    void versionRules();
    void buildRecordsItsVersion();
    void installsSignedArchive();
    void refusedArchivesChangeNothing_data();
    void refusedArchivesChangeNothing();
    void damagedLaterEntryChangesNothing();
    void failedMovePutsBackEveryFile_data();
    void failedMovePutsBackEveryFile();
    void killedUnpackingIsPutRightByTheNextRun_data();
    void killedUnpackingIsPutRightByTheNextRun();
    void journalsOfEarlierRuns_data();
    void journalsOfEarlierRuns();

    void mainProgramFoundInAnyCaseAndEnded();
    void otherProgramsAreLeftAlone();

    void signingToolMakesKeysAndSignatures();

private:
    vxtest::SigningKey m_key;
};

// Move faults are global to the process, so they start cleared. The crypto library must be
// initialised before a key can be generated. m_key signs the releases and is given to the
// run-directory fixtures.
void TestUpdateCore::initTestCase() {
    vxtest::ResetMoveFaults();
    QVERIFY(InitCrypto());
    m_key = vxtest::SigningKey::Generate();
    QCOMPARE(m_key.publicKey.size(), kPublicKeyBytes);
}

// ---------------------------------------------------------------- figures

void TestUpdateCore::progressFigures_data() {
    // The bar runs from 0 to 10000 and is -1 when the total is unknown.
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("downloaded");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("fileSize");
    QTest::addColumn<QString>("done");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<int>("bar");

    // 512000 bytes is 500KB and 256000 is 250KB, done in 1 s, so 250KB/s. The remaining 250KB
    // takes 1 s, and the bar is 256000/512000 of 10000, which is 5000.
    QTest::newRow("500KB, 250KB in the first second") << qint64(512000) << qint64(256000) << qint64(1000) << "500KB"
                                                      << "250KB"
                                                      << "250KB/s"
                                                      << "0时0分1秒" << 5000;
    // 3725KB left at 1KB/s is 3725 s, i.e. 1 h 2 min 5 s. The bar is 1/3726 of 10000, about 2.68,
    // shown as 2, so the bar is cut off rather than rounded.
    QTest::newRow("3725 seconds left at 1KB/s") << qint64(3726 * 1024) << qint64(1024) << qint64(1000) << "3726KB"
                                                << "1KB"
                                                << "1KB/s"
                                                << "1时2分5秒" << 2;
    // 1536 bytes shows as 1.5KB and 512 as 0.5KB. 0.5KB in 2 s is 0.25KB/s, so the remaining 1KB
    // takes 4 s; the bar is 3333.3, shown as 3333.
    QTest::newRow("sizes with decimals") << qint64(1536) << qint64(512) << qint64(2000) << "1.5KB"
                                         << "0.5KB"
                                         << "0.25KB/s"
                                         << "0时0分4秒" << 3333;
    // 20KB in half a second is 40KB/s; with nothing left, the time left is zero and the bar full.
    QTest::newRow("complete") << qint64(20480) << qint64(20480) << qint64(500) << "20KB"
                              << "20KB"
                              << "40KB/s"
                              << "0时0分0秒" << 10000;
    // A zero elapsed time must not divide by zero: the row expects a finite 1000KB/s, and 90KB
    // left at that speed is under a second.
    QTest::newRow("first block within the same millisecond") << qint64(102400) << qint64(10240) << qint64(0) << "100KB"
                                                             << "10KB"
                                                             << "1000KB/s"
                                                             << "0时0分0秒" << 1000;
    // With a total of 0 the size and time left are shown as unknown and the bar as -1. The speed
    // still comes from what arrived: 30KB in 3 s is 10KB/s.
    QTest::newRow("no length from the server") << qint64(0) << qint64(30720) << qint64(3000) << "未知"
                                               << "30KB"
                                               << "10KB/s"
                                               << "未知" << -1;
    // 0.003 KB/s shows as 0; the time comes from the speed before rounding.
    QTest::newRow("speed that rounds to 0") << qint64(10240) << qint64(3) << qint64(1000) << "10KB"
                                            << "0KB"
                                            << "0KB/s"
                                            << "0时56分52秒" << 2;
    // Receiving more than announced keeps the bar at 10000 and the time left at zero, not
    // negative.
    QTest::newRow("more than announced") << qint64(10240) << qint64(20480) << qint64(1000) << "10KB"
                                         << "20KB"
                                         << "20KB/s"
                                         << "0时0分0秒" << 10000;
}

// The bytes of this run equal all bytes downloaded, as in a download that resumed nothing.
void TestUpdateCore::progressFigures() {
    QFETCH(qint64, total);
    QFETCH(qint64, downloaded);
    QFETCH(qint64, elapsed);
    const ProgressFigures figures = ComputeProgress(total, downloaded, elapsed, downloaded);
    QTEST(figures.fileSize, "fileSize");
    QTEST(figures.downloaded, "done");
    QTEST(figures.speed, "speed");
    QTEST(figures.remaining, "remaining");
    QTEST(figures.barPosition, "bar");
}

// ------------------------------------------------------------ names

void TestUpdateCore::entryPaths_data() {
    // `relative` is expected empty whenever a name is refused.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<QString>("relative");

    QTest::newRow("file") << "vornlex" << true << "vornlex";
    QTest::newRow("nested") << "lib/plugins/x.so" << true << "lib/plugins/x.so";
    QTest::newRow("folder") << "data/" << true << "data";
    QTest::newRow("dot parts") << "./lib/./x.so" << true << "lib/x.so";
    QTest::newRow("doubled separator") << "lib//x.so" << true << "lib/x.so";
    QTest::newRow("windows separator") << "lib\\x.so" << true << "lib/x.so";
    QTest::newRow("three dots is a name") << "..." << true << "...";
    QTest::newRow("chinese") << "帮助/说明.txt" << true << "帮助/说明.txt";
    QTest::newRow("the folder itself") << "./" << true << "";
    QTest::newRow("parent") << "../outside.txt" << false << "";
    QTest::newRow("parent in the middle") << "lib/../../outside.txt" << false << "";
    // Any ".." part is refused, even one that would resolve back inside the folder.
    QTest::newRow("parent that stays inside") << "lib/../x.so" << false << "";
    QTest::newRow("windows parent") << "..\\outside.txt" << false << "";
    QTest::newRow("absolute") << "/tmp/outside.txt" << false << "";
    QTest::newRow("windows absolute") << "\\outside.txt" << false << "";
    QTest::newRow("drive letter") << "C:/outside.txt" << false << "";
    QTest::newRow("drive relative") << "c:outside.txt" << false << "";
}

// `relative` starts as a non-empty marker, so the refused rows, which expect "", show that the
// function clears it on refusal too.
void TestUpdateCore::entryPaths() {
    QFETCH(QString, name);
    QString relative = QStringLiteral("unchanged");
    QTEST(EntryRelativePath(name, relative), "safe");
    QTEST(relative, "relative");
}

// Case and an extension are ignored, but the stem must be the whole main program name: longer,
// shorter or prefixed names do not match.
void TestUpdateCore::programNames_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same") << "vornlex" << true;
    QTest::newRow("upper case") << "VORNLEX" << true;
    QTest::newRow("mixed case with extension") << "Vornlex.exe" << true;
    QTest::newRow("schema tool") << "vornlex-db" << false;
    QTest::newRow("signing tool") << "vornlex-sign" << false;
    QTest::newRow("shorter") << "vornle" << false;
    QTest::newRow("other name ending alike") << "xvornlex" << false;
    QTest::newRow("the updater") << "update" << false;
}

void TestUpdateCore::programNames() {
    QFETCH(QString, fileName);
    QTEST(ProgramNameMatches(fileName, kMainProgramName), "matches");
}

// ------------------------------------------------------------- download

void TestUpdateCore::downloadSendsItsHeadersAndStoresBlocks() {
    // Every later check needs the server, so a failed listen stops the test here.
    HttpTestServer server;
    QVERIFY(server.isListening());
    // 100000 bytes in blocks of at most 10240 needs at least 10 calls, since 9 blocks would hold
    // only 92160.
    const QByteArray body = RandomBytes(100000);
    HttpTestServer::Route route;
    route.body = body;
    server.setRoute(QStringLiteral("/rel/a.bin"), route);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("up.zip.tmp"));
    QList<ProgressCall> calls;
    const DownloadResult result = DownloadToFile(server.url(QStringLiteral("/rel/a.bin")), path,
                                                 [&](qint64 total, qint64 downloaded, qint64 elapsed, qint64 thisRun) {
                                                     calls.append({total, downloaded, elapsed, thisRun});
                                                 });
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(result.httpStatus, 200);
    QCOMPARE(ReadFile(path), body);

    // One call per stored block of at most 10240 bytes.
    QVERIFY(calls.size() >= 10);
    // `before` holds the previous call's amount. Each call must add between 1 and kReadBlock
    // bytes, and the last must reach the whole body.
    qint64 before = 0;
    for (const ProgressCall& call : std::as_const(calls)) {
        QCOMPARE(call.total, qint64(body.size()));
        QVERIFY(call.downloaded > before);
        QVERIFY(call.downloaded - before <= kReadBlock);
        QVERIFY(call.elapsed > 0);
        QCOMPARE(call.thisRun, call.downloaded);
        before = call.downloaded;
    }
    QCOMPARE(before, qint64(body.size()));

    const QByteArray head = server.lastRequest(QStringLiteral("/rel/a.bin"));
    QVERIFY2(head.startsWith("GET /rel/a.bin HTTP/1.1\r\n"), head.constData());
    // Each line of kRequestHeaders must appear as a whole header line, bounded by CRLF on both
    // sides, so a longer header with the same beginning does not pass.
    for (const QByteArray& line : QByteArray(kRequestHeaders).split('\n'))
        QVERIFY2(head.contains(QByteArray("\r\n" + line.trimmed() + "\r\n")), line.constData());
    // The no-cache headers are checked apart from the list above.
    QVERIFY2(head.contains("\r\nPragma: no-cache\r\n"), head.constData());
    QVERIFY2(head.contains("\r\nCache-Control: no-cache\r\n"), head.constData());
}

void TestUpdateCore::downloadWithoutLength() {
    HttpTestServer server;
    const QByteArray body = RandomBytes(35000);
    HttpTestServer::Route route;
    route.body = body;
    // Without Content-Length, the body ends only when the server closes, so the reported total is
    // 0.
    route.sendLength = false;
    server.setRoute(QStringLiteral("/a.bin"), route);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    QList<ProgressFigures> shown;
    const DownloadResult result =
        DownloadToFile(server.url(QStringLiteral("/a.bin")), path,
                       [&](qint64 t, qint64 d, qint64 e, qint64 r) { shown.append(ComputeProgress(t, d, e, r)); });
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(result.total, qint64(0));
    QCOMPARE(ReadFile(path), body);
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.last().fileSize, kUnknownFigure);
    QCOMPARE(shown.last().remaining, kUnknownFigure);
    // 35000/1024 is 34.18 after rounding to two places, so the shown amount is "34.18KB".
    QCOMPARE(shown.last().downloaded, vx::NumberText(vx::Round2(35000 / 1024.0)) + QStringLiteral("KB"));
    QCOMPARE(shown.last().barPosition, -1);
}

void TestUpdateCore::slowDownloadMovesTheFigures() {
    HttpTestServer server;
    HttpTestServer::Route route;
    // 8 slices of 10240 bytes, 150 ms apart, spread the download over more than a second, so the
    // progress calls see different times and amounts.
    route.body = RandomBytes(8 * 10240);
    route.chunkSize = 10240;
    route.chunkDelayMs = 150;
    server.setRoute(QStringLiteral("/slow.zip"), route);

    QTemporaryDir dir;
    QList<ProgressCall> calls;
    const DownloadResult result =
        DownloadToFile(server.url(QStringLiteral("/slow.zip")), dir.filePath(QStringLiteral("slow.zip")),
                       [&](qint64 t, qint64 d, qint64 e, qint64 r) {
                           calls.append({t, d, e, r});
                       });
    QVERIFY2(result.ok(), qPrintable(result.message));
    QVERIFY(calls.size() >= 8);
    // The figures follow the chunks as they arrive: time goes on, the amount
    // grows, the bar moves and the time left shrinks to nothing.
    QStringList downloadedTexts, remainingTexts;
    QList<int> bars;
    for (const ProgressCall& call : std::as_const(calls)) {
        const ProgressFigures figures = ComputeProgress(call.total, call.downloaded, call.elapsed, call.thisRun);
        downloadedTexts.append(figures.downloaded);
        remainingTexts.append(figures.remaining);
        bars.append(figures.barPosition);
        // 81920 bytes is 80KB in every call, since the length was announced from the start.
        QCOMPARE(figures.fileSize, QStringLiteral("80KB"));
    }
    QVERIFY(calls.last().elapsed >= calls.first().elapsed);
    downloadedTexts.removeDuplicates();
    // At least one distinct amount per slice shows the figures followed the slices rather than
    // arriving all at the end.
    QVERIFY(downloadedTexts.size() >= 8);
    // The bar never moves back, starts below full and ends at 10000.
    QVERIFY(std::is_sorted(bars.begin(), bars.end()));
    QVERIFY(bars.first() < 10000);
    QCOMPARE(bars.last(), 10000);
    QCOMPARE(remainingTexts.last(), QStringLiteral("0时0分0秒"));
}

void TestUpdateCore::downloadFailures_data() {
    // {server} becomes the test server's base address and {closed} the address of a port that
    // refuses connections.
    QTest::addColumn<QString>("address"); // {server} and {closed} are filled in
    QTest::addColumn<bool>("localFolderMissing");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");

    // A limit large enough that only the limit rows can hit it.
    const qint64 big = kDefaultDownloadLimit;
    QTest::newRow("not found") << "{server}/missing.zip" << false << big << int(DownloadError::OpenUrl)
                               << kCannotOpenUrl;
    QTest::newRow("server error") << "{server}/broken.zip" << false << big << int(DownloadError::OpenUrl)
                                  << kCannotOpenUrl;
    QTest::newRow("nobody listening") << "{closed}/up.zip" << false << big << int(DownloadError::OpenUrl)
                                      << kCannotOpenUrl;
    QTest::newRow("not a web address") << "ftp://127.0.0.1/up.zip" << false << big << int(DownloadError::OpenUrl)
                                       << kCannotOpenUrl;
    // The target's folder "gone" does not exist, so the local file cannot be created.
    QTest::newRow("local file cannot be made")
        << "{server}/good.zip" << true << big << int(DownloadError::LocalFile) << kCannotOpenLocalFile;
    // Content-Length announces 50000 but the connection closes after 20000, so reading ends short.
    QTest::newRow("body broken off") << "{server}/cut.zip" << false << big << int(DownloadError::Read) << kReadFailed;
    // 50,000 bytes against a limit of 40,000.
    QTest::newRow("announced larger than the limit")
        << "{server}/good.zip" << false << qint64(40000) << int(DownloadError::TooLarge) << TooLargeMessage(40000);
    // With no length announced, the limit can only be noticed as the body grows past it.
    QTest::newRow("grows past the limit without a length")
        << "{server}/nolength.zip" << false << qint64(40000) << int(DownloadError::TooLarge) << TooLargeMessage(40000);
    // Chunked encoding carries the body past the announced 20000 bytes, so the download itself
    // must notice the overrun.
    QTest::newRow("runs past the announced length")
        << "{server}/lying.zip" << false << big << int(DownloadError::OverLength) << kOverLength;
}

void TestUpdateCore::downloadFailures() {
    QFETCH(QString, address);
    QFETCH(bool, localFolderMissing);
    QFETCH(qint64, limit);

    HttpTestServer server;
    HttpTestServer::Route route;
    route.body = RandomBytes(50000);
    server.setRoute(QStringLiteral("/good.zip"), route);
    HttpTestServer::Route broken;
    broken.status = 500;
    broken.body = "server trouble";
    server.setRoute(QStringLiteral("/broken.zip"), broken);
    // Each variant copies the good route and changes one field, so they all share the same
    // 50000-byte body.
    HttpTestServer::Route cut = route;
    cut.cutAfter = 20000;
    server.setRoute(QStringLiteral("/cut.zip"), cut);
    HttpTestServer::Route noLength = route;
    noLength.sendLength = false;
    server.setRoute(QStringLiteral("/nolength.zip"), noLength);
    // Announces 20,000 bytes and sends 50,000 (chunked, so that the length
    // does not end the body).
    HttpTestServer::Route lying = route;
    lying.announce = 20000;
    lying.chunked = true;
    server.setRoute(QStringLiteral("/lying.zip"), lying);
    // Held until the end of the test so no other program can take the port in between.
    const RefusingPort closed;
    QVERIFY(closed.port() != 0);

    address.replace(QStringLiteral("{server}"), server.url(QString()).toString());
    address.replace(QStringLiteral("{closed}"), QStringLiteral("http://127.0.0.1:%1").arg(closed.port()));

    QTemporaryDir dir;
    // The "gone" row names a file in a folder that was never made.
    const QString path = localFolderMissing ? dir.filePath(QStringLiteral("gone/up.zip.tmp"))
                                            : dir.filePath(QStringLiteral("up.zip.tmp"));
    int calls = 0;
    qint64 stored = 0;
    const DownloadResult result = DownloadToFile(
        QUrl(address), path,
        [&](qint64, qint64 downloaded, qint64, qint64) {
            ++calls;
            stored = downloaded;
        },
        nullptr, limit);
    QTEST(int(result.error), "error");
    QTEST(result.message, "message");
    // Neither an error page nor a broken-off or overlong body is left behind.
    QVERIFY(!QFile::exists(path));
    // The whole temporary folder must be empty, so no partial or temporary file of any name is
    // left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // These failures happen before any block is stored, so no progress is reported.
    if (result.error == DownloadError::OpenUrl || result.error == DownloadError::LocalFile)
        QCOMPARE(calls, 0);
    // Never more stored than the limit or the announced length allowed.
    QVERIFY(stored <= limit);
    // An announced length over the limit is refused from the headers alone, before a single block
    // is stored.
    if (QTest::currentDataTag() == QByteArray("announced larger than the limit"))
        QCOMPARE(calls, 0);
    // The overrun is caught at the announced 20000 bytes, not after the whole 50000.
    if (result.error == DownloadError::OverLength)
        QVERIFY(stored <= 20000);
}

void TestUpdateCore::stoppedDownloadLeavesNothing() {
    HttpTestServer server;
    HttpTestServer::Route route;
    // 40 slices 100 ms apart make the body take about four seconds, so the stop lands while most
    // of it is still to come.
    route.body = RandomBytes(40 * 10240);
    route.chunkSize = 10240;
    route.chunkDelayMs = 100;
    server.setRoute(QStringLiteral("/slow.zip"), route);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("up.zip.tmp"));
    std::atomic_bool cancel{false};
    const DownloadResult result = DownloadToFile(
        server.url(QStringLiteral("/slow.zip")), path,
        [&](qint64, qint64 downloaded, qint64, qint64) {
            // The callback sets the flag once 20480 bytes have arrived; the download reads the
            // same flag through the pointer it was given.
            if (downloaded >= 2 * 10240)
                cancel = true;
        },
        &cancel);
    // A stop is reported as Cancelled, not as a read failure.
    QCOMPARE(int(result.error), int(DownloadError::Cancelled));
    // Stopped while the body was still coming (how soon: update_bench).
    QVERIFY(result.received < route.body.size());
    QVERIFY(!QFile::exists(path));
}

// --------------------------------------------------------------- install

void TestUpdateCore::versionTexts_data() {
    // An empty expected version means the text is refused: only digits separated by single dots,
    // with surrounding blanks and line ends trimmed.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("version");
    QTest::newRow("two parts") << QByteArray("2.0") << "2.0";
    QTest::newRow("with a line end") << QByteArray("2.1.13\r\n") << "2.1.13";
    QTest::newRow("one number") << QByteArray(" 3 ") << "3";
    QTest::newRow("empty") << QByteArray("\n") << "";
    QTest::newRow("a word") << QByteArray("2.0-beta") << "";
    QTest::newRow("a leading v") << QByteArray("v2.0") << "";
    QTest::newRow("an empty part") << QByteArray("2..0") << "";
    QTest::newRow("a trailing dot") << QByteArray("2.") << "";
    QTest::newRow("two lines") << QByteArray("2.0\n1.0") << "";
    QTest::newRow("a minus") << QByteArray("-2.0") << "";
}

void TestUpdateCore::versionTexts() {
    QFETCH(QByteArray, text);
    QTEST(ParseVersionText(text), "version");
}

void TestUpdateCore::versionRules_data() {
    // An installed version that is missing or unreadable never blocks an install.
    QTest::addColumn<QByteArray>("installed"); // empty: no version.txt in the run directory
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<bool>("installs");

    QTest::newRow("newer") << QByteArray("1.9\n") << QByteArray("2.0") << true;
    QTest::newRow("equal reinstalls") << QByteArray("2.0\n") << QByteArray("2.0") << true;
    // Missing parts count as zero, so "2" equals "2.0.0" and the equal archive is reinstalled.
    QTest::newRow("equal with a trailing zero") << QByteArray("2\n") << QByteArray("2.0.0") << true;
    QTest::newRow("older") << QByteArray("2.0\n") << QByteArray("1.9") << false;
    // Parts compare as numbers, so 10 is greater than 9 although "10" sorts before "9" as text.
    QTest::newRow("older by a number, not by its text") << QByteArray("2.10\n") << QByteArray("2.9") << false;
    QTest::newRow("newer by a number, not by its text") << QByteArray("2.9\n") << QByteArray("2.10") << true;
    QTest::newRow("older by a last part") << QByteArray("2.0.1\n") << QByteArray("2.0") << false;
    // Both numbers exceed what 64 bits can hold, yet their order must still come out right.
    QTest::newRow("long numbers") << QByteArray("20261213000000000001\n") << QByteArray("20261213000000000000")
                                  << false;
    QTest::newRow("nothing recorded") << QByteArray() << QByteArray("0.1") << true;
    QTest::newRow("recorded version unreadable") << QByteArray("x\n") << QByteArray("0.1") << true;
}

void TestUpdateCore::versionRules() {
    QFETCH(QByteArray, installed);
    QFETCH(QByteArray, archive);
    QFETCH(bool, installs);
    // A fresh run directory per row, so rows do not see each other's files.
    vxtest::RunDirFixture run(&m_key);
    QVERIFY(run.write(QStringLiteral("readme.txt"), "old readme"));
    if (!installed.isEmpty())
        QVERIFY(run.write(QStringLiteral("version.txt"), installed));
    // The archive version is written into the release; "9.9" on the command line does not decide
    // anything.
    const QByteArray release = vxtest::MakeRelease(archive, {{"readme.txt", "new readme", ZipItem::File}});
    HttpTestServer server;
    vxtest::ServeRelease(server, QStringLiteral("/up.zip"), release, vxtest::SignatureText(release, m_key.secretKey));
    // Snapshot of the folder around the run directory, so a refused install that touched anything
    // beside it would also differ.
    const auto before = vxtest::Snapshot(run.outer());

    const InstallResult result =
        InstallSequence({server.address(QStringLiteral("/up.zip")), QStringLiteral("9.9"), run.runDir()}).run();
    if (installs) {
        QCOMPARE(int(result.outcome), int(InstallOutcome::Installed));
        QCOMPARE(result.message, InstalledMessage(QString::fromLatin1(archive)));
        QCOMPARE(run.read(QStringLiteral("readme.txt")), QByteArray("new readme"));
        // version.txt holds the archive's version followed by one line end.
        QCOMPARE(run.read(QStringLiteral("version.txt")), archive + '\n');
    } else {
        QCOMPARE(int(result.outcome), int(InstallOutcome::Failed));
        QCOMPARE(result.message, OlderVersionMessage(QString::fromLatin1(archive), ParseVersionText(installed)));
        // An older archive is refused before anything in the folder changes.
        QCOMPARE(vxtest::Snapshot(run.outer()), before);
    }
}

// The build's run directory records the project's version, so that an
// installation made from it refuses older archives.
void TestUpdateCore::buildRecordsItsVersion() {
    const QString runDir = qEnvironmentVariable("VX_RUN_DIR");
    // VX_RUN_DIR is set by the build's test setup; without it there is nothing to check.
    if (runDir.isEmpty())
        QSKIP("run by hand without VX_RUN_DIR");
    // Compares with the project version compiled into the test.
    QCOMPARE(InstalledVersion(runDir), QStringLiteral(VX_PROJECT_VERSION));
}

void TestUpdateCore::installsSignedArchive() {
    vxtest::RunDirFixture run(&m_key);
    QVERIFY(run.isValid());
    QVERIFY(run.write(QStringLiteral("vornlex"), "old main program"));
    QVERIFY(run.write(QStringLiteral("help/old.txt"), "old help"));
    QVERIFY(run.write(QStringLiteral("keep.txt"), "not in the archive"));
    // A leftover up.zip from an earlier run must be gone after a successful install.
    QVERIFY(run.write(QStringLiteral("up.zip"), "an archive left by an earlier run"));
    // help/old.txt is set to owner read and write only, 0600, so that its mode can be seen to
    // carry over to the file that replaces it.
    QVERIFY(QFile::setPermissions(run.path(QStringLiteral("help/old.txt")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                      QFileDevice::WriteUser));

    // Installed 2.0 against archive 2.1, so the version rule lets it through.
    QVERIFY(run.write(QStringLiteral("version.txt"), "2.0\n"));
    const QByteArray program = vxtest::StandInBytes();
    QVERIFY(!program.isEmpty());
    // The entries cover an executable mode, a folder, a nested path, an entry without permission
    // bits, a name stored in GBK bytes and a UTF-8 name.
    const QByteArray archive = vxtest::MakeRelease(
        "2.1", {
                   {"vornlex", program, ZipItem::File, 0755},
                   {"data/", {}, ZipItem::Folder},
                   {"lib/plugins/libx.so", "library", ZipItem::File, 0644},
                   {"help/old.txt", "new help", ZipItem::File}, // made on Windows: no permission bits
                   {vx::ToGbk(QStringLiteral("帮助/说明.txt")), "gbk name", ZipItem::File, -1, true},
                   {"帮助/新.txt", "utf-8 name", ZipItem::File},
               });
    QVERIFY(!archive.isEmpty());

    HttpTestServer server;
    vxtest::ServeRelease(server, QStringLiteral("/rel/up-2.0.zip"), archive,
                         vxtest::SignatureText(archive, m_key.secretKey));

    // The command line's version is not what is shown: the archive's is.
    InstallSequence sequence({server.address(QStringLiteral("/rel/up-2.0.zip")), QStringLiteral("2.0"), run.runDir()});
    int shown = 0;
    // Progress is reported through the signal with the archive's full size as total, and never
    // more downloaded than that.
    QObject::connect(&sequence, &InstallSequence::progress, [&](qint64 total, qint64 downloaded, qint64, qint64) {
        ++shown;
        QCOMPARE(total, qint64(archive.size()));
        QVERIFY(downloaded <= total);
    });
    const InstallResult result = sequence.run();
    QCOMPARE(int(result.outcome), int(InstallOutcome::Installed));
    QCOMPARE(result.message, QStringLiteral("恭喜您已升级到2.1版！\n稍后程序将自动启动！"));
    QVERIFY(shown >= 1);
    // The archive's version file now records the installed version.
    QCOMPARE(run.read(QStringLiteral("version.txt")), QByteArray("2.1\n"));
    QCOMPARE(InstalledVersion(run.runDir()), QStringLiteral("2.1"));

    QCOMPARE(run.read(QStringLiteral("vornlex")), program);
    // The 0755 recorded in the archive is applied to the installed file.
    QCOMPARE(ModeOf(run.path(QStringLiteral("vornlex"))), mode_t(0755));
    QVERIFY(QFileInfo(run.path(QStringLiteral("data"))).isDir());
    QCOMPARE(run.read(QStringLiteral("lib/plugins/libx.so")), QByteArray("library"));
    QCOMPARE(run.read(QStringLiteral("help/old.txt")), QByteArray("new help"));
    // An entry without permission bits takes the mode of the file it replaces, here 0600.
    QCOMPARE(ModeOf(run.path(QStringLiteral("help/old.txt"))), mode_t(0600)); // kept from the file it replaced
    QCOMPARE(run.read(QStringLiteral("帮助/说明.txt")), QByteArray("gbk name"));
    QCOMPARE(run.read(QStringLiteral("帮助/新.txt")), QByteArray("utf-8 name"));
    // Files not named in the archive stay as they were.
    QCOMPARE(run.read(QStringLiteral("keep.txt")), QByteArray("not in the archive"));
    // Neither the archive nor the download nor a staging file stays.
    QVERIFY(!QFile::exists(run.path(QStringLiteral("up.zip"))));
    QVERIFY(!QFile::exists(run.path(QStringLiteral("up.zip.tmp"))));
    // No staging file or journal remains anywhere in the run directory.
    QCOMPARE(UnpackingLeftovers(run.runDir()), QStringList());
    // Nothing is created beside the run directory: every path in the outer folder is run or lies
    // under it.
    for (const QString& name : vxtest::Snapshot(run.outer()).keys())
        QVERIFY2(name == u"run" || name.startsWith(QStringLiteral("run/")), qPrintable(name));
}

namespace {
// Each value names one way an archive, its signature, the server or the settings make the updater
// refuse; the switch in refusedArchivesChangeNothing builds each one.
enum class Bad {
    Unsigned,
    Tampered,
    OtherKey,
    GarbageSignature,
    ArchiveMissing,
    NoPublicKey,
    ParentPath,
    AbsolutePath,
    WindowsParentPath,
    LinkEntry,
    LinkedFolderInRunDir,
    NotAnArchive,
    JournalEntry,
    NoVersionFile,
    BadVersionFile,
    OlderVersion,
    AnnouncedOverLimit,
    GrowsOverLimit,
    PastAnnouncedLength,
    BadLimitSetting,
};
}

void TestUpdateCore::refusedArchivesChangeNothing_data() {
    QTest::addColumn<int>("bad");
    QTest::addColumn<QString>("message");
    // Messages are compared with startsWith, so the unsafe-path rows give the prefix followed by
    // the offending entry name.
    const QString unsafe = QStringLiteral("升级包含有不安全的文件路径：");
    QTest::newRow("unsigned") << int(Bad::Unsigned) << kUnsigned;
    QTest::newRow("changed after signing") << int(Bad::Tampered) << kBadSignature;
    QTest::newRow("signed with another key") << int(Bad::OtherKey) << kBadSignature;
    QTest::newRow("signature file of nonsense") << int(Bad::GarbageSignature) << kBadSignature;
    QTest::newRow("archive not found") << int(Bad::ArchiveMissing) << kCannotOpenUrl;
    QTest::newRow("no public key set") << int(Bad::NoPublicKey) << kNoPublicKey;
    QTest::newRow("entry above the folder") << int(Bad::ParentPath) << unsafe + "../outside.txt";
    // {outer} is replaced by the test's outer folder, where the absolute entry points.
    QTest::newRow("absolute entry") << int(Bad::AbsolutePath) << unsafe + "{outer}/absolute.txt";
    QTest::newRow("windows entry above the folder") << int(Bad::WindowsParentPath) << unsafe + "..\\outside.txt";
    QTest::newRow("link entry") << int(Bad::LinkEntry) << unsafe + "plugins";
    QTest::newRow("link in the run directory") << int(Bad::LinkedFolderInRunDir) << unsafe + "plugins";
    QTest::newRow("not an archive") << int(Bad::NotAnArchive) << QStringLiteral("升级包已损坏，不能解压");
    QTest::newRow("entry in the journal's place") << int(Bad::JournalEntry) << unsafe + kJournalFileName;
    QTest::newRow("signed archive without a version") << int(Bad::NoVersionFile) << kNoVersionFile;
    QTest::newRow("signed archive with a bad version") << int(Bad::BadVersionFile) << kBadVersionFile;
    QTest::newRow("older signed archive") << int(Bad::OlderVersion) << OlderVersionMessage("0.9", "1.0");
    // The limit is set to 1 MiB; the archive is padded past it.
    QTest::newRow("larger than the limit, announced") << int(Bad::AnnouncedOverLimit) << TooLargeMessage(1 << 20);
    QTest::newRow("larger than the limit, no length") << int(Bad::GrowsOverLimit) << TooLargeMessage(1 << 20);
    QTest::newRow("longer than announced") << int(Bad::PastAnnouncedLength) << kOverLength;
    QTest::newRow("limit setting not a number")
        << int(Bad::BadLimitSetting) << QStringLiteral("soft.ini中升级包上限的值无效：很大");
}

// Each refused archive leaves every file as it was, and the running main
// program is not ended.
void TestUpdateCore::refusedArchivesChangeNothing() {
    // The enum travels through the data table as an int, because QTest columns need a registered
    // type.
    QFETCH(int, bad);
    QFETCH(QString, message);
    const Bad kind = static_cast<Bad>(bad);

    // Without a key the fixture's run directory has no public key set, which is what NoPublicKey
    // needs.
    vxtest::RunDirFixture run(kind == Bad::NoPublicKey ? nullptr : &m_key);
    QVERIFY(run.isValid());
    QVERIFY(run.write(QStringLiteral("vornlex"), vxtest::StandInBytes()));
    QVERIFY(run.write(QStringLiteral("readme.txt"), "installed readme"));
    QVERIFY(run.write(QStringLiteral("version.txt"), "1.0\n"));
    // "elsewhere" lies outside the run directory, as the target that a link could lead into.
    QVERIFY(QDir(run.outer()).mkdir(QStringLiteral("elsewhere")));
    if (kind == Bad::LinkedFolderInRunDir)
        QVERIFY(QFile::link(run.outer() + QStringLiteral("/elsewhere"), run.path(QStringLiteral("plugins"))));
    if (kind == Bad::AnnouncedOverLimit || kind == Bad::GrowsOverLimit)
        QVERIFY(run.setSetting(kDownloadLimitSetting, QStringLiteral("1")));
    if (kind == Bad::BadLimitSetting)
        QVERIFY(run.setSetting(kDownloadLimitSetting, QStringLiteral("很大")));
    message.replace(QStringLiteral("{outer}"), run.outer());
    // A running main program; a refused archive must never end it.
    RunningCopy mainProgram(run.runDir(), QStringLiteral("vornlex"));
    QVERIFY(mainProgram.alive());

    // Every bad archive also carries good entries ahead of the bad one.
    QList<ZipItem> items = {{"readme.txt", "new readme", ZipItem::File}, {"vornlex", "new main", ZipItem::File}};
    QByteArray version = "2.0";
    switch (kind) {
    case Bad::ParentPath:
        items.append({"../outside.txt", "escaped", ZipItem::File});
        break;
    case Bad::AbsolutePath:
        // An absolute entry path that points into the test's own outer folder.
        items.append({QFile::encodeName(run.outer()) + "/absolute.txt", "escaped", ZipItem::File});
        break;
    case Bad::WindowsParentPath:
        items.append({"..\\outside.txt", "escaped", ZipItem::File});
        break;
    case Bad::LinkEntry:
        // A link entry to the outer folder, followed by a file written through it.
        items.append({"plugins", QFile::encodeName(run.outer() + QStringLiteral("/elsewhere")), ZipItem::Link});
        items.append({"plugins/evil.so", "escaped", ZipItem::File});
        break;
    case Bad::LinkedFolderInRunDir:
        items.append({"plugins/evil.so", "escaped", ZipItem::File});
        break;
    case Bad::JournalEntry:
        // An entry named like the journal, with a line in the journal's format as its content.
        items.append({QFile::encodeName(kJournalFileName), "folder readme.txt\n", ZipItem::File});
        break;
    case Bad::BadVersionFile:
        version = "the newest";
        break;
    case Bad::OlderVersion:
        version = "0.9";
        break;
    case Bad::AnnouncedOverLimit:
    case Bad::GrowsOverLimit:
        // 1048576 + 1000 bytes of random padding, which does not compress, so the archive ends up
        // over the 1 MiB limit.
        items.append({"padding.bin", RandomBytes((1 << 20) + 1000), ZipItem::File});
        break;
    default:
        break;
    }
    // MakeZip writes no version file, unlike MakeRelease.
    QByteArray archive = kind == Bad::NoVersionFile ? vxtest::MakeZip(items) : vxtest::MakeRelease(version, items);
    QVERIFY(!archive.isEmpty());
    // The random bytes are signed below, so the signature check passes and the refusal comes from
    // unpacking.
    if (kind == Bad::NotAnArchive)
        archive = RandomBytes(5000);
    // Signed before tampering, so the changed archive no longer matches its signature.
    QByteArray signature = vxtest::SignatureText(archive, m_key.secretKey);
    if (kind == Bad::Unsigned)
        signature.clear();
    if (kind == Bad::OtherKey)
        signature = vxtest::SignatureText(archive, vxtest::SigningKey::Generate().secretKey);
    if (kind == Bad::GarbageSignature)
        signature = "this is no signature\n";
    if (kind == Bad::Tampered)
        archive.replace("new main", "bad main");

    HttpTestServer server;
    HttpTestServer::Route shape;
    if (kind == Bad::GrowsOverLimit)
        shape.sendLength = false;
    if (kind == Bad::PastAnnouncedLength) {
        // Half the size is announced and the whole is sent chunked, so only the download can
        // notice the overrun.
        shape.announce = archive.size() / 2;
        shape.chunked = true;
    }
    // With no route, the archive's path is answered 404.
    if (kind != Bad::ArchiveMissing)
        vxtest::ServeRelease(server, QStringLiteral("/up.zip"), archive, signature, shape);

    const auto before = vxtest::Snapshot(run.outer());
    InstallSequence sequence({server.address(QStringLiteral("/up.zip")), QStringLiteral("2.0"), run.runDir()});
    const InstallResult result = sequence.run();
    QCOMPARE(int(result.outcome), int(InstallOutcome::Failed));
    QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
    // Comparing full snapshots shows that no file, folder or mode changed anywhere beside or under
    // the run directory.
    QCOMPARE(vxtest::Snapshot(run.outer()), before);
    QCOMPARE(result.mainProgramsEnded, 0);
    QVERIFY(mainProgram.alive());
    // These two are refused before the download: with no key, or no valid limit, nothing could be
    // checked.
    if (kind == Bad::NoPublicKey || kind == Bad::BadLimitSetting)
        QCOMPARE(server.requestCount(QStringLiteral("/up.zip")), 0); // nothing fetched that cannot be checked
}

void TestUpdateCore::damagedLaterEntryChangesNothing() {
    vxtest::RunDirFixture run(&m_key);
    QVERIFY(run.write(QStringLiteral("first.txt"), "old first"));
    QVERIFY(run.write(QStringLiteral("second.txt"), "old second"));
    QByteArray archive = vxtest::MakeRelease("2.0", {{"first.txt", "new first", ZipItem::File},
                                                     {"new/folder/third.txt", "third", ZipItem::File},
                                                     {"second.txt", "SECOND ENTRY CONTENT", ZipItem::File}});
    // The stored bytes of the last entry no longer match its check sum; the
    // archive is signed as it is, so only the unpacking can notice.
    const qsizetype at = archive.indexOf("SECOND ENTRY CONTENT");
    QVERIFY(at > 0);
    archive[at] = 'X';
    HttpTestServer server;
    vxtest::ServeRelease(server, QStringLiteral("/up.zip"), archive, vxtest::SignatureText(archive, m_key.secretKey));

    const auto before = vxtest::Snapshot(run.outer());
    const InstallResult result =
        InstallSequence({server.address(QStringLiteral("/up.zip")), QStringLiteral("2.0"), run.runDir()}).run();
    QCOMPARE(int(result.outcome), int(InstallOutcome::Failed));
    QVERIFY2(result.message.startsWith(QStringLiteral("升级包已损坏")), qPrintable(result.message));
    // Unpacking fails on the third entry, yet the first entry's file and the new folder are not
    // left behind.
    QCOMPARE(vxtest::Snapshot(run.outer()), before);
}

// A release of three files over a run directory that holds older copies of
// two of them, for the failures and stops part way through the moves.
struct ThreeFiles {
    // Only a.txt and b.txt exist before, so lib/c.txt and version.txt are new files.
    QMap<QString, QByteArray> old{{QStringLiteral("a.txt"), "old a"}, {QStringLiteral("b.txt"), "old b"}};
    // `fresh` includes the version.txt that MakeRelease adds, holding "2.0\n".
    QMap<QString, QByteArray> fresh{{QStringLiteral("a.txt"), "new a"},
                                    {QStringLiteral("b.txt"), "new b"},
                                    {QStringLiteral("lib/c.txt"), "new c"},
                                    {QStringLiteral("version.txt"), "2.0\n"}};
    QByteArray release() const {
        return vxtest::MakeRelease("2.0", {{"a.txt", "new a", ZipItem::File},
                                           {"b.txt", "new b", ZipItem::File},
                                           {"lib/c.txt", "new c", ZipItem::File}});
    }
    bool writeOld(const vxtest::RunDirFixture& run) const {
        for (auto it = old.cbegin(); it != old.cend(); ++it) {
            if (!run.write(it.key(), it.value()))
                return false;
        }
        return true;
    }
};

void TestUpdateCore::failedMovePutsBackEveryFile_data() {
    QTest::addColumn<int>("failingMove");
    QTest::addColumn<bool>("putBackFails");
    // The files move in archive order: version.txt, a.txt, b.txt, lib/c.txt.
    QTest::newRow("third move fails") << 3 << false;
    QTest::newRow("last move fails") << 4 << false;
    QTest::newRow("first move fails") << 1 << false;
    // The third move fails, and so does every put-back of a kept old file, leaving a.txt replaced.
    QTest::newRow("third move fails and so does the put-back") << 3 << true;
}

// A move that fails part way puts back every file it had already replaced,
// and the old main program, which had been ended, runs again (the window
// starts it). When even the put-back fails, the next run puts the files back
// before it does anything else.
void TestUpdateCore::failedMovePutsBackEveryFile() {
    QFETCH(int, failingMove);
    QFETCH(bool, putBackFails);
    const ThreeFiles files;
    vxtest::RunDirFixture run(&m_key);
    QVERIFY(files.writeOld(run));
    QVERIFY(run.write(QStringLiteral("version.txt"), "1.0\n"));
    QVERIFY(run.write(QStringLiteral("vornlex"), vxtest::StandInBytes()));
    RunningCopy mainProgram(run.runDir(), QStringLiteral("vornlex"));
    QVERIFY(mainProgram.alive());
    const QByteArray release = files.release();
    HttpTestServer server;
    vxtest::ServeRelease(server, QStringLiteral("/up.zip"), release, vxtest::SignatureText(release, m_key.secretKey));
    const auto before = vxtest::Snapshot(run.outer());

    // Faults are global to the process: cleared before arming, and cleared again right after the
    // run so that later tests are not hit.
    vxtest::ResetMoveFaults();
    vxtest::FailStagedMove(failingMove);
    vxtest::FailPutBack(putBackFails);
    const InstallResult result =
        InstallSequence({server.address(QStringLiteral("/up.zip")), QStringLiteral("2.0"), run.runDir()}).run();
    vxtest::ResetMoveFaults();
    QCOMPARE(int(result.outcome), int(InstallOutcome::Failed));
    QVERIFY2(result.message.startsWith(QStringLiteral("解压升级包出错：")), qPrintable(result.message));
    // The main program was ended only now, with everything checked and staged.
    QCOMPARE(result.mainProgramsEnded, 1);
    // The updater ended it, so the copy finishes on its own.
    QVERIFY(mainProgram.process().waitForFinished(5000));

    if (!putBackFails) {
        QVERIFY2(result.message.endsWith(QStringLiteral("，已经换上的文件都已恢复，程序文件没有改动！")),
                 qPrintable(result.message));
        QVERIFY(result.filesAsBefore);
        // The snapshot includes version.txt and the main program file, so the whole folder is as
        // it was.
        QCOMPARE(vxtest::Snapshot(run.outer()), before);
        return;
    }

    // Files of both versions, each whole; the journal says what to put back.
    QVERIFY2(result.message.contains(QStringLiteral("以下文件未能恢复")), qPrintable(result.message));
    QVERIFY(!result.filesAsBefore);
    QVERIFY(QFile::exists(run.path(kJournalFileName)));
    // Move 1 is version.txt and move 2 a.txt, so with move 3 failing a.txt is new while b.txt is
    // still old.
    QCOMPARE(run.read(QStringLiteral("a.txt")), QByteArray("new a"));
    QCOMPARE(run.read(QStringLiteral("b.txt")), QByteArray("old b"));

    // The next run puts them back first, whatever else it then does.
    server.setRoute(QStringLiteral("/up.zip"), {404, "gone", true, 0, 0, -1, -1, false});
    const InstallResult next =
        InstallSequence({server.address(QStringLiteral("/up.zip")), QStringLiteral("2.0"), run.runDir()}).run();
    // The next run puts the files back before it fails on the download, so the folder matches the
    // snapshot even though that run installs nothing.
    QCOMPARE(next.message, kCannotOpenUrl);
    QCOMPARE(vxtest::Snapshot(run.outer()), before);
}

void TestUpdateCore::killedUnpackingIsPutRightByTheNextRun_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("newVersionStays");
    // Killed before the n-th of the four files moves into place, or once all
    // moved (0).
    QTest::newRow("killed before the first move") << 1 << false;
    QTest::newRow("killed after two moves") << 3 << false;
    QTest::newRow("killed before the last move") << 4 << false;
    QTest::newRow("killed after every file moved") << 0 << true;
}

// A child process unpacks and is killed part way. Every file of the folder
// is then whole, old or new; the next run of the updater puts the old version
// back, or, when every file had moved into place, keeps the new one; nothing
// of the unpacking's own stays.
void TestUpdateCore::killedUnpackingIsPutRightByTheNextRun() {
    QFETCH(int, step);
    QFETCH(bool, newVersionStays);
    const ThreeFiles files;
    vxtest::RunDirFixture run(&m_key);
    QVERIFY(files.writeOld(run));
    QVERIFY(run.write(QStringLiteral("version.txt"), "1.0\n"));
    const QString zipPath = run.outer() + QStringLiteral("/up.zip");
    {
        QFile zip(zipPath);
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write(files.release());
    }
    // Snapshot of the run directory only, since up.zip lies in the outer folder and stays there.
    const auto before = vxtest::Snapshot(run.runDir());

    QProcess child;
    // The child unpacks the given archive into the run directory and stops at the given step.
    child.start(QStringLiteral(VX_UNPACK_CHILD), {zipPath, run.runDir(), QString::number(step)});
    QVERIFY(child.waitForStarted(10000));
    // Waits until the child prints its step line or exits, for up to 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 30000);
    // A child that exited without reaching the step fails here instead of being killed.
    QCOMPARE(child.readLine(), QByteArray("step ") + QByteArray::number(step) + '\n');
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    // SIGKILL leaves no chance to clean up, so the test sees a crash exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // Each file whole, of one version or the other.
    const auto killed = vxtest::Snapshot(run.runDir());
    for (auto it = files.fresh.cbegin(); it != files.fresh.cend(); ++it) {
        // A missing file reads as "<missing>" on both sides, so a new file not yet moved matches
        // its old, absent state.
        const QByteArray old = before.value(it.key(), "<missing>");
        const QByteArray now = killed.value(it.key(), "<missing>");
        QVERIFY2(now == old || now == it.value(), qPrintable(it.key() + QStringLiteral(": ") + now));
    }

    // The next run, here one whose archive is not found.
    HttpTestServer server;
    const InstallResult next =
        InstallSequence({server.address(QStringLiteral("/missing.zip")), QStringLiteral("2.0"), run.runDir()}).run();
    QCOMPARE(next.message, kCannotOpenUrl);
    // Staging files, kept old files and the journal are gone in every row.
    QCOMPARE(UnpackingLeftovers(run.runDir()), QStringList());
    auto after = vxtest::Snapshot(run.runDir());
    if (!newVersionStays) {
        QCOMPARE(after, before);
        return;
    }
    for (auto it = files.fresh.cbegin(); it != files.fresh.cend(); ++it)
        QCOMPARE(after.value(it.key()), it.value());
    QCOMPARE(InstalledVersion(run.runDir()), QStringLiteral("2.0"));
}

void TestUpdateCore::journalsOfEarlierRuns_data() {
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<bool>("installs");
    // A run may die while writing the journal's header; an empty or half-written header records
    // nothing done.
    QTest::newRow("stopped before its first line") << QByteArray() << true;
    QTest::newRow("stopped within its first line") << QByteArray("vornlex-upd") << true;
    // A complete header with no steps after it also records nothing done.
    QTest::newRow("stopped before anything was made") << QByteArray("vornlex-update-journal 1\n") << true;
    QTest::newRow("staged file already gone")
        << QByteArray("vornlex-update-journal 1\nstage a.txt .vornlex-update-0-x\n") << true;
    QTest::newRow("not a journal") << QByteArray("hello\n") << false;
    // A journal naming a path above the folder must not be acted on, even though it has a commit
    // line.
    QTest::newRow("a path outside the folder")
        << QByteArray("vornlex-update-journal 1\nstage ../outside.txt .vornlex-update-0-x\ncommit\n") << false;
    // The replace line names b.txt as the kept file, which lacks the staging prefix.
    QTest::newRow("a kept file without the staging prefix")
        << QByteArray("vornlex-update-journal 1\nstage a.txt .vornlex-update-0-x\nreplace a.txt b.txt\n") << false;
}

// A journal that an earlier run left: one that records nothing done is
// removed and the update goes on; one that cannot be read, or names a path
// outside the folder or a file that is not the unpacking's own, stops the
// update before anything changes.
void TestUpdateCore::journalsOfEarlierRuns() {
    QFETCH(QByteArray, journal);
    QFETCH(bool, installs);
    vxtest::RunDirFixture run(&m_key);
    QVERIFY(run.write(QStringLiteral("a.txt"), "old a"));
    QVERIFY(run.write(QStringLiteral("b.txt"), "old b"));
    // outside.txt sits next to the run directory, where the "../outside.txt" journal line points;
    // any change to it would alter the snapshot.
    QVERIFY(QFile(run.outer() + QStringLiteral("/outside.txt")).open(QIODevice::WriteOnly));
    QVERIFY(run.write(kJournalFileName, journal));
    const QByteArray release = vxtest::MakeRelease("2.0", {{"a.txt", "new a", ZipItem::File}});
    HttpTestServer server;
    vxtest::ServeRelease(server, QStringLiteral("/up.zip"), release, vxtest::SignatureText(release, m_key.secretKey));
    const auto before = vxtest::Snapshot(run.outer());

    const InstallResult result =
        InstallSequence({server.address(QStringLiteral("/up.zip")), QStringLiteral("2.0"), run.runDir()}).run();
    if (installs) {
        QVERIFY2(result.outcome == InstallOutcome::Installed, qPrintable(result.message));
        QCOMPARE(run.read(QStringLiteral("a.txt")), QByteArray("new a"));
        QCOMPARE(UnpackingLeftovers(run.runDir()), QStringList());
        return;
    }
    QCOMPARE(int(result.outcome), int(InstallOutcome::Failed));
    // Every refused journal row gets the same message about the earlier run's journal.
    QCOMPARE(result.message, QStringLiteral("上次升级没有完成，它的日志up.journal不能读取，升级已取消！"));
    // The journal is read before the download, so a refused journal means nothing is fetched.
    QCOMPARE(server.requestCount(QStringLiteral("/up.zip")), 0);
    QCOMPARE(vxtest::Snapshot(run.outer()), before);
}

// ------------------------------------------------------------- processes

void TestUpdateCore::mainProgramFoundInAnyCaseAndEnded() {
    vxtest::RunDirFixture run(nullptr);
    // A copy named in capitals, found because process names match without regard to case.
    RunningCopy program(run.runDir(), QStringLiteral("VORNLEX"));
    QVERIFY(program.alive());
    // Retried, since the new process may not yet show under its name when first looked up.
    QTRY_COMPARE(FindProcessByName(kMainProgramName, run.runDir()), program.pid());

    // EndMainProgram returns how many processes it ended, here the one copy.
    QCOMPARE(EndMainProgram(run.runDir()), 1);
    QVERIFY(program.process().waitForFinished(5000));
    // A crash exit means it was ended by a signal, not by exiting on its own.
    QCOMPARE(program.process().exitStatus(), QProcess::CrashExit); // ended by a signal
    // After the copy ends, the lookup gives 0.
    QCOMPARE(FindProcessByName(kMainProgramName, run.runDir()), qint64(0));
}

void TestUpdateCore::otherProgramsAreLeftAlone() {
    vxtest::RunDirFixture run(nullptr);
    vxtest::RunDirFixture otherInstallation(nullptr);
    // A program of another name in the run directory, and the main program's name in a different
    // installation.
    RunningCopy tool(run.runDir(), QStringLiteral("vornlex-db"));
    RunningCopy elsewhere(otherInstallation.runDir(), QStringLiteral("vornlex"));
    QVERIFY(tool.alive());
    QVERIFY(elsewhere.alive());

    std::unique_ptr<RunningCopy> otherUser;
    // Setting another user id in the child needs the effective user id 0.
    if (::geteuid() == 0) {
        // Only the super user can start a program as another user.
        QVERIFY(QFile::setPermissions(run.outer(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ExeOther |
                                                       QFileDevice::ReadOther));
        // The run directory gets the outer folder's modes, so the other user can enter it and run
        // the file.
        QVERIFY(QFile::setPermissions(run.runDir(), QFile::permissions(run.outer())));
        otherUser = std::make_unique<RunningCopy>(run.runDir(), QStringLiteral("vornlex"), true);
        QVERIFY(otherUser->alive());
        // Past the switch of user: the process runs as the other user.
        QTRY_COMPARE_WITH_TIMEOUT(ProcessUid(otherUser->pid()), qint64(65534), 10000);
        QVERIFY(otherUser->alive());
    }

    // None of these counts as this run directory's main program: another name, another folder,
    // another user.
    QCOMPARE(FindProcessByName(kMainProgramName, run.runDir()), qint64(0));
    // Ending nothing, the call returns 0, and every process is still alive.
    QCOMPARE(EndMainProgram(run.runDir()), 0);
    QVERIFY(tool.alive());
    QVERIFY(elsewhere.alive());
    if (otherUser)
        QVERIFY(otherUser->alive());
    else
        QWARN("not run as root: the process of another user was not tried");
}

// ----------------------------------------------------------- signing tool

void TestUpdateCore::signingToolMakesKeysAndSignatures() {
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("release.key"));
    const QString archivePath = dir.filePath(QStringLiteral("up-2.0.zip"));
    const QByteArray archive = vxtest::MakeRelease("2.0", {{"readme.txt", "release", ZipItem::File}});
    // Truncates, so each archive fully replaces the one before it.
    const auto writeArchive = [&](const QByteArray& data) {
        QFile file(archivePath);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
    };
    // Gives the exit code, or -1 when the tool timed out or was ended by a signal; optionally
    // captures what it printed.
    const auto tool = [](const QStringList& args, QByteArray* out = nullptr) {
        QProcess process;
        process.start(QStringLiteral(VX_SIGN_TOOL), args);
        if (!process.waitForFinished(30000))
            return -1;
        if (out)
            *out = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };

    QByteArray printed;
    // keygen writes the secret key to the file and prints the public key as a soft.ini section
    // line and a setting line.
    QCOMPARE(tool({QStringLiteral("keygen"), keyFile}, &printed), 0);
    // The key file is readable and writable by its owner alone.
    QCOMPARE(ModeOf(keyFile), mode_t(0600));
    const QString text = QString::fromUtf8(printed);
    QVERIFY2(text.startsWith(QStringLiteral("[系统设置]\n升级公钥=")), printed.constData());
    // The public key is whatever follows the first '=', decoded as base64 of exactly
    // kPublicKeyBytes.
    const QByteArray publicKey = DecodeBase64Exact(text.section(u'=', 1).trimmed().toLatin1(), kPublicKeyBytes);
    QCOMPARE(publicKey.size(), kPublicKeyBytes);
    // An existing key is never overwritten.
    const QByteArray keyText = ReadFile(keyFile);
    // A second keygen on the same file fails and leaves the file byte for byte as it was.
    QVERIFY(tool({QStringLiteral("keygen"), keyFile}) != 0);
    QCOMPARE(ReadFile(keyFile), keyText);
    QByteArray again;
    QCOMPARE(tool({QStringLiteral("pubkey"), keyFile}, &again), 0);
    // pubkey prints exactly what keygen printed.
    QCOMPARE(again, printed);

    // Only an archive that the updater would take is signed.
    const QList<std::pair<QByteArray, const char*>> refused = {
        {vxtest::MakeZip({{"readme.txt", "release", ZipItem::File}}), "no version.txt"},
        {vxtest::MakeRelease("2.0 final", {{"readme.txt", "release", ZipItem::File}}), "is not a version"},
        {vxtest::MakeRelease("2.0", {{"../readme.txt", "release", ZipItem::File}}), "不安全"},
        {"not an archive", "已损坏"}};
    // Each refused archive gives exit code 1, an error text naming why, and no .sig file.
    for (const auto& [data, why] : refused) {
        QVERIFY(writeArchive(data));
        QProcess process;
        process.start(QStringLiteral(VX_SIGN_TOOL), {QStringLiteral("sign"), keyFile, archivePath});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(process.readAllStandardError().contains(why), why);
        QVERIFY(!QFile::exists(archivePath + QStringLiteral(".sig")));
    }
    QVERIFY(writeArchive(archive));
    QByteArray signedText;
    QCOMPARE(tool({QStringLiteral("sign"), keyFile, archivePath}, &signedText), 0);
    // The tool ends its output with the version read from the archive.
    QVERIFY2(signedText.endsWith("\nversion 2.0\n"), signedText.constData());
    // The .sig file holds base64 of exactly kSignatureBytes.
    const QByteArray signature = DecodeBase64Exact(ReadFile(archivePath + QStringLiteral(".sig")), kSignatureBytes);
    QVERIFY(VerifyFile(archivePath, signature, publicKey));
    const QString keyText64 = QString::fromLatin1(publicKey.toBase64());
    // verify takes the public key as base64 text.
    QCOMPARE(tool({QStringLiteral("verify"), keyText64, archivePath}), 0);

    // What the tool signed is what the updater accepts.
    vxtest::RunDirFixture run(nullptr);
    // Only the public key setting is written into this run directory's soft.ini, so the install
    // below can only pass with that key.
    QVERIFY(vx::IniFile::Write(run.path(QStringLiteral("soft.ini")), vx::kSystemSection, kPublicKeySetting, keyText64));
    HttpTestServer server;
    vxtest::ServeRelease(server, QStringLiteral("/up-2.0.zip"), archive,
                         ReadFile(archivePath + QStringLiteral(".sig")));
    const InstallResult result =
        InstallSequence({server.address(QStringLiteral("/up-2.0.zip")), QStringLiteral("2.0"), run.runDir()}).run();
    // The signature the tool made is accepted by the updater itself.
    QCOMPARE(int(result.outcome), int(InstallOutcome::Installed));
    QCOMPARE(run.read(QStringLiteral("readme.txt")), QByteArray("release"));

    // A changed archive no longer verifies.
    {
        QFile file(archivePath);
        QVERIFY(file.open(QIODevice::Append));
        file.write("x");
    }
    // One appended byte is enough to make verify fail with exit code 1.
    QCOMPARE(tool({QStringLiteral("verify"), keyText64, archivePath}), 1);
}

QTEST_GUILESS_MAIN(TestUpdateCore)
#include "tst_updatecore.moc"
