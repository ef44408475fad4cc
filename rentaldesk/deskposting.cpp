#include "rentaldesk/deskposting.h"

#include "common/conversions.h"
#include "store/db.h"

namespace rentaldesk {

namespace {

// One posting: its statements are gathered, then run in one transaction
// (sent together to a server) and committed only when every one succeeded.
// A statement the engine rejects shows the engine's text (the data layer's
// box); the desk then reports the failed posting once in its own words.
class Posting {
public:
    explicit Posting(DbConnection& connection) : m_connection(connection) {}
    Posting(const Posting&) = delete;
    Posting& operator=(const Posting&) = delete;

    // `mustChange`: the statement has to change at least one row.
    void Run(const QString& sql, const QVariantList& params, bool mustChange = false) {
        m_writes.push_back({sql, params});
        m_mustChange.push_back(mustChange);
    }

    bool Finish() {
        if (!m_connection.BeginTrans())
            return false;
        const std::vector<qint64> changed = m_connection.ExecuteAll(m_writes);
        bool good = changed.size() == m_writes.size();
        for (std::size_t i = 0; good && i < changed.size(); ++i)
            good = !(m_mustChange[i] && changed[i] == 0);
        // After an error that ended the transaction (a full disk, say) there
        // is nothing left to commit or roll back.
        if (good && m_connection.InTransaction() && m_connection.CommitTrans())
            return true;
        if (m_connection.InTransaction())
            m_connection.RollbackTrans();
        return false;
    }

private:
    DbConnection& m_connection;
    std::vector<vx::store::Backend::Write> m_writes;
    std::vector<bool> m_mustChange;
};

// A statement that moves money must find the member's row: had the member
// been renumbered or removed at another workstation meanwhile, the loans or
// returns would be stored while no deposit was taken or paid back.
constexpr bool kMoney = true;

} // namespace

bool PostBorrowItems(DbConnection& connection, const QString& memberCode, const QList<PendingItem>& items) {
    Posting posting(connection);
    for (const PendingItem& item : items)
        posting.Run(
            QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,借书日期,日租金) "
                           "values(?,?,?,?,?,?,?,?)"),
            {item.memberCode, item.memberName, item.barcode, item.bookCode, item.bookName, item.deposit,
             item.borrowDate.date(), item.dailyRent});
    for (const PendingItem& item : items)
        posting.Run(QStringLiteral("update 会员表 set 帐户金额=帐户金额-?,借书本数=借书本数+1 where 会员编号=?"),
                    {item.deposit, memberCode}, kMoney);
    for (const PendingItem& item : items)
        posting.Run(QStringLiteral("update 图书表 set 是否借出=是否借出+1,被借次数=被借次数+1 "
                                   "where 条形码=? and 图书名称=? and 图书编号=?"),
                    {item.barcode, item.bookName, item.bookCode});
    return posting.Finish();
}

bool PostReturnItems(DbConnection& connection, const QString& memberCode, const QList<PendingItem>& items) {
    Posting posting(connection);
    for (const PendingItem& item : items)
        posting.Run(QStringLiteral("update 租借表 set 是否归还='是',合计租金=? where 会员编号=? and 条形码=? "
                                   "and 图书编号=? and 自动编号=? and 是否归还='否'"),
                    {item.totalRent, memberCode, item.barcode, item.bookCode, item.rentalId}, true);
    for (const PendingItem& item : items)
        posting.Run(QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 会员编号=?"),
                    {item.deposit, memberCode}, kMoney);
    for (const PendingItem& item : items)
        posting.Run(QStringLiteral("update 会员表 set 帐户金额=帐户金额-? where 会员编号=?"),
                    {item.totalRent, memberCode}, kMoney);
    for (const PendingItem& item : items)
        posting.Run(
            QStringLiteral("update 图书表 set 是否借出=是否借出-1 where 条形码=? and 图书编号=? and 图书名称=?"),
            {item.barcode, item.bookCode, item.bookName});
    return posting.Finish();
}

RechargeResult Recharge(DbConnection& connection, const QString& memberCode, double collected) {
    const qint64 changed = connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 会员编号=?"),
                                              {vx::Round2(collected), memberCode});
    if (changed < 0)
        return RechargeResult::Failed;
    return changed == 0 ? RechargeResult::NoMember : RechargeResult::Credited;
}

} // namespace rentaldesk
