#include "shell/instancelock.h"

#include <QDir>
#include <QStandardPaths>

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock() = default;

QString InstanceLock::LockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/Marrowfen.lock");
}

bool InstanceLock::Acquire(int waitMs) {
    if (m_lock && m_lock->isLocked())
        return true;
    m_lock = std::make_unique<QLockFile>(LockPath());
    // A running holder keeps the lock however long it runs; only a holder
    // whose process is gone leaves a stale lock, which tryLock removes.
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(waitMs);
}
