#pragma once
// What the benchmarks share: the command line "PATH [--password P]
// [--rounds N]", wall-clock and processor time, and the median, 90th
// percentile and maximum of a series of timings.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

namespace vxbench {

struct Options {
    QString path;
    QString password;
    int rounds = 1;
};

// Reads PATH and the options after it into `options`, which holds the
// defaults. Without a PATH the usage line goes to stderr and the answer is
// false.
inline bool ReadOptions(const char* program, Options& options) {
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: %s PATH [--password P] [--rounds N]\n", program);
        return false;
    }
    options.path = args.at(0);
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--password"))
            options.password = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--rounds"))
            options.rounds = std::max(1, args.at(i + 1).toInt());
    }
    return true;
}

inline double Ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

inline double Seconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// CPU time of the whole process (every thread), in ms: on a machine that is
// busy with other work the wall-clock figures include the waits for a core,
// this does not.
inline double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Figures {
    double median = 0;
    double p90 = 0;
    double max = 0;
};

// All zero for no values.
inline Figures Summarise(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 9 / 10], values.back()};
}

inline double Median(std::vector<double> values) {
    return Summarise(std::move(values)).median;
}

} // namespace vxbench
