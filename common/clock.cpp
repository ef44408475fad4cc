/*
 * Keeps a replaceable clock behind a mutex and a skew in an atomic. Now() calls the replacement
 * when one is set, else SystemNow(), which adds the skew in milliseconds to the current time.
 */
#include "common/clock.h"

#include <atomic>
#include <mutex>

namespace vx {
namespace {
std::mutex g_clockMutex;
std::function<QDateTime()> g_clock;
std::atomic<qint64> g_skew{0};
} // namespace

QDateTime Now() {
    std::lock_guard lock(g_clockMutex);
    return g_clock ? g_clock() : SystemNow();
}

void SetClock(std::function<QDateTime()> clock) {
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

QDateTime SystemNow() {
    const qint64 skew = g_skew.load();
    const QDateTime now = QDateTime::currentDateTime();
    return skew ? now.addMSecs(skew) : now;
}

void SetSystemClockSkew(qint64 msecs) {
    g_skew.store(msecs);
}
} // namespace vx
