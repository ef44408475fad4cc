#include "updater/processes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace vx::updater {
namespace {

// The real user id of a process, -1 when it cannot be read.
qint64 ProcessUid(const QString& procDir) {
    QFile status(procDir + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files of /proc report a size of 0: read them whole, never by atEnd().
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> parts = line.mid(4).simplified().split(' ');
            bool ok = false;
            const qint64 uid = parts.value(0).toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

// The path of a process's executable. A file replaced while it runs reads as
// "<path> (deleted)"; the path still tells which installation it belongs to.
QString ExecutablePath(const QString& procDir) {
    QString target = QFile::symLinkTarget(procDir + QStringLiteral("/exe"));
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

// A process that has ended but not been collected by its parent is gone for
// our purpose.
bool ProcessAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text.at(close + 2);
    return state != 'Z' && state != 'X';
}

QString CanonicalDir(const QString& dir) {
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(dir).absolutePath()) : canonical;
}

} // namespace

bool ProgramNameMatches(const QString& fileName, const QString& name) {
    if (name.isEmpty() || !fileName.startsWith(name, Qt::CaseInsensitive))
        return false;
    return fileName.size() == name.size() || fileName.at(name.size()) == u'.';
}

qint64 FindProcessByName(const QString& name, const QString& programDir) {
    const QString wantedDir = CanonicalDir(programDir);
    const qint64 self = ::getpid();
    const qint64 uid = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == self)
            continue;
        const QString procDir = QStringLiteral("/proc/") + entry;
        if (ProcessUid(procDir) != uid)
            continue;
        const QString exe = ExecutablePath(procDir);
        if (exe.isEmpty())
            continue;
        const QFileInfo info(exe);
        if (!ProgramNameMatches(info.fileName(), name))
            continue;
        if (CanonicalDir(info.path()) != wantedDir)
            continue;
        if (ProcessAlive(pid))
            return pid;
    }
    return 0;
}

bool EndProcess(qint64 pid) {
    if (pid <= 0 || pid == ::getpid())
        return false;
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    while (ProcessAlive(pid) && waited.elapsed() < 3000)
        QThread::msleep(10);
    return true;
}

int EndMainProgram(const QString& programDir) {
    // One copy normally runs; a few more rounds catch copies of other
    // sessions of the same user. A copy that outlives its kill is not
    // signalled twice.
    QList<qint64> ended;
    for (int round = 0; round < 16; ++round) {
        const qint64 pid = FindProcessByName(kMainProgramName, programDir);
        if (pid == 0 || ended.contains(pid) || !EndProcess(pid))
            break;
        ended.append(pid);
    }
    return static_cast<int>(ended.size());
}

bool StartMainProgram(const QString& programDir, QString* error) {
    QProcess process;
    process.setProgram(QDir(programDir).filePath(kMainProgramName));
    process.setWorkingDirectory(programDir);
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

} // namespace vx::updater
