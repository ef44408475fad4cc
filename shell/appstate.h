#pragma once
// Program-wide values of the main program, set when the main window is
// created. The main window owns one instance; lists and record windows read
// and update it.

#include <QString>
#include <QStringList>

struct AppState {
    QString dbPath;
    QString dbPassword;
    QString iniPath;
    int memberCodeLength = 13;
    int barcodeLength = 13;
    QStringList BookTypeNames;
    QStringList MemberTypeNames;
    bool showAll = false;
    bool fillBusy = false; // touched on the GUI thread only
    QString lastListSql;
    QString operatorName;
};
