#pragma once
// The one source of "now" for rules that depend on the moment (rent, dates
// written into rows). Tests replace it to return a book days later.
//
// On a database server the times a workstation writes and reckons with come
// from its connection (DbConnection::Now(), store/db.h): this clock moved by
// the difference between the server's clock and the workstation's.

#include "common/common_export.h"

#include <QDateTime>

#include <functional>

namespace vx {
VX_COMMON_EXPORT QDateTime Now();
// An empty function restores the system clock.
VX_COMMON_EXPORT void SetClock(std::function<QDateTime()> clock);

// The workstation's own clock, which SetClock never replaces: what a
// server's clock is measured against. Now() is this clock unless a test
// replaced it.
VX_COMMON_EXPORT QDateTime SystemNow();
// For tests: the workstation's clock runs `msecs` ahead of the true time
// (behind when negative); 0 restores it.
VX_COMMON_EXPORT void SetSystemClockSkew(qint64 msecs);
} // namespace vx
