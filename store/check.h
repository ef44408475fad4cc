#pragma once
// The check of a whole database against its own records: the copy counters
// (图书表.是否借出 against the rentals not yet returned, 会员表.借书本数,
// which only grows, against all of the member's rentals),
// the debts the rent of returns left (told as information),
// rentals whose book or member is gone, money and counts outside the
// catalogue's rules, amounts outside the bounds of common/money.h, numbers
// that more than one row holds, each member's balance against their
// account ledger (store/ledger.h), the ledger of members no longer
// there, which must end at a balance of 0, and staff rows of a role or state
// the program does not know. Used by
// "vornlex-db check", the proof of a backup before a restore, and the
// administration window. Both engines (file and server) run the same
// statements.
//
// A rental finds its book by 条形码, 图书编号 and 图书名称 and its member by
// 会员编号, as the rental desk does; a rental is open while 是否归还 is '否'.

#include "store/store_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class DbConnection;

namespace vx::store {

struct CheckFinding {
    enum class Kind {
        BookOutCount,      // 是否借出 differs from the book's open rentals
        MemberLoanCount,   // 借书本数 differs from the member's rentals
        RentalWithoutBook, // an open rental whose book no longer exists
        RentalWithoutMember,
        NegativeBalance, // a negative or non-finite 帐户金额 that is no debt
        // A balance below zero left by the rent of returns alone (every
        // ledger row that took it lower while below zero is 租金): a debt
        // the member's next loan collects. Information, not a fault.
        Debt,
        // A finite 帐户金额 above vx::kMaxMoney, or a rental's 本书押金, 日租金
        // or 合计租金, a book type's 图书类型租金, or a ledger row's 金额 or
        // 余额 that is not finite or not within ±vx::kMaxMoney: stored before
        // the engine kept amounts to those bounds. Told, not refused in a
        // restore: a ledger row is history that is never changed.
        AmountOutOfRange,
        PriceOutOfRange, // 定价 or 进货价 not a finite number from 0 to 1,000,000
        CountOutOfRange, // a negative count, or 拥有数量 above 1,000,000
        DuplicateMemberNumber,
        DuplicateBookNumber, // 条形码 + 图书编号 held by more than one book
        // 帐户金额 differs from the member's last account ledger balance or
        // from the sum of their movements (帐户明细表): changed without its
        // ledger row, or a ledger row changed.
        LedgerMismatch,
        // A member no longer in 会员表 whose last account ledger row leaves
        // a balance other than 0: removed with money in the account, not
        // closed by paying it back (销户退款). Told like LedgerMismatch.
        GoneMemberBalance,
        // A member of staff (职员表) whose 角色 is none of 店员, 主管, 管理员
        // or whose 状态 is neither 在职 nor 停用: written outside the program.
        StaffRow,
    };
    Kind kind = Kind::BookOutCount;
    QString text; // one line naming the book or member concerned
    // For the two counters: the row's key, the stored value, what the open
    // rentals say, and whether the row shares its matching fields with
    // another row (then the rentals cannot be told apart and a person
    // decides).
    qint64 key = 0;
    qint64 stored = 0;
    qint64 expected = 0;
    bool shared = false;

    // Told for information: the database is sound with it.
    bool IsInformation() const { return kind == Kind::Debt; }
    // A counter the repair may set.
    bool Repairable() const { return (kind == Kind::BookOutCount || kind == Kind::MemberLoanCount) && !shared; }
    // Money or counts outside the rules (what a restore refuses).
    bool BreaksValueRule() const {
        return kind == Kind::NegativeBalance || kind == Kind::PriceOutOfRange || kind == Kind::CountOutOfRange;
    }
};

// The highest price and count the catalogue accepts.
inline constexpr double kMaxPrice = 1000000.0;
inline constexpr qint64 kMaxCount = 1000000;

// Runs every check on an open connection, reading one consistent state.
// False (with `error`) when the check could not run.
VX_STORE_EXPORT bool CheckDatabase(DbConnection& connection, QList<CheckFinding>& findings, QString* error = nullptr);

// Sets each counter that differs from the rentals to their number, in
// one transaction under the write lock (the check is run again inside it),
// and gives one line per change in `changes`. Counters of rows that share
// their matching fields with another row are left (a person decides).
// False (nothing changed) when it could not run. `beforeCommit`, when
// given, runs inside the transaction once the counters are set, with the
// changes (the record of the repair, events/events.h); when it returns false
// (saying why in its `why`) nothing is changed either.
VX_STORE_EXPORT bool
RepairCounters(DbConnection& connection, QStringList& changes, QString* error = nullptr,
               const std::function<bool(const QStringList& changes, QString* why)>& beforeCommit = {});

} // namespace vx::store
