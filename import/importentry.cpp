// The library's one entry point: the administration window calls it with
// the database path and password.

#include "common/sharedstate.h"
#include "common/ui/dialogs.h"
#include "common/ui/qttranslation.h"
#include "import/importwindow.h"
#include "staff/ui/login.h"

#include <QApplication>

// Returns 1 when the window was shown, 0 when it could not be: no
// application to show it in, no database (the message then has been
// shown), or nobody logged in and the log-in left. The caller goes on either way; its own windows are untouched.
extern "C" Q_DECL_EXPORT int import(const char* dbPath, const char* dbPassword) {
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
    vx::bookimport::ImportWindow window;
    if (!window.isReady())
        return 0;
    window.exec();
    return 1;
}
