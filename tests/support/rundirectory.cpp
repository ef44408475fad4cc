// Every test process starts with a run directory of its own, made when its
// application object is: linked as an object file into every test (see
// vx_add_test), so no test can read or write the build's run directory by
// forgetting to call anything.
//
// It also starts logged in, as an administrator of no database in
// particular, so the windows and sessions under test act as the program
// does after a log-in; a test of the rights logs in as whom it needs.

#include "testsupport.h"

#include "staff/staff.h"

#include <QCoreApplication>

namespace {
void StartInScratchRunDirectory() {
    vxtest::ResetRunDirectory();
    vx::staff::SetCurrent(vxtest::OnDuty());
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartInScratchRunDirectory)
