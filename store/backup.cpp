#include "store/backup.h"

#include "common/conversions.h"
#include "common/errorsink.h"
#include "store/backend.h"
#include "store/cipher.h"
#include "store/copy.h"
#include "store/db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

namespace vx::store {
namespace {

const QStringList kTables = {QStringLiteral("图书表"), QStringLiteral("会员表"), QStringLiteral("图书类型表"),
                             QStringLiteral("会员类型表"), QStringLiteral("租借表")};

constexpr qint64 kCopyBlock = 4 * 1024 * 1024;
// How long the quick copy waits for the write lock, and how often it tries
// to fold the log into the file while readers on an older state hold frames.
constexpr int kLockWaitMillis = 2000;
constexpr int kFoldAttempts = 5;

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Copies `source` into `target` through a save file: the target appears
// whole, synced to disk, or not at all.
bool CopyFileWhole(const QString& source, const QString& target, QString* error) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("无法读取文件 %1：%2").arg(source, in.errorString()));
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        SetError(error, QStringLiteral("无法写入文件 %1：%2").arg(target, out.errorString()));
        return false;
    }
    QByteArray block;
    while (!in.atEnd()) {
        block = in.read(kCopyBlock);
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(block) != block.size()) {
            SetError(error, QStringLiteral("无法写入文件 %1：%2").arg(target, out.errorString()));
            out.cancelWriting();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        SetError(error, QStringLiteral("无法读取文件 %1：%2").arg(source, in.errorString()));
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        SetError(error, QStringLiteral("无法写入文件 %1：%2").arg(target, out.errorString()));
        return false;
    }
    return true;
}

qint64 LogSize(const QString& dbPath) {
    const QFileInfo log(dbPath + QStringLiteral("-wal"));
    return log.exists() ? log.size() : 0;
}

void RemoveWithLogs(const QString& path) {
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(path + suffix);
}

// A bare engine connection for the page copy: the backup API works on the
// engine's own handles.
struct Engine {
    sqlite3* db = nullptr;

    bool Open(const QString& path, const QString& password, int flags, QString* why) {
        const QByteArray file = QFile::encodeName(path);
        if (sqlite3_open_v2(file.constData(), &db, flags, nullptr) != SQLITE_OK || !ApplyKey(db, password)) {
            *why = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
            return false;
        }
        sqlite3_busy_timeout(db, 15000);
        // A wrong key shows only when the file is first read.
        if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
            *why = QString::fromUtf8(sqlite3_errmsg(db));
            return false;
        }
        return true;
    }
    bool Close(QString* why = nullptr) {
        if (!db)
            return true;
        const int rc = sqlite3_close(db);
        if (rc != SQLITE_OK && why)
            *why = QString::fromUtf8(sqlite3_errstr(rc));
        if (rc != SQLITE_OK)
            sqlite3_close_v2(db);
        db = nullptr;
        return rc == SQLITE_OK;
    }
    ~Engine() { Close(); }
};

enum class FastCopy { Done, Failed, Unavailable };

// The quick way: hold the write lock, fold every frame of the log into the
// file from a second connection, and copy the file's bytes while nothing
// can change them. The copy keeps the file's key and salt. Writers wait for
// the copy (within their busy time); when the write lock cannot be had
// within a short wait, or readers on an older state keep frames in the log,
// this gives way to the page copy below, which waits for no one.
FastCopy CopyUnderWriteLock(const QString& dbPath, const QString& password, const QString& staged, QString* error) {
    Engine lock;
    Engine checkpointer;
    QString why;
    if (!lock.Open(dbPath, password, SQLITE_OPEN_READWRITE, &why) ||
        !checkpointer.Open(dbPath, password, SQLITE_OPEN_READWRITE, &why))
        return FastCopy::Unavailable;
    sqlite3_busy_timeout(lock.db, kLockWaitMillis);
    for (int attempt = 0; attempt < kFoldAttempts; ++attempt) {
        if (sqlite3_exec(lock.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return FastCopy::Unavailable;
        int busy = 1;
        int frames = -1;
        int folded = -2;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(checkpointer.db, "PRAGMA wal_checkpoint(PASSIVE)", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            busy = sqlite3_column_int(statement, 0);
            frames = sqlite3_column_int(statement, 1);
            folded = sqlite3_column_int(statement, 2);
        }
        sqlite3_finalize(statement);
        if (busy == 0 && frames == folded) {
            // The file alone holds every committed transaction and nothing
            // changes it until the lock goes.
            const bool copied = CopyFileWhole(dbPath, staged, error);
            sqlite3_exec(lock.db, "ROLLBACK", nullptr, nullptr, nullptr);
            return copied ? FastCopy::Done : FastCopy::Failed;
        }
        sqlite3_exec(lock.db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_sleep(10 * (attempt + 1));
    }
    return FastCopy::Unavailable;
}

// The way that waits for no writer: every page read inside a single read
// transaction of the database through the engine's online backup, each one
// decrypted and written again under the copy's own salt with the same
// password. Slower (every page goes through the cipher twice).
bool CopyPages(const QString& dbPath, const QString& password, const QString& staged, QString* error) {
    Engine source;
    Engine copy;
    QString why;
    if (!source.Open(dbPath, password, SQLITE_OPEN_READWRITE, &why) ||
        !copy.Open(staged, password, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &why)) {
        SetError(error, QStringLiteral("无法打开数据库：%1").arg(why));
        return false;
    }
    int rc = SQLITE_NOMEM;
    if (sqlite3_backup* backup = sqlite3_backup_init(copy.db, "main", source.db, "main")) {
        do {
            rc = sqlite3_backup_step(backup, -1);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                sqlite3_sleep(50);
        } while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        const int finish = sqlite3_backup_finish(backup);
        if (rc == SQLITE_DONE)
            rc = finish;
    } else {
        rc = sqlite3_errcode(copy.db);
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        why = QString::fromUtf8(sqlite3_errmsg(copy.db));
        if (rc == SQLITE_FULL || rc == SQLITE_IOERR || rc == SQLITE_CANTOPEN || rc == SQLITE_READONLY)
            why = QStringLiteral("无法写入文件 %1：%2").arg(staged, why);
        SetError(error, QStringLiteral("备份没有完成：%1").arg(why));
        return false;
    }
    source.Close();
    // The copy keeps the source's log mode; closing it folds its own log
    // into the file, which the engine has synced by then.
    if (!copy.Close(&why) || LogSize(staged) != 0) {
        SetError(error, QStringLiteral("备份没有完成：%1").arg(why.isEmpty() ? staged : why));
        return false;
    }
    return true;
}

} // namespace

QString BackupFileName(const QDateTime& when) {
    return DateTimeText(when) + QStringLiteral(".dbak");
}

bool BackupDatabase(const QString& dbPath, const QString& password, const QString& target, QString* error) {
    const QFileInfo targetInfo(target);
    if (!QDir().mkpath(targetInfo.absolutePath())) {
        SetError(error, QStringLiteral("无法建立备份文件夹 %1").arg(targetInfo.absolutePath()));
        return false;
    }
    if (IsServerLocation(dbPath))
        return BackupServerDatabase(dbPath, password, target, error);
    const QFileInfo sourceInfo(dbPath);
    if (!sourceInfo.isFile()) {
        SetError(error, QStringLiteral("无法读取文件 %1").arg(dbPath));
        return false;
    }
    // The copy is built beside the target and renamed over it once whole, so
    // an earlier backup of that name survives a failure.
    const QString staged = targetInfo.absoluteFilePath() + QStringLiteral(".part");
    RemoveWithLogs(staged);
    const QString source = sourceInfo.absoluteFilePath();
    bool copied = false;
    switch (CopyUnderWriteLock(source, password, staged, error)) {
    case FastCopy::Done:
        copied = true;
        break;
    case FastCopy::Failed:
        break;
    case FastCopy::Unavailable:
        RemoveWithLogs(staged);
        copied = CopyPages(source, password, staged, error);
        break;
    }
    if (!copied) {
        RemoveWithLogs(staged);
        return false;
    }
    QFile::remove(staged + QStringLiteral("-shm"));
    QFile::remove(staged + QStringLiteral("-wal"));
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0) {
        SetError(error, QStringLiteral("无法写入文件 %1").arg(target));
        RemoveWithLogs(staged);
        return false;
    }
    return true;
}

bool IsDatabaseFile(const QString& path, const QString& password, QString* error) {
    ErrorCollector errors;
    DbConnection connection;
    if (!connection.Connect(path, password)) {
        SetError(error, QStringLiteral("该文件不是本系统的数据库，或它的密码与当前数据库不同。"));
        return false;
    }
    DbRecordset rs;
    rs.Bind(&connection);
    for (const QString& table : kTables) {
        // A fixed table name of our own, not outside input.
        if (!rs.OpenSql(QStringLiteral("select * from ") + table + QStringLiteral(" limit 1"))) {
            SetError(error, QStringLiteral("该文件缺少数据表\"%1\"，不是本系统的数据库。").arg(table));
            return false;
        }
        rs.Close();
    }
    return true;
}

bool RestoreDatabase(const QString& source, const QString& dbPath, const QString& password, QString* error) {
    if (IsServerLocation(dbPath))
        return RestoreServerDatabase(source, dbPath, password, error);
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(dbPath).canonicalFilePath()) {
        SetError(error, QStringLiteral("不能用数据库文件本身来恢复。"));
        return false;
    }
    // The proof runs on the very bytes that will replace the database.
    const QString staged = dbPath + QStringLiteral(".restore");
    const auto removeStaged = [&] {
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(staged + suffix);
    };
    removeStaged();
    if (!CopyFileWhole(source, staged, error)) {
        removeStaged();
        return false;
    }
    if (!IsDatabaseFile(staged, password, error)) {
        removeStaged();
        return false;
    }
    // The proof's connection is closed: its log was folded into the staged
    // file. The database's own log files belong to the old file.
    QFile::remove(staged + QStringLiteral("-wal"));
    QFile::remove(staged + QStringLiteral("-shm"));
    // A closed database leaves an empty log at most. One with frames still
    // in it is open somewhere (or holds transactions not yet in the file):
    // replacing the file under it would lose them.
    if (LogSize(dbPath) != 0) {
        SetError(error, QStringLiteral("数据库仍在被其他程序使用，请先关闭它们再恢复。"));
        removeStaged();
        return false;
    }
    QFile::remove(dbPath + QStringLiteral("-wal"));
    QFile::remove(dbPath + QStringLiteral("-shm"));
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(dbPath).constData()) != 0) {
        SetError(error, QStringLiteral("无法替换数据库文件 %1").arg(dbPath));
        removeStaged();
        return false;
    }
    return true;
}

} // namespace vx::store
