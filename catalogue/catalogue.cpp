/*
 * Implements the checks and writes behind the catalogue's book records, without showing anything.
 * Entry text is checked in order (the barcode length, the required fields, then prices and counts
 * read through ReadPrice and ReadCount), and each refusal becomes a Notice. AddBook chains
 * CheckNewBook, FindBarcode and InsertBook, and asks the prompter before it stores a barcode that
 * already exists. UpdateBook and RemoveBook each open a transaction on the caller's connection and
 * read the stored link fields with ReadLink before writing. On any failed step they call Abandon
 * to roll back before returning. CarryOpenRentals runs inside UpdateBook's transaction, so
 * unreturned rentals follow a changed barcode, number or title.
 */
#include "catalogue/catalogue.h"

#include "common/conversions.h"
#include "store/db.h"

#include <QVariantList>

#include <cmath>

namespace vx::catalogue {

namespace {

const QString kPrompt = QStringLiteral("提示");
const QString kPromptColon = QStringLiteral("提示：");

// Fills text, title and icon only; the buttons keep Notice's own default, and the question
// builders set YesNo afterwards.
Notice Message(const QString& text, const QString& title, Notice::Icon icon = Notice::Icon::None) {
    Notice notice;
    notice.text = text;
    notice.title = title;
    notice.icon = icon;
    return notice;
}

// The values bound for the fields, in the order of the statements below.
// The numbers have been checked before; an empty 拥有数量 stands for 0.
QVariantList Values(const BookFields& book) {
    qint64 copies = 0;
    // ReadCount writes `copies` only when it returns None, so any text it refuses, the empty text
    // included, leaves the 0 set above.
    ReadCount(book.copies, copies);
    // Prices are bound as numbers from ReadNumber and the date as a QDate, not as typed text;
    // UpdateBook appends the key after these twelve values.
    return {book.barcode,
            book.bookCode,
            book.title,
            book.pinyin,
            book.type,
            book.author,
            book.publisher,
            book.stockDate,
            ReadNumber(book.listPrice),
            ReadNumber(book.costPrice),
            book.remark,
            copies};
}

// Ends a transaction that is still open without keeping anything.
void Abandon(DbConnection& connection) {
    // The check lets every failure path call this, whether or not the transaction is still open.
    if (connection.InTransaction())
        connection.RollbackTrans();
}

// Separates an engine failure from a key that matches no record, so callers can answer Failed or
// Missing.
enum class Stored { Failed, None, Found };

// The fields by which rentals find record `id`, as stored.
Stored ReadLink(DbConnection& connection, qint64 id, BookLink& link) {
    DbRecordset rows;
    rows.Bind(&connection);
    // On an engine failure `link` is left untouched.
    if (!rows.OpenSql(QStringLiteral("select 条形码,图书编号,图书名称 from 图书表 where 自动编号=?"), {id}))
        return Stored::Failed;
    // No row: the key matches nothing, for example a record removed at another workstation.
    if (rows.RecordCount() < 1)
        return Stored::None;
    // Only the current row is read; the lookup is by the key 自动编号.
    rows.ReadText(QStringLiteral("条形码"), link.barcode);
    rows.ReadText(QStringLiteral("图书编号"), link.bookCode);
    rows.ReadText(QStringLiteral("图书名称"), link.title);
    return Stored::Found;
}

} // namespace

// An unchanged link returns true without touching the database.
bool CarryOpenRentals(DbConnection& connection, qint64 id, const BookLink& before, const BookLink& after) {
    if (before == after)
        return true;
    // Only unreturned rentals whose three old fields all match are moved; coalesce turns a null
    // 图书编号 into empty text, so an empty before.bookCode also matches rentals stored with null.
    const QString carry = QStringLiteral("update 租借表 set 条形码=?,图书编号=?,图书名称=? where 条形码=? and "
                                         "coalesce(图书编号,'')=? and 图书名称=? and 是否归还='否'");
    // The first three values set the new link and the last three match the old one; the first pass
    // appends the id as well.
    const QVariantList fields = {after.barcode,  after.bookCode,  after.title,
                                 before.barcode, before.bookCode, before.title};
    // The rentals lent from this record are its own.
    if (connection.Execute(carry + QStringLiteral(" and 图书自动编号=?"), QVariantList(fields) << id) < 0)
        return false;
    // A rental written before rentals kept their record: while another
    // record still answers to the old fields, it may be that one's and stays.
    DbRecordset others;
    others.Bind(&connection);
    // Only existence matters, hence limit 1; the record being changed is excluded by its key.
    if (!others.OpenSql(QStringLiteral("select 自动编号 from 图书表 where 条形码=? and coalesce(图书编号,'')=? and "
                                       "图书名称=? and 自动编号<>? limit 1"),
                        {before.barcode, before.bookCode, before.title, id}))
        return false;
    // Another record answers to the old fields, so the unkeyed rentals cannot be told apart; they
    // stay, and the call still succeeds.
    if (others.RecordCount() >= 1)
        return true;
    // Releases the query before the second update runs on the same connection.
    others.Close();
    // Example: before = (X, '', T). If no other record holds (X, '', T), rentals with a null
    // 图书自动编号 and those fields also take `after`.
    return connection.Execute(carry + QStringLiteral(" and 图书自动编号 is null"), fields) >= 0;
}

Notice BarcodeTooShortNotice() {
    return Message(QStringLiteral("[条形码] 不能不填或少于3位数"), kPrompt);
}

Notice IncompleteNotice() {
    return Message(QStringLiteral("信息不全！") + QString(20, u' '), kPromptColon);
}

Notice SeriesQuestion() {
    // AddBook treats Yes as confirming a set book and No as Declined.
    Notice notice = Message(QStringLiteral("该条形码图书已经存在,是否为套书系列？"), kPrompt, Notice::Icon::Question);
    notice.buttons = Notice::Buttons::YesNo;
    return notice;
}

Notice AddedNotice() {
    return Message(QStringLiteral("已经添加！"), QStringLiteral("成功："));
}

Notice OnLoanNotice() {
    return Message(QStringLiteral("该书籍还有已借出但未归还的记录,不能删除!"), kPrompt, Notice::Icon::Warning);
}

Notice GoneNotice() {
    return Message(QStringLiteral("该图书记录已经不存在！"), kPromptColon, Notice::Icon::Warning);
}

// The code and title are joined into the text exactly as given, with no trimming.
Notice RemoveQuestion(const QString& bookCode, const QString& title) {
    Notice notice = Message(QStringLiteral("是否删除图书编号为：") + bookCode + QStringLiteral("图书名为：") + title +
                                QStringLiteral("的记录?"),
                            kPromptColon);
    notice.buttons = Notice::Buttons::YesNo;
    return notice;
}

Notice CheckNewBook(const BookFields& book, int minBarcodeLength) {
    // Only this check uses the space-free barcode; FindBarcode and the insert use the text as
    // typed. Example: " 12 34 " becomes "1234", which is 4 bytes and is refused under the default
    // 13.
    if (GbkLength(RemoveSpaces(book.barcode)) < minBarcodeLength)
        return BarcodeTooShortNotice();
    // Compared with the empty text as typed: a field of spaces counts as
    // filled.
    for (const QString* field : {&book.bookCode, &book.title, &book.author, &book.pinyin, &book.type, &book.copies,
                                 &book.listPrice, &book.costPrice}) {
        if (field->isEmpty())
            return IncompleteNotice();
    }
    // A null or invalid QDate counts as a missing field, like an empty text.
    if (!book.stockDate.isValid())
        return IncompleteNotice();
    // Empty copies were already refused above, so the count is checked strictly.
    return CheckNumbers(book, false);
}

ValueFault PriceFault(double value) {
    // NaN and the infinities are NotNumber, never OutOfRange.
    if (!std::isfinite(value))
        return ValueFault::NotNumber;
    // Both ends are inclusive: 0 and 1000000 pass, while -0.01 and 1000000.01 are OutOfRange.
    return value >= 0 && value <= kMaxPrice ? ValueFault::None : ValueFault::OutOfRange;
}

ValueFault CountFault(double value) {
    if (!std::isfinite(value))
        return ValueFault::NotNumber;
    // The fraction is tested before the range: 2.5 gives NotWhole, -3 and 1e7 give OutOfRange.
    if (value != std::trunc(value))
        return ValueFault::NotWhole;
    return value >= 0 && value <= static_cast<double>(kMaxCount) ? ValueFault::None : ValueFault::OutOfRange;
}

ValueFault ReadPrice(const QString& text, double& value) {
    // ReadNumber only sees text that IsNumberText accepted.
    if (!IsNumberText(text))
        return ValueFault::NotNumber;
    const double number = ReadNumber(text);
    const ValueFault fault = PriceFault(number);
    // On a fault the caller's value keeps what it held.
    if (fault == ValueFault::None)
        value = number;
    return fault;
}

ValueFault ReadCount(const QString& text, qint64& value) {
    if (!IsNumberText(text))
        return ValueFault::NotNumber;
    const double number = ReadNumber(text);
    const ValueFault fault = CountFault(number);
    // The cast is exact because CountFault proved the number whole and no more than kMaxCount.
    if (fault == ValueFault::None)
        value = static_cast<qint64>(number);
    return fault;
}

QString FaultText(ValueFault fault) {
    switch (fault) {
    // None falls through to the empty text at the end.
    case ValueFault::None:
        break;
    case ValueFault::NotNumber:
        return QStringLiteral("不是数字");
    case ValueFault::NotWhole:
        return QStringLiteral("不是整数");
    case ValueFault::OutOfRange:
        return QStringLiteral("不在0到%1之间").arg(kMaxCount);
    }
    return {};
}

// The fields are checked in the order 定价, 进货价, 拥有数量, and the first fault wins; `price` is only
// scratch, and the values read are discarded.
Notice CheckNumbers(const BookFields& book, bool emptyCopiesIsZero) {
    double price = 0;
    switch (ReadPrice(book.listPrice, price)) {
    case ValueFault::None:
        break;
    case ValueFault::OutOfRange:
        return Message(QStringLiteral("[图书定价] 必须在0到%1之间").arg(kMaxCount), kPrompt);
    // ReadPrice never gives NotWhole, so this covers NotNumber.
    default:
        return Message(QStringLiteral("[图书定价] 必须是数字"), kPrompt);
    }
    switch (ReadPrice(book.costPrice, price)) {
    case ValueFault::None:
        break;
    case ValueFault::OutOfRange:
        return Message(QStringLiteral("[图书进价] 必须在0到%1之间").arg(kMaxCount), kPrompt);
    default:
        return Message(QStringLiteral("[图书进价] 必须是数字"), kPrompt);
    }
    // For UpdateBook an empty count skips the count rule, and Values then binds 0.
    if (emptyCopiesIsZero && book.copies.isEmpty())
        return {};
    qint64 copies = 0;
    switch (ReadCount(book.copies, copies)) {
    case ValueFault::None:
        break;
    case ValueFault::OutOfRange:
        return Message(QStringLiteral("[图书数量] 必须在0到%1之间").arg(kMaxCount), kPrompt);
    default:
        // NotNumber and NotWhole share one message here.
        return Message(QStringLiteral("[图书数量] 必须是整数"), kPrompt);
    }
    return {};
}

BarcodeUse FindBarcode(DbConnection& connection, const QString& barcode) {
    DbRecordset rows;
    rows.Bind(&connection);
    // An exact match on the typed text, spaces included; limit 1 because only existence matters.
    if (!rows.OpenSql(QStringLiteral("select 自动编号 from 图书表 where 条形码=? limit 1"), {barcode}))
        return BarcodeUse::Failed;
    return rows.RecordCount() >= 1 ? BarcodeUse::Taken : BarcodeUse::Free;
}

bool InsertBook(DbConnection& connection, const BookFields& book, qint64* id) {
    // One statement: the row is stored whole or not at all, and its key
    // comes back with it on either engine.
    qint64 key = 0;
    // The key is asked for only when the caller wants it; anything other than exactly one row
    // counts as failure.
    if (connection.Execute(
            QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,书名拼音,类型,作者,出版社,入库日期,"
                           "定价,进货价,备注,拥有数量) values(?,?,?,?,?,?,?,?,?,?,?,?)"),
            Values(book), id ? &key : nullptr) != 1)
        return false;
    // `*id` is written only after a successful insert.
    if (id)
        *id = key;
    return true;
}

AddResult AddBook(DbConnection& connection, Prompter& prompter, BookFields& book, qint64* id, int minBarcodeLength) {
    const Notice refusal = CheckNewBook(book, minBarcodeLength);
    if (!refusal.isEmpty()) {
        // The refusal is told here, so a caller that gets Refused shows nothing more.
        prompter.Tell(refusal);
        return AddResult::Refused;
    }
    switch (FindBarcode(connection, book.barcode)) {
    case BarcodeUse::Failed:
        // On an engine failure there is neither a question nor an insert.
        return AddResult::Failed;
    case BarcodeUse::Taken:
        if (!prompter.Ask(SeriesQuestion()))
            return AddResult::Declined;
        // This overwrites the caller's `book`, so its form can show the remark that was stored.
        book.remark = kSeriesRemark;
        break;
    case BarcodeUse::Free:
        break;
    }
    return InsertBook(connection, book, id) ? AddResult::Added : AddResult::Failed;
}

ChangeResult UpdateBook(DbConnection& connection, qint64 id, const BookFields& book, Notice& refusal) {
    // Only the number rules apply to a change; the barcode length and the required fields are not
    // checked.
    refusal = CheckNumbers(book, true);
    if (!refusal.isEmpty())
        return ChangeResult::Refused;
    // The record and the open rentals that find it by its fields change
    // together: a return after the change still finds the book.
    if (!connection.BeginTrans())
        return ChangeResult::Failed;
    // The link is read inside the transaction, so the rentals carried match the stored fields
    // rather than what a window shows.
    BookLink before;
    switch (ReadLink(connection, id, before)) {
    case Stored::Failed:
        Abandon(connection);
        return ChangeResult::Failed;
    case Stored::None:
        Abandon(connection);
        return ChangeResult::Missing;
    case Stored::Found:
        break;
    }
    // Twelve field values, then the key for the where clause.
    QVariantList values = Values(book);
    values.append(id);
    // If the transaction is no longer open, the update is not run and -1 makes the result Failed.
    const qint64 changed =
        connection.InTransaction()
            ? connection.Execute(QStringLiteral("update 图书表 set 条形码=?,图书编号=?,图书名称=?,书名拼音=?,类型=?,"
                                                "作者=?,出版社=?,入库日期=?,定价=?,进货价=?,备注=?,拥有数量=? "
                                                "where 自动编号=?"),
                                 values)
            : -1;
    // 0 rows means the record went away between the read and the update; a negative count is an
    // engine failure.
    if (changed != 1) {
        Abandon(connection);
        return changed == 0 ? ChangeResult::Missing : ChangeResult::Failed;
    }
    // Rentals are carried before the commit, so if carrying or the commit fails, the record's own
    // change is rolled back as well.
    if (!CarryOpenRentals(connection, id, before, BookLink{book.barcode, book.bookCode, book.title}) ||
        !connection.CommitTrans()) {
        Abandon(connection);
        return ChangeResult::Failed;
    }
    return ChangeResult::Changed;
}

RemoveResult RemoveBook(DbConnection& connection, qint64 id) {
    if (!connection.BeginTrans())
        return RemoveResult::Failed;
    // The rentals of the record as stored, whatever a window shows of it.
    BookLink stored;
    switch (ReadLink(connection, id, stored)) {
    case Stored::Failed:
        Abandon(connection);
        return RemoveResult::Failed;
    case Stored::None:
        Abandon(connection);
        return RemoveResult::Missing;
    case Stored::Found:
        break;
    }
    {
        DbRecordset rentals;
        rentals.Bind(&connection);
        // Rentals are matched by the stored title and barcode, unreturned ones only.
        if (rentals.OpenSql(QStringLiteral("select 条形码 from 租借表 where 图书名称=? and 条形码=? and 是否归还='否'"),
                            {stored.title, stored.barcode}) &&
            rentals.RecordCount() >= 1) {
            Abandon(connection);
            return RemoveResult::OnLoan;
        }
    }
    if (!connection.InTransaction())
        return RemoveResult::Failed;
    // Runs only while the transaction is still open.
    const qint64 removed = connection.Execute(QStringLiteral("delete from 图书表 where 自动编号=?"), {id});
    if (removed <= 0) {
        Abandon(connection);
        // 0 rows: the record vanished after ReadLink found it.
        return removed == 0 ? RemoveResult::Missing : RemoveResult::Failed;
    }
    if (!connection.CommitTrans()) {
        Abandon(connection);
        return RemoveResult::Failed;
    }
    return RemoveResult::Removed;
}

QString StockText(const QString& copies, const QString& out) {
    // Both texts are read as numbers and compared with AmountGreater; for example, "3" owned and
    // "2" out gives 有库存.
    return AmountGreater(ReadNumber(copies), ReadNumber(out)) ? QStringLiteral("有库存") : QStringLiteral("无库存");
}

} // namespace vx::catalogue
