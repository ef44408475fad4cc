#pragma once
// The check of the whole database ("数据校验" in the administration window)
// run off the GUI thread: the findings of store/check.h, or the repair of the
// copy counters, on a connection of its own. The window stays responsive and
// is told the result on its own thread by `deliver`.

#include "store/check.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

namespace vx::records {

class DatabaseCheckRun {
public:
    enum class Mode {
        Check, // the findings only
        Repair // the counters set to what the rentals say, then the findings again
    };
    struct Result {
        bool ok = false;
        QList<store::CheckFinding> findings;
        QStringList changes; // Repair: one line per counter set
        QString error;       // why it could not run
    };
    // Called on the worker thread: hand the result to the GUI thread.
    using Deliver = std::function<void(Result)>;

    DatabaseCheckRun(const QString& dbPath, const QString& password, Mode mode, Deliver deliver);
    // Waits for the worker (a check reads the database once; it cannot be cut
    // short part way, and nothing is stored by a check).
    ~DatabaseCheckRun();
    DatabaseCheckRun(const DatabaseCheckRun&) = delete;
    DatabaseCheckRun& operator=(const DatabaseCheckRun&) = delete;

    bool done() const { return m_done.load(); }

    // The number of findings a repair may set.
    static int Repairable(const QList<store::CheckFinding>& findings);

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace vx::records
