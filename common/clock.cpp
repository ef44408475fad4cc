#include "common/clock.h"

#include <mutex>

namespace vx {
namespace {
std::mutex g_clockMutex;
std::function<QDateTime()> g_clock;
} // namespace

QDateTime Now() {
    std::lock_guard lock(g_clockMutex);
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

void SetClock(std::function<QDateTime()> clock) {
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}
} // namespace vx
