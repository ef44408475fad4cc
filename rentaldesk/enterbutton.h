#pragma once
// Enter on a focused button clicks it: the shared helper of the windows
// (common/ui/enterclicks.h), under the name the desk's windows use.

#include "common/ui/enterclicks.h"

namespace rentaldesk {
using vx::EnterClicks;
} // namespace rentaldesk
