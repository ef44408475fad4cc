#pragma once
// Backup and restore of the database file.
//
// A backup is a copy of the encrypted file as it stood at one moment, with
// every transaction committed before it began and none that began later. It
// opens with the same password and is written beside the target, renamed
// over it only once whole. Usually the write lock is taken for a moment, the
// write-ahead log folded into the file and the file's bytes copied (writers
// at other workstations wait for the copy within their busy time). When the
// lock cannot be had within a short wait (a steady stream of writers, or a
// transaction left open), every page is copied instead inside one read
// transaction, which waits for no writer.
//
// A restore first copies the chosen file beside the database and proves
// that copy whole (see ProveDatabaseFile); only then does it keep the
// database being replaced as a backup of its own, BACKUP/恢复前-<date-time>.dbak,
// and put the copy in its place (removing the stale log files). A file
// that fails the proof leaves the database untouched.
//
// On a PostgreSQL server (a "postgresql://" location) the same functions
// read and write the same kind of file: see BackupServerDatabase and
// RestoreServerDatabase in store/copy.h.

#include "store/store_export.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace vx::store {

// "2024年3月5日14时7分9秒.dbak": the date-time text form of `when`.
VX_STORE_EXPORT QString BackupFileName(const QDateTime& when);

// Copies the database at `dbPath` (keyed with `password`) to `target`,
// replacing a file of that name only once the copy is complete. Creates the
// target's folder when missing. On failure returns false, says why in
// `error` and leaves any earlier file of that name as it was.
VX_STORE_EXPORT bool BackupDatabase(const QString& dbPath, const QString& password, const QString& target,
                                    QString* error = nullptr);

enum class Proof {
    Good,
    Refused,    // a database file, but damaged, of another shape, or holding values outside the rules
    Unreadable, // missing, not a database, or another password
};

// The proof a file must pass before it may replace a database: it opens
// with `password`; the engine's full integrity check passes (every page of
// every table and index read, each through the cipher's authentication);
// it holds exactly the five tables of the system with exactly their
// columns, and no view, trigger or other table (indexes of the five tables
// are allowed) but the account ledger, with exactly its columns (a backup
// made before the ledger was kept has none: opening it for the proof adds
// the ledger with one opening row per member); and no value breaks the rules of the database check
// (store/check.h: money and counts). The first failure is named in
// `error`. Findings that need no refusal (counters that disagree with the
// rentals, numbers held twice, rentals whose book or member is gone) are
// given in `notes`, to be reported after the restore. The file may be
// changed by the proof (its log mode, its indexes): prove a copy when that
// matters.
VX_STORE_EXPORT Proof ProveDatabaseFile(const QString& path, const QString& password, QString* error = nullptr,
                                        QStringList* notes = nullptr);

// The same proof on a private copy of a backup file, which stays as it is
// ("vornlex-db verify").
VX_STORE_EXPORT Proof VerifyBackupFile(const QString& file, const QString& password, QString* error = nullptr,
                                       QStringList* notes = nullptr);

// True when `file` is the database file at `dbPath` or one of its log files
// under any name (a link, another path): the file a connection of this
// process may hold. Such a file is never opened for a copy: closing a
// second descriptor of it drops the engine's locks.
VX_STORE_EXPORT bool IsDatabaseOrItsLog(const QString& file, const QString& dbPath);

// True when `path` passes ProveDatabaseFile.
VX_STORE_EXPORT bool IsDatabaseFile(const QString& path, const QString& password, QString* error = nullptr);

// "恢复前-20240305-140709.dbak": the name under which a restore keeps the
// database it replaces.
VX_STORE_EXPORT QString KeptDatabaseName(const QDateTime& when);

// Backs up the database at `dbPath` as KeptDatabaseName(now) in `folder`
// (the run directory's BACKUP when empty) before a restore replaces it.
// The file's path, or empty (with `error`) when it could not be made.
VX_STORE_EXPORT QString KeepBeforeRestore(const QString& dbPath, const QString& password, const QString& folder,
                                          QString* error);

struct RestoreOutcome {
    QString keptAs;    // the backup of the replaced database
    QStringList notes; // findings of the check to show after the restore
};

// Replaces the database at `dbPath` by the backup `source` after proving the
// backup and keeping the database being replaced in `keepFolder` (the run
// directory's BACKUP when empty). Every connection to `dbPath` of this
// process must be closed first; refused while another process holds the
// database open. On failure the database is as it was.
VX_STORE_EXPORT bool RestoreDatabase(const QString& source, const QString& dbPath, const QString& password,
                                     QString* error = nullptr, RestoreOutcome* outcome = nullptr,
                                     const QString& keepFolder = QString());

} // namespace vx::store
