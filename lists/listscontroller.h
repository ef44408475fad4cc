#pragma once
// The browsing lists of the main window: the book, member and rental search
// rows, the three lists, their fills, the pop-up menu and the export.
//
// The main window creates the tab control `高级选择夹1` with four pages, each
// holding a QVBoxLayout, the hidden busy panel `更新资料` and the menu
// `数据操作`; the controller puts its search rows and lists into pages 0, 2
// and 3 and finds the rest by object name.

#include "appstate.h"

#include <QObject>

class DbConnection;
class DbRecordset;
class QMainWindow;

class ListsController : public QObject {
    Q_OBJECT
public:
    ListsController(QMainWindow* window, AppState& state, DbConnection* connection, DbRecordset* recordset);
    ~ListsController() override;

public slots:
    // Toolbar list buttons: switch to the page and fill its list.
    void showBookList();
    void showMemberList();
    void showRentalList();
    // Menu 数据操作.
    void exportCurrent();
    void editCurrent();
    void deleteCurrent();

signals:
    // The record window of the given page (0 books, 2 members, 3 rentals)
    // should open for the current row of that page's list.
    void openRecordRequested(int page);

private:
    struct Impl;
    Impl* d;
};
