#include "store/ledger.h"

#include "common/errorsink.h"
#include "store/db.h"

#include <QVariant>

namespace vx::store {

QStringList LedgerKinds() {
    return {kLedgerOpening, kLedgerRegistration, kLedgerRecharge, kLedgerRefund,
            kLedgerDeposit, kLedgerDepositBack,  kLedgerRent,     kLedgerCheckoutRecharge,
            kLedgerCloseRefund, kLedgerCardReplaced};
}

Backend::Write LedgerRowWrite(const DbConnection& connection, const LedgerEntry& entry, const QDateTime& when) {
    // "or rollback": the row belongs to a posting that fails whole, and an
    // insert from a select that may fail part way would otherwise make the
    // engine keep (and on the encrypted file encrypt) a copy of every page
    // the insert changes, several times the cost of the insert itself.
    static const QString sql =
        QStringLiteral("insert or rollback into "
                       "帐户明细表(发生时间,会员自动编号,会员编号,会员姓名,类别,金额,余额,操作员,租借编号,备注,操作员编号) "
                       "select ?,自动编号,会员编号,会员姓名,?,?,帐户金额,?,?,?,? from 会员表 where 自动编号=?");
    const QVariant none{QMetaType(QMetaType::LongLong)};
    return {sql,
            {when.isValid() ? when : connection.Now(), entry.kind, entry.amount, entry.op,
             entry.rentalKey > 0 ? QVariant(entry.rentalKey) : none, entry.note,
             entry.opKey > 0 ? QVariant(entry.opKey) : none, entry.memberKey},
            true};
}

qint64 WriteLedgerRow(DbConnection& connection, const LedgerEntry& entry, const QDateTime& when) {
    const Backend::Write write = LedgerRowWrite(connection, entry, when);
    qint64 key = 0;
    const qint64 rows = connection.Execute(write.sql, write.params, &key);
    if (rows == 0)
        ReportError(QStringLiteral("会员（自动编号 %1）不存在，帐户明细没有写入").arg(entry.memberKey));
    return rows == 1 ? key : 0;
}

QString LedgerOpeningRowsSql() {
    return QStringLiteral(
        "insert into 帐户明细表(发生时间,会员自动编号,会员编号,会员姓名,类别,金额,余额,操作员,租借编号,备注) "
        "select ?,自动编号,会员编号,会员姓名,'期初',帐户金额,帐户金额,'',NULL,'' from 会员表 order by 自动编号");
}

} // namespace vx::store
