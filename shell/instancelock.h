#pragma once
// One running copy of the main program per user: a lock file named after
// "Marrowfen" in the user's runtime folder. A lock left behind by a copy that
// crashed counts as free (its process no longer exists).

#include <QLockFile>
#include <QString>

#include <memory>

class InstanceLock {
public:
    InstanceLock();
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Waits at most `waitMs` for the lock; false when another copy holds it.
    // Once acquired, the lock is kept until this object is destroyed.
    bool Acquire(int waitMs = 100);
    static QString LockPath();

private:
    std::unique_ptr<QLockFile> m_lock;
};
