// Every test process starts with a run directory of its own, made when its
// application object is: linked as an object file into every test (see
// vx_add_test), so no test can read or write the build's run directory by
// forgetting to call anything.

#include "testsupport.h"

#include <QCoreApplication>

namespace {
void StartInScratchRunDirectory() {
    vxtest::ResetRunDirectory();
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartInScratchRunDirectory)
