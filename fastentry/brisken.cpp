// The library's one entry point: the main program calls it from its toolbar
// with the database path and password.

#include "common/sharedstate.h"
#include "common/ui/dialogs.h"
#include "common/ui/qttranslation.h"
#include "fastentry/fastentrywindow.h"
#include "staff/ui/login.h"

#include <QApplication>

namespace {

// The numbering state lives as long as the library stays loaded: a new
// opening of the window goes on from where the last one left.
vx::fastentry::EntryState& LibraryState() {
    static vx::fastentry::EntryState state;
    return state;
}

} // namespace

extern "C" Q_DECL_EXPORT int Brisken(const char* dbPath, const char* dbPassword) {
    // The window runs in the caller's application object; without one there
    // is nothing to show it in.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    vx::InstallQtTranslation();
    vx::InstallMessageBoxErrorSink();
    vx::Shared().dbPath = dbPath ? QString::fromUtf8(dbPath) : QString();
    vx::Shared().dbPassword = dbPassword ? QString::fromUtf8(dbPassword) : QString();
    // Called by another program with nobody logged in: the log-in comes
    // first, and leaving it returns as a database that does not open does.
    if (vx::staff::LogInBeforeWindow(vx::Shared().dbPath, vx::Shared().dbPassword) ==
        vx::staff::LibraryLogIn::Cancelled)
        return 0;
    vx::fastentry::FastEntryWindow window(LibraryState());
    if (!window.Open(vx::Shared().dbPath, vx::Shared().dbPassword))
        return 0;
    window.exec();
    return 1;
}
