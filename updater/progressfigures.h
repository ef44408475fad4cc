#pragma once
// The four figures and the bar position the update window shows after every
// block of the download. Plain computation, no widgets.

#include <QString>
#include <QtGlobal>

namespace vx::updater {

// The progress bar runs from 0 to this value.
inline constexpr int kProgressRange = 10000;

// Shown for a figure that cannot be known (no size from the server).
inline const QString kUnknownFigure = QStringLiteral("未知");

struct ProgressFigures {
    QString fileSize;    // 文件大小, "500KB"
    QString downloaded;  // 已经下载, "250KB"
    QString speed;       // 下载速度, "250KB/s"
    QString remaining;   // 剩余时间, "0时0分1秒"
    int barPosition = 0; // 0 .. kProgressRange; -1 when the size is unknown
};

// total: the size the server announced (0 when it sent none); downloaded:
// bytes stored so far; elapsedMs: time since the first byte was asked for;
// thisRun: bytes fetched by this run (the speed is taken from them).
// Sizes show in KB rounded to 2 decimals, the speed in KB/s rounded to 2
// decimals, the remaining time from the rounded speed. A speed that rounds
// to 0 still gives a time from the unrounded one; nothing divides by zero.
ProgressFigures ComputeProgress(qint64 total, qint64 downloaded, qint64 elapsedMs, qint64 thisRun);

// "%d时%d分%d秒" of a number of seconds.
QString DurationText(qint64 seconds);

} // namespace vx::updater
