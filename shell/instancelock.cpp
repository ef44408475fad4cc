#include "shell/instancelock.h"

#include "common/privatefiles.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder (not a link) of this user that no one else may enter.
bool IsPrivateFolder(const QString& path) {
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock() = default;

QString InstanceLock::LockFolder(QString* why) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // The XDG rules ignore a relative path.
    if (cache.isEmpty() || QDir::isRelativePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString folder = QDir::cleanPath(cache + QStringLiteral("/vornlex"));
    if (!vx::MakePrivateFolder(folder)) {
        if (why)
            *why = QStringLiteral("无法建立文件夹 %1").arg(folder);
        return {};
    }
    vx::Narrow(folder);
    if (!IsPrivateFolder(folder)) {
        if (why)
            *why = QStringLiteral("文件夹 %1 不是只属于当前用户的文件夹").arg(folder);
        return {};
    }
    return folder;
}

QString InstanceLock::LockPath(QString* why) {
    const QString folder = LockFolder(why);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Marrowfen.lock");
}

InstanceLock::Result InstanceLock::Acquire(int waitMs) {
    m_message.clear();
    if (m_lock && m_lock->isLocked())
        return Result::Acquired;
    QString why;
    const QString path = LockPath(&why);
    if (path.isEmpty()) {
        m_message = QStringLiteral("Vornlex 没有启动：无法建立防止重复运行的锁（%1）。").arg(why);
        return Result::Unavailable;
    }
    m_lock = std::make_unique<QLockFile>(path);
    // A running holder keeps the lock however long it runs; only a holder
    // whose process is gone leaves a stale lock, which tryLock removes.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(waitMs))
        return Result::Acquired;
    if (m_lock->error() == QLockFile::LockFailedError) {
        m_message = QStringLiteral("Vornlex 已经在运行（锁文件 %1 由另一份程序持有），这一份不再启动。").arg(path);
        return Result::Held;
    }
    m_message = QStringLiteral("Vornlex 没有启动：无法建立防止重复运行的锁文件 %1。").arg(path);
    return Result::Unavailable;
}
