#pragma once
// The browsing lists of the main window: the book, member and rental search
// rows, the three lists, their fills, the pop-up menu and the export.
//
// The main window creates the tab control `高级选择夹1` with four pages, each
// holding a QVBoxLayout, the hidden busy panel `更新资料` and the menu
// `数据操作`; the controller puts its search rows and lists into pages 0, 2
// and 3 and finds the rest by object name.

#include "shell/appstate.h"

#include <QObject>

class DbConnection;
class DbRecordset;
class QMainWindow;

class ListsController : public QObject {
    Q_OBJECT
public:
    // `recordset` is the window's shared recordset; the fills do not use it
    // (each fill reads over a connection of its own on its own thread, so a
    // record window may use the shared pair while a list fills).
    ListsController(QMainWindow* window, AppState& state, DbConnection* connection, DbRecordset* recordset);
    ~ListsController() override;

    // True while a fill or an export runs (the same as state.fillBusy).
    bool busy() const;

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
    // "删除当前记录" on a list page: the record windows delete the record of
    // the current row of that page's list, with their own checks.
    void deleteRecordRequested(int page);
    // A fill or an export has ended (the busy panel is hidden again).
    void fillFinished(int page);
    void exportFinished(bool written);

private:
    struct Impl;
    Impl* d;
};
