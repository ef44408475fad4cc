// backup_bench: the administration window's backup of a large database (see
// gen_db) against a plain copy of the same file in the same run.
//
//   backup_bench PATH [--password P] [--rounds N]
//
// Each round takes, one after the other, the reference — `cp` of the
// database file followed by `sync`, so both sides end with the copy on disk
// — and the backup as "点击进行数据备份" runs it (a consistent copy into
// BACKUP/ beside the database, synced). Prints each round and the medians.
// The copies are removed afterwards.

#include "admin/adminsession.h"
#include "bench/benchsupport.h"
#include "common/clock.h"
#include "common/settings.h"
#include "common/sharedstate.h"
#include "store/db.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using vxbench::Median;
using vxbench::Options;
using vxbench::ReadOptions;

namespace {

bool Shell(const QString& command) {
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString Quoted(const QString& path) {
    QString text = path;
    text.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + text + u'\'';
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    Options options{{}, QStringLiteral("482915"), 3};
    if (!ReadOptions("backup_bench", options))
        return 2;
    const QString path = QFileInfo(options.path).absoluteFilePath();
    const QString& password = options.password;
    const int rounds = options.rounds;

    // The backup folder goes beside the database, on the same disk as the
    // reference copy.
    QTemporaryDir runDir(QFileInfo(path).absolutePath() + QStringLiteral("/backup_bench-XXXXXX"));
    if (!runDir.isValid()) {
        std::fputs("backup_bench: cannot make a folder beside the database\n", stderr);
        return 1;
    }
    vx::SetRunDirectory(runDir.path());
    vx::Shared().dbPath = path;
    vx::Shared().dbPassword = password;

    DbConnection connection; // the main program's connection stays open
    if (!connection.Connect(path, password)) {
        std::fprintf(stderr, "backup_bench: cannot connect: %s\n", qPrintable(connection.LastError()));
        return 1;
    }
    vx::records::AdminSession session(connection);
    const double megabytes = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
    std::printf("database: %s, %.1f MB\n", qPrintable(path), megabytes);

    const QString reference = runDir.path() + QStringLiteral("/reference.db");
    const QString copyCommand = QStringLiteral("cp %1 %2 && sync").arg(Quoted(path), Quoted(reference));
    // One unmeasured copy puts the file into the page cache for both sides.
    Shell(copyCommand);

    std::vector<double> copies;
    std::vector<double> backups;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        QFile::remove(reference);
        Shell(QStringLiteral("sync"));
        timer.start();
        if (!Shell(copyCommand)) {
            std::fputs("backup_bench: cp failed\n", stderr);
            return 1;
        }
        copies.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);

        // Each round its own name, as backups taken at different moments.
        vx::SetClock([round] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, round + 1)); });
        QString target;
        QString error;
        Shell(QStringLiteral("sync"));
        timer.start();
        if (!session.Backup(&target, &error)) {
            std::fprintf(stderr, "backup_bench: backup failed: %s\n", qPrintable(error));
            return 1;
        }
        backups.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        QFile::remove(target);
        std::printf("round %d: cp + sync %.0f ms, backup %.0f ms (%.2fx)\n", round + 1, copies.back(), backups.back(),
                    backups.back() / copies.back());
    }
    const double copy = Median(copies);
    const double backup = Median(backups);
    std::printf("median: cp + sync %.0f ms (%.0f MB/s), backup %.0f ms (%.0f MB/s), ratio %.2f\n", copy,
                megabytes / (copy / 1000.0), backup, megabytes / (backup / 1000.0), backup / copy);
    return 0;
}
