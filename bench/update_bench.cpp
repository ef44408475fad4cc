// Rates of the updater's work on one large archive, each beside a reference
// tool doing the same work in the same run: the download over the loopback
// address from a plain web server (reference: curl), the signature check
// (reference: sha512sum, the digest that dominates it) and the unpacking
// (reference: unzip). Then how soon a stopped download returns and how soon
// the update window ends when it is closed during the download, beside the
// targets the program promises ("at once": within 2 s).
//
//   update_bench [MEGABYTES]     (default 64)

#include "bench/benchsupport.h"
#include "updater/archive.h"
#include "updater/download.h"
#include "updater/installsequence.h"
#include "updater/signature.h"
#include "updater/updatewindow.h"

#include "common/settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <zip.h>

using namespace vx::updater;
using vxbench::Seconds;

namespace {

// Prints one result row with the project's time and MB/s on the left and the reference tool's on
// the right. For example, 64 MB in 0.50 s prints 128.0 MB/s. A reference time of zero or less,
// which is how RunTool's -1 arrives, prints "not available" instead of a rate.
void Line(const char* what, double megabytes, double seconds, const QString& reference, double referenceSeconds) {
    std::printf("%-28s %8.2f s %9.1f MB/s", what, seconds, megabytes / seconds);
    if (referenceSeconds > 0)
        std::printf("   | %-10s %8.2f s %9.1f MB/s\n", qPrintable(reference), referenceSeconds,
                    megabytes / referenceSeconds);
    else
        std::printf("   | %s not available\n", qPrintable(reference));
}

// Runs a reference tool; its time in seconds, or -1 when it is missing or fails.
double RunTool(const QString& program, const QStringList& args) {
    // A tool that is not on the search path returns -1 at once, so no process is started for it.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return -1;
    // The clock starts before the process does, so the reference time includes starting the tool,
    // as the project's own timings include their setup.
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(program, args);
    // Waits up to 600 s. A timeout or a nonzero exit code both give -1, so a failed or unfinished
    // tool never shows a partial time as a rate.
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    return Seconds(clock);
}

bool MakeArchive(const QString& path, qint64 megabytes) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    // Half that does not compress (as program files mostly), half that does.
    QByteArray random(static_cast<qsizetype>(megabytes) * 512 * 1024, '\0');
    // A fixed seed gives the same random half on every run, so archive sizes and rates stay
    // comparable between runs.
    QRandomGenerator generator(7);
    // fillRange writes 32-bit words, hence size / 4. The size is megabytes × 512 KiB, a multiple
    // of 4, so every byte is filled.
    generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    QByteArray text;
    // Appends whole lines until the text is at least as long as the random half, so it can
    // overshoot by less than one line.
    while (text.size() < random.size())
        text += "第一章 图书出租管理 book rental record 0123456789\n";
    QByteArray version = "2.0\n";
    // Holds pointers to the local buffers. zip_source_buffer with freep 0 neither copies nor frees
    // them, so they must stay alive until zip_close below.
    const QList<std::pair<QByteArray, QByteArray*>> files = {
        {"version.txt", &version}, {"payload/random.bin", &random}, {"payload/text.txt", &text}};
    for (const auto& [name, data] : files) {
        zip_source_t* source =
            zip_source_buffer(archive, data->constData(), static_cast<zip_uint64_t>(data->size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        // On a failed add the archive has not taken the source, so it is freed here. zip_discard
        // then drops the unfinished archive without writing it.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        // Only the .bin entry is stored without compression, since random bytes do not shrink. The
        // text keeps the default method, deflate.
        if (name.endsWith(".bin"))
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // zip_close is where entries are compressed and written to disk, so its result decides whether
    // the archive exists.
    return zip_close(archive) == 0;
}

// The port a plain web server bound (it is started on port 0 and says which
// it got); 0 when it did not say so within 10 seconds.
quint16 ServerPort(QProcess& server) {
    // Captures the number after the first "port " in everything the server has printed so far.
    const QRegularExpression said(QStringLiteral("port (\\d+)"));
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    // Output is accumulated across reads because the line naming the port can arrive in pieces.
    // The loop also ends early if the server process exits.
    while (clock.elapsed() < 10000 && server.state() == QProcess::Running) {
        // Waits at most 200 ms per read, so the 10 s limit and the server's state are checked
        // often.
        server.waitForReadyRead(200);
        output += server.readAllStandardOutput();
        const QRegularExpressionMatch match = said.match(QString::fromLatin1(output));
        if (match.hasMatch())
            return static_cast<quint16>(match.captured(1).toUInt());
    }
    return 0;
}

void Target(const char* what, double ms, double targetMs) {
    // Appends OVER only when the measured time is above the target.
    std::printf("%-28s %8.0f ms   | target %8.0f ms%s\n", what, ms, targetMs, ms <= targetMs ? "" : "  OVER");
}

} // namespace

int main(int argc, char* argv[]) {
    // Unless the caller chose a platform, the offscreen one lets the update window be shown
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 64;
    QTemporaryDir dir;
    const QString served = dir.filePath(QStringLiteral("served"));
    const QString runDir = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(served);
    QDir().mkpath(runDir);
    const QString archivePath = served + QStringLiteral("/up.zip");
    // InitCrypto has to succeed before GenerateKeyPair and SignFile are used below.
    if (!MakeArchive(archivePath, megabytes) || !InitCrypto()) {
        std::fprintf(stderr, "cannot make the archive\n");
        return 1;
    }
    // The size on disk after compression. The download, signature and whole-update rates use it,
    // while unpacking uses the content size.
    const double archiveMB = static_cast<double>(QFileInfo(archivePath).size()) / (1024.0 * 1024.0);
    QByteArray publicKey, secretKey;
    GenerateKeyPair(publicKey, secretKey);
    // The signature is stored in base64 beside the archive in the served folder, under the name
    // the archive plus kSignatureSuffix.
    QFile sig(archivePath + kSignatureSuffix);
    if (!sig.open(QIODevice::WriteOnly) || sig.write(SignFile(archivePath, secretKey).toBase64()) <= 0)
        return 1;
    sig.close();
    // Puts the public key into soft.ini of the run folder under kPublicKeySetting. The window's
    // own folder gets the same below.
    vx::IniFile::Write(runDir + QStringLiteral("/soft.ini"), vx::kSystemSection, kPublicKeySetting,
                       QString::fromLatin1(publicKey.toBase64()));

    // A plain web server from outside the project, on a port of its choice.
    QProcess server;
    // -u keeps the server's output unbuffered so its port line reaches ServerPort at once. Port 0
    // lets the system choose a free port, and --directory serves only the served folder.
    server.start(QStringLiteral("python3"),
                 {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("0"), QStringLiteral("--directory"), served});
    const quint16 port = server.waitForStarted(10000) ? ServerPort(server) : 0;
    if (port == 0) {
        std::fprintf(stderr, "python3 -m http.server did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/up.zip").arg(port);
    std::printf("archive: %.1f MB (half stored random bytes, half deflated text)\n\n", archiveMB);

    // Download.
    int blocks = 0;
    QElapsedTimer clock;
    clock.start();
    // The progress callback only counts its calls, to show how often a download refreshes
    // progress.
    const DownloadResult download = DownloadToFile(QUrl(url), runDir + QStringLiteral("/up.zip.tmp"),
                                                   [&](qint64, qint64, qint64, qint64) { ++blocks; });
    const double downloadSeconds = Seconds(clock);
    if (!download.ok()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(download.message));
        return 1;
    }
    const double curlSeconds = RunTool(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                                                dir.filePath(QStringLiteral("curl.zip")), url});
    Line("download to file", archiveMB, downloadSeconds, QStringLiteral("curl"), curlSeconds);
    std::printf("  progress refreshed %d times (blocks of at most %lld bytes)\n", blocks, kReadBlock);

    // Signature check.
    const QByteArray signature = SignFile(archivePath, secretKey);
    clock.restart();
    // The signature is made from the original archive and checked against the downloaded copy, so
    // a pass also shows the download arrived intact.
    const bool good = VerifyFile(runDir + QStringLiteral("/up.zip.tmp"), signature, publicKey);
    const double verifySeconds = Seconds(clock);
    const double shaSeconds = RunTool(QStringLiteral("sha512sum"), {archivePath});
    Line(good ? "signature check" : "signature check (FAILED)", archiveMB, verifySeconds, QStringLiteral("sha512sum"),
         shaSeconds);

    // Unpacking.
    const QString unpackDir = dir.filePath(QStringLiteral("unpacked"));
    QDir().mkpath(unpackDir);
    clock.restart();
    const UnpackResult unpacked = UnpackArchive(archivePath, unpackDir);
    const double unpackSeconds = Seconds(clock);
    const double unzipSeconds =
        RunTool(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), archivePath, QStringLiteral("-d"),
                                          dir.filePath(QStringLiteral("unzipped"))});
    // Unpacking is rated on the uncompressed content (the megabytes asked for), since that is what
    // unpacking writes out.
    const double contentMB = static_cast<double>(megabytes);
    Line(unpacked.ok() ? "unpack (content MB)" : "unpack (FAILED)", contentMB, unpackSeconds, QStringLiteral("unzip"),
         unzipSeconds);

    // The whole sequence as the window runs it.
    QFile::remove(runDir + QStringLiteral("/up.zip.tmp"));
    clock.restart();
    const InstallResult result = InstallSequence({url, QStringLiteral("2.0"), runDir}).run();
    const double wholeSeconds = Seconds(clock);
    // The reference for the whole update is the sum of the three tools' times, given only when all
    // three ran; otherwise -1 prints "not available".
    const double referenceWhole =
        curlSeconds > 0 && shaSeconds > 0 && unzipSeconds > 0 ? curlSeconds + shaSeconds + unzipSeconds : -1;
    Line(result.outcome == InstallOutcome::Installed ? "whole update (archive MB)" : "whole update (FAILED)", archiveMB,
         wholeSeconds, QStringLiteral("the three"), referenceWhole);

    // A download stopped part way: from the stop to the return.
    {
        std::atomic_bool cancel{false};
        QElapsedTimer sinceStop;
        const DownloadResult stopped = DownloadToFile(
            QUrl(url), dir.filePath(QStringLiteral("stopped.zip")),
            [&](qint64, qint64 downloaded, qint64, qint64) {
                // Stops once at least 1 MiB has arrived. Testing cancel first starts the stop
                // clock only on the first such call.
                if (!cancel && downloaded >= 1024 * 1024) {
                    cancel = true;
                    sinceStop.start();
                }
            },
            &cancel);
        // sinceStop stays invalid when the download ended before 1 MiB arrived, which gives -1.
        const double ms = sinceStop.isValid() ? vxbench::Ms(sinceStop) : -1;
        Target(stopped.error == DownloadError::Cancelled ? "stopped download returns"
                                                         : "stopped download (NOT STOPPED)",
               ms, 2000);
    }

    // The update window closed during the download: from the close to its end.
    {
        const QString windowRun = dir.filePath(QStringLiteral("windowrun"));
        QDir().mkpath(windowRun);
        vx::IniFile::Write(windowRun + QStringLiteral("/soft.ini"), vx::kSystemSection, kPublicKeySetting,
                           QString::fromLatin1(publicKey.toBase64()));
        UpdateWindow window({url, QStringLiteral("2.0"), windowRun});
        int exitCode = -1;
        QObject::connect(&window, &UpdateWindow::ended, [&](int code) { exitCode = code; });
        window.show();
        window.Start();
        // The label named 已经下载 getting text marks a download under way. Events are pumped in 10 ms
        // slices, for up to 30 s, until then.
        auto* done = window.findChild<QLabel*>(QStringLiteral("已经下载"));
        QElapsedTimer waited;
        waited.start();
        while (done->text().isEmpty() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QElapsedTimer sinceClose;
        sinceClose.start();
        // The time spans the close() call itself. The ended signal sets exitCode, and 1 counts as
        // the window ending.
        window.close();
        const double ms = vxbench::Ms(sinceClose);
        Target(exitCode == 1 ? "window closed mid-download" : "window closed (NOT ENDED)", ms, 2000);
    }

    // Stops the web server so it does not outlive the benchmark, waiting up to 5 s for it to exit.
    server.kill();
    server.waitForFinished(5000);
    return 0;
}
