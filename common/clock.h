#pragma once
// The one source of "now" for rules that depend on the moment (rent, dates
// written into rows). Tests replace it to return a book days later.

#include "common/common_export.h"

#include <QDateTime>

#include <functional>

namespace vx {
VX_COMMON_EXPORT QDateTime Now();
// An empty function restores the system clock.
VX_COMMON_EXPORT void SetClock(std::function<QDateTime()> clock);
} // namespace vx
