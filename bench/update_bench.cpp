// Rates of the updater's work on one large archive, each beside a reference
// tool doing the same work in the same run: the download over the loopback
// address from a plain web server (reference: curl), the signature check
// (reference: sha512sum, the digest that dominates it) and the unpacking
// (reference: unzip).
//
//   update_bench [MEGABYTES]     (default 64)

#include "bench/benchsupport.h"
#include "updater/archive.h"
#include "updater/download.h"
#include "updater/installsequence.h"
#include "updater/signature.h"

#include "common/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <zip.h>

using namespace vx::updater;
using vxbench::Seconds;

namespace {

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
    if (QStandardPaths::findExecutable(program).isEmpty())
        return -1;
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(program, args);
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
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    QByteArray text;
    while (text.size() < random.size())
        text += "第一章 图书出租管理 book rental record 0123456789\n";
    const QList<std::pair<QByteArray, QByteArray*>> files = {{"payload/random.bin", &random},
                                                             {"payload/text.txt", &text}};
    for (const auto& [name, data] : files) {
        zip_source_t* source =
            zip_source_buffer(archive, data->constData(), static_cast<zip_uint64_t>(data->size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        if (name.endsWith(".bin"))
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    return zip_close(archive) == 0;
}

quint16 FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool WaitForServer(quint16 port) {
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 64;
    QTemporaryDir dir;
    const QString served = dir.filePath(QStringLiteral("served"));
    const QString runDir = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(served);
    QDir().mkpath(runDir);
    const QString archivePath = served + QStringLiteral("/up.zip");
    if (!MakeArchive(archivePath, megabytes) || !InitCrypto()) {
        std::fprintf(stderr, "cannot make the archive\n");
        return 1;
    }
    const double archiveMB = static_cast<double>(QFileInfo(archivePath).size()) / (1024.0 * 1024.0);
    QByteArray publicKey, secretKey;
    GenerateKeyPair(publicKey, secretKey);
    QFile sig(archivePath + kSignatureSuffix);
    if (!sig.open(QIODevice::WriteOnly) || sig.write(SignFile(archivePath, secretKey).toBase64()) <= 0)
        return 1;
    sig.close();
    vx::IniFile::Write(runDir + QStringLiteral("/soft.ini"), vx::kSystemSection, kPublicKeySetting,
                       QString::fromLatin1(publicKey.toBase64()));

    // A plain web server from outside the project.
    const quint16 port = FreePort();
    QProcess server;
    server.start(QStringLiteral("python3"),
                 {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                  QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("--directory"), served});
    if (!server.waitForStarted(10000) || !WaitForServer(port)) {
        std::fprintf(stderr, "python3 -m http.server did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/up.zip").arg(port);
    std::printf("archive: %.1f MB (half stored random bytes, half deflated text)\n\n", archiveMB);

    // Download.
    int blocks = 0;
    QElapsedTimer clock;
    clock.start();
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
    const double contentMB = static_cast<double>(megabytes);
    Line(unpacked.ok() ? "unpack (content MB)" : "unpack (FAILED)", contentMB, unpackSeconds, QStringLiteral("unzip"),
         unzipSeconds);

    // The whole sequence as the window runs it.
    QFile::remove(runDir + QStringLiteral("/up.zip.tmp"));
    clock.restart();
    const InstallResult result = InstallSequence({url, QStringLiteral("2.0"), runDir}).run();
    const double wholeSeconds = Seconds(clock);
    const double referenceWhole =
        curlSeconds > 0 && shaSeconds > 0 && unzipSeconds > 0 ? curlSeconds + shaSeconds + unzipSeconds : -1;
    Line(result.outcome == InstallOutcome::Installed ? "whole update (archive MB)" : "whole update (FAILED)", archiveMB,
         wholeSeconds, QStringLiteral("the three"), referenceWhole);

    server.kill();
    server.waitForFinished(5000);
    return 0;
}
