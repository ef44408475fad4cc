#pragma once
// The browsing lists on the main window: the book, member and rental search
// rows, the three lists, their fills, the pop-up menu and the export. The
// data side (queries, row limit, fills, row storage, export) lives in
// lists/; this is the glue that puts it on the window.
//
// The main window hands over the widgets the lists work on: the tab control
// `高级选择夹1` whose pages 0, 2 and 3 receive a search row and a list (each
// page holding a QBoxLayout, or none yet), the busy panel `更新资料` (hidden)
// and the menu `数据操作`, which pops up over the lists.

#include "lists/listdefs.h"
#include "shell/appstate.h"

#include <QObject>

#include <memory>

class DbConnection;
class QMenu;
class QTabWidget;
class QTableView;
class QWidget;

namespace vx::lists {
class ListModel;
}

struct ListsWidgets {
    QTabWidget* tabs = nullptr;
    QWidget* busyPanel = nullptr;
    QMenu* dataMenu = nullptr;
};

class ListsController : public QObject {
    Q_OBJECT
public:
    // `window` is the parent of the messages. `connection` is the window's
    // connection, used for the database path when vx::Shared() has none; each
    // fill reads over a connection of its own on its own thread, so a record
    // window may use the window's shared pair while a list fills.
    ListsController(QWidget* window, AppState& state, const ListsWidgets& widgets, DbConnection* connection);
    ~ListsController() override;

    // True while a fill or an export runs (the same as state.fillBusy).
    bool busy() const;

    // A list and its rows, for the record windows: they read the current row
    // by column position and update or remove rows in place.
    QTableView* view(vx::lists::ListKind kind) const;
    vx::lists::ListModel* model(vx::lists::ListKind kind) const;

    // Ends a running fill where it stands (the list keeps the rows that have
    // arrived, the busy panel goes) and waits for every fill thread, so that
    // no connection of the lists is open afterwards. Before the database file
    // is replaced.
    void StopFills();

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
    std::unique_ptr<Impl> d;
};
