/*
 * RecordWindows keeps the book, member and rental-view windows opened from the main window's
 * lists, each as a QPointer so a deleted window turns null. Opening for a chosen row first looks
 * among the visible windows for one already holding that record and raises it; only otherwise is a
 * new window made, parented to the main window and remembered. Open() is the single filter every
 * lookup, close-all and unsaved-edits check goes through, so hidden or deleted windows never
 * count. DeleteForPage deletes a list row directly, without a window, through the session's
 * list-row delete.
 */
#include "records/recordwindows.h"

#include "common/ui/noticebox.h"
#include "records/booksession.h"
#include "records/bookwindow.h"
#include "records/listrows.h"
#include "records/membersession.h"
#include "records/memberwindow.h"
#include "records/rentalviewwindow.h"

#include <QWidget>

#include <algorithm>

namespace vx::records {

namespace {

// Prunes the deleted (null) entries from the list it is given, in place, then returns only the
// visible windows.
template <typename Window> QList<Window*> Open(QList<QPointer<Window>>& windows) {
    windows.removeAll(nullptr);
    QList<Window*> open;
    for (const QPointer<Window>& window : windows) {
        // A closed window waits for its deletion hidden: it no longer counts.
        if (window->isVisible())
            open.append(window.data());
    }
    return open;
}

// Only the minimized bit is cleared, so a window that was maximized before being minimized comes
// back maximized.
void Raise(QWidget* window) {
    window->show();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

// An open window that holds the record `id` (both empty: a window without
// a record).
template <typename Window, typename IdOf>
Window* Holding(QList<QPointer<Window>>& windows, const QString& id, IdOf idOf) {
    // With no chosen row, row.value(0) is empty, so a window opened without a record is raised
    // again instead of opening a second empty one.
    for (Window* window : Open(windows)) {
        if (idOf(window) == id)
            return window;
    }
    return nullptr;
}

// A null name source gives the window an empty type list.
QStringList TypeNames(const QStringList* names) {
    return names ? *names : QStringList();
}

} // namespace

RecordWindows::RecordWindows(QWidget* mainWindow, const RecordSources& sources)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_sources(sources) {}

RecordWindows::~RecordWindows() = default;

BookWindow* RecordWindows::OpenBookWindow() {
    const ListRows list(m_sources.bookList);
    const QStringList row = list.chosenRow();
    // The id is read from the window at the time of the search, not from the row it was opened on,
    // so a window that has since looked up another member matches that member.
    if (BookWindow* open = Holding(m_books, row.value(0), [](BookWindow* w) { return w->currentRecordId(); })) {
        Raise(open);
        return open;
    }
    // The list goes with the window so that its modify or delete can update or remove the row it
    // came from.
    auto* window = new BookWindow(*m_sources.connection, TypeNames(m_sources.bookTypeNames), row, list.chosenRowIndex(),
                                  list, m_mainWindow);
    m_books.append(window);
    window->show();
    return window;
}

MemberWindow* RecordWindows::OpenMemberWindow() {
    const ListRows list(m_sources.memberList);
    const QStringList row = list.chosenRow();
    if (MemberWindow* open = Holding(m_members, row.value(0), [](MemberWindow* w) { return w->currentRecordId(); })) {
        Raise(open);
        return open;
    }
    auto* window = new MemberWindow(*m_sources.connection, TypeNames(m_sources.memberTypeNames), row,
                                    list.chosenRowIndex(), list, m_mainWindow);
    m_members.append(window);
    window->show();
    return window;
}

RentalViewWindow* RecordWindows::OpenRentalView() {
    const QStringList row = ListRows(m_sources.rentalList).chosenRow();
    if (row.isEmpty())
        return nullptr; // opened only for a chosen row
    if (RentalViewWindow* open = Holding(m_rentals, row.value(0), [](RentalViewWindow* w) { return w->recordId(); })) {
        Raise(open);
        return open;
    }
    auto* window = new RentalViewWindow(row, m_mainWindow);
    m_rentals.append(window);
    window->show();
    return window;
}

void RecordWindows::CloseAll() {
    // Each window deletes itself once control is back in the event loop, so
    // a window that is still inside one of its handlers (a box open) is not
    // pulled from under it.
    for (QWidget* window : Open(m_books))
        window->close();
    for (QWidget* window : Open(m_members))
        window->close();
    for (QWidget* window : Open(m_rentals))
        window->close();
}

bool RecordWindows::HasUnsavedEdits() const {
    const auto edited = [](const auto* window) { return window->hasUnsavedEdits(); };
    const QList<BookWindow*> books = bookWindows();
    const QList<MemberWindow*> members = memberWindows();
    return std::any_of(books.begin(), books.end(), edited) || std::any_of(members.begin(), members.end(), edited);
}

// A copy, because this const accessor cannot prune the member list; the stored list keeps its null
// entries until a non-const call prunes it.
QList<BookWindow*> RecordWindows::bookWindows() const {
    auto windows = m_books;
    return Open(windows);
}

QList<MemberWindow*> RecordWindows::memberWindows() const {
    auto windows = m_members;
    return Open(windows);
}

QList<RentalViewWindow*> RecordWindows::rentalViews() const {
    auto windows = m_rentals;
    return Open(windows);
}

void RecordWindows::OpenForPage(int page) {
    switch (page) {
    case kBookPage:
        OpenBookWindow();
        break;
    case kMemberPage:
        OpenMemberWindow();
        break;
    case kRentalPage:
        OpenRentalView();
        break;
    default:
        break;
    }
}

void RecordWindows::DeleteForPage(int page) {
    // Boxes from the session's delete show over the main window.
    WidgetPrompter prompter(m_mainWindow);
    QAbstractItemView* view = page == kBookPage     ? m_sources.bookList
                              : page == kMemberPage ? m_sources.memberList
                                                    : nullptr;
    if (page == kRentalPage) {
        // Rental records are closed by the rental desk, never deleted here.
        prompter.Tell(Message(QStringLiteral("该条记录信息不能删除!"), QStringLiteral("提示"), Notice::Icon::Warning));
        return;
    }
    // Any page other than the three known ones gets no view and is ignored.
    if (!view)
        return;
    ListRows list(view);
    // The row index is taken before the delete runs, so the row removed is the one chosen when the
    // operation began.
    const int rowIndex = list.chosenRowIndex();
    const QStringList row = list.chosenRow();
    // The rental page has already returned and a null view has left, so the else branch here is
    // always the member page.
    const Outcome outcome = page == kBookPage ? BookSession::DeleteListRow(*m_sources.connection, prompter, row)
                                              : MemberSession::DeleteListRow(*m_sources.connection, prompter, row);
    if (outcome.done())
        list.removeRow(outcome.recordId, rowIndex);
    prompter.Tell(outcome.notice);
}

} // namespace vx::records
