/*
 * Routes error texts to a collector set on the current thread, else to the sink from SetErrorSink,
 * else to stderr. Collectors nest per thread; each restores the one it replaced.
 */
#include "common/errorsink.h"

#include <cstdio>
#include <mutex>

namespace vx {
namespace {
std::mutex g_sinkMutex;
ErrorSink g_sink;
thread_local ErrorCollector* t_collector = nullptr;
} // namespace

void SetErrorSink(ErrorSink sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void ReportError(const QString& text) {
    if (t_collector) {
        t_collector->m_texts.append(text);
        return;
    }
    // The sink is copied under the lock and called outside it, so a sink may call SetErrorSink
    // without deadlock.
    ErrorSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

ErrorCollector::ErrorCollector() : m_outer(t_collector) {
    t_collector = this;
}

ErrorCollector::~ErrorCollector() {
    t_collector = m_outer;
}

} // namespace vx
