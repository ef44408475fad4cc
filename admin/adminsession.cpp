#include "admin/adminsession.h"

#include "common/adminpassword.h"
#include "common/clock.h"
#include "common/conversions.h"
#include "common/datafolder.h"
#include "common/errorsink.h"
#include "common/money.h"
#include "common/settings.h"
#include "common/sharedstate.h"
#include "store/backend.h"
#include "store/backup.h"
#include "store/db.h"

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

bool AdminSession::SaveDiscount(const QString& choice) const {
    return IniFile::Write(Shared().iniPath, kUserSection, kDiscountKey, choice);
}

QString AdminSession::CollectLimitText() const {
    return NumberText(CollectLimitFromSetting(IniFile::Read(Shared().iniPath, kSystemSection, kCollectLimitKey)));
}

AdminSession::LimitSave AdminSession::SaveCollectLimit(const QString& typed, QString* error) const {
    const QString refusal = CollectLimitSettingError(typed);
    if (!refusal.isEmpty()) {
        SetError(error, refusal);
        return LimitSave::Refused;
    }
    // Stored in the form it is read back in (half-width digits, to the fen).
    if (!IniFile::Write(Shared().iniPath, kSystemSection, kCollectLimitKey,
                        NumberText(CollectLimitFromSetting(typed)))) {
        SetError(error, QStringLiteral("无法写入设置文件 %1").arg(QDir::toNativeSeparators(Shared().iniPath)));
        return LimitSave::Failed;
    }
    return LimitSave::Saved;
}

bool AdminSession::PasswordIsSet() const {
    return adminpassword::IsSet(Shared().iniPath);
}

bool AdminSession::CheckPassword(const QString& password) const {
    return adminpassword::Check(Shared().iniPath, password);
}

AdminSession::NewPassword AdminSession::SetPassword(const QString& first, const QString& second, QString* error) const {
    if (first.isEmpty())
        return NewPassword::Empty;
    if (first != second)
        return NewPassword::Mismatch;
    return adminpassword::Set(Shared().iniPath, first, error) ? NewPassword::Set : NewPassword::Failed;
}

QString AdminSession::BackupFolder() {
    return vx::BackupFolder();
}

bool AdminSession::Backup(QString* path, QString* error) const {
    const QString target = BackupFolder() + u'/' + store::BackupFileName(Now());
    if (!store::BackupDatabase(Shared().dbPath, Shared().dbPassword, target, error))
        return false;
    if (path)
        *path = target;
    return true;
}

AdminSession::RestoreResult AdminSession::Restore(const QString& backup, QString* error,
                                                  const std::function<void()>& releaseOthers,
                                                  store::RestoreOutcome* outcome) {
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
    if (store::RestoreDatabase(backup, shared.dbPath, shared.dbPassword, error, outcome, BackupFolder()))
        return RestoreResult::Restored;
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

bool AdminSession::Reset(ResetSet set, QString* error) {
    ErrorCollector errors;
    const auto fail = [&] {
        if (m_connection.InTransaction())
            m_connection.RollbackTrans();
        SetError(error, errors.hasError() ? errors.text() : m_connection.LastError());
        return false;
    };
    if (!m_connection.BeginTrans())
        return fail();
    for (const QString& table : ResetTables(set)) {
        // The table names are our own fixed texts.
        if (m_connection.Execute(QStringLiteral("delete from ") + table) < 0)
            return fail();
    }
    if (set == ResetSet::Rentals &&
        (m_connection.Execute(QStringLiteral("update 图书表 set 是否借出=0 where 是否借出<>0")) < 0 ||
         m_connection.Execute(QStringLiteral("update 会员表 set 借书本数=0 where 借书本数<>0")) < 0))
        return fail();
    if (!m_connection.CommitTrans())
        return fail();
    return true;
}

bool AdminSession::ReadOpenRentals(OpenRentals& out, QString* error) const {
    ErrorCollector errors;
    DbRecordset rows;
    rows.Bind(&m_connection);
    // The sum of no rows is null: the deposits are read only when rentals
    // are out.
    if (rows.OpenSql(
            QStringLiteral("select count(*) as n, sum(本书押金) as deposits from 租借表 where 是否归还='否'")) &&
        rows.RecordCount() == 1 && rows.ReadInt(QStringLiteral("n"), out.count)) {
        out.deposits = 0;
        if (out.count == 0 || rows.ReadReal(QStringLiteral("deposits"), out.deposits))
            return true;
    }
    SetError(error, errors.hasError() ? errors.text() : m_connection.LastError());
    return false;
}

bool AdminSession::DiscountKeepsNineTenths(const QString& choice) {
    return IsNumberText(choice) && ReadNumber(choice) <= 9 + kAmountTolerance;
}

} // namespace vx::records
