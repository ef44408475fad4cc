#pragma once
// Program-wide values of the main window (the database and settings paths
// are in vx::Shared()), set when the main window is created. The main window owns one instance; lists and record windows read
// and update it.

#include <QString>
#include <QStringList>

struct AppState {
    QStringList BookTypeNames;
    QStringList MemberTypeNames;
    bool showAll = false;
    bool fillBusy = false; // touched on the GUI thread only
    QString lastListSql;
};
