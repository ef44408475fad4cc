#pragma once
// The member record window's operations without the window: the lookup by
// member number, add, modify, delete, report lost and its undoing, a new
// card for a lost one, and the money on a member's prepaid account
// (recharge, refund, and the closing of the account). A member holding
// money is never deleted: closing the account pays it back first.
//
// Money is checked against the database, not against the screen: each
// recharge and refund is one transaction whose statement names the member
// by key, number and state, and a refund changes the row only while the
// stored balance covers it. A statement that changes no row moves no money
// and is reported as such.

#include "receipt/receipt.h"
#include "records/outcome.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class DbConnection;

namespace vx::records {

// A member as the window holds it: texts as typed.
struct MemberFields {
    QString code;     // 会员编号
    QString name;     // 会员姓名
    QString pinyin;   // 姓名拼音
    QDate registered; // 登记日期 (the date only)
    QString type;     // 会员类型
    QString sex;      // 性别
    QString phone;    // 联系电话
    QString address;  // 联系地址
};

// A member found by the lookup.
struct MemberRecord {
    QString id; // 自动编号
    MemberFields fields;
    double balance = 0; // 帐户金额 as stored
    QString state;      // 会员状态
};

// The longest amount accepted: whole yuan, digits only.
constexpr int kMaxAmountDigits = 9;

enum class MoneyResult {
    Done,
    NoMember,     // no row of that key, number and state "正常" (changed meanwhile)
    Insufficient, // refund: the stored balance does not cover the amount
    OnLoan,       // refund: the member has a rental still out
    Failed,       // the engine refused; its text went to the error sink
    // The connection to the server was lost and, asked again, the server
    // holds nothing of it: it may be done again.
    NotPosted,
    // The connection was lost at the commit and the server could not be
    // asked again: it may or may not be stored.
    Unknown,
};

// Credits `amount` yuan to member `id` (number `code`, state "正常"), with
// its account ledger row (充值). `balance` receives the new balance,
// `ledgerKey` the ledger row's key.
MoneyResult CreditAccount(DbConnection& connection, qint64 id, const QString& code, qint64 amount,
                          double* balance = nullptr, qint64* ledgerKey = nullptr);
// Pays `amount` yuan back from the account, with its ledger row (退款):
// refused while the member has a rental with 是否归还 "否" or when the stored
// balance is short.
MoneyResult RefundAccount(DbConnection& connection, qint64 id, const QString& code, qint64 amount,
                          double* balance = nullptr, qint64* ledgerKey = nullptr);

class MemberSession {
public:
    MemberSession(DbConnection& connection, Prompter& prompter);

    // 自动编号 of the member the window holds (from the list or the lookup).
    QString currentRecordId;
    // Whether the last lookup that ran found a member in the state "正常".
    bool memberFound = false;
    bool busy() const { return m_busy; }

    // Lost: no member in the state "正常" holds the number, a lost card
    // does: `found` holds that member and it becomes the one worked on, but
    // memberFound stays false (no money moves on a lost card).
    enum class Lookup { Skipped, Failed, NotFound, Lost, Found };
    // The focus left 会员编号1: `typed` is zero-filled into `code` (the
    // window shows it); a code of 13 bytes is looked up among the members
    // in the state "正常", then among the lost cards, and a member found
    // fills `found`.
    Lookup LookupMember(const QString& typed, QString& code, MemberRecord& found);
    // What the window says when the number it looked up is a lost card's.
    static Notice LostCard(const QString& code);

    Outcome Add(const MemberFields& member);
    Outcome Modify(const MemberFields& member);
    // "删除" of the window: removes the member of the member list's current
    // row (`row`, empty when there is none), provided the window holds a
    // member.
    Outcome Delete(const QStringList& row);
    // "删除当前记录" on the member tab.
    static Outcome DeleteListRow(DbConnection& connection, Prompter& prompter, const QStringList& row);
    // "挂失": a member of that name in the state "正常" must exist; the
    // record the window holds is marked "挂失".
    Outcome ReportLost(const QString& name);
    // "解除挂失": the member the window holds, in the state "挂失", is
    // "正常" again (the card was found).
    Outcome CancelLost();
    // Asks for a number: `prompt` and `title` for the box, `number` receives
    // what was typed; false when cancelled.
    using NumberAsker = std::function<bool(const QString& prompt, const QString& title, QString& number)>;
    // "补卡": the member the window holds, whose card is lost, gets the new
    // number `askNumber` gives (13 digits once zero-filled, held by no
    // member) and the state "正常"; their rentals follow the number, and a
    // ledger row of 0 (补卡) names both numbers. One transaction.
    Outcome ReplaceCard(const NumberAsker& askNumber);
    // The number the last ReplaceCard gave; empty after one that gave none.
    const QString& replacedCode() const { return m_replacedCode; }
    // "销户": the member the window holds (any state), with no rental out,
    // is paid their whole balance back (a ledger row 销户退款, also for a
    // balance of 0, and a receipt) and removed, in one transaction, after a
    // Yes to the question naming the member and the amount. Done carries
    // the removed member's key for the list.
    Outcome CloseAccount();
    // "充值" and "退款": `code` is the number shown, `amount` and `confirm`
    // the two amount boxes, `shownBalance` the balance the window shows.
    // An amount above [系统设置] 单笔收款上限 is refused either way: it is
    // money counted over the desk by hand.
    Outcome Recharge(const QString& code, const QString& amount, const QString& confirm);
    Outcome Refund(const QString& code, const QString& amount, const QString& confirm, const QString& shownBalance);
    // The account ledger row the last Recharge, Refund or CloseAccount
    // wrote; 0 when it wrote none.
    qint64 lastLedgerKey() const { return m_lastLedgerKey; }
    // The receipt of the last Recharge, Refund or CloseAccount that was
    // stored; none after one that stored nothing.
    const std::optional<receipt::Receipt>& lastReceipt() const { return m_lastReceipt; }

private:
    // The checks both money operations share (typed, typed alike, whole
    // yuan, within the limit): true when the amount may be booked (then
    // `value` holds it), else `refusal` says why.
    bool CheckAmount(const QString& amount, const QString& confirm, const QString& emptyText, Outcome& refusal,
                     qint64& value) const;
    // The receipt of a recharge or refund of `amount` that left `balance`.
    receipt::Receipt MoneyReceipt(receipt::Kind kind, const QString& code, qint64 amount, double balance) const;

    DbConnection& m_connection;
    Prompter& m_prompter;
    bool m_busy = false;
    qint64 m_lastLedgerKey = 0;
    std::optional<receipt::Receipt> m_lastReceipt;
    QString m_replacedCode;
};

} // namespace vx::records
