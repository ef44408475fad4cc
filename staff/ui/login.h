#pragma once
// The log-in as the programs ask for it: at the main program's start, at
// its 切换用户, and in a window library called with nobody logged in.

#include "staff/ui/staffui_export.h"

#include <QString>

class QWidget;

namespace vx::staff {

class LogInSession;

// Asks the one at the workstation to log in to `session`'s database: a
// database file without any staff first gets its first 管理员 (who is then
// logged in); a server database without staff cannot get one here, which
// is said (the caller's start ends). True when someone is logged in
// afterwards; false when the windows were left by 退出.
VX_STAFFUI_EXPORT bool AskForLogIn(LogInSession& session, QWidget* parent = nullptr);

// What became of LogInBeforeWindow.
enum class LibraryLogIn {
    LoggedIn,   // someone is logged in (already, or now)
    Cancelled,  // nobody was, and the log-in was left by 退出
    NoDatabase, // the database does not open: the library's window says so
};

// A window library's start: when nobody is logged in (the library was
// called by a program other than the main program, which logs in first),
// opens the database at `path` for the log-in alone and asks as above.
VX_STAFFUI_EXPORT LibraryLogIn LogInBeforeWindow(const QString& path, const QString& password);

} // namespace vx::staff
