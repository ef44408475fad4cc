// The library's one entry point: the main program calls it from its toolbar
// with the database path and password.

#include "common/sharedstate.h"
#include "common/ui/dialogs.h"
#include "common/ui/qttranslation.h"
#include "rentaldesk/rentaldeskwindow.h"
#include "staff/ui/login.h"

#include <QApplication>

extern "C" Q_DECL_EXPORT int management(const char* dbPath, const char* dbPassword) {
    // The window runs in the caller's application object; without one there
    // is nothing to show it in.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return -1;
    vx::InstallQtTranslation();
    vx::InstallMessageBoxErrorSink();
    vx::Shared().dbPath = dbPath ? QString::fromUtf8(dbPath) : QString();
    vx::Shared().dbPassword = dbPassword ? QString::fromUtf8(dbPassword) : QString();
    // Called by another program with nobody logged in: the log-in comes
    // first, and leaving it returns as a closed desk does. A database that
    // does not open is the desk's to tell.
    if (vx::staff::LogInBeforeWindow(vx::Shared().dbPath, vx::Shared().dbPassword) ==
        vx::staff::LibraryLogIn::Cancelled)
        return QDialog::Rejected;
    rentaldesk::RentalDeskWindow window;
    return window.exec();
}
