#pragma once
// The catalogue's rules for book records (图书表), without widgets.
//
// The check-and-write of a new book is one rule for every window that
// enters books (the book window of the main program, fast entry): the
// barcode must have 13 bytes once its spaces are removed, the fields that
// describe the book must be filled, the numbers must be numbers, and a
// barcode that is already in the catalogue is stored again only as a
// confirmed set book. The change and the removal of a record by its key
// live here too, so every writer of 图书表 goes through one place.
//
// Every function works on the caller's connection and shows nothing itself:
// refusals and questions go to the caller's vx::Prompter, the engine's
// errors to the error sink (common/errorsink.h).

#include "catalogue/catalogue_export.h"
#include "common/notice.h"

#include <QDate>
#include <QString>

class DbConnection;

namespace vx::catalogue {

// A book record as an entry window holds it: texts as typed.
struct BookFields {
    QString barcode;   // 条形码
    QString bookCode;  // 图书编号
    QString title;     // 图书名称
    QString pinyin;    // 书名拼音
    QString type;      // 类型
    QString author;    // 作者
    QString publisher; // 出版社
    QDate stockDate;   // 入库日期 (the date only)
    QString listPrice; // 定价
    QString costPrice; // 进货价
    QString remark;    // 备注
    QString copies;    // 拥有数量
};

// Bytes a barcode needs once its spaces are removed (GBK bytes). The
// message speaks of 3; the rule is 13.
constexpr int kMinBarcodeLength = 13;

inline const QString kSeriesRemark = QStringLiteral("套系图书");

VX_CATALOGUE_EXPORT Notice BarcodeTooShortNotice();
// "信息不全！" followed by twenty spaces.
VX_CATALOGUE_EXPORT Notice IncompleteNotice();
VX_CATALOGUE_EXPORT Notice SeriesQuestion();
VX_CATALOGUE_EXPORT Notice AddedNotice();
VX_CATALOGUE_EXPORT Notice OnLoanNotice();
// A record that another workstation removed meanwhile.
VX_CATALOGUE_EXPORT Notice GoneNotice();

// The checks of a new book, in the order the operator meets them: the
// barcode, the fields that must not be empty (出版社 and 备注 may be), then
// the numbers. An empty notice when the book may be stored.
VX_CATALOGUE_EXPORT Notice CheckNewBook(const BookFields& book, int minBarcodeLength = kMinBarcodeLength);

// The value rules of a book record, shared by every writer of 图书表 (the
// windows here, fast entry, the import) and kept by the schema's checks on
// databases made since: 定价 and 进货价 are finite numbers from 0 to
// 1,000,000 (the import stores them rounded to 2 decimals); the counts 拥有数量,
// 是否借出 and 被借次数 are whole numbers from 0 to 1,000,000. A negative
// price would pay the borrower at the desk; a huge count overflows the sums
// of the statistics.
constexpr double kMaxPrice = 1000000;
constexpr qint64 kMaxCount = 1000000;

enum class ValueFault {
    None,
    NotNumber,  // not wholly one finite number
    NotWhole,   // a count with a fraction
    OutOfRange, // below 0 or above the maximum
};

// The fault of a price or count already read as a number.
VX_CATALOGUE_EXPORT ValueFault PriceFault(double value);
VX_CATALOGUE_EXPORT ValueFault CountFault(double value);
// A price or count given as text: the whole text (spaces around it allowed)
// must be the number. On None, `value` receives it; otherwise it is left as
// it was.
VX_CATALOGUE_EXPORT ValueFault ReadPrice(const QString& text, double& value);
VX_CATALOGUE_EXPORT ValueFault ReadCount(const QString& text, qint64& value);
// Why a value is refused, in a few words ("不是数字", "不是整数",
// "不在0到1000000之间"); empty for None.
VX_CATALOGUE_EXPORT QString FaultText(ValueFault fault);

// The numbers of a record: 定价 and 进货价 are prices, 拥有数量 a count, by
// the rules above. For a change of a record an empty 拥有数量 stands for 0.
VX_CATALOGUE_EXPORT Notice CheckNumbers(const BookFields& book, bool emptyCopiesIsZero);

// The fields by which a rental (租借表) finds its book.
struct BookLink {
    QString barcode;  // 条形码
    QString bookCode; // 图书编号 (empty for none)
    QString title;    // 图书名称
    bool operator==(const BookLink&) const = default;
};

// Inside the caller's open transaction: the open rentals that find record
// `id` by `before` are made to find it by `after`: those lent from it
// (租借表.图书自动编号), and those that kept no record unless another record
// still answers to `before` (they may be its own and stay). False
// when the engine refused (its text went to the error sink).
VX_CATALOGUE_EXPORT bool CarryOpenRentals(DbConnection& connection, qint64 id, const BookLink& before,
                                          const BookLink& after);

enum class BarcodeUse { Failed, Free, Taken };
// Whether a record with exactly this barcode (as typed, spaces included)
// exists.
VX_CATALOGUE_EXPORT BarcodeUse FindBarcode(DbConnection& connection, const QString& barcode);

// Stores a new record; the database supplies 自动编号, 是否借出 and
// 被借次数. The caller has checked it (CheckNewBook). `id` receives the key.
VX_CATALOGUE_EXPORT bool InsertBook(DbConnection& connection, const BookFields& book, qint64* id = nullptr);

enum class AddResult {
    Refused,  // a check failed; its message has been told
    Failed,   // the engine refused (its text went to the error sink)
    Declined, // the barcode exists and the operator said it is no set book
    Added,
};

// The whole add: the checks, the question for a barcode that exists, the
// write. On Yes the remark becomes "套系图书" (in `book` too, whatever was
// typed). The success message is the caller's to tell, after it has
// cleared its form (AddedNotice).
VX_CATALOGUE_EXPORT AddResult AddBook(DbConnection& connection, Prompter& prompter, BookFields& book,
                                      qint64* id = nullptr, int minBarcodeLength = kMinBarcodeLength);

enum class ChangeResult { Changed, Refused, Missing, Failed };

// Writes every field of record `id` except the counters 是否借出 and
// 被借次数. No field has to be filled and the barcode rule does not apply;
// the numbers are checked first (an empty 拥有数量 stores 0) and a refusal
// comes back in `refusal`. A record that no longer exists is Missing. When
// the barcode, the number or the title changes, the book's open rentals
// follow in the same transaction (CarryOpenRentals).
VX_CATALOGUE_EXPORT ChangeResult UpdateBook(DbConnection& connection, qint64 id, const BookFields& book,
                                            Notice& refusal);

enum class RemoveResult { Removed, OnLoan, Missing, Failed };

// Removes record `id` unless a rental of its title and barcode, as stored,
// is still out. The rental check and the removal run in one transaction, so
// a loan posted meanwhile at another workstation is seen; a check the
// engine cannot run does not block the removal.
VX_CATALOGUE_EXPORT RemoveResult RemoveBook(DbConnection& connection, qint64 id);

// "是否删除图书编号为：…图书名为：…的记录?"
VX_CATALOGUE_EXPORT Notice RemoveQuestion(const QString& bookCode, const QString& title);

// "有库存" when more copies are owned than are out, else "无库存".
VX_CATALOGUE_EXPORT QString StockText(const QString& copies, const QString& out);

} // namespace vx::catalogue
