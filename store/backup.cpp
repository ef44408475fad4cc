#include "store/backup.h"

#include "common/conversions.h"
#include "common/errorsink.h"
#include "common/privatefiles.h"
#include "common/settings.h"
#include "schema_sql.h"
#include "store/addedcolumns.h"
#include "store/backend.h"
#include "store/check.h"
#include "store/cipher.h"
#include "store/copy.h"
#include "store/db.h"
#include "store/moneyguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::store {
namespace {

const QStringList kTables = {QStringLiteral("图书表"), QStringLiteral("会员表"), QStringLiteral("图书类型表"),
                             QStringLiteral("会员类型表"), QStringLiteral("租借表")};
// The account ledger: checked like the five when it is there; a backup made
// before it was kept has none and gets it, with its opening rows, when the
// proof opens it (store/ledger.h).
const QString kLedger = QStringLiteral("帐户明细表");
// The posting record (store/postingrecord.h): checked when it is there; a
// file made before postings were numbered has none and gets it when opened.
const QString kPostingRecord = QStringLiteral("过账记录");
// The staff (staff/staff.h): checked when it is there; a backup made before
// staff accounts has none and gets it, empty, when opened.
const QString kStaff = QStringLiteral("职员表");
// The events (events/events.h): the same; a backup made before events were
// kept has none and gets it, empty, when opened.
const QString kEvents = QStringLiteral("事件表");
const QStringList kTablesAndLedger = kTables + QStringList{kLedger, kPostingRecord, kStaff, kEvents};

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
// whole, synced to disk, or not at all. Never used on a database file that
// a connection of this process may hold: closing a second descriptor of a
// file drops every lock the process holds on it, the engine's included.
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
    // A copy of a database is the user's alone from its first byte.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
    ::chmod(QFile::encodeName(target).constData(), 0600);
    return true;
}

// Writes all of `size` bytes, retrying short writes.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies the database file's bytes as they lie on disk (the cipher's pages
// with the file's own salt) through the connection's own file handle into a
// new file `staged`, synced. The engine's handle is the only descriptor of
// the database that is ever opened: no second descriptor's close can drop
// the locks that this process's connections hold on the file.
bool CopyThroughEngine(sqlite3* db, const QString& dbPath, const QString& staged, QString* error) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods) {
        SetError(error, QStringLiteral("无法读取文件 %1").arg(dbPath));
        return false;
    }
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
        SetError(error, QStringLiteral("无法读取文件 %1").arg(dbPath));
        return false;
    }
    const QByteArray name = QFile::encodeName(staged);
    const int out = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        SetError(error,
                 QStringLiteral("无法写入文件 %1：%2").arg(staged, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // Held while the copy is written, so the next backup can tell a copy in
    // progress from one left by a copy that was killed.
    struct flock own = {};
    own.l_type = F_WRLCK;
    own.l_whence = SEEK_SET;
    ::fcntl(out, F_SETLK, &own);
    QByteArray block(static_cast<qsizetype>(kCopyBlock), Qt::Uninitialized);
    bool ok = true;
    QString why;
    for (sqlite3_int64 offset = 0; ok && offset < size; offset += kCopyBlock) {
        const int amount = static_cast<int>(std::min<sqlite3_int64>(kCopyBlock, size - offset));
        if (file->pMethods->xRead(file, block.data(), amount, offset) != SQLITE_OK) {
            why = QStringLiteral("无法读取文件 %1").arg(dbPath);
            ok = false;
        } else if (!WriteAll(out, block.constData(), static_cast<std::size_t>(amount))) {
            why = QStringLiteral("无法写入文件 %1：%2").arg(staged, QString::fromLocal8Bit(std::strerror(errno)));
            ok = false;
        }
    }
    if (ok && ::fsync(out) != 0) {
        why = QStringLiteral("无法写入文件 %1：%2").arg(staged, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    if (::close(out) != 0 && ok) {
        why = QStringLiteral("无法写入文件 %1：%2").arg(staged, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    if (!ok)
        SetError(error, why);
    return ok;
}

// True when another process holds a lock on the file: a copy being written
// (the engine locks its file while it writes the page copy; the quick copy
// locks its own), or a database another process holds open. Only for files
// no connection of this process holds.
bool InUse(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool used = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return used;
}

// Removes the "<name>.part" files (with their journals and logs) that a
// copy killed part way left in `folder`; a copy still being written by
// another process is left alone.
void RemoveStaleParts(const QString& folder) {
    const QDir dir(folder);
    QSet<QString> parts;
    for (const QString& name : dir.entryList({QStringLiteral("*.part"), QStringLiteral("*.part-journal"),
                                              QStringLiteral("*.part-wal"), QStringLiteral("*.part-shm")},
                                             QDir::Files | QDir::Hidden)) {
        parts.insert(dir.filePath(name.left(name.lastIndexOf(QLatin1String(".part")) + 5)));
    }
    for (const QString& part : parts) {
        if (InUse(part) || InUse(part + QStringLiteral("-journal")))
            continue;
        for (const QString& suffix :
             {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(part + suffix);
    }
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
    int code = SQLITE_OK; // the engine's code when the first reading failed

    bool Open(const QString& path, const QString& password, int flags, QString* why) {
        const QByteArray file = QFile::encodeName(path);
        if (sqlite3_open_v2(file.constData(), &db, flags, nullptr) != SQLITE_OK || !ApplyKey(db, password)) {
            *why = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
            return false;
        }
        sqlite3_busy_timeout(db, 15000);
        // A wrong key shows only when the file is first read.
        if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
            code = sqlite3_errcode(db);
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
// file from a second connection, and copy the file's bytes, through the
// locking connection's own file handle, while nothing can change them. The
// copy keeps the file's key and salt. Writers wait for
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
            const bool copied = CopyThroughEngine(lock.db, dbPath, staged, error);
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
    // The engine would make the copy with its own mode: it is made here,
    // the user's alone, and the engine's log files take its mode.
    if (!QFileInfo::exists(staged) && !CreatePrivateFile(staged, &why)) {
        SetError(error, QStringLiteral("无法写入文件 %1：%2").arg(staged, why));
        return false;
    }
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
    if (!MakePrivateFolder(targetInfo.absolutePath())) {
        SetError(error, QStringLiteral("无法建立备份文件夹 %1").arg(targetInfo.absolutePath()));
        return false;
    }
    RemoveStaleParts(targetInfo.absolutePath());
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

bool IsDatabaseOrItsLog(const QString& file, const QString& dbPath) {
    if (IsServerLocation(dbPath))
        return false;
    struct stat chosen = {};
    if (::stat(QFile::encodeName(file).constData(), &chosen) != 0)
        return false;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        struct stat live = {};
        if (::stat(QFile::encodeName(dbPath + suffix).constData(), &live) == 0 && live.st_dev == chosen.st_dev &&
            live.st_ino == chosen.st_ino)
            return true;
    }
    return false;
}

bool IsDatabaseFile(const QString& path, const QString& password, QString* error) {
    return ProveDatabaseFile(path, password, error) == Proof::Good;
}

namespace {

// The columns the schema gives each of the five tables, read from the
// schema itself in a database in memory.
const QHash<QString, QSet<QString>>& SchemaColumns() {
    static const QHash<QString, QSet<QString>> columns = [] {
        QHash<QString, QSet<QString>> out;
        sqlite3* db = nullptr;
        if (sqlite3_open(":memory:", &db) == SQLITE_OK &&
            sqlite3_exec(db, kSchemaSql, nullptr, nullptr, nullptr) == SQLITE_OK) {
            for (const QString& table : kTablesAndLedger) {
                sqlite3_stmt* statement = nullptr;
                const QByteArray sql = "PRAGMA table_info(\"" + table.toUtf8() + "\")";
                if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
                    while (sqlite3_step(statement) == SQLITE_ROW)
                        out[table].insert(
                            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
                }
                sqlite3_finalize(statement);
            }
        }
        sqlite3_close(db);
        return out;
    }();
    return columns;
}

// Runs a statement whose rows are one text each; false with the engine's
// text when it fails.
bool Texts(sqlite3* db, const QByteArray& sql, QStringList& out, QString* why) {
    out.clear();
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                cells.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c))));
            out.append(cells.join(u'\t'));
        }
    }
    if (rc != SQLITE_DONE)
        *why = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

// One of the triggers that keep an amount within its bounds in a file made
// before the check (store/moneyguard.h), exactly as this program makes it.
bool IsFileGuardTrigger(const QString& name, const QString& sql) {
    const std::vector<GuardTrigger>& guards = AllFileGuardTriggers();
    return std::any_of(guards.begin(), guards.end(), [&](const GuardTrigger& guard) {
        return guard.name == name && guard.sql.simplified() == sql.simplified();
    });
}

// The engine's whole check and the schema's shape, on a bare connection.
Proof ProveShape(const QString& path, const QString& password, QString* error) {
    Engine engine;
    QString why;
    if (!engine.Open(path, password, SQLITE_OPEN_READWRITE, &why)) {
        // Its first page opened with the key, but the schema's pages did not.
        if (engine.code == SQLITE_CORRUPT) {
            SetError(error, QStringLiteral("该文件已损坏：%1").arg(why));
            return Proof::Refused;
        }
        SetError(error, QStringLiteral("该文件不是本系统的数据库，或它的密码与当前数据库不同。"));
        return Proof::Unreadable;
    }
    QStringList rows;
    // Every page of every table and index is read, each through the
    // cipher's authentication.
    if (!Texts(engine.db, "PRAGMA integrity_check", rows, &why) || rows != QStringList{QStringLiteral("ok")}) {
        SetError(error, QStringLiteral("该文件已损坏：%1").arg(why.isEmpty() ? rows.value(0) : why));
        return Proof::Refused;
    }
    if (!Texts(engine.db, "select type, name, tbl_name, sql from sqlite_master", rows, &why)) {
        SetError(error, QStringLiteral("该文件已损坏：%1").arg(why));
        return Proof::Refused;
    }
    QSet<QString> tables;
    for (const QString& row : rows) {
        const QStringList cells = row.split(u'\t');
        const QString& type = cells.at(0);
        const QString& name = cells.at(1);
        const bool known = kTablesAndLedger.contains(name) || name.startsWith(QLatin1String("sqlite_"));
        if (type == QLatin1String("table") && known) {
            tables.insert(name);
        } else if (type == QLatin1String("index") && kTablesAndLedger.contains(cells.at(2))) {
            // an index of one of the tables changes no value
        } else if (type == QLatin1String("trigger") && IsFileGuardTrigger(name, cells.value(3))) {
            // the bounds of an amount in a file made before its check: it
            // refuses a value and changes none
        } else {
            SetError(error, QStringLiteral("该文件含有本系统的数据库没有的%1\"%2\"，不能用来恢复。")
                                .arg(type == QLatin1String("view")      ? QStringLiteral("视图")
                                     : type == QLatin1String("trigger") ? QStringLiteral("触发器")
                                     : type == QLatin1String("index")   ? QStringLiteral("索引")
                                                                        : QStringLiteral("数据表"),
                                     name));
            return Proof::Refused;
        }
    }
    for (const QString& table : kTablesAndLedger) {
        if ((table == kLedger || table == kPostingRecord || table == kStaff || table == kEvents) &&
            !tables.contains(table))
            continue;
        if (!tables.contains(table)) {
            SetError(error, QStringLiteral("该文件缺少数据表\"%1\"，不是本系统的数据库。").arg(table));
            return Proof::Refused;
        }
        // A fixed table name of our own, not outside input.
        if (!Texts(engine.db, "PRAGMA table_info(\"" + table.toUtf8() + "\")", rows, &why)) {
            SetError(error, QStringLiteral("该文件已损坏：%1").arg(why));
            return Proof::Refused;
        }
        QSet<QString> present;
        for (const QString& row : rows)
            present.insert(row.section(u'\t', 1, 1));
        // A backup of the older shape lacks the columns added since: it gets
        // them when the proof opens it (store/addedcolumns.h).
        QSet<QString> wanted = SchemaColumns().value(table);
        for (const AddedColumn& added : AddedColumns()) {
            if (added.table == table && !present.contains(added.column))
                wanted.remove(added.column);
        }
        if (present != wanted) {
            QStringList missing = QStringList((wanted - present).values());
            QStringList extra = QStringList((present - wanted).values());
            missing.sort();
            extra.sort();
            SetError(error, QStringLiteral("该文件的数据表\"%1\"与本系统的不同（%2），不能用来恢复。")
                                .arg(table, !missing.isEmpty()
                                                ? QStringLiteral("缺少字段 %1").arg(missing.join(QStringLiteral("、")))
                                                : QStringLiteral("多出字段 %1").arg(extra.join(QStringLiteral("、")))));
            return Proof::Refused;
        }
    }
    if (!engine.Close(&why)) {
        SetError(error, QStringLiteral("该文件已损坏：%1").arg(why));
        return Proof::Refused;
    }
    return Proof::Good;
}

} // namespace

Proof ProveDatabaseFile(const QString& path, const QString& password, QString* error, QStringList* notes) {
    if (notes)
        notes->clear();
    const Proof shape = ProveShape(path, password, error);
    if (shape != Proof::Good)
        return shape;
    ErrorCollector quiet;
    DbConnection connection;
    if (!connection.Connect(path, password)) {
        SetError(error, QStringLiteral("该文件不是本系统的数据库，或它的密码与当前数据库不同。"));
        return Proof::Unreadable;
    }
    QList<CheckFinding> findings;
    QString why;
    if (!CheckDatabase(connection, findings, &why)) {
        SetError(error, QStringLiteral("无法检查该文件的数据：%1").arg(why));
        return Proof::Refused;
    }
    for (const CheckFinding& finding : findings) {
        if (finding.BreaksValueRule()) {
            SetError(error, QStringLiteral("该文件的数据不符合规则：%1").arg(finding.text));
            return Proof::Refused;
        }
        if (notes)
            notes->append(finding.text);
    }
    return Proof::Good;
}

Proof VerifyBackupFile(const QString& file, const QString& password, QString* error, QStringList* notes) {
    if (!QFileInfo(file).isFile()) {
        SetError(error, QStringLiteral("找不到文件 %1").arg(file));
        return Proof::Unreadable;
    }
    // Opening a file may change it (its log mode, its indexes): the proof
    // reads a private copy, and the backup stays as it is.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        SetError(error, QStringLiteral("无法建立临时文件夹：%1").arg(folder.errorString()));
        return Proof::Unreadable;
    }
    const QString staged = folder.filePath(QStringLiteral("proof.db"));
    if (!CopyFileWhole(file, staged, error))
        return Proof::Unreadable;
    return ProveDatabaseFile(staged, password, error, notes);
}

QString KeptDatabaseName(const QDateTime& when) {
    return QStringLiteral("恢复前-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".dbak");
}

QString KeepBeforeRestore(const QString& dbPath, const QString& password, const QString& folder, QString* error) {
    const QString base = (folder.isEmpty() ? RunDirectory() + QStringLiteral("/BACKUP") : folder) + u'/';
    QDateTime when = QDateTime::currentDateTime();
    QString target = base + KeptDatabaseName(when);
    // Two restores within one second keep both earlier states.
    while (QFileInfo::exists(target)) {
        when = when.addSecs(1);
        target = base + KeptDatabaseName(when);
    }
    QString why;
    if (!BackupDatabase(dbPath, password, target, &why)) {
        SetError(error, QStringLiteral("无法保留当前的数据库，没有恢复：%1").arg(why));
        return {};
    }
    return target;
}

bool RestoreDatabase(const QString& source, const QString& dbPath, const QString& password, QString* error,
                     RestoreOutcome* outcome, const QString& keepFolder) {
    if (outcome)
        *outcome = RestoreOutcome();
    if (IsServerLocation(dbPath))
        return RestoreServerDatabase(source, dbPath, password, error, outcome, keepFolder);
    if (IsDatabaseOrItsLog(source, dbPath)) {
        SetError(error, QStringLiteral("不能用数据库文件本身来恢复。"));
        return false;
    }
    // The proof runs on the very bytes that will replace the database.
    const QString staged = dbPath + QStringLiteral(".restore");
    const auto removeStaged = [&] { RemoveWithLogs(staged); };
    removeStaged();
    if (!CopyFileWhole(source, staged, error)) {
        removeStaged();
        return false;
    }
    QStringList notes;
    if (ProveDatabaseFile(staged, password, error, &notes) != Proof::Good) {
        removeStaged();
        return false;
    }
    // The proof's connections are closed: their log was folded into the
    // staged file. The database's own log files belong to the old file.
    QFile::remove(staged + QStringLiteral("-wal"));
    QFile::remove(staged + QStringLiteral("-shm"));
    // A closed database leaves an empty log at most. One with frames still
    // in it is open somewhere (or holds transactions not yet in the file),
    // and so is one whose file another process keeps locked: every
    // connection holds a shared lock on the file for as long as it is open,
    // though its log may be empty (it has only read since the last
    // checkpoint). Replacing the file under such a connection would lose
    // what it writes next. The lock is probed after the log's size: the
    // probe's own descriptor, once closed, drops this process's locks.
    const auto heldElsewhere = [&] { return LogSize(dbPath) != 0 || InUse(dbPath); };
    if (heldElsewhere()) {
        SetError(error, QStringLiteral("数据库仍在被其他程序使用，请先关闭它们再恢复。"));
        removeStaged();
        return false;
    }
    const QString kept = KeepBeforeRestore(dbPath, password, keepFolder, error);
    if (kept.isEmpty()) {
        removeStaged();
        return false;
    }
    // Another workstation may have opened it while the copy was kept.
    if (heldElsewhere()) {
        SetError(error, QStringLiteral("数据库仍在被其他程序使用，请先关闭它们再恢复。"));
        QFile::remove(kept);
        removeStaged();
        return false;
    }
    QFile::remove(dbPath + QStringLiteral("-wal"));
    QFile::remove(dbPath + QStringLiteral("-shm"));
    // The restored file is private like its copy, or shared with the group
    // as the file it replaces was (a file several users share); never with
    // everyone.
    if (struct stat replaced = {}; ::stat(QFile::encodeName(dbPath).constData(), &replaced) == 0)
        ::chmod(QFile::encodeName(staged).constData(), replaced.st_mode & 0770);
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(dbPath).constData()) != 0) {
        SetError(error, QStringLiteral("无法替换数据库文件 %1").arg(dbPath));
        removeStaged();
        return false;
    }
    if (outcome) {
        outcome->keptAs = kept;
        outcome->notes = notes;
    }
    return true;
}

} // namespace vx::store
