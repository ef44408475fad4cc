#pragma once
// Writing money to the database: each posting runs in one transaction on
// the desk's connection and is committed only when every statement
// succeeded and changed exactly the row it is meant for; the recharge of
// the checkout confirmation runs on its own. Each change of a balance
// writes its account ledger row (store/ledger.h) in the same transaction,
// right after the update it records.

#include "rentaldesk/desk_export.h"
#include "rentaldesk/deskstate.h"

#include <QList>
#include <QString>

class DbConnection;

namespace rentaldesk {

// The member row a posting or a recharge changes: the row the desk loaded,
// found by its key, and only while it still holds the number and the state
// it was loaded with. Another row that holds the same number (a lost card,
// say) is never touched.
struct MemberKey {
    qint64 id = 0; // 会员表.自动编号
    QString code;  // 会员编号 as loaded
    QString state; // 会员状态 as loaded (empty when the row held none)
    // Borrow: the balance the deposits were checked against (with the
    // recharge just credited). The posting is refused when the row holds
    // less by the time it runs.
    double checkedBalance = 0;
    // Who posts it: the 操作员 of the account ledger's rows, and their
    // 职员表 key (0: nobody).
    QString operatorName;
    qint64 operatorKey = 0;
};

// What a posting came to. Nothing is stored unless it is Posted (or, for
// Unknown, not known). Each posting writes its own number (store/
// postingrecord.h) with its rows; when the connection to a server is lost
// at its commit, the posting asks after that number instead of guessing.
struct PostingResult {
    enum class Status {
        Posted,
        Failed,        // the engine rejected a statement (and reported its text)
        MemberChanged, // the member row is gone, or holds another number or state
        BalanceShort,  // borrow: the member holds less than the balance checked
        RentalClosed,  // return: the rentals of `items` are no longer open
        BookChanged,   // the book statements of `items` did not find exactly one row
        // The connection to the server was lost during the posting and,
        // asked again over a new connection, the server holds nothing of
        // it: the same list may be posted again.
        NotPosted,
        // The connection was lost at the commit and the server could not be
        // asked again: the posting may or may not be stored. It must not be
        // posted again before the member's records are checked.
        Unknown,
    };
    Status status = Status::Failed;
    QList<int> items;       // positions in the posted list
    QList<qint64> bookRows; // BookChanged: the rows each statement of `items` matched
    double balance = 0;     // BalanceShort: the balance stored now
    // Posted: the keys of the account ledger rows written (帐户明细表), in
    // the order written: a borrow's 押金 row of each item; a return's 退押金
    // and 租金 rows of each item in turn.
    QList<qint64> ledgerKeys;
    // The connection was lost at the commit; the status is what the server
    // said when asked after the posting's number (Posted or NotPosted).
    bool askedAfterLoss = false;

    bool posted() const { return status == Status::Posted; }
};

// Inserts one rental row per item, takes each deposit from the member's
// account (counting the book), and counts each copy out on the book row
// that was looked up (PendingItem::bookId). The borrow date is stored
// without its time of day.
VX_DESK_EXPORT PostingResult PostBorrowItems(DbConnection& connection, const MemberKey& member,
                                             const QList<PendingItem>& items);

// Closes each rental, pays its deposit back, takes its rent and counts the
// copy back in: on the book row the rental was lent from (PendingItem::bookId)
// while it still holds the rental's barcode, 图书编号 and 图书名称, or, for a
// rental written before rentals kept that row, on the one row holding them.
// A rental that is no longer open (returned meanwhile at another
// workstation) refuses the posting, so no deposit is paid back twice.
VX_DESK_EXPORT PostingResult PostReturnItems(DbConnection& connection, const MemberKey& member,
                                             const QList<PendingItem>& items);

enum class RechargeResult {
    Credited,
    Failed,        // the engine rejected the statement (and reported its text)
    MemberChanged, // the member row is gone or holds another number or state: nothing was credited
    NotCredited,   // the connection to the server was lost; asked again, nothing was credited
    Unknown,       // the connection was lost at the commit and the server could not be asked again
};
// Credits the amount collected, rounded to 2 decimals, to the member's
// account, with its ledger row (结账充值; its key in `ledgerKey`). It is
// committed at once, before and apart from the borrow posting, so it stays
// even when that posting fails. `askedAfterLoss`, when given, says whether
// the answer came from asking after the connection was lost at the commit.
VX_DESK_EXPORT RechargeResult Recharge(DbConnection& connection, const MemberKey& member, double collected,
                                       qint64* ledgerKey = nullptr, bool* askedAfterLoss = nullptr);

} // namespace rentaldesk
