#pragma once
// The account ledger (帐户明细表): one row for each change of a member's
// 帐户金额, written in the transaction of the change, so a rolled-back
// posting leaves neither. Every path that changes a balance writes its row
// here, right after its update of the member's row: the stored balance is
// then read in the same transaction (never worked out again in the client),
// and the update's row lock (the file's write lock) keeps two workstations'
// rows of one member in the order their balances changed.

#include "store/backend.h"
#include "store/store_export.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class DbConnection;

namespace vx::store {

inline const QString kLedgerTable = QStringLiteral("帐户明细表");

// The kinds of movement (类别).
inline const QString kLedgerOpening = QStringLiteral("期初");              // the balance when the ledger began
inline const QString kLedgerRegistration = QStringLiteral("开户");         // a new member: the balance it starts with
inline const QString kLedgerRecharge = QStringLiteral("充值");             // money paid in at the member window
inline const QString kLedgerRefund = QStringLiteral("退款");               // money paid back at the member window
inline const QString kLedgerDeposit = QStringLiteral("押金");              // one item lent: its deposit taken
inline const QString kLedgerDepositBack = QStringLiteral("退押金");        // one item returned: its deposit given back
inline const QString kLedgerRent = QStringLiteral("租金");                 // one item returned: its rent taken
inline const QString kLedgerCheckoutRecharge = QStringLiteral("结账充值"); // paid in at the desk's checkout
inline const QString kLedgerCloseRefund = QStringLiteral("销户退款");     // an account closed: its whole balance paid back
// A lost card replaced by a new number: amount 0, the two numbers in 备注.
// The rows written under the old number keep it; the member's key binds them.
inline const QString kLedgerCardReplaced = QStringLiteral("补卡");

// Every kind, in the order above.
VX_STORE_EXPORT QStringList LedgerKinds();

struct LedgerEntry {
    qint64 memberKey = 0; // 会员表.自动编号
    QString kind;
    double amount = 0;    // signed: into the account > 0, out of it < 0
    QString op;           // who posted it: the logged-in member of staff's name (empty in tools)
    qint64 rentalKey = 0; // 租借表.自动编号 of a deposit, its return or the rent; 0: none
    QString note;
    qint64 opKey = 0;     // their 职员表.自动编号 (操作员编号); 0: nobody (stored as NULL)
};

// Inside the caller's open transaction, after the update of 帐户金额:
// inserts the row, taking 会员编号, 会员姓名 and 余额 from the member's
// stored row, with the time of the connection (DbConnection::Now(): on a
// server the server's clock). `when`, when valid, is the time instead: only
// for a history written after the fact (the demonstration library). Returns the new row's key, or 0
// on failure (the engine's text went to the error sink; a member that is
// not there is a failure too): the caller rolls back, unless a refused
// insert already ended the transaction (the insert is "or rollback").
VX_STORE_EXPORT qint64 WriteLedgerRow(DbConnection& connection, const LedgerEntry& entry,
                                      const QDateTime& when = QDateTime());

// The same insert as one statement of a batch (DbConnection::ExecuteAll),
// its key wanted: a posting sends it right after the update of the balance
// it records.
VX_STORE_EXPORT Backend::Write LedgerRowWrite(const DbConnection& connection, const LedgerEntry& entry,
                                              const QDateTime& when = QDateTime());

// The statement that gives every member of 会员表 an opening row holding
// their balance; its one bound value is the time. For the engines' opening
// of an older database and for a restore of a backup made before the
// ledger was kept.
VX_STORE_EXPORT QString LedgerOpeningRowsSql();

} // namespace vx::store
