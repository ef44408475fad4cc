#pragma once
// What the administration window does without its widgets: the deposit
// discount and the limit on one amount taken in written into soft.ini, the
// administrator password, the backup of
// the database into BACKUP/, the restore of a backup, and the emptying of
// tables. It works on the main program's connection and the paths of
// vx::Shared(); it never shows anything.

#include <QString>
#include <QStringList>

#include <functional>

class DbConnection;

namespace vx::store {
struct RestoreOutcome;
}

namespace vx::records {

// The 19 choices of the deposit discount ("1" ... "9.5", "不打折").
const QStringList& DiscountChoices();

class AdminSession {
public:
    explicit AdminSession(DbConnection& connection);

    // ---- deposit discount ---------------------------------------------------
    // Writes [用户配置] 押金折扣 = `choice` (empty when none was chosen). The
    // rental desk reads it at its next opening.
    bool SaveDiscount(const QString& choice) const;

    // ---- [系统设置] 单笔收款上限 ----------------------------------------------
    // The limit soft.ini holds now, as the field shows it (the default when
    // it holds none, or a text that is no limit).
    QString CollectLimitText() const;
    enum class LimitSave {
        Saved,   // written; read again for the next amount taken in (settings::CollectLimit)
        Refused, // no limit from 1 to 1,000,000: nothing written
        Failed   // soft.ini could not be written
    };
    // Writes `typed` (a number from 1 to 1,000,000, to the fen) as
    // [系统设置] 单笔收款上限. On Refused `error` holds the reason
    // (vx::CollectLimitSettingError), on Failed why it was not written.
    // Raising the limit weakens the guard against a mistyped amount: the
    // window asks for the administrator password first.
    LimitSave SaveCollectLimit(const QString& typed, QString* error = nullptr) const;

    // ---- who may --------------------------------------------------------------
    // Whether the logged-in member of staff may open the administration:
    // an active 管理员 of this very database (staff/staffsession.h). A
    // database without one refuses everybody; `why` says so.
    bool MayEnter(QString* why = nullptr) const;
    // Every action below refuses, with vx::staff::RefusalText in `error`,
    // when the one logged in has not its right.

    // ---- administrator password ---------------------------------------------
    // The administrator's password is the logged-in 管理员's own, kept in
    // 职员表: asked again before the actions that cannot be undone.
    // False with `error` set when the database could not be asked.
    bool CheckPassword(const QString& password, QString* error = nullptr) const;
    enum class NewPassword { Set, Empty, Mismatch, Failed };
    // A new password, typed twice, for the one logged in; `error` says why
    // on Failed (on a server the workstations may not change staff: the
    // owner does, with vornlex-db staff password).
    NewPassword SetPassword(const QString& first, const QString& second, QString* error = nullptr) const;

    // ---- backup ---------------------------------------------------------------
    // <run directory>/BACKUP
    static QString BackupFolder();
    // Copies the database into BACKUP/ under the date-time text of vx::Now()
    // (the folder is created when missing). On success `path` names the
    // complete copy; on failure `error` says why and an earlier file of
    // that name is as it was.
    bool Backup(QString* path, QString* error) const;

    // ---- restore --------------------------------------------------------------
    enum class RestoreResult {
        Restored,      // the database file is the backup now; the connection stays closed
        Refused,       // the file is not a database of ours with this password: nothing was touched
        Failed,        // the copy failed: the database is as it was and connected again
        NotReconnected // the copy failed and the database could not be opened again
    };
    // Proves `backup` first (on a copy: the whole proof of store/backup.h),
    // with the database still open. Only then
    // calls `releaseOthers` (which closes every other connection of the
    // process to the database: running fills, the main recordset), closes
    // the main connection and replaces the database file (stale log files
    // removed); on a server it replaces the rows of the server's tables in
    // one transaction instead (store/copy.h). `error` says why on anything
    // but Restored.
    // `outcome` (when given) receives the backup the replaced database was
    // kept as and the findings of the check to show after the restore.
    RestoreResult Restore(const QString& backup, QString* error, const std::function<void()>& releaseOthers = {},
                          store::RestoreOutcome* outcome = nullptr);

    // ---- reset ------------------------------------------------------------------
    enum class ResetSet { Books, Members, BookTypes, Rentals, All };
    // The tables a reset empties, in the order it empties them. 会员类型表 is
    // in none.
    static QStringList ResetTables(ResetSet set);

    // What the question before a reset names, read inside the reset's
    // transaction.
    struct ResetCounts {
        qint64 rentals = 0;      // rows of 租借表
        qint64 openRentals = 0;  // rentals still out (是否归还 '否')
        double openDeposits = 0; // the deposits they hold
    };
    enum class ResetResult {
        Done,     // emptied and stored
        Refused,  // not allowed as the tables stand: `error` says why, for the operator
        Declined, // `confirm` said no
        Failed    // the engine failed: `error` holds its text
    };
    // Empties the tables in one transaction: all of them or, on anything
    // but Done, none. The transaction takes the write lock first (on a
    // server the tables are locked as well, against writers outside the
    // program), then reads the counts and calls `confirm` with them while
    // it holds the lock: what the question names is what the reset finds,
    // and nothing can lend or return a copy until it has ended.
    //
    // With rentals out, emptying the books, the members or everything is
    // refused (their returns, and the deposits they pay back, need the book
    // and the member). Emptying the rentals pays each open deposit back to
    // its member first (the member found by 会员编号, exactly one; otherwise
    // refused), one 退押金 ledger row each, no rent. Emptying 租借表 while the
    // books and members stay sets every book's 是否借出 and every member's
    // 借书本数 to 0 in the same transaction: no rental is left to count.
    ResetResult Reset(ResetSet set, const std::function<bool(const ResetCounts&)>& confirm, QString* error);
    // The same without a question: true when Done.
    bool Reset(ResetSet set, QString* error);

    // Whether the rental desk takes nine tenths of the list price as deposit
    // under the discount `choice`: the deposit never falls below that, so
    // every choice up to "9" gives nine tenths.
    static bool DiscountKeepsNineTenths(const QString& choice);

private:
    // Empties the tables of `set` inside the reset's transaction; `emptied` gets the rows each held.
    bool EmptyTables(ResetSet set, QList<qint64>& emptied);

    DbConnection& m_connection;
};

} // namespace vx::records
