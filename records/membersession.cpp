#include "records/membersession.h"

#include "common/conversions.h"
#include "common/money.h"
#include "common/settings.h"
#include "staff/staff.h"
#include "store/db.h"
#include "store/ledger.h"
#include "store/postingrecord.h"

#include <optional>

namespace vx::records {

using Kind = Outcome::Kind;

namespace {

const QString kPrompt = QStringLiteral("提示");
const QString kPromptColon = QStringLiteral("提示：");
const QString kSuccess = QStringLiteral("成功：");
const QString kOperationError = QStringLiteral("操作错误");
const QString kFailure = QStringLiteral("失败");

Notice Incomplete() {
    return Message(QStringLiteral("信息不全！") + QString(20, u' '), kPromptColon);
}

Notice ChooseRow() {
    return Message(QStringLiteral("请选择要删除的会员记录！"), kPromptColon);
}

Notice Gone() {
    return Message(QStringLiteral("该会员记录已经不存在！"), kPromptColon, Notice::Icon::Warning);
}

Notice Duplicate() {
    return Message(QStringLiteral("该会员编号已经存在，请选择其他编号！"), kPrompt);
}

Notice Insufficient() {
    return Message(QStringLiteral("没有足够的余额可退！"), kFailure, Notice::Icon::Warning);
}

void Abandon(DbConnection& connection) {
    if (connection.InTransaction())
        connection.RollbackTrans();
}

// Open rentals of a member number: 1 when there is one, 0 when none, -1
// when the engine could not tell.
int HasOpenRental(DbConnection& connection, const QString& code) {
    DbRecordset rentals;
    rentals.Bind(&connection);
    if (!rentals.OpenSql(QStringLiteral("select 条形码 from 租借表 where 会员编号=? and 是否归还='否'"), {code}))
        return -1;
    return rentals.RecordCount() >= 1 ? 1 : 0;
}

// The stored 会员编号 of member `id`: Found, or None when the row is gone.
enum class Stored { Failed, None, Found };
Stored ReadCode(DbConnection& connection, qint64 id, QString& code) {
    DbRecordset rows;
    rows.Bind(&connection);
    if (!rows.OpenSql(QStringLiteral("select 会员编号 from 会员表 where 自动编号=?"), {id}))
        return Stored::Failed;
    if (rows.RecordCount() < 1)
        return Stored::None;
    return rows.ReadText(QStringLiteral("会员编号"), code) ? Stored::Found : Stored::Failed;
}

// Opens a transaction and reads the 会员编号 stored under `id`. An outcome
// when the member cannot be worked on (the transaction is then ended);
// nothing when `code` holds the stored number inside the open transaction.
std::optional<Outcome> BeginOnStoredCode(DbConnection& connection, qint64 id, QString& code) {
    if (!connection.BeginTrans())
        return Outcome::Nothing();
    switch (ReadCode(connection, id, code)) {
    case Stored::Failed:
        Abandon(connection);
        return Outcome::Nothing();
    case Stored::None:
        Abandon(connection);
        return Outcome::Of(Kind::Refused, Gone());
    case Stored::Found:
        break;
    }
    return std::nullopt;
}

// A member row other than `exceptId` that holds `code`, in any state: a
// number names one member, so every posting by number reaches one row.
// Found fills `refusal` with a message naming the holder.
Stored FindHolder(DbConnection& connection, const QString& code, qint64 exceptId, Notice& refusal) {
    DbRecordset rows;
    rows.Bind(&connection);
    if (!rows.OpenSql(QStringLiteral("select 会员编号,会员姓名,会员状态 from 会员表 where 会员编号=? and 自动编号<>? "
                                     "order by 自动编号"),
                      {code, exceptId}))
        return Stored::Failed;
    if (rows.RecordCount() < 1)
        return Stored::None;
    QString number;
    QString name;
    QString state;
    rows.ReadText(QStringLiteral("会员编号"), number);
    rows.ReadText(QStringLiteral("会员姓名"), name);
    rows.ReadText(QStringLiteral("会员状态"), state);
    refusal = Message(Duplicate().text + QStringLiteral("\n该编号的会员：") + number + u' ' + name +
                          QStringLiteral("（") + state + QStringLiteral("）"),
                      kPrompt, Notice::Icon::Warning);
    return Stored::Found;
}

bool ReadBalance(DbConnection& connection, qint64 id, double& balance) {
    DbRecordset rows;
    rows.Bind(&connection);
    return rows.OpenSql(QStringLiteral("select coalesce(帐户金额,0) as 帐户金额 from 会员表 where 自动编号=?"), {id}) &&
           rows.RecordCount() == 1 && rows.ReadReal(QStringLiteral("帐户金额"), balance);
}

// What a money posting came to after its commit (store/postingrecord.h).
MoneyResult Committed(DbConnection& connection) {
    bool lost = false;
    switch (store::CommitPosting(connection, staff::CurrentName(), &lost)) {
    case store::PostingFate::Stored:
        return MoneyResult::Done;
    case store::PostingFate::NotStored:
        return lost ? MoneyResult::NotPosted : MoneyResult::Failed;
    case store::PostingFate::Unknown:
        return MoneyResult::Unknown;
    }
    return MoneyResult::Failed;
}

// A statement of a money posting failed before its commit: on a lost
// connection nothing of it can have been stored.
MoneyResult FailedBeforeCommit(DbConnection& connection) {
    const bool lost = connection.ConnectionLost();
    Abandon(connection);
    return lost ? MoneyResult::NotPosted : MoneyResult::Failed;
}

// Ends a money transaction: writes the posting's number and commits, or
// rolls back and fails.
MoneyResult Commit(DbConnection& connection, double balance, double* out) {
    const MoneyResult result = Committed(connection);
    if (result == MoneyResult::Done && out)
        *out = balance;
    return result;
}

Notice MoneyLeft(double balance) {
    return Message(QStringLiteral("该会员帐户还有%1元，不能删除。请先销户退款。").arg(MoneyText(balance)), kPrompt,
                   Notice::Icon::Warning);
}

// A money posting whose connection to the server was lost: asked again,
// the server holds nothing of it.
Notice NotPosted(const QString& what) {
    return Message(QStringLiteral("与服务器的连接中断，已重新连接核实：本次%1没有保存任何记录。请重新办理。").arg(what),
                   kFailure, Notice::Icon::Warning);
}

// A money posting whose connection was lost at its commit, the server out
// of reach: it must not be done again before it is checked.
Notice NotKnown(const QString& what, const QString& code) {
    return Message(QStringLiteral("与服务器的连接中断，且无法重新连接服务器，不能确定本次%1是否已经保存。\n"
                                  "请不要重新办理：先查看会员编号%2的帐户明细，确认本次%1是否已经入帐，"
                                  "再决定是否重新办理，以免重复%1！")
                       .arg(what, code),
                   kFailure, Notice::Icon::Critical);
}

Outcome RemoveMember(DbConnection& connection, const QStringList& row, Kind onLoan) {
    // Columns: 0 自动编号, 1 会员编号, 2 会员姓名.
    bool ok = false;
    const qint64 key = row.at(0).toLongLong(&ok);
    if (!ok)
        return Outcome::Of(Kind::Refused, Gone());
    // The rentals are those of the number stored under the key, not of the
    // number the list showed (changed meanwhile at another workstation).
    QString code;
    if (std::optional<Outcome> refused = BeginOnStoredCode(connection, key, code))
        return *refused;
    // A check the engine cannot run does not keep the member.
    if (HasOpenRental(connection, code) == 1) {
        Abandon(connection);
        return Outcome::Of(onLoan,
                           Message(QStringLiteral("该会员还有书籍没有归还,不能删除!"), kPrompt, Notice::Icon::Warning));
    }
    // Money in the account is the member's: it leaves by 销户, which pays
    // it back with its ledger row, never with the row deleted.
    double balance = 0;
    if (!connection.InTransaction() || !ReadBalance(connection, key, balance)) {
        Abandon(connection);
        return Outcome::Nothing();
    }
    if (!AmountEqual(balance, 0)) {
        Abandon(connection);
        return Outcome::Of(Kind::Refused, MoneyLeft(balance));
    }
    // The balance is part of the statement: money booked at another
    // workstation since it was read keeps the member.
    const qint64 removed = connection.InTransaction()
                               ? connection.Execute(QStringLiteral("delete from 会员表 where 自动编号=? and "
                                                                   "abs(coalesce(帐户金额,0))<=?"),
                                                    {key, kAmountTolerance})
                               : -1;
    if (removed != 1) {
        Abandon(connection);
        if (removed < 0)
            return Outcome::Nothing();
        return ReadBalance(connection, key, balance) ? Outcome::Of(Kind::Refused, MoneyLeft(balance))
                                                     : Outcome::Of(Kind::Refused, Gone());
    }
    if (!connection.CommitTrans()) {
        Abandon(connection);
        return Outcome::Nothing();
    }
    return Outcome::Of(Kind::Done, Message(QStringLiteral("已经删除！"), kPromptColon), row.at(0));
}

// A member as stored under its key, for the operations that name it.
struct StoredMember {
    qint64 id = 0; // 自动编号
    QString code;
    QString name;
    QString state;
    double balance = 0;
};

Stored ReadMember(DbConnection& connection, qint64 id, StoredMember& member) {
    member.id = id;
    DbRecordset rows;
    rows.Bind(&connection);
    if (!rows.OpenSql(QStringLiteral("select 会员编号,会员姓名,会员状态,coalesce(帐户金额,0) as 帐户金额 from 会员表 "
                                     "where 自动编号=?"),
                      {id}))
        return Stored::Failed;
    if (rows.RecordCount() < 1)
        return Stored::None;
    if (!rows.ReadText(QStringLiteral("会员编号"), member.code) ||
        !rows.ReadReal(QStringLiteral("帐户金额"), member.balance))
        return Stored::Failed;
    rows.ReadText(QStringLiteral("会员姓名"), member.name);
    rows.ReadText(QStringLiteral("会员状态"), member.state);
    return Stored::Found;
}

// A number as a card carries it: 13 digits once zero-filled.
bool IsCardNumber(const QString& code) {
    if (code.size() != kCodeLength)
        return false;
    for (const QChar c : code) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool IsAmountText(const QString& text) {
    if (text.isEmpty() || text.size() > kMaxAmountDigits)
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

MoneyResult CreditAccount(DbConnection& connection, qint64 id, const QString& code, qint64 amount, double* balance,
                          qint64* ledgerKey) {
    if (!connection.BeginTrans())
        return FailedBeforeCommit(connection);
    const qint64 changed = connection.Execute(
        QStringLiteral("update or rollback 会员表 set 帐户金额=帐户金额+? where 自动编号=? and 会员编号=? and "
                       "会员状态='正常'"),
        {amount, id, code});
    if (changed != 1) {
        if (changed != 0)
            return FailedBeforeCommit(connection);
        Abandon(connection);
        return MoneyResult::NoMember;
    }
    double stored = 0;
    const qint64 key = store::WriteLedgerRow(
        connection, {id, store::kLedgerRecharge, static_cast<double>(amount), staff::CurrentName(), 0, QString(), staff::CurrentKey()});
    if (key <= 0 || !ReadBalance(connection, id, stored))
        return FailedBeforeCommit(connection);
    const MoneyResult result = Commit(connection, stored, balance);
    if (result == MoneyResult::Done && ledgerKey)
        *ledgerKey = key;
    return result;
}

MoneyResult RefundAccount(DbConnection& connection, qint64 id, const QString& code, qint64 amount, double* balance,
                          qint64* ledgerKey) {
    // The write lock is taken at the start: a loan posted at another
    // workstation lands wholly before or wholly after this refund.
    if (!connection.BeginTrans())
        return FailedBeforeCommit(connection);
    if (HasOpenRental(connection, code) == 1) {
        Abandon(connection);
        return MoneyResult::OnLoan;
    }
    if (!connection.InTransaction())
        return FailedBeforeCommit(connection);
    const double amountValue = static_cast<double>(amount);
    const qint64 changed = connection.Execute(
        QStringLiteral("update or rollback 会员表 set 帐户金额=帐户金额-? where 自动编号=? and 会员编号=? and "
                       "会员状态='正常' and 帐户金额>=?"),
        {amount, id, code, amountValue - kAmountTolerance});
    if (changed != 1) {
        MoneyResult result = MoneyResult::Failed;
        if (changed < 0)
            return FailedBeforeCommit(connection);
        if (changed == 0) {
            DbRecordset rows;
            rows.Bind(&connection);
            if (rows.OpenSql(QStringLiteral("select 自动编号 from 会员表 where 自动编号=? and 会员编号=? and "
                                            "会员状态='正常'"),
                             {id, code}))
                result = rows.RecordCount() >= 1 ? MoneyResult::Insufficient : MoneyResult::NoMember;
        }
        Abandon(connection);
        return result;
    }
    double stored = 0;
    const qint64 key = store::WriteLedgerRow(
        connection, {id, store::kLedgerRefund, -amountValue, staff::CurrentName(), 0, QString(), staff::CurrentKey()});
    if (key <= 0 || !ReadBalance(connection, id, stored))
        return FailedBeforeCommit(connection);
    const MoneyResult result = Commit(connection, stored, balance);
    if (result == MoneyResult::Done && ledgerKey)
        *ledgerKey = key;
    return result;
}

MemberSession::MemberSession(DbConnection& connection, Prompter& prompter)
    : m_connection(connection), m_prompter(prompter) {}

MemberSession::Lookup MemberSession::LookupMember(const QString& typed, QString& code, MemberRecord& found) {
    code = PadCode(typed);
    if (code.isEmpty() || GbkLength(code) < kCodeLength)
        return Lookup::Skipped;
    DbRecordset rows;
    rows.Bind(&m_connection);
    if (!rows.OpenSql(QStringLiteral("select * from 会员表 where 会员编号=? and 会员状态='正常'"), {code}))
        return Lookup::Failed;
    Lookup result = Lookup::Found;
    if (rows.RecordCount() < 1) {
        memberFound = false;
        // The card in hand may be one reported lost: the operator is told
        // rather than left with a number that finds nobody, and the member
        // is shown for what a lost card allows (解除挂失, 补卡, 销户); money
        // stays refused, as no member in the state "正常" was found.
        if (!rows.OpenSql(QStringLiteral("select * from 会员表 where 会员编号=? and 会员状态='挂失' order by 自动编号"),
                          {code}) ||
            rows.RecordCount() < 1)
            return Lookup::NotFound;
        result = Lookup::Lost;
    }
    MemberRecord member;
    rows.ReadText(QStringLiteral("自动编号"), member.id);
    rows.ReadText(QStringLiteral("会员编号"), member.fields.code);
    rows.ReadText(QStringLiteral("会员姓名"), member.fields.name);
    rows.ReadText(QStringLiteral("姓名拼音"), member.fields.pinyin);
    rows.ReadText(QStringLiteral("性别"), member.fields.sex);
    rows.ReadText(QStringLiteral("联系电话"), member.fields.phone);
    rows.ReadText(QStringLiteral("联系地址"), member.fields.address);
    rows.ReadText(QStringLiteral("会员类型"), member.fields.type);
    QDateTime registered;
    if (rows.ReadDate(QStringLiteral("登记日期"), registered))
        member.fields.registered = registered.date();
    rows.ReadReal(QStringLiteral("帐户金额"), member.balance);
    rows.ReadText(QStringLiteral("会员状态"), member.state);
    found = member;
    currentRecordId = member.id;
    memberFound = result == Lookup::Found;
    return result;
}

Notice MemberSession::LostCard(const QString& code) {
    return Message(QStringLiteral("会员编号%1已挂失，不能充值或退款。").arg(code), kPrompt, Notice::Icon::Warning);
}

namespace {
// The member the window holds (its 自动编号 `recordId`) as stored now; none
// when the window holds none or the row is gone (`refusal` says why; after
// a read the engine refused, it is Nothing: the engine's text was shown).
std::optional<StoredMember> HeldMember(DbConnection& connection, const QString& recordId, Outcome& refusal) {
    if (recordId.isEmpty()) {
        refusal = Outcome::Of(Outcome::Kind::Refused, Incomplete());
        return std::nullopt;
    }
    bool ok = false;
    const qint64 key = recordId.toLongLong(&ok);
    StoredMember member;
    const Stored stored = ok ? ReadMember(connection, key, member) : Stored::None;
    if (stored == Stored::Found)
        return member;
    refusal = stored == Stored::Failed ? Outcome::Nothing() : Outcome::Of(Outcome::Kind::Refused, Gone());
    return std::nullopt;
}
} // namespace

Outcome MemberSession::Add(const MemberFields& member) {
    if (m_busy)
        return Outcome::Nothing();
    if (std::optional<Outcome> refused = Unauthorised(staff::Right::Registration))
        return *refused;
    if (memberFound) {
        memberFound = false;
        currentRecordId.clear();
        return Outcome::Of(Kind::ClearWindow, Duplicate());
    }
    if (GbkLength(RemoveSpaces(member.code)) < kCodeLength)
        return Outcome::Of(Kind::Refused, Message(QStringLiteral("[会员编号] 不能不填或少于3位数"), kPrompt));
    const std::pair<const QString*, const char*> required[] = {
        {&member.name, "[会员姓名] 不能不填"},
        {&member.address, "[联系地址] 不能不填"},
        {&member.phone, "[联系电话] 不能不填"},
    };
    for (const auto& [field, text] : required) {
        if (RemoveSpaces(*field).isEmpty())
            return Outcome::Of(Kind::Refused, Message(QString::fromUtf8(text), kPrompt));
    }
    if (member.type.isEmpty())
        return Outcome::Of(Kind::Refused, Message(QStringLiteral("请选择 [会员类型] "), kPrompt));
    if (member.sex.isEmpty())
        return Outcome::Of(Kind::Refused, Message(QStringLiteral("请选择 [性别]"), kPrompt));

    const BusyGuard guard(m_busy);
    if (!m_connection.BeginTrans())
        return Outcome::Nothing();
    // No other row may hold the number, whatever its state (a lost card
    // keeps its number; its replacement gets a new one), and it may have
    // been given at another workstation since the lookup ran.
    Notice holder;
    switch (FindHolder(m_connection, member.code, 0, holder)) {
    case Stored::Failed:
        Abandon(m_connection);
        return Outcome::Nothing();
    case Stored::Found:
        Abandon(m_connection);
        return Outcome::Of(Kind::Refused, holder);
    case Stored::None:
        break;
    }
    // The new account opens in the ledger with the balance it starts with.
    qint64 key = 0;
    if (!m_connection.InTransaction() ||
        m_connection.Execute(
            QStringLiteral("insert into 会员表(会员编号,登记日期,会员姓名,姓名拼音,性别,联系电话,联系地址,"
                           "会员类型) values(?,?,?,?,?,?,?,?)"),
            {member.code, member.registered, member.name, member.pinyin, member.sex, member.phone, member.address,
             member.type},
            &key) != 1 ||
        store::WriteLedgerRow(m_connection,
                              {key, store::kLedgerRegistration, 0.0, staff::CurrentName(), 0, QString(), staff::CurrentKey()}) <= 0 ||
        !m_connection.CommitTrans()) {
        Abandon(m_connection);
        return Outcome::Nothing();
    }
    currentRecordId.clear();
    return Outcome::Of(Kind::ClearWindow, Message(QStringLiteral("已经添加！"), kSuccess));
}

Outcome MemberSession::Modify(const MemberFields& member) {
    if (m_busy)
        return Outcome::Nothing();
    if (currentRecordId.isEmpty())
        return Outcome::Of(Kind::Refused, Incomplete());
    if (!m_prompter.Ask(Message(QStringLiteral("确认要保存修改吗？"), QStringLiteral("询问"), Notice::Icon::Question,
                                Notice::Buttons::OkCancel)))
        return Outcome::Nothing();
    const BusyGuard guard(m_busy);
    bool ok = false;
    const qint64 key = currentRecordId.toLongLong(&ok);
    if (!ok)
        return Outcome::Of(Kind::Refused, Gone());
    QString storedCode;
    if (std::optional<Outcome> refused = BeginOnStoredCode(m_connection, key, storedCode))
        return *refused;
    // A new number for a member is a 主管's; the rest of the record is
    // anybody's who may register members.
    if (std::optional<Outcome> refused = Unauthorised(member.code == storedCode ? staff::Right::Registration
                                                                               : staff::Right::RenumberMember)) {
        Abandon(m_connection);
        return *refused;
    }
    Notice holder;
    switch (FindHolder(m_connection, member.code, key, holder)) {
    case Stored::Failed:
        Abandon(m_connection);
        return Outcome::Nothing();
    case Stored::Found:
        Abandon(m_connection);
        return Outcome::Of(Kind::Refused, holder);
    case Stored::None:
        break;
    }
    if (!m_connection.InTransaction() ||
        m_connection.Execute(QStringLiteral("update 会员表 set 会员编号=?,会员姓名=?,姓名拼音=?,登记日期=?,会员类型=?,"
                                            "性别=?,联系电话=?,联系地址=? where 自动编号=?"),
                             {member.code, member.name, member.pinyin, member.registered, member.type, member.sex,
                              member.phone, member.address, key}) != 1) {
        Abandon(m_connection);
        return Outcome::Nothing();
    }
    // The member's rentals follow a new number, so their books can still be
    // returned and the refund check still sees them. While another row holds
    // the old number too (a database from before numbers were kept apart),
    // its rentals cannot be told apart and stay where they are.
    if (member.code != storedCode) {
        Notice sharer;
        const Stored shared = FindHolder(m_connection, storedCode, key, sharer);
        if (shared == Stored::Failed ||
            (shared == Stored::None &&
             m_connection.Execute(QStringLiteral("update 租借表 set 会员编号=? where 会员编号=?"),
                                  {member.code, storedCode}) < 0)) {
            Abandon(m_connection);
            return Outcome::Nothing();
        }
    }
    if (!m_connection.CommitTrans()) {
        Abandon(m_connection);
        return Outcome::Nothing();
    }
    const QString id = currentRecordId;
    currentRecordId.clear();
    return Outcome::Of(Kind::Done, Message(QStringLiteral("已经修改！"), kSuccess), id);
}

Outcome MemberSession::Delete(const QStringList& row) {
    if (m_busy)
        return Outcome::Nothing();
    if (std::optional<Outcome> refused = Unauthorised(staff::Right::DeleteMember))
        return *refused;
    if (currentRecordId.isEmpty())
        return Outcome::Of(Kind::Refused, Incomplete());
    if (row.size() < 3 || row.at(0).isEmpty())
        return Outcome::Of(Kind::Refused, ChooseRow());
    if (!m_prompter.Ask(Message(QStringLiteral("是否删除会员编号为：") + row.at(1) + QStringLiteral("会员名为：") +
                                    row.at(2) + QStringLiteral("的记录?"),
                                kPromptColon, Notice::Icon::None, Notice::Buttons::YesNo)))
        return Outcome::Nothing();
    const BusyGuard guard(m_busy);
    const Outcome outcome = RemoveMember(m_connection, row, Kind::ClearWindow);
    if (outcome.kind == Kind::ClearWindow || outcome.done())
        currentRecordId.clear();
    return outcome;
}

Outcome MemberSession::DeleteListRow(DbConnection& connection, Prompter& prompter, const QStringList& row) {
    if (std::optional<Outcome> refused = Unauthorised(staff::Right::DeleteMember))
        return *refused;
    if (row.size() < 3 || row.at(0).isEmpty())
        return Outcome::Of(Kind::Refused, ChooseRow());
    if (!prompter.Ask(Message(QStringLiteral("是否删除会员编号为：") + row.at(1) + QStringLiteral("会员名为：") +
                                  row.at(2) + QStringLiteral("的记录?"),
                              kPromptColon, Notice::Icon::None, Notice::Buttons::YesNo)))
        return Outcome::Nothing();
    return RemoveMember(connection, row, Kind::Refused);
}

Outcome MemberSession::ReportLost(const QString& name) {
    if (name.isEmpty())
        return Outcome::Of(Kind::Refused, Incomplete());
    const Notice failed = Message(QStringLiteral("挂失失败！"), kFailure, Notice::Icon::Warning);
    {
        DbRecordset rows;
        rows.Bind(&m_connection);
        if (!rows.OpenSql(QStringLiteral("select * from 会员表 where 会员姓名=? and 会员状态='正常'"), {name}))
            return Outcome::Nothing();
        if (rows.RecordCount() < 1)
            return Outcome::Of(Kind::Refused, failed);
    }
    bool ok = false;
    const qint64 key = currentRecordId.toLongLong(&ok);
    const qint64 changed =
        ok ? m_connection.Execute(QStringLiteral("update 会员表 set 会员状态='挂失' where 自动编号=?"), {key}) : 0;
    if (changed < 0)
        return Outcome::Nothing();
    // The window holds no record (or one removed meanwhile): nothing marked.
    if (changed == 0)
        return Outcome::Of(Kind::Refused, failed);
    currentRecordId.clear();
    return Outcome::Of(Kind::ClearWindow, Message(QStringLiteral("已成功挂失！"), kSuccess));
}

bool MemberSession::CheckAmount(const QString& amount, const QString& confirm, const QString& emptyText,
                                Outcome& refusal, qint64& value) const {
    if (amount.isEmpty()) {
        refusal = Outcome::Of(Kind::Refused, Message(emptyText, kOperationError, Notice::Icon::Warning));
        return false;
    }
    // Compared as texts: 50 and 050 are not the same entry.
    if (amount != confirm) {
        refusal = Outcome::Of(Kind::ClearAmounts, Message(QStringLiteral("两次输入的金额不一致,请重新输入"),
                                                          kOperationError, Notice::Icon::Warning));
        return false;
    }
    if (!IsAmountText(amount)) {
        refusal = Outcome::Of(Kind::ClearAmounts, Message(QStringLiteral("金额只能是不超过9位的整数,请重新输入"),
                                                          kOperationError, Notice::Icon::Warning));
        return false;
    }
    value = amount.toLongLong();
    const QString overLimit = CollectRefusal(static_cast<double>(value), settings::CollectLimit());
    if (!overLimit.isEmpty()) {
        refusal = Outcome::Of(Kind::ClearAmounts, Message(overLimit, kOperationError, Notice::Icon::Warning));
        return false;
    }
    return true;
}

receipt::Receipt MemberSession::MoneyReceipt(receipt::Kind kind, const QString& code, qint64 amount,
                                             double balance) const {
    receipt::Receipt receipt = receipt::NewReceipt(kind, code, QString());
    receipt.cash = static_cast<double>(amount);
    // `balance` is the stored balance after the change; the ledger row
    // below gives the exact figures and the member's name.
    receipt.balanceAfter = Round2(balance);
    receipt.balanceBefore = Round2(kind == receipt::Kind::Recharge ? balance - receipt.cash : balance + receipt.cash);
    if (m_lastLedgerKey > 0) {
        receipt.ledgerKeys = {m_lastLedgerKey};
        receipt::TakeLedgerFigures(m_connection, receipt);
    }
    return receipt;
}

Outcome MemberSession::Recharge(const QString& code, const QString& amount, const QString& confirm) {
    // A refusal below moved no money: no receipt, no ledger row to tell of.
    m_lastLedgerKey = 0;
    m_lastReceipt.reset();
    if (m_busy)
        return Outcome::Nothing();
    if (std::optional<Outcome> refused = Unauthorised(staff::Right::Recharge))
        return *refused;
    if (currentRecordId.isEmpty())
        return Outcome::Of(Kind::Refused, Incomplete());
    // Money moves only for a member the lookup found in the state "正常".
    if (!memberFound)
        return Outcome::Nothing();
    Outcome refusal;
    qint64 value = 0;
    if (!CheckAmount(amount, confirm, QStringLiteral("请输入充值金额"), refusal, value))
        return refusal;
    const BusyGuard guard(m_busy);
    const Notice failed = Message(QStringLiteral("充值失败！"), QStringLiteral("失败："));
    double balance = 0;
    switch (CreditAccount(m_connection, currentRecordId.toLongLong(), code, value, &balance, &m_lastLedgerKey)) {
    case MoneyResult::Done:
        m_lastReceipt = MoneyReceipt(receipt::Kind::Recharge, code, value, balance);
        currentRecordId.clear();
        return Outcome::Of(Kind::ClearWindow, Message(QStringLiteral("充值成功！"), kSuccess));
    case MoneyResult::NotPosted:
        m_lastLedgerKey = 0;
        return Outcome::Of(Kind::Refused, NotPosted(QStringLiteral("充值")));
    case MoneyResult::Unknown:
        m_lastLedgerKey = 0;
        return Outcome::Of(Kind::Refused, NotKnown(QStringLiteral("充值"), code));
    case MoneyResult::NoMember:
    case MoneyResult::Failed:
    case MoneyResult::Insufficient:
    case MoneyResult::OnLoan:
        break;
    }
    return Outcome::Of(Kind::Refused, failed);
}

Outcome MemberSession::Refund(const QString& code, const QString& amount, const QString& confirm,
                              const QString& shownBalance) {
    // A refusal below moved no money: no receipt, no ledger row to tell of.
    m_lastLedgerKey = 0;
    m_lastReceipt.reset();
    if (m_busy)
        return Outcome::Nothing();
    if (std::optional<Outcome> refused = Unauthorised(staff::Right::Refund))
        return *refused;
    if (currentRecordId.isEmpty())
        return Outcome::Of(Kind::Refused, Incomplete());
    if (!memberFound)
        return Outcome::Nothing();
    Outcome refusal;
    qint64 value = 0;
    if (!CheckAmount(amount, confirm, QStringLiteral("请输入退款金额"), refusal, value))
        return refusal;
    if (AmountGreater(static_cast<double>(value), ReadNumber(shownBalance)))
        return Outcome::Of(Kind::ClearAmounts, Insufficient());
    const BusyGuard guard(m_busy);
    double balance = 0;
    switch (RefundAccount(m_connection, currentRecordId.toLongLong(), code, value, &balance, &m_lastLedgerKey)) {
    case MoneyResult::Done:
        m_lastReceipt = MoneyReceipt(receipt::Kind::Refund, code, value, balance);
        currentRecordId.clear();
        return Outcome::Of(Kind::ClearWindow, Message(QStringLiteral("会员退款成功！"), kSuccess));
    case MoneyResult::OnLoan:
        currentRecordId.clear();
        return Outcome::Of(Kind::ClearWindow,
                           Message(QStringLiteral("有图书未还，不可退款！"), kFailure, Notice::Icon::Warning));
    case MoneyResult::Insufficient:
        // The stored balance is less than the window shows: another
        // workstation has lent meanwhile.
        return Outcome::Of(Kind::ClearAmounts, Insufficient());
    case MoneyResult::NotPosted:
        m_lastLedgerKey = 0;
        return Outcome::Of(Kind::Refused, NotPosted(QStringLiteral("退款")));
    case MoneyResult::Unknown:
        m_lastLedgerKey = 0;
        return Outcome::Of(Kind::Refused, NotKnown(QStringLiteral("退款"), code));
    case MoneyResult::NoMember:
    case MoneyResult::Failed:
        break;
    }
    return Outcome::Of(Kind::Refused, Message(QStringLiteral("退款失败！"), kOperationError, Notice::Icon::Warning));
}

Outcome MemberSession::CloseAccount() {
    m_lastLedgerKey = 0;
    m_lastReceipt.reset();
    if (m_busy)
        return Outcome::Nothing();
    if (std::optional<Outcome> refused = Unauthorised(staff::Right::CloseAccount))
        return *refused;
    // The confirmation names the member and the balance as stored, not as
    // the window shows them.
    Outcome refusal = Outcome::Nothing();
    const std::optional<StoredMember> held = HeldMember(m_connection, currentRecordId, refusal);
    if (!held)
        return refusal;
    const StoredMember& member = *held;
    const qint64 key = member.id;
    const Outcome onLoan =
        Outcome::Of(Kind::Refused, Message(QStringLiteral("该会员还有书籍没有归还,不能销户!"), kPrompt, Notice::Icon::Warning));
    if (HasOpenRental(m_connection, member.code) == 1)
        return onLoan;
    if (AmountLess(member.balance, 0))
        return Outcome::Of(Kind::Refused, Message(QStringLiteral("该会员帐户欠款%1元，不能销户。")
                                                      .arg(MoneyText(-member.balance)),
                                                  kPrompt, Notice::Icon::Warning));
    if (!m_prompter.Ask(Message(QStringLiteral("是否为会员编号为：%1会员名为：%2的会员销户？\n帐户余额%3元将全部退还，"
                                               "会员记录随即删除。")
                                    .arg(member.code, member.name, MoneyText(member.balance)),
                                kPromptColon, Notice::Icon::Question, Notice::Buttons::YesNo)))
        return Outcome::Nothing();
    const BusyGuard guard(m_busy);
    // One transaction: the balance paid back to 0 (the amount confirmed, or
    // nothing), its ledger row, the member removed. Each statement names the
    // member by key and number and must reach exactly that row.
    if (!m_connection.BeginTrans())
        return Outcome::Nothing();
    if (HasOpenRental(m_connection, member.code) == 1) {
        Abandon(m_connection);
        return onLoan;
    }
    const auto fail = [this](qint64 changed) {
        const bool lost = changed != 0 && m_connection.ConnectionLost();
        Abandon(m_connection);
        m_lastLedgerKey = 0;
        if (lost)
            return Outcome::Of(Kind::Refused, NotPosted(QStringLiteral("销户")));
        return changed == 0 ? Outcome::Of(Kind::Refused, Message(QStringLiteral("该会员记录已经变动，没有销户。请重新查找该会员。"),
                                                                 kFailure, Notice::Icon::Warning))
                            : Outcome::Of(Kind::Refused, Message(QStringLiteral("销户失败！"), kFailure,
                                                                 Notice::Icon::Warning));
    };
    if (!m_connection.InTransaction())
        return fail(-1);
    qint64 changed = m_connection.Execute(
        QStringLiteral("update or rollback 会员表 set 帐户金额=0 where 自动编号=? and 会员编号=? and "
                       "abs(coalesce(帐户金额,0)-?)<=?"),
        {key, member.code, member.balance, kAmountTolerance});
    if (changed != 1)
        return fail(changed);
    // A balance of 0 gets its row too: the statement shows when the account
    // was closed, and the reconciliation of the members gone reads 0 there.
    m_lastLedgerKey = store::WriteLedgerRow(
        m_connection, {key, store::kLedgerCloseRefund, -member.balance, staff::CurrentName(), 0, QString(), staff::CurrentKey()});
    if (m_lastLedgerKey <= 0)
        return fail(-1);
    changed = m_connection.InTransaction()
                  ? m_connection.Execute(QStringLiteral("delete from 会员表 where 自动编号=? and 会员编号=?"),
                                         {key, member.code})
                  : -1;
    if (changed != 1)
        return fail(changed);
    switch (Committed(m_connection)) {
    case MoneyResult::Done:
        break;
    case MoneyResult::NotPosted:
        m_lastLedgerKey = 0;
        return Outcome::Of(Kind::Refused, NotPosted(QStringLiteral("销户")));
    case MoneyResult::Unknown:
        m_lastLedgerKey = 0;
        return Outcome::Of(Kind::Refused, NotKnown(QStringLiteral("销户"), member.code));
    default:
        return fail(-1);
    }
    receipt::Receipt receipt = receipt::NewReceipt(receipt::Kind::CloseAccount, member.code, member.name);
    receipt.cash = member.balance;
    receipt.balanceBefore = Round2(member.balance);
    receipt.balanceAfter = 0;
    receipt.ledgerKeys = {m_lastLedgerKey};
    receipt::TakeLedgerFigures(m_connection, receipt);
    m_lastReceipt = receipt;
    const QString id = currentRecordId;
    currentRecordId.clear();
    memberFound = false;
    return Outcome::Of(Kind::Done,
                       Message(QStringLiteral("已经销户！退还%1元。").arg(MoneyText(member.balance)), kSuccess), id);
}

Outcome MemberSession::CancelLost() {
    if (m_busy)
        return Outcome::Nothing();
    if (std::optional<Outcome> refused = Unauthorised(staff::Right::NewCard))
        return *refused;
    if (currentRecordId.isEmpty())
        return Outcome::Of(Kind::Refused, Incomplete());
    bool ok = false;
    const qint64 key = currentRecordId.toLongLong(&ok);
    if (!ok)
        return Outcome::Of(Kind::Refused, Gone());
    const BusyGuard guard(m_busy);
    QString code;
    if (std::optional<Outcome> refused = BeginOnStoredCode(m_connection, key, code))
        return *refused;
    // A number names one member: while another row holds it in the state
    // "正常" too (a database from before numbers were kept apart), the
    // card cannot come back; a new card can.
    Notice holder;
    switch (FindHolder(m_connection, code, key, holder)) {
    case Stored::Failed:
        Abandon(m_connection);
        return Outcome::Nothing();
    case Stored::Found:
        Abandon(m_connection);
        return Outcome::Of(Kind::Refused, Message(QStringLiteral("会员编号%1另有会员使用，不能解除挂失。请补卡。")
                                                      .arg(code),
                                                  kPrompt, Notice::Icon::Warning));
    case Stored::None:
        break;
    }
    const qint64 changed =
        m_connection.InTransaction()
            ? m_connection.Execute(QStringLiteral("update 会员表 set 会员状态='正常' where 自动编号=? and 会员编号=? and "
                                                  "会员状态='挂失'"),
                                   {key, code})
            : -1;
    if (changed != 1) {
        Abandon(m_connection);
        return changed == 0 ? Outcome::Of(Kind::Refused, Message(QStringLiteral("该会员没有挂失，不需要解除挂失！"),
                                                                 kPrompt, Notice::Icon::Warning))
                            : Outcome::Nothing();
    }
    if (!m_connection.CommitTrans()) {
        Abandon(m_connection);
        return Outcome::Nothing();
    }
    const QString id = currentRecordId;
    currentRecordId.clear();
    memberFound = false;
    return Outcome::Of(Kind::Done, Message(QStringLiteral("已解除挂失！"), kSuccess), id);
}

Outcome MemberSession::ReplaceCard(const NumberAsker& askNumber) {
    m_replacedCode.clear();
    if (m_busy)
        return Outcome::Nothing();
    if (std::optional<Outcome> refused = Unauthorised(staff::Right::NewCard))
        return *refused;
    Outcome refusal = Outcome::Nothing();
    const std::optional<StoredMember> held = HeldMember(m_connection, currentRecordId, refusal);
    if (!held)
        return refusal;
    const StoredMember& member = *held;
    const qint64 key = member.id;
    const Notice notLost =
        Message(QStringLiteral("会员编号%1没有挂失，不能补卡！").arg(member.code), kPrompt, Notice::Icon::Warning);
    if (member.state != QStringLiteral("挂失"))
        return Outcome::Of(Kind::Refused, notLost);
    QString typed;
    if (!askNumber || !askNumber(QStringLiteral("请输入会员%1（原会员编号%2）的新会员编号：").arg(member.name, member.code),
                                 QStringLiteral("补卡"), typed))
        return Outcome::Nothing();
    const QString code = PadCode(typed);
    if (!IsCardNumber(code))
        return Outcome::Of(Kind::Refused, Message(QStringLiteral("新会员编号应为13位以内的数字，没有补卡。"), kPrompt,
                                                  Notice::Icon::Warning));
    if (code == member.code)
        return Outcome::Of(Kind::Refused, Message(QStringLiteral("新会员编号与原会员编号相同，没有补卡。"), kPrompt,
                                                  Notice::Icon::Warning));
    const BusyGuard guard(m_busy);
    // One transaction: the member's new number and state, the rentals
    // following it, and the ledger row that tells of the change (the rows
    // written under the old number keep it; the member's key binds them).
    if (!m_connection.BeginTrans())
        return Outcome::Nothing();
    Notice holder;
    switch (FindHolder(m_connection, code, 0, holder)) {
    case Stored::Failed:
        Abandon(m_connection);
        return Outcome::Nothing();
    case Stored::Found:
        Abandon(m_connection);
        return Outcome::Of(Kind::Refused, holder);
    case Stored::None:
        break;
    }
    const qint64 changed =
        m_connection.InTransaction()
            ? m_connection.Execute(QStringLiteral("update or rollback 会员表 set 会员编号=?,会员状态='正常' where "
                                                  "自动编号=? and 会员编号=? and 会员状态='挂失'"),
                                   {code, key, member.code})
            : -1;
    if (changed != 1) {
        Abandon(m_connection);
        return changed == 0 ? Outcome::Of(Kind::Refused, notLost) : Outcome::Nothing();
    }
    // While another row holds the old number too (a database from before
    // numbers were kept apart), its rentals cannot be told apart and stay.
    Notice sharer;
    const Stored shared = FindHolder(m_connection, member.code, key, sharer);
    if (shared == Stored::Failed ||
        (shared == Stored::None &&
         m_connection.Execute(QStringLiteral("update 租借表 set 会员编号=? where 会员编号=?"), {code, member.code}) <
             0) ||
        store::WriteLedgerRow(m_connection, {key, store::kLedgerCardReplaced, 0.0, staff::CurrentName(), 0,
                                             QStringLiteral("原会员编号%1，新会员编号%2").arg(member.code, code),
                                             staff::CurrentKey()}) <=
            0 ||
        !m_connection.CommitTrans()) {
        Abandon(m_connection);
        return Outcome::Nothing();
    }
    m_replacedCode = code;
    const QString id = currentRecordId;
    currentRecordId.clear();
    memberFound = false;
    return Outcome::Of(Kind::Done, Message(QStringLiteral("补卡成功！新会员编号为%1。").arg(code), kSuccess), id);
}

} // namespace vx::records
