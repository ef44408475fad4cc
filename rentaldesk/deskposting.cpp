#include "rentaldesk/deskposting.h"

#include "common/conversions.h"
#include "store/db.h"
#include "store/ledger.h"
#include "store/postingrecord.h"

#include <functional>
#include <vector>

namespace rentaldesk {

namespace {

// The statement of each group that must change exactly one row, and what
// it concerns when it does not.
enum class Check {
    None,
    Member, // the member row loaded at the desk
    Rental, // an open rental of the list
    Book,   // the book row of a list item
};

// One posting: its statements are gathered, then run in one transaction
// (sent together to a server) and committed only when every one succeeded
// and every checked statement changed exactly one row. Each statement is
// written "or rollback": one that fails ends the transaction at once instead
// of being undone alone, so the engine keeps no copy of the pages each
// statement changes (on the encrypted file a copy it would encrypt), and the
// file fails a posting the way the server does. A statement the
// engine rejects shows the engine's text (the data layer's box); the desk
// then reports the failed posting once in its own words.
//
// Each posting carries a number of its own, written with its rows (the
// posting record, store/postingrecord.h). A posting whose connection to the
// server is lost before the commit's answer came asks, over a new
// connection, whether that number is stored: Posted when it is, NotPosted
// when it is not, Unknown when the server cannot be reached.
class Posting {
public:
    Posting(DbConnection& connection, const QString& operatorName, qint64 operatorKey)
        : m_connection(connection), m_number(vx::store::NewPostingNumber()), m_operator(operatorName),
          m_operatorKey(operatorKey) {}
    Posting(const Posting&) = delete;
    Posting& operator=(const Posting&) = delete;

    void Run(const QString& sql, const QVariantList& params, Check check = Check::None, int item = -1) {
        m_writes.push_back({sql, params});
        m_checks.push_back({check, item});
    }
    // An insert whose new key a later part of the posting needs.
    void Insert(const QString& sql, const QVariantList& params) {
        m_writes.push_back({sql, params, true});
        m_checks.push_back({Check::None, -1});
    }
    // The account ledger row of the balance change just gathered; it must
    // find the member's row.
    void Ledger(vx::store::LedgerEntry entry, int item) {
        entry.op = m_operator;
        entry.opKey = m_operatorKey;
        m_writes.push_back(vx::store::LedgerRowWrite(m_connection, entry));
        m_checks.push_back({Check::Member, item, true});
    }

    // Runs what was gathered. `then`, when given, gathers more from the keys
    // of the inserts run so far (one per statement, 0 for the others); that
    // part runs after, in the same transaction.
    PostingResult Finish(const std::function<void(const std::vector<qint64>& keys)>& then = {}) {
        PostingResult result;
        std::vector<qint64> changed, keys;
        if (!m_connection.BeginTrans())
            return AskAfterLoss(result, keys);
        // The posting's number goes with the last part sent.
        if (!then)
            Record();
        bool ran = Send(0, changed, keys);
        if (ran && then) {
            const std::size_t done = m_writes.size();
            then(keys);
            Record();
            ran = Send(done, changed, keys);
        }
        if (ran) {
            result = Judge(changed);
            // After an error that ended the transaction (a full disk, say)
            // there is nothing left to commit or roll back.
            if (result.posted() && m_connection.InTransaction() && m_connection.CommitTrans()) {
                TakeLedgerKeys(result, keys);
                return result;
            }
            if (result.posted())
                result.status = PostingResult::Status::Failed;
        }
        if (m_connection.InTransaction())
            m_connection.RollbackTrans();
        return AskAfterLoss(result, keys);
    }

private:
    struct Checked {
        Check check;
        int item;
        bool ledger = false;
    };

    void Record() {
        m_writes.push_back(vx::store::PostingRecordWrite(m_number, m_operator));
        m_checks.push_back({Check::None, -1});
    }

    void TakeLedgerKeys(PostingResult& result, const std::vector<qint64>& keys) const {
        for (std::size_t i = 0; i < m_checks.size() && i < keys.size(); ++i) {
            if (m_checks[i].ledger)
                result.ledgerKeys.append(keys[i]);
        }
    }

    // A failure that was the loss of the connection is not taken for a
    // refusal: the posting's number says whether it was stored. Stored means
    // it was committed, after every statement had run and been judged.
    PostingResult AskAfterLoss(PostingResult result, const std::vector<qint64>& keys) const {
        if (result.status != PostingResult::Status::Failed || !m_connection.ConnectionLost())
            return result;
        result.askedAfterLoss = true;
        switch (vx::store::FindPosting(m_connection, m_number)) {
        case vx::store::PostingFate::Stored:
            result.status = PostingResult::Status::Posted;
            TakeLedgerKeys(result, keys);
            break;
        case vx::store::PostingFate::NotStored:
            result.status = PostingResult::Status::NotPosted;
            break;
        case vx::store::PostingFate::Unknown:
            result.status = PostingResult::Status::Unknown;
            result.askedAfterLoss = false;
            break;
        }
        return result;
    }

    // Runs the statements from `first` on, appending what each changed and
    // the key each insert added.
    bool Send(std::size_t first, std::vector<qint64>& changed, std::vector<qint64>& keys) {
        const std::vector<vx::store::Backend::Write> part(m_writes.begin() + static_cast<std::ptrdiff_t>(first),
                                                          m_writes.end());
        std::vector<qint64> partKeys;
        const std::vector<qint64> partChanged = m_connection.ExecuteAll(part, &partKeys);
        if (partChanged.size() != part.size())
            return false;
        changed.insert(changed.end(), partChanged.begin(), partChanged.end());
        keys.insert(keys.end(), partKeys.begin(), partKeys.end());
        return true;
    }

    // The first kind of mismatch decides, in this order: the member (the
    // whole list then belongs to nobody), the rentals, the books.
    PostingResult Judge(const std::vector<qint64>& changed) const {
        PostingResult result;
        result.status = PostingResult::Status::Posted;
        PostingResult rentals;
        PostingResult books;
        for (std::size_t i = 0; i < changed.size(); ++i) {
            const Checked& c = m_checks[i];
            if (c.check == Check::None || changed[i] == 1)
                continue;
            switch (c.check) {
            case Check::Member:
                result.status = PostingResult::Status::MemberChanged;
                return result;
            case Check::Rental:
                rentals.items.append(c.item);
                break;
            case Check::Book:
                books.items.append(c.item);
                books.bookRows.append(changed[i]);
                break;
            case Check::None:
                break;
            }
        }
        if (!rentals.items.isEmpty()) {
            rentals.status = PostingResult::Status::RentalClosed;
            return rentals;
        }
        if (!books.items.isEmpty()) {
            books.status = PostingResult::Status::BookChanged;
            return books;
        }
        return result;
    }

    DbConnection& m_connection;
    const QString m_number;
    const QString m_operator;
    const qint64 m_operatorKey;
    std::vector<vx::store::Backend::Write> m_writes;
    std::vector<Checked> m_checks;
};

// The member's row by its key, as long as it holds the number and the state
// it was loaded with; a row that holds no state compares as empty.
const QString kMemberRow = QStringLiteral(" where 自动编号=? and 会员编号=? and coalesce(会员状态,'')=?");

QVariantList MemberParams(const MemberKey& member, QVariantList before = {}) {
    before << member.id << member.code << member.state;
    return before;
}

// A refused borrow whose member row is still there with its number and
// state was refused for its balance: the balance it holds now.
bool StoredBalance(DbConnection& connection, const MemberKey& member, double& balance) {
    DbRecordset rs;
    rs.Bind(&connection);
    return rs.OpenSql(QStringLiteral("select 帐户金额 from 会员表") + kMemberRow, MemberParams(member)) &&
           rs.RecordCount() > 0 && rs.ReadReal(QStringLiteral("帐户金额"), balance);
}

} // namespace

PostingResult PostBorrowItems(DbConnection& connection, const MemberKey& member, const QList<PendingItem>& items) {
    Posting posting(connection, member.operatorName, member.operatorKey);
    // The rental rows first: each deposit's ledger row carries its rental's key.
    for (const PendingItem& item : items) {
        posting.Insert(
            QStringLiteral("insert or rollback into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,"
                           "借书日期,日租金,图书自动编号) values(?,?,?,?,?,?,?,?,?)"),
            {item.memberCode, item.memberName, item.barcode, item.bookCode, item.bookName, item.deposit,
             item.borrowDate.date(), item.dailyRent, item.bookId > 0 ? QVariant(item.bookId) : QVariant()});
    }
    PostingResult result = posting.Finish([&](const std::vector<qint64>& rentalKeys) {
        // Each deposit is taken only while the balance covers it, whoever
        // calls: a loan never takes an account below zero. The first one
        // also only while the member still holds the balance that was
        // checked; the row is then the posting's until it ends.
        const QString takeDeposit = QStringLiteral("update or rollback 会员表 set 帐户金额=帐户金额-?,借书本数=借书本数+1") +
                                    kMemberRow + QStringLiteral(" and 帐户金额>=?");
        for (qsizetype i = 0; i < items.size(); ++i) {
            const int item = static_cast<int>(i);
            QVariantList params = MemberParams(member, {items[i].deposit}) << items[i].deposit - vx::kAmountTolerance;
            if (i == 0)
                posting.Run(takeDeposit + QStringLiteral(" and 帐户金额>=?"),
                            params << member.checkedBalance - vx::kAmountTolerance, Check::Member, item);
            else
                posting.Run(takeDeposit, params, Check::Member, item);
            posting.Ledger({member.id, vx::store::kLedgerDeposit, -items[i].deposit, member.operatorName,
                            rentalKeys[static_cast<std::size_t>(i)], QString()},
                           item);
        }
        for (qsizetype i = 0; i < items.size(); ++i)
            posting.Run(QStringLiteral("update or rollback 图书表 set 是否借出=是否借出+1,被借次数=被借次数+1 "
                                       "where 自动编号=? and 条形码=? and 图书名称=? and 图书编号=?"),
                        {items[i].bookId, items[i].barcode, items[i].bookName, items[i].bookCode}, Check::Book,
                        static_cast<int>(i));
    });
    if (result.status == PostingResult::Status::MemberChanged && StoredBalance(connection, member, result.balance))
        result.status = PostingResult::Status::BalanceShort;
    return result;
}

PostingResult PostReturnItems(DbConnection& connection, const MemberKey& member, const QList<PendingItem>& items) {
    Posting posting(connection, member.operatorName, member.operatorKey);
    for (qsizetype i = 0; i < items.size(); ++i)
        posting.Run(QStringLiteral("update or rollback 租借表 set 是否归还='是',合计租金=? where 会员编号=? and "
                                   "条形码=? and 图书编号=? and 自动编号=? and 是否归还='否'"),
                    {items[i].totalRent, member.code, items[i].barcode, items[i].bookCode, items[i].rentalId},
                    Check::Rental, static_cast<int>(i));
    // Each item's deposit back and its rent, each with its ledger row.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const int item = static_cast<int>(i);
        posting.Run(QStringLiteral("update or rollback 会员表 set 帐户金额=帐户金额+?") + kMemberRow,
                    MemberParams(member, {items[i].deposit}), Check::Member, item);
        posting.Ledger({member.id, vx::store::kLedgerDepositBack, items[i].deposit, member.operatorName,
                        items[i].rentalId, QString()},
                       item);
        posting.Run(QStringLiteral("update or rollback 会员表 set 帐户金额=帐户金额-?") + kMemberRow,
                    MemberParams(member, {items[i].totalRent}), Check::Member, item);
        posting.Ledger(
            {member.id, vx::store::kLedgerRent, -items[i].totalRent, member.operatorName, items[i].rentalId, QString()},
            item);
    }
    // A counter already at 0 while its rental was open (drift the check
    // reports) stays at 0: the return of the copy must not fail on it. The
    // copy is the row the rental was lent from, as long as it still holds
    // the rental's fields; a rental written before rentals kept that row
    // finds it by the fields alone, and only when one row holds them.
    const QString countBack = QStringLiteral("update or rollback 图书表 set 是否借出=case when 是否借出>0 then "
                                             "是否借出-1 else 0 end where 条形码=? and 图书编号=? and 图书名称=?");
    for (qsizetype i = 0; i < items.size(); ++i) {
        const PendingItem& item = items[i];
        if (item.bookId > 0)
            posting.Run(countBack + QStringLiteral(" and 自动编号=?"),
                        {item.barcode, item.bookCode, item.bookName, item.bookId}, Check::Book, static_cast<int>(i));
        else
            posting.Run(countBack, {item.barcode, item.bookCode, item.bookName}, Check::Book, static_cast<int>(i));
    }
    return posting.Finish();
}

RechargeResult Recharge(DbConnection& connection, const MemberKey& member, double collected, qint64* ledgerKey,
                        bool* askedAfterLoss) {
    const double amount = vx::Round2(collected);
    Posting posting(connection, member.operatorName, member.operatorKey);
    posting.Run(QStringLiteral("update or rollback 会员表 set 帐户金额=帐户金额+?") + kMemberRow,
                MemberParams(member, {amount}), Check::Member);
    posting.Ledger({member.id, vx::store::kLedgerCheckoutRecharge, amount, member.operatorName, 0, QString()}, -1);
    const PostingResult result = posting.Finish();
    if (askedAfterLoss)
        *askedAfterLoss = result.askedAfterLoss;
    switch (result.status) {
    case PostingResult::Status::Posted:
        if (ledgerKey)
            *ledgerKey = result.ledgerKeys.value(0);
        return RechargeResult::Credited;
    case PostingResult::Status::MemberChanged:
        return RechargeResult::MemberChanged;
    case PostingResult::Status::NotPosted:
        return RechargeResult::NotCredited;
    case PostingResult::Status::Unknown:
        return RechargeResult::Unknown;
    default:
        return RechargeResult::Failed;
    }
}

} // namespace rentaldesk
