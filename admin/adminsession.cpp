#include "admin/adminsession.h"

#include "admin/adminevents.h"

#include "common/clock.h"
#include "common/conversions.h"
#include "common/datafolder.h"
#include "common/errorsink.h"
#include "common/money.h"
#include "common/settings.h"
#include "staff/staff.h"
#include "staff/staffsession.h"
#include "common/sharedstate.h"
#include "events/events.h"
#include "staff/staffevent.h"
#include "store/backend.h"
#include "store/backup.h"
#include "store/db.h"
#include "store/ledger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace vx::records {
namespace {

const QString kDiscountKey = QStringLiteral("押金折扣");

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Proves a backup on a copy of it: opening a file for the check may change
// it (its journal mode, its log files), and a backup is never changed. The
// copy sits beside the database, on the same disk the restore will use (in
// the temporary folder when the database is on a server).
bool ProveOnCopy(const QString& backup, const QString& dbPath, const QString& password, QString* error) {
    const QString folder = store::IsServerLocation(dbPath) ? QDir::tempPath() : QFileInfo(dbPath).absolutePath();
    QTemporaryFile staged(folder + QStringLiteral("/proof-XXXXXX.db"));
    if (!staged.open()) {
        SetError(error, QStringLiteral("无法在数据库文件夹中建立临时文件：%1").arg(staged.errorString()));
        return false;
    }
    QFile source(backup);
    if (!source.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("无法读取文件 %1：%2").arg(backup, source.errorString()));
        return false;
    }
    constexpr qint64 kBlock = 4 * 1024 * 1024;
    while (!source.atEnd()) {
        const QByteArray block = source.read(kBlock);
        if (block.isEmpty() && source.error() != QFileDevice::NoError) {
            SetError(error, QStringLiteral("无法读取文件 %1：%2").arg(backup, source.errorString()));
            return false;
        }
        if (staged.write(block) != block.size()) {
            SetError(error, QStringLiteral("无法写入临时文件：%1").arg(staged.errorString()));
            return false;
        }
    }
    staged.close();
    const QString stagedPath = staged.fileName();
    const bool proven = store::IsDatabaseFile(stagedPath, password, error);
    QFile::remove(stagedPath + QStringLiteral("-wal"));
    QFile::remove(stagedPath + QStringLiteral("-shm"));
    return proven;
}

} // namespace

const QStringList& DiscountChoices() {
    static const QStringList choices = {
        QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2"),     QStringLiteral("2.5"),
        QStringLiteral("3"), QStringLiteral("3.5"), QStringLiteral("4"),     QStringLiteral("4.5"),
        QStringLiteral("5"), QStringLiteral("5.5"), QStringLiteral("6"),     QStringLiteral("6.5"),
        QStringLiteral("7"), QStringLiteral("7.5"), QStringLiteral("8"),     QStringLiteral("8.5"),
        QStringLiteral("9"), QStringLiteral("9.5"), QStringLiteral("不打折")};
    return choices;
}

AdminSession::AdminSession(DbConnection& connection) : m_connection(connection) {}

namespace {
// False with the refusal in `error` when the one logged in may not.
bool Allowed(staff::Right right, QString* error) {
    if (staff::CurrentMay(right))
        return true;
    SetError(error, staff::RefusalText(right));
    return false;
}
} // namespace

bool AdminSession::MayEnter(QString* why) const {
    const staff::StaffSession staffSession(m_connection);
    if (!staffSession.HasAdministrator()) {
        SetError(why, QStringLiteral("本数据库还没有管理员，不能进入高级管理。请数据库的持有人用 "
                                     "vornlex-db staff 数据库位置 add 姓名 --role 管理员 添加一位管理员。"));
        return false;
    }
    if (!staffSession.CurrentIsAdministrator()) {
        const QString name = staff::CurrentName();
        SetError(why, name.isEmpty() ? QStringLiteral("没有职员登录，不能进入高级管理。")
                                     : QStringLiteral("%1不是本数据库的管理员，不能进入高级管理。").arg(name));
        return false;
    }
    return true;
}

bool AdminSession::SaveDiscount(const QString& choice) const {
    if (!staff::CurrentMay(staff::Right::Discount))
        return false;
    return WriteSettingWithEvent(m_connection, events::kDiscount, kUserSection, kDiscountKey, choice);
}

QString AdminSession::CollectLimitText() const {
    return NumberText(CollectLimitFromSetting(IniFile::Read(Shared().iniPath, kSystemSection, kCollectLimitKey)));
}

AdminSession::LimitSave AdminSession::SaveCollectLimit(const QString& typed, QString* error) const {
    if (!Allowed(staff::Right::Settings, error))
        return LimitSave::Failed;
    const QString refusal = CollectLimitSettingError(typed);
    if (!refusal.isEmpty()) {
        SetError(error, refusal);
        return LimitSave::Refused;
    }
    // Stored in the form it is read back in (half-width digits, to the fen).
    if (!WriteSettingWithEvent(m_connection, events::kCollectLimit, kSystemSection, kCollectLimitKey,
                               NumberText(CollectLimitFromSetting(typed)), error))
        return LimitSave::Failed;
    return LimitSave::Saved;
}

bool AdminSession::CheckPassword(const QString& password, QString* error) const {
    const staff::StaffSession staffSession(m_connection);
    bool readable = true;
    if (staffSession.CheckCurrentPassword(password, &readable))
        return staffSession.CurrentIsAdministrator();
    if (!readable)
        SetError(error, QStringLiteral("无法核对管理密码：") + m_connection.LastError());
    return false;
}

AdminSession::NewPassword AdminSession::SetPassword(const QString& first, const QString& second, QString* error) const {
    if (first.isEmpty())
        return NewPassword::Empty;
    if (first != second)
        return NewPassword::Mismatch;
    const std::optional<staff::StaffMember> who = staff::Current();
    if (!who) {
        SetError(error, QStringLiteral("没有职员登录。"));
        return NewPassword::Failed;
    }
    staff::StaffSession staffSession(m_connection);
    QString engine;
    const staff::Change change = staffSession.SetPassword(who->name, first, &engine);
    if (change == staff::Change::Done)
        return NewPassword::Set;
    SetError(error, change == staff::Change::Failed ? staff::ChangeText(change) + engine : staff::ChangeText(change));
    return NewPassword::Failed;
}

QString AdminSession::BackupFolder() {
    return vx::BackupFolder();
}

bool AdminSession::Backup(QString* path, QString* error) const {
    if (!Allowed(staff::Right::Backup, error))
        return false;
    const QString target = BackupFolder() + u'/' + store::BackupFileName(Now());
    if (!store::BackupDatabase(Shared().dbPath, Shared().dbPassword, target, error))
        return false;
    QString why;
    if (!staff::RecordEvent(m_connection, events::kBackup, QDir::toNativeSeparators(target), QString(), QString(),
                            &why)) {
        SetError(error, QStringLiteral("备份文件 %1 已写入，但%2").arg(QDir::toNativeSeparators(target), why));
        return false;
    }
    if (path)
        *path = target;
    return true;
}

AdminSession::RestoreResult AdminSession::Restore(const QString& backup, QString* error,
                                                  const std::function<void()>& releaseOthers,
                                                  store::RestoreOutcome* outcome) {
    if (!Allowed(staff::Right::Restore, error))
        return RestoreResult::Refused;
    const SharedState& shared = Shared();
    const QFileInfo chosen(backup);
    if (!chosen.isFile()) {
        SetError(error, QStringLiteral("找不到文件 %1").arg(backup));
        return RestoreResult::Refused;
    }
    // The database or its log under any name: copying it for the proof
    // would open a second descriptor of a file this process holds locks on.
    if (store::IsDatabaseOrItsLog(backup, shared.dbPath)) {
        SetError(error, QStringLiteral("不能用数据库文件本身来恢复。"));
        return RestoreResult::Refused;
    }
    if (!ProveOnCopy(backup, shared.dbPath, shared.dbPassword, error))
        return RestoreResult::Refused;

    // The file is ours: let go of the database and put the backup in its
    // place. The restore proves the very bytes it copies once more.
    if (releaseOthers)
        releaseOthers();
    m_connection.Close();
    store::RestoreOutcome restored;
    if (store::RestoreDatabase(backup, shared.dbPath, shared.dbPassword, error, &restored, BackupFolder())) {
        RecordRestore(shared.dbPath, shared.dbPassword, backup, restored.keptAs);
        if (outcome)
            *outcome = restored;
        return RestoreResult::Restored;
    }
    ErrorCollector quiet;
    if (!m_connection.Connect(shared.dbPath, shared.dbPassword))
        return RestoreResult::NotReconnected;
    return RestoreResult::Failed;
}

QStringList AdminSession::ResetTables(ResetSet set) {
    switch (set) {
    case ResetSet::Books:
        return {QStringLiteral("图书表")};
    // The account ledger goes with the members whose money it records.
    case ResetSet::Members:
        return {QStringLiteral("会员表"), QStringLiteral("帐户明细表")};
    case ResetSet::BookTypes:
        return {QStringLiteral("图书类型表")};
    case ResetSet::Rentals:
        return {QStringLiteral("租借表")};
    case ResetSet::All:
        return {QStringLiteral("会员表"), QStringLiteral("图书表"), QStringLiteral("图书类型表"),
                QStringLiteral("租借表"), QStringLiteral("帐户明细表")};
    }
    return {};
}

namespace {

// A rental still out, with the member its deposit goes back to.
struct OpenRental {
    qint64 key = 0;
    QString memberCode;
    qint64 memberKey = 0; // 会员表.自动编号 when exactly one member holds the number
    qint64 members = 0;   // how many do
    double deposit = 0;
};

// The rentals still out, oldest first. Read under the reset's write lock.
bool ReadOpenRentals(DbConnection& connection, QList<OpenRental>& out) {
    DbRecordset rows;
    rows.Bind(&connection);
    if (!rows.OpenSql(
            QStringLiteral("select r.自动编号 as rid, r.会员编号 as code, coalesce(r.本书押金, 0.0) as deposit, "
                           "(select count(*) from 会员表 m where m.会员编号 = r.会员编号) as members, "
                           "(select min(m.自动编号) from 会员表 m where m.会员编号 = r.会员编号) as mid "
                           "from 租借表 r where r.是否归还 = '否' order by r.自动编号")))
        return false;
    out.clear();
    for (; !rows.AtEnd(); rows.MoveNext()) {
        OpenRental rental;
        if (!rows.ReadInt(QStringLiteral("rid"), rental.key) ||
            !rows.ReadInt(QStringLiteral("members"), rental.members) ||
            !rows.ReadReal(QStringLiteral("deposit"), rental.deposit))
            return false;
        rental.memberCode = rows.TextOf(QStringLiteral("code"));
        if (rental.members == 1 && !rows.ReadInt(QStringLiteral("mid"), rental.memberKey))
            return false;
        out.append(rental);
    }
    return true;
}

bool ReadCount(DbConnection& connection, const QString& sql, qint64& out) {
    DbRecordset rows;
    rows.Bind(&connection);
    return rows.OpenSql(sql) && rows.RecordCount() == 1 && rows.ReadInt(QStringLiteral("n"), out);
}

// What a reset that needs every book and member is called in its refusal.
QString ResetName(AdminSession::ResetSet set) {
    switch (set) {
    case AdminSession::ResetSet::Books:
        return QStringLiteral("图书表");
    case AdminSession::ResetSet::Members:
        return QStringLiteral("会员表");
    default:
        return QStringLiteral("全部数据");
    }
}

// Each open deposit back to its member, as the desk's return pays it, with
// its ledger row; the rental marked returned without rent. Every statement
// must change exactly its one row, found by its key.
constexpr std::size_t kPayBackWrites = 3; // per rental
std::vector<store::Backend::Write> PayBackWrites(const DbConnection& connection, const QList<OpenRental>& rentals) {
    std::vector<store::Backend::Write> writes;
    writes.reserve(static_cast<std::size_t>(rentals.size()) * kPayBackWrites);
    const QString op = staff::CurrentName();
    const qint64 opKey = staff::CurrentKey();
    for (const OpenRental& rental : rentals) {
        writes.push_back(
            {QStringLiteral("update or rollback 租借表 set 是否归还='是' where 自动编号=? and 是否归还='否'"),
             {rental.key}});
        writes.push_back(
            {QStringLiteral("update or rollback 会员表 set 帐户金额=帐户金额+? where 自动编号=? and 会员编号=?"),
             {rental.deposit, rental.memberKey, rental.memberCode}});
        writes.push_back(store::LedgerRowWrite(connection, {rental.memberKey, store::kLedgerDepositBack, rental.deposit, op,
                                                rental.key, QStringLiteral("初始化租借表"), opKey}));
    }
    return writes;
}

} // namespace

AdminSession::ResetResult AdminSession::Reset(ResetSet set, const std::function<bool(const ResetCounts&)>& confirm,
                                              QString* error) {
    if (!Allowed(staff::Right::Resets, error))
        return ResetResult::Refused;
    ErrorCollector errors;
    const auto end = [&](ResetResult result, const QString& text) {
        if (m_connection.InTransaction())
            m_connection.RollbackTrans();
        SetError(error, text);
        return result;
    };
    const auto fail = [&] {
        return end(ResetResult::Failed, errors.hasError() ? errors.text() : m_connection.LastError());
    };
    // The write lock first: no loan or return can come between the counts
    // the question names and the emptying. On a server the tables are
    // locked too, against writers that do not take the program's lock;
    // readers go on. The ledger is not among them (the workstations' role
    // may only add to it and read it): a row added to it must lock its
    // member's row (store/schema_pg_ledger.sql), which waits for the lock
    // of 会员表 as well.
    const bool server = m_connection.backend()->IsServer();
    if (!m_connection.BeginTrans())
        return fail();
    if (server &&
        m_connection.Execute(QStringLiteral("lock table 图书表, 会员表, 租借表, 图书类型表 in exclusive mode")) < 0)
        return fail();

    QList<OpenRental> open;
    ResetCounts counts;
    if (!ReadOpenRentals(m_connection, open) ||
        !ReadCount(m_connection, QStringLiteral("select count(*) as n from 租借表"), counts.rentals))
        return fail();
    counts.openRentals = open.size();
    for (const OpenRental& rental : open)
        counts.openDeposits += rental.deposit;

    if (counts.openRentals > 0) {
        if (set == ResetSet::Books || set == ResetSet::Members || set == ResetSet::All)
            return end(
                ResetResult::Refused,
                QStringLiteral("还有%1本图书借出未还（押金合计%2元），不能初始化%3。请先办理还书。")
                    .arg(NumberText(counts.openRentals), NumberText(Round2(counts.openDeposits)), ResetName(set)));
        if (set == ResetSet::Rentals) {
            for (const OpenRental& rental : open) {
                if (rental.members != 1)
                    return end(ResetResult::Refused,
                               QStringLiteral("借出未还的租借记录（自动编号 %1）的会员编号 %2 %3，押金无法退还，"
                                              "不能初始化租借表。")
                                   .arg(NumberText(rental.key), rental.memberCode,
                                        rental.members == 0 ? QStringLiteral("没有对应的会员")
                                                            : QStringLiteral("对应%1个会员").arg(rental.members)));
            }
        }
    }

    if (confirm && !confirm(counts))
        return end(ResetResult::Declined, QString());
    // Lost meanwhile (the connection dropped): nothing is left to go on with.
    if (!m_connection.InTransaction())
        return fail();

    if (set == ResetSet::Rentals && !open.isEmpty()) {
        const std::vector<store::Backend::Write> writes = PayBackWrites(m_connection, open);
        const std::vector<qint64> changed = m_connection.ExecuteAll(writes);
        if (changed.size() != writes.size())
            return fail();
        for (std::size_t i = 0; i < changed.size(); ++i) {
            if (changed[i] != 1)
                return end(ResetResult::Failed,
                           QStringLiteral("押金退还没有找到租借记录（自动编号 %1）或其会员，租借表没有清空。")
                               .arg(NumberText(open.at(static_cast<qsizetype>(i / kPayBackWrites)).key)));
        }
    }
    QList<qint64> emptied;
    if (!EmptyTables(set, emptied))
        return fail();
    if (set == ResetSet::Rentals &&
        (m_connection.Execute(QStringLiteral("update 图书表 set 是否借出=0 where 是否借出<>0")) < 0 ||
         m_connection.Execute(QStringLiteral("update 会员表 set 借书本数=0 where 借书本数<>0")) < 0))
        return fail();
    QString why;
    if (!RecordReset(m_connection, ResetTables(set), emptied, set == ResetSet::Rentals ? open.size() : 0,
                     counts.openDeposits, &why))
        return end(ResetResult::Failed, why);
    if (!m_connection.InTransaction() || !m_connection.CommitTrans())
        return fail();
    return ResetResult::Done;
}

bool AdminSession::EmptyTables(ResetSet set, QList<qint64>& emptied) {
    const QStringList tables = ResetTables(set);
    emptied.clear();
    // On a server the workstations' role may not delete ledger rows: the
    // resets that empty the ledger run through the function the tables'
    // owner made for them, which empties exactly their tables
    // (store/schema_pg_ledger.sql). A database its owner has not opened
    // since has none, and its role still deletes the rows itself.
    if (m_connection.backend()->IsServer() && tables.contains(store::kLedgerTable)) {
        DbRecordset rows;
        rows.Bind(&m_connection);
        if (!rows.OpenSql(QStringLiteral("select to_regprocedure('vx_reset_accounts(text)') is not null as guarded")) ||
            rows.RecordCount() != 1)
            return false;
        if (rows.IntOf(QStringLiteral("guarded")) == 1) {
            rows.Close();
            // The rows each table held, for the reset's event: counted under
            // the reset's lock, so they are what the function empties.
            for (const QString& table : tables) {
                if (!rows.OpenSql(QStringLiteral("select count(*) as n from ") + table) || rows.RecordCount() != 1)
                    return false;
                emptied << rows.IntOf(QStringLiteral("n"));
                rows.Close();
            }
            return m_connection.Execute(QStringLiteral("select vx_reset_accounts(?)"),
                                        {set == ResetSet::All ? QStringLiteral("全部") : QStringLiteral("会员")}) >= 0;
        }
    }
    for (const QString& table : tables) {
        // The table names are our own fixed texts.
        emptied << m_connection.Execute(QStringLiteral("delete from ") + table);
        if (emptied.last() < 0)
            return false;
    }
    return true;
}

bool AdminSession::Reset(ResetSet set, QString* error) {
    return Reset(set, {}, error) == ResetResult::Done;
}

bool AdminSession::DiscountKeepsNineTenths(const QString& choice) {
    return IsNumberText(choice) && ReadNumber(choice) <= 9 + kAmountTolerance;
}

} // namespace vx::records
