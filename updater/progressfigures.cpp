/*
 * Turns the raw byte counts of a download into the window's display strings: sizes and speed in KB
 * to two decimals, the remaining time from the speed of this run, and the bar's position out of
 * kProgressRange.
 */
#include "updater/progressfigures.h"

#include "common/conversions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::updater {
namespace {
QString KiloBytes(double bytes) {
    return NumberText(Round2(bytes / 1024.0)) + QStringLiteral("KB");
}
} // namespace

// Hours are not wrapped into days: 3725 seconds gives 1时2分5秒, and 90000 seconds gives 25时0分0秒.
QString DurationText(qint64 seconds) {
    return QString::number(seconds / 3600) + QStringLiteral("时") + QString::number(seconds / 60 % 60) +
           QStringLiteral("分") + QString::number(seconds % 60) + QStringLiteral("秒");
}

ProgressFigures ComputeProgress(qint64 total, qint64 downloaded, qint64 elapsedMs, qint64 thisRun) {
    ProgressFigures figures;
    // The first block can arrive within the same millisecond.
    const double elapsed = elapsedMs > 0 ? static_cast<double>(elapsedMs) : 10.0;
    // Bytes per millisecond times 1000, divided by 1024, is KB/s: 256000 bytes in 1000 ms gives
    // 250.
    const double exactSpeed = static_cast<double>(thisRun) * 1000.0 / 1024.0 / elapsed;
    const double speed = Round2(exactSpeed);

    figures.downloaded = KiloBytes(static_cast<double>(downloaded));
    figures.speed = NumberText(speed) + QStringLiteral("KB/s");

    if (total <= 0) {
        figures.fileSize = kUnknownFigure;
        figures.remaining = kUnknownFigure;
        figures.barPosition = -1;
        return figures;
    }
    figures.fileSize = KiloBytes(static_cast<double>(total));

    const double left = static_cast<double>(std::max<qint64>(total - downloaded, 0)) / 1024.0;
    // The rounded speed is used unless it rounds to 0, when the exact one is used instead; the
    // time is unknown only when no byte came in during this run.
    const double rate = speed > 0 ? speed : exactSpeed;
    if (left <= 0) {
        figures.remaining = DurationText(0);
    } else if (rate > 0) {
        // For example, 250 KB left at 250 KB/s gives 1 second.
        const double seconds = std::floor(left / rate);
        // A stalled trickle must not overflow the integer form.
        const double cap = static_cast<double>(std::numeric_limits<qint32>::max());
        figures.remaining = DurationText(static_cast<qint64>(std::min(seconds, cap)));
    } else {
        figures.remaining = kUnknownFigure;
    }

    // 256000 of 512000 bytes gives 5000; storing more bytes than were announced is clamped to the
    // full bar.
    const double position = std::floor(static_cast<double>(downloaded) * kProgressRange / static_cast<double>(total));
    figures.barPosition = static_cast<int>(std::clamp(position, 0.0, static_cast<double>(kProgressRange)));
    return figures;
}

} // namespace vx::updater
