#pragma once
// The fill worker: runs a list query on a thread of its own, over its own
// connection to the database file, and hands the rows, already turned into
// the list's cell texts, to its receiver in batches.
//
// The receiver decides how many rows it wants (the row limit is read on the
// GUI thread as rows arrive) by raising the allowance; the worker never
// reads further ahead than the allowance and waits there until it is raised
// or the fill is cancelled.
//
// With no limit, a whole table is read in ranges of its key inside one read
// transaction (the rows as they were when the fill began, as a static cursor
// shows them); a sort of a whole table reads it that way too and sorts the
// rows in memory (lists/sortkeys.h) before handing them over at once.

#include "lists/listdefs.h"
#include "lists/rowstore.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

class DbConnection;

namespace vx::lists {

struct FillBatch {
    RowStore rows;
    bool finished = false; // no rows follow
    QString error;         // the open failed: the engine's text
};

class ListFill {
public:
    static constexpr qint64 kUnlimited = std::numeric_limits<qint64>::max();
    using Deliver = std::function<void(std::shared_ptr<FillBatch>)>;

    // `deliver` is called on the worker thread.
    ListFill(const QString& path, const QString& password, ListKind kind, const ListQuery& query, qint64 allowance,
             Deliver deliver);
    ~ListFill(); // cancels and waits for the thread
    ListFill(const ListFill&) = delete;
    ListFill& operator=(const ListFill&) = delete;

    void setAllowance(qint64 rows);
    void cancel();
    // True once the thread has returned (joining it then does not wait).
    bool done() const { return m_done.load(); }

private:
    class Emitter;
    void Run();
    void RunWhole(DbConnection& connection, Emitter& out);
    void RunPaged(DbConnection& connection, Emitter& out);
    void RunSorted(DbConnection& connection, Emitter& out);
    bool WaitForAllowance(qint64 produced);

    QString m_path;
    QString m_password;
    ListKind m_kind;
    ListQuery m_query;
    Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<qint64> m_allowance;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace vx::lists
