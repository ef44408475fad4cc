#pragma once
// "图书管理": enters a new book, changes or deletes the record that was the
// book list's current row when the window opened. A view over BookSession:
// the window holds the fields, the session the record and the rules.

#include "common/ui/noticebox.h"
#include "records/booksession.h"
#include "records/listrows.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace vx::catalogue {
class BookForm;
}

namespace vx::records {

class BookWindow : public QWidget, private Prompter {
    Q_OBJECT
public:
    // `row` is the book list's chosen row (every column; empty for none) and
    // `rowIndex` its position; `list` is updated after a modify or delete.
    BookWindow(DbConnection& connection, const QStringList& typeNames, const QStringList& row, int rowIndex,
               const ListRows& list, QWidget* parent = nullptr);
    ~BookWindow() override;

    QString currentRecordId() const { return m_session.currentRecordId; }
    // Whether a field holds what the operator typed and no operation has
    // taken: anything changed since the window was filled or cleared.
    bool hasUnsavedEdits() const;

    void Add();
    void Modify();
    void Delete();

private:
    void Tell(const Notice& notice) override { vx::Tell(this, notice); }
    bool Ask(const Notice& notice) override { return vx::Ask(this, notice); }

    void BuildUi();
    void Fill(const QStringList& row);
    void ClearInputs();
    void Apply(const Outcome& outcome);

    BookSession m_session;
    ListRows m_list;
    int m_rowIndex = -1;

    std::unique_ptr<catalogue::BookForm> m_form;
    catalogue::BookFields m_saved; // the fields when nothing was typed
    QLabel* m_loans = nullptr;
    QLabel* m_out = nullptr;
    QLabel* m_stock = nullptr;
};

} // namespace vx::records
