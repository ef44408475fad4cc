#pragma once
// The book record window's operations without the window: add, modify and
// delete of a 图书表 record, and "删除当前记录" on the book list. The checks
// and writes are the catalogue's (catalogue/catalogue.h); this session keeps
// what the window holds between them: the record it was opened on and the
// busy guard.

#include "catalogue/catalogue.h"
#include "records/outcome.h"

#include <QStringList>

class DbConnection;

namespace vx::records {

class BookSession {
public:
    // Questions go to `prompter` while an operation runs; the other
    // messages come back in the Outcome.
    BookSession(DbConnection& connection, Prompter& prompter);

    // 自动编号 of the record loaded when the window opened; empty after an
    // add, a modify or a delete.
    QString currentRecordId;
    bool busy() const { return m_busy; }
    // The date a new book is offered as stocked on: the connection's today.
    QDate Today() const;

    // "录入". On a confirmed set book `book.remark` becomes "套系图书". A
    // barcode that exists and is no set book: ClearWindow with no message.
    Outcome Add(catalogue::BookFields& book);
    // "修改": writes the window's fields into the record it was opened on.
    Outcome Modify(const catalogue::BookFields& book);
    // "删除": removes the record the window holds. `listCurrentId` is column
    // 0 of the book list's current row (empty when it has none); the rental
    // check uses the title and barcode the window shows.
    Outcome Delete(const catalogue::BookFields& book, const QString& listCurrentId);

    // "删除当前记录" on the book tab: `row` is the book list's current row
    // (empty when there is none). Done when the record is gone.
    static Outcome DeleteListRow(DbConnection& connection, Prompter& prompter, const QStringList& row);

private:
    DbConnection& m_connection;
    Prompter& m_prompter;
    bool m_busy = false;
};

} // namespace vx::records
