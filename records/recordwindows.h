#pragma once
// Opens the record windows of the main program over the main window's
// lists, and runs "删除当前记录" for the list pages.
//
// A second opening for the record an open window already holds brings that
// window to the front (with whatever has been typed into it); an opening for
// another record opens another window, so each record the operator picked
// is shown. Opening without a row raises an open window that holds no
// record, if there is one.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class DbConnection;
class QAbstractItemView;
class QWidget;

namespace vx::records {

class BookWindow;
class MemberWindow;
class RentalViewWindow;

struct RecordSources {
    DbConnection* connection = nullptr;
    // The main program's cached type names, read at every opening.
    const QStringList* bookTypeNames = nullptr;
    const QStringList* memberTypeNames = nullptr;
    QAbstractItemView* bookList = nullptr;   // 图书列表框
    QAbstractItemView* memberList = nullptr; // 会员列表框
    QAbstractItemView* rentalList = nullptr; // 租借列表框
};

class RecordWindows : public QObject {
    Q_OBJECT
public:
    // `mainWindow` owns the record windows and is the parent of the boxes.
    RecordWindows(QWidget* mainWindow, const RecordSources& sources);
    ~RecordWindows() override;

    // The pages of the main window's tab control that hold the lists.
    static constexpr int kBookPage = 0;
    static constexpr int kMemberPage = 2;
    static constexpr int kRentalPage = 3;

    BookWindow* OpenBookWindow();
    MemberWindow* OpenMemberWindow();
    RentalViewWindow* OpenRentalView();

    // Closes every record window (the program ends). What was typed and not
    // saved is dropped, as the windows' own close boxes drop it.
    void CloseAll();

    // Whether an open book or member window holds typed changes no
    // operation has taken (the program asks before it ends).
    bool HasUnsavedEdits() const;

    QList<BookWindow*> bookWindows() const;
    QList<MemberWindow*> memberWindows() const;
    QList<RentalViewWindow*> rentalViews() const;

public slots:
    // The record window of the list on `page`, for its chosen row.
    void OpenForPage(int page);
    // "删除当前记录" on `page`.
    void DeleteForPage(int page);

private:
    QWidget* m_mainWindow;
    RecordSources m_sources;
    QList<QPointer<BookWindow>> m_books;
    QList<QPointer<MemberWindow>> m_members;
    QList<QPointer<RentalViewWindow>> m_rentals;
};

} // namespace vx::records
