#pragma once
// Account movements for the tests of what reads the ledger (the statement,
// the day's takings): a member's balance changed and its ledger row written
// in one transaction, as the program's own paths do, at a chosen moment.

#include "common/clock.h"
#include "store/db.h"
#include "store/ledger.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace vxtest {

// A member with an empty account; its key, or 0.
inline qint64 AddLedgerMember(DbConnection& connection, const QString& code, const QString& name) {
    qint64 key = 0;
    if (connection.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名,帐户金额) values(?,?,?)"),
                           {code, name, 0.0}, &key) != 1)
        return 0;
    return key;
}

// A rental row (open unless `returned`); its key, or 0.
inline qint64 AddLedgerRental(DbConnection& connection, const QString& memberCode, const QString& barcode,
                              const QString& title, double deposit, bool returned) {
    qint64 key = 0;
    if (connection.Execute(
            QStringLiteral("insert into 租借表(会员编号,条形码,图书编号,图书名称,本书押金,借书日期,日租金,"
                           "是否归还) values(?,?,?,?,?,?,?,?)"),
            {memberCode, barcode, barcode, title, deposit, QDate(2026, 3, 1), 0.5,
             returned ? QStringLiteral("是") : QStringLiteral("否")},
            &key) != 1)
        return 0;
    return key;
}

// Changes the member's balance by `amount` and writes the ledger row of
// the change at `when`; the row's key, or 0 (nothing stored).
inline qint64 LedgerMove(DbConnection& connection, qint64 member, const QString& kind, double amount, const QString& op,
                         const QDateTime& when, qint64 rentalKey = 0) {
    vx::SetClock([when] { return when; });
    qint64 key = 0;
    if (connection.BeginTrans()) {
        if (connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 自动编号=?"),
                               {amount, member}) == 1)
            key = vx::store::WriteLedgerRow(connection, {member, kind, amount, op, rentalKey, QString()});
        if (key > 0 && !connection.CommitTrans())
            key = 0;
        if (connection.InTransaction())
            connection.RollbackTrans();
    }
    vx::SetClock({});
    return key;
}

// Another workstation posts while a reader is at work: `post` runs once,
// just before the reader's statement number `before` (1 is its first). For
// as long as the object lives.
class PostMeanwhile {
public:
    PostMeanwhile(int before, std::function<void()> post) {
        vx::store::SetBeforeStatement([this, before, post = std::move(post)] {
            if (m_busy || ++m_seen != before)
                return;
            m_busy = true;
            post();
            m_busy = false;
            m_posted = true;
        });
    }
    ~PostMeanwhile() { vx::store::SetBeforeStatement({}); }
    PostMeanwhile(const PostMeanwhile&) = delete;
    PostMeanwhile& operator=(const PostMeanwhile&) = delete;
    bool posted() const { return m_posted; }

private:
    int m_seen = 0;
    bool m_busy = false;
    bool m_posted = false;
};

} // namespace vxtest
