/*
 * Carries out the book window's add, modify and delete of catalogue records, and reports each as
 * an Outcome holding a kind, a notice and, on success, the record's key text. currentRecordId
 * names the record loaded into the window and is cleared once a change to it succeeds. While a
 * BusyGuard holds m_busy during database work, any call that arrives returns Nothing.
 * DeleteListRow works on a row of the list instead, using the connection and prompter it is given.
 */
#include "records/booksession.h"

#include "store/db.h"

namespace vx::records {

using namespace vx::catalogue;
using Kind = Outcome::Kind;

namespace {

const QString kPromptColon = QStringLiteral("提示：");

Notice ChooseRow() {
    return Message(QStringLiteral("请选择要删除的图书记录！"), kPromptColon);
}

Notice Deleted() {
    return Message(QStringLiteral("已经删除！"), kPromptColon);
}

// Removes the record with the key text `id` after the rental check.
Outcome Remove(DbConnection& connection, const QString& id) {
    bool ok = false;
    const qint64 key = id.toLongLong(&ok);
    if (!ok)
        return Outcome::Of(Kind::Refused, GoneNotice());
    // Failed yields Nothing with no notice here; a key that is not a number is treated like a
    // record that is gone.
    switch (RemoveBook(connection, key)) {
    case RemoveResult::Removed:
        return Outcome::Of(Kind::Done, Deleted(), id);
    case RemoveResult::OnLoan:
        return Outcome::Of(Kind::Refused, OnLoanNotice());
    case RemoveResult::Missing:
        return Outcome::Of(Kind::Refused, GoneNotice());
    case RemoveResult::Failed:
        break;
    }
    return Outcome::Nothing();
}

} // namespace

BookSession::BookSession(DbConnection& connection, Prompter& prompter)
    : m_connection(connection), m_prompter(prompter) {}

QDate BookSession::Today() const {
    return m_connection.Now().date();
}

Outcome BookSession::Add(BookFields& book) {
    if (m_busy)
        return Outcome::Nothing();
    // The guard is taken before AddBook, which may ask questions through the prompter, so a second
    // click during those questions is ignored.
    const BusyGuard guard(m_busy);
    switch (AddBook(m_connection, m_prompter, book)) {
    case AddResult::Added:
        currentRecordId.clear();
        return Outcome::Of(Kind::Done, AddedNotice());
    case AddResult::Declined:
        return Outcome::Of(Kind::ClearWindow, {});
    case AddResult::Refused: // told by the catalogue
    case AddResult::Failed:
        break;
    }
    return Outcome::Nothing();
}

Outcome BookSession::Modify(const BookFields& book) {
    if (m_busy)
        return Outcome::Nothing();
    if (currentRecordId.isEmpty())
        return Outcome::Of(Kind::Refused, IncompleteNotice());
    const Notice numbers = CheckNumbers(book, true);
    if (!numbers.isEmpty())
        return Outcome::Of(Kind::Refused, numbers);
    if (!m_prompter.Ask(Message(QStringLiteral("确认要保存修改吗？"), QStringLiteral("询问"), Notice::Icon::Question,
                                Notice::Buttons::OkCancel)))
        return Outcome::Nothing();
    // The guard is taken only after the checks and the question, so a refused or cancelled save
    // leaves the session free.
    const BusyGuard guard(m_busy);
    bool ok = false;
    const qint64 key = currentRecordId.toLongLong(&ok);
    Notice refusal;
    // A key text that is not a number goes straight to Missing without touching the database.
    switch (ok ? UpdateBook(m_connection, key, book, refusal) : ChangeResult::Missing) {
    case ChangeResult::Changed: {
        // The outcome is built before currentRecordId is cleared, because it carries that id.
        const Outcome done =
            Outcome::Of(Kind::Done, Message(QStringLiteral("已经修改！"), QStringLiteral("成功：")), currentRecordId);
        currentRecordId.clear();
        return done;
    }
    case ChangeResult::Refused:
        return Outcome::Of(Kind::Refused, refusal);
    case ChangeResult::Missing:
        return Outcome::Of(Kind::Refused, GoneNotice());
    case ChangeResult::Failed:
        break;
    }
    return Outcome::Nothing();
}

Outcome BookSession::Delete(const BookFields& book, const QString& listCurrentId) {
    if (m_busy)
        return Outcome::Nothing();
    // The right is checked first, then the loaded record, then the list's selection; only the
    // loaded record's key is deleted, and the list id merely has to be set.
    if (std::optional<Outcome> refused = Unauthorised(staff::Right::DeleteRecords))
        return *refused;
    if (currentRecordId.isEmpty())
        return Outcome::Of(Kind::Refused, IncompleteNotice());
    if (listCurrentId.isEmpty())
        return Outcome::Of(Kind::Refused, ChooseRow());
    if (!m_prompter.Ask(RemoveQuestion(book.bookCode, book.title)))
        return Outcome::Nothing();
    const BusyGuard guard(m_busy);
    const Outcome outcome = Remove(m_connection, currentRecordId);
    if (outcome.done())
        currentRecordId.clear();
    return outcome;
}

Outcome BookSession::DeleteListRow(DbConnection& connection, Prompter& prompter, const QStringList& row) {
    // Columns: 0 自动编号, 1 条形码, 2 图书编号, 3 图书名称.
    if (std::optional<Outcome> refused = Unauthorised(staff::Right::DeleteRecords))
        return *refused;
    // A row too short to hold the four columns, or one without a key, is treated as no selection.
    if (row.size() < 4 || row.at(0).isEmpty())
        return Outcome::Of(Kind::Refused, ChooseRow());
    if (!prompter.Ask(RemoveQuestion(row.at(2), row.at(3))))
        return Outcome::Nothing();
    return Remove(connection, row.at(0));
}

} // namespace vx::records
