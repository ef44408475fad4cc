#pragma once
// One running copy of the main program per user: a lock file named after
// "Marrowfen" in a folder of the user's alone, $XDG_RUNTIME_DIR when it is
// theirs (mode 0700), else $XDG_CACHE_HOME/vornlex (by default
// ~/.cache/vornlex, made with mode 0700), never a folder every user may
// write into. A lock left behind by a copy that crashed counts as free (its
// process no longer exists).

#include <QLockFile>
#include <QString>

#include <memory>

class InstanceLock {
public:
    enum class Result {
        Acquired,
        Held,        // another running copy holds it
        Unavailable, // the lock's folder or file cannot be made
    };

    InstanceLock();
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Waits at most `waitMs` for the lock. Once acquired, the lock is kept
    // until this object is destroyed.
    Result Acquire(int waitMs = 100);
    // Why the last Acquire did not get the lock, as the program says it.
    QString Message() const { return m_message; }

    // The lock's folder, made when missing; empty when there is none of the
    // user's alone (why in `why`).
    static QString LockFolder(QString* why = nullptr);
    static QString LockPath(QString* why = nullptr);

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_message;
};
