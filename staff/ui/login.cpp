/*
 * Chooses the log-in step from what the session says to ask: a message for a server without staff,
 * the first-administrator dialog, or the log-in dialog. For a library started with nobody logged
 * in, it opens the database just for this choice.
 */
#include "staff/ui/login.h"

#include "common/ui/dialogs.h"
#include "staff/loginsession.h"
#include "staff/staff.h"
#include "staff/ui/firstadministratorwindow.h"
#include "staff/ui/loginwindow.h"
#include "store/db.h"

namespace vx::staff {

bool AskForLogIn(LogInSession& session, QWidget* parent) {
    switch (session.WhatToAsk()) {
    case Ask::ServerWithoutStaff:
        vx::MessageBox(parent, ServerWithoutStaffText(), vx::kDefaultTitle, QMessageBox::Ok, QMessageBox::Critical);
        return false;
    case Ask::FirstAdministrator: {
        FirstAdministratorWindow first(session, parent);
        if (first.exec() != QDialog::Accepted)
            return false;
        // Accepted with someone current means this dialog's administrator is logged in; accepted
        // without one means staff appeared meanwhile, so the log-in window follows.
        if (Current())
            return true;
        // Another workstation made the staff meanwhile: its people log in.
        break;
    }
    case Ask::LogIn:
        break;
    }
    LogInWindow window(session, LogInWindow::Mode::Start, parent);
    // Acceptance alone is not enough: Current() must also hold a value.
    return window.exec() == QDialog::Accepted && Current().has_value();
}

LibraryLogIn LogInBeforeWindow(const QString& path, const QString& password) {
    if (Current())
        return LibraryLogIn::LoggedIn;
    // The connection and session live only for the length of this call.
    DbConnection connection;
    if (!connection.Connect(path, password))
        return LibraryLogIn::NoDatabase;
    LogInSession session(connection);
    return AskForLogIn(session) ? LibraryLogIn::LoggedIn : LibraryLogIn::Cancelled;
}

} // namespace vx::staff
