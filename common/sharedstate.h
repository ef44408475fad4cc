#pragma once
// What every window and library of one process shares: the database it
// works on and the settings file. The main program fills it at start; a
// library fills it from its export's arguments. Lives once, in the core, so
// the main program and the libraries loaded into it see the same values.

#include "common/common_export.h"

#include <QString>

namespace vx {

struct SharedState {
    QString dbPath;
    QString dbPassword;
    QString iniPath;
    int memberCodeLength = 13;
    int barcodeLength = 13;
};

VX_COMMON_EXPORT SharedState& Shared();

} // namespace vx
