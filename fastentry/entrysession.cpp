/*
 * Drives fast entry without widgets: it builds the notices, pads book numbers and runs the lookup
 * that numbers a scanned book. Lookup advances the shared counter unless the last number went
 * unused. It then reads the newest record with the barcode through ReadLast. If that barcode has
 * no number yet, the record is renumbered inside a transaction that skips numbers already held and
 * carries the open rentals along. If it has one, the prompter is asked whether to add a set-book
 * copy. The counter, keepNumber and lastBookId live in the EntryState passed in, so every call and
 * every window using that state shares them.
 */
#include "fastentry/entrysession.h"

#include "common/conversions.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::fastentry {

namespace {

Notice Message(const QString& text, const QString& title, Notice::Icon icon = Notice::Icon::None) {
    Notice notice;
    notice.text = text;
    notice.title = title;
    notice.icon = icon;
    return notice;
}

const QString kSuccessTitle = QStringLiteral("成功：");

} // namespace

QString PadNumber(const QString& t, int length) {
    const QString digits = RemoveSpaces(t);
    // Spaces are removed before padding, so " 7" with length 3 gives "007". "12345" with length 3
    // stays whole, and an empty text stays empty instead of becoming all zeros.
    if (!digits.isEmpty() && digits.size() < length)
        return QString(length - digits.size(), u'0') + digits;
    return digits;
}

qint64 FieldNumber(const QString& text) {
    // The fraction is cut toward zero, so 3.9 gives 3 and -3.9 gives -3.
    const double value = std::trunc(ReadNumber(text));
    // A counter has no use for fractions or for numbers beyond its range.
    constexpr double kLimit = 1e15;
    // The limit keeps the value well inside qint64 before the cast; NaN, infinities and anything
    // beyond ±1e15 give 0.
    if (!std::isfinite(value) || value > kLimit || value < -kLimit)
        return 0;
    return static_cast<qint64>(value);
}

Notice EmptyLookupNotice() {
    return Message(QStringLiteral("请输入要查询的内容！"), QStringLiteral("提示"), Notice::Icon::Critical);
}

Notice NumberingOffNotice() {
    return Message(QStringLiteral("请打开自动编号功能！"), QStringLiteral("错误："));
}

Notice NumberingEmptyNotice() {
    return Message(QStringLiteral("请输入自动编号内容！"), QStringLiteral("图书提示"), Notice::Icon::Critical);
}

Notice NotInCatalogueNotice() {
    return Message(QStringLiteral("该图书还没有入库，是否马上入库！"), QStringLiteral("提示"), Notice::Icon::Warning);
}

Notice NumberedQuestion() {
    Notice notice = Message(QStringLiteral("该条形码图书已经编号,是否为套书系列？"), QStringLiteral("提示"),
                            Notice::Icon::Question);
    notice.buttons = Notice::Buttons::YesNo;
    return notice;
}

Notice RenumberedNotice() {
    return Message(QStringLiteral("已经成功修改该图书条形码！"), kSuccessTitle);
}

Notice SeriesAddedNotice() {
    return Message(QStringLiteral("成功增加套系图书！"), kSuccessTitle);
}

EntrySession::EntrySession(EntryState& state) : m_state(state) {}

EntrySession::OpenResult EntrySession::Open(const QString& dbPath, const QString& dbPassword) {
    return m_connection.Connect(dbPath, dbPassword) ? OpenResult::Opened : OpenResult::NoDatabase;
}

QStringList EntrySession::BookTypeNames() {
    QStringList names;
    DbRecordset rows;
    rows.Bind(&m_connection);
    // A failed query gives an empty list, not an error; otherwise each row's name is read by
    // column name, moving on with MoveNext.
    if (!rows.OpenSql(QStringLiteral("select 图书类型名称 from 图书类型表 order by 自动编号")))
        return names;
    for (int i = 0; i < rows.RecordCount(); ++i) {
        QString name;
        rows.ReadText(QStringLiteral("图书类型名称"), name);
        names.append(name);
        rows.MoveNext();
    }
    return names;
}

void EntrySession::SuffixChanged(const QString& text) {
    // The counter takes the typed value itself, so the next advancing lookup uses that value plus
    // one; text without a number sets it to 0.
    m_state.numberCounter = FieldNumber(text);
}

Notice EntrySession::CheckNumberingFields(const QString& prefix, const QString& suffix, const QString& length) {
    // All three fields must be filled; their contents are not checked any further here.
    if (prefix.isEmpty() || suffix.isEmpty() || length.isEmpty())
        return NumberingEmptyNotice();
    return {};
}

EntrySession::Found EntrySession::ReadLast(const QString& barcode, catalogue::BookFields& record) {
    DbRecordset rows;
    rows.Bind(&m_connection);
    // The last record in the order the records were entered.
    if (!rows.OpenSql(QStringLiteral("select * from 图书表 where 条形码=? order by 自动编号 desc limit 1"), {barcode}))
        return Found::Failed;
    if (rows.RecordCount() < 1)
        return Found::None;
    // The record's 自动编号 goes into the shared lastBookId, which later names the row in the
    // renumbering update. A column that cannot be read leaves its field as it was; prices and
    // copies are turned back into text for the form.
    rows.ReadInt(QStringLiteral("自动编号"), m_state.lastBookId);
    record.barcode = barcode;
    rows.ReadText(QStringLiteral("图书编号"), record.bookCode);
    rows.ReadText(QStringLiteral("图书名称"), record.title);
    rows.ReadText(QStringLiteral("书名拼音"), record.pinyin);
    rows.ReadText(QStringLiteral("类型"), record.type);
    rows.ReadText(QStringLiteral("作者"), record.author);
    rows.ReadText(QStringLiteral("出版社"), record.publisher);
    QDateTime stocked;
    if (rows.ReadDate(QStringLiteral("入库日期"), stocked))
        record.stockDate = stocked.date();
    double price = 0;
    if (rows.ReadReal(QStringLiteral("定价"), price))
        record.listPrice = NumberText(price);
    if (rows.ReadReal(QStringLiteral("进货价"), price))
        record.costPrice = NumberText(price);
    rows.ReadText(QStringLiteral("备注"), record.remark);
    qint64 copies = 0;
    if (rows.ReadInt(QStringLiteral("拥有数量"), copies))
        record.copies = NumberText(copies);
    return Found::Some;
}

bool EntrySession::SkipHeldNumbers(const QString& prefix, int suffixLength, LookupResult& result) {
    DbRecordset held;
    held.Bind(&m_connection);
    // With prefix "A", length 3 and counter 7, if A007 and A008 are both held the loop ends at
    // A009 with the counter at 9. A failed query returns false with the counter left as far as it
    // got.
    for (;;) {
        if (!held.OpenSql(QStringLiteral("select 自动编号 from 图书表 where 图书编号=? limit 1"), {result.bookCode}))
            return false;
        if (held.RecordCount() < 1)
            return true;
        // Closed so that the same recordset can be opened again for the next number.
        held.Close();
        ++m_state.numberCounter;
        result.suffix = PadNumber(NumberText(m_state.numberCounter), suffixLength);
        result.bookCode = prefix + result.suffix;
    }
}

LookupResult EntrySession::Lookup(const QString& barcode, const Numbering& numbering, Prompter& prompter) {
    LookupResult result;
    m_state.lookupBarcode = barcode;
    // With numbering off, nothing is read or advanced; only the barcode is remembered.
    if (!numbering.on) {
        prompter.Tell(NumberingOffNotice());
        return result;
    }
    // The typed length is clamped to 0 through 64, so an empty or odd entry pads nothing and a
    // huge one cannot build a huge string.
    const int suffixLength = static_cast<int>(std::clamp<qint64>(FieldNumber(numbering.suffixLength), 0, 64));
    // A number left unused by a declined series question is offered again. In every other case the
    // counter is advanced before anything is read, so a failure further down leaves it advanced.
    if (!m_state.keepNumber)
        ++m_state.numberCounter;
    result.suffix = PadNumber(NumberText(m_state.numberCounter), suffixLength);
    result.bookCode = numbering.prefix + result.suffix;
    // From here on, an early return reports Failed unless a case sets another outcome.
    result.outcome = LookupResult::Outcome::Failed;

    switch (ReadLast(barcode, result.record)) {
    case Found::Failed:
        return result;
    case Found::None:
        // The new number is meant for the book the operator is about to enter, so it is not kept
        // for reuse.
        m_state.keepNumber = false;
        result.outcome = LookupResult::Outcome::NotFound;
        prompter.Tell(NotInCatalogueNotice());
        return result;
    case Found::Some:
        break;
    }

    DbRecordset numbered;
    numbered.Bind(&m_connection);
    // Matches only a record with this barcode and a non-empty number; a NULL 图书编号 does not compare
    // greater than ''.
    if (!numbered.OpenSql(QStringLiteral("select 自动编号 from 图书表 where 条形码=? and 图书编号>'' limit 1"),
                          {barcode}))
        return result;
    if (numbered.RecordCount() < 1) {
        numbered.Close();
        // The number and the open rentals of the book, which find it by its
        // number, change together; the record must still be the one read.
        const catalogue::BookLink before{barcode, result.record.bookCode, result.record.title};
        if (!m_connection.BeginTrans())
            return result;
        // Under the write lock: a number another window (or anyone) gave a
        // book meanwhile is skipped, so no number is held by two books.
        if (!SkipHeldNumbers(numbering.prefix, suffixLength, result)) {
            if (m_connection.InTransaction())
                m_connection.RollbackTrans();
            return result;
        }
        // The update names the row by its key and also by the barcode, number and title read
        // before. If any of these changed meanwhile, no row matches, changed is 0 and the outcome
        // becomes NotRenumbered. A transaction no longer open gives -1 and so Failed.
        const qint64 changed =
            m_connection.InTransaction()
                ? m_connection.Execute(
                      QStringLiteral("update 图书表 set 图书编号=? where 自动编号=? and 条形码=? and "
                                     "coalesce(图书编号,'')=? and 图书名称=?"),
                      {result.bookCode, m_state.lastBookId, before.barcode, before.bookCode, before.title})
                : -1;
        // Rentals move to the new number only after exactly one row was updated; a failure here or
        // at the commit rolls back both changes.
        const bool carried = changed == 1 && catalogue::CarryOpenRentals(
                                                 m_connection, m_state.lastBookId, before,
                                                 catalogue::BookLink{before.barcode, result.bookCode, before.title});
        if (!carried || !m_connection.CommitTrans()) {
            if (m_connection.InTransaction())
                m_connection.RollbackTrans();
            result.outcome = changed == 0 ? LookupResult::Outcome::NotRenumbered : LookupResult::Outcome::Failed;
            return result;
        }
        m_state.lastBookId = 0;
        m_state.keepNumber = false;
        result.outcome = LookupResult::Outcome::Renumbered;
        prompter.Tell(RenumberedNotice());
        return result;
    }
    numbered.Close();

    // Declining keeps this number for the next lookup. Accepting inserts a copy of the read record
    // under the new number, with the set-book remark.
    if (!prompter.Ask(NumberedQuestion())) {
        m_state.keepNumber = true;
        result.outcome = LookupResult::Outcome::SeriesDeclined;
        return result;
    }
    catalogue::BookFields copy = result.record;
    copy.bookCode = result.bookCode;
    copy.remark = kLookupSeriesRemark;
    // A failed insert reports Failed and leaves keepNumber as it was.
    if (!catalogue::InsertBook(m_connection, copy))
        return result;
    m_state.keepNumber = false;
    result.outcome = LookupResult::Outcome::SeriesAdded;
    prompter.Tell(SeriesAddedNotice());
    return result;
}

catalogue::AddResult EntrySession::Save(catalogue::BookFields& book, Prompter& prompter) {
    // m_saving is set for the whole of AddBook, which can ask a question through the prompter. A
    // call that arrives while that question is open returns Refused without writing.
    if (m_saving)
        return catalogue::AddResult::Refused;
    m_saving = true;
    const catalogue::AddResult result = catalogue::AddBook(m_connection, prompter, book);
    m_saving = false;
    return result;
}

} // namespace vx::fastentry
