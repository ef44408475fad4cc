#pragma once
// The receipt of a posting, without any widget: what happened (a loan, a
// return, money paid in or paid back), to whose account, with which items,
// and the ledger rows that record it. The window side (receipt/ui/) prints
// it or writes it as a PDF, as the setting 小票 says.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class DbConnection;

namespace vx::receipt {

enum class Kind { Borrow, Return, Recharge, Refund, CloseAccount };
// 借书, 还书, 充值, 退款, 销户: the receipt's heading and the last part of its
// file name.
QString KindText(Kind kind);

// [用户配置] 小票 in soft.ini.
enum class Setting { None, Print, Pdf };
inline const QString kSettingKey = QStringLiteral("小票");
inline const QString kLibraryNameKey = QStringLiteral("单位名称");
// "不打印" (and an empty or unknown text) is None, "打印" Print, "PDF"
// (any case) Pdf.
Setting ParseSetting(const QString& text);
Setting ReadSetting();
// [用户配置] 单位名称, or the program's name when it is not set.
QString LibraryName();
inline const QString kDefaultLibraryName = QStringLiteral("Quorvel图书管理系统");

struct Item {
    QString barcode;
    QString title;
    double deposit = 0;
    // A return: the days the book was out and the rent taken.
    std::optional<double> days;
    double rent = 0;
};

struct Receipt {
    Kind kind = Kind::Borrow;
    QString libraryName;
    QDateTime time;
    QString operatorName;
    QString memberCode;
    QString memberName;
    QList<Item> items;
    // Money paid in (a recharge, the recharge of a loan's checkout) or paid
    // back (a refund, the balance of a closed account); 0 when none.
    double cash = 0;
    double balanceBefore = 0;
    double balanceAfter = 0;
    // The keys of the ledger rows the posting wrote, in the order written.
    QList<qint64> ledgerKeys;
};

// A receipt of the given kind for a member, headed with the library's name
// and the operator of the settings, at the current time.
Receipt NewReceipt(Kind kind, const QString& memberCode, const QString& memberName);

// Takes the time, the member's number and name and the balances before and
// after from the ledger rows of `receipt.ledgerKeys` (the balance before the
// first change, the balance after the last): what the database recorded,
// even when another workstation changed the account a moment later. False when the rows cannot
// be read; the receipt then keeps what it held.
bool TakeLedgerFigures(DbConnection& connection, Receipt& receipt);

// The receipt's text, line by line, as it is printed.
QStringList ReceiptLines(const Receipt& receipt);

// <yyyyMMdd-HHmmss>-<会员编号>-<kind>.pdf; characters a file name cannot hold
// are replaced by "_".
QString ReceiptFileName(const Receipt& receipt);

} // namespace vx::receipt
