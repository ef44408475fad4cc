#include "store/backup.h"

#include "common/conversions.h"
#include "common/errorsink.h"
#include "store/db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace vx::store {
namespace {

const QStringList kTables = {QStringLiteral("图书表"), QStringLiteral("会员表"), QStringLiteral("图书类型表"),
                             QStringLiteral("会员类型表"), QStringLiteral("租借表")};

// How often the backup tries again when a reader on an older state keeps
// the log from being folded into the file.
constexpr int kLockAttempts = 20;
constexpr qint64 kCopyBlock = 4 * 1024 * 1024;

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
    ErrorCollector errors;
    // One connection holds the write lock, a second one folds the log into
    // the file meanwhile: a checkpoint cannot run inside a transaction of
    // its own connection.
    DbConnection lock;
    DbConnection checkpointer;
    if (!lock.Connect(dbPath, password) || !checkpointer.Connect(dbPath, password)) {
        SetError(error, lock.IsOpen() ? checkpointer.LastError() : lock.LastError());
        return false;
    }
    DbRecordset rs;
    rs.Bind(&checkpointer);
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // First the write lock: from here no writer can commit, so the log
        // stops growing however busy the other workstations are.
        if (!lock.BeginTrans()) {
            SetError(error, lock.LastError());
            return false;
        }
        // Then every frame of the log into the file. A passive checkpoint
        // needs no write lock; a reader still on an older state may hold
        // some frames back, and then the lock is let go and tried again.
        qint64 busy = 1;
        qint64 frames = -1;
        qint64 folded = -2;
        if (rs.OpenSql(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) && rs.RecordCount() == 1) {
            QString text;
            rs.ReadText(0, text);
            busy = text.toLongLong();
            rs.ReadText(1, text);
            frames = text.toLongLong();
            rs.ReadText(2, text);
            folded = text.toLongLong();
        }
        rs.Close();
        if (busy == 0 && frames == folded) {
            // The file alone holds every committed transaction and nothing
            // changes its content until the lock goes: another checkpoint
            // could only write the same pages again.
            const bool copied = CopyFileWhole(dbPath, target, error);
            lock.RollbackTrans();
            return copied;
        }
        lock.RollbackTrans();
        QThread::msleep(static_cast<unsigned long>(10 * (attempt + 1)));
    }
    SetError(error, QStringLiteral("数据库一直在被读写，无法取得一致的备份，请稍后再试。"));
    return false;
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
