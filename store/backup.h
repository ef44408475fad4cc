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
// that copy opens with the database password and holds the five tables;
// only then does it replace the database (removing its stale log files).
// A file that fails the proof leaves the database untouched.
//
// On a PostgreSQL server (a "postgresql://" location) the same functions
// read and write the same kind of file: see BackupServerDatabase and
// RestoreServerDatabase in store/copy.h.

#include "store/store_export.h"

#include <QDateTime>
#include <QString>

namespace vx::store {

// "2024年3月5日14时7分9秒.dbak": the date-time text form of `when`.
VX_STORE_EXPORT QString BackupFileName(const QDateTime& when);

// Copies the database at `dbPath` (keyed with `password`) to `target`,
// replacing a file of that name only once the copy is complete. Creates the
// target's folder when missing. On failure returns false, says why in
// `error` and leaves any earlier file of that name as it was.
VX_STORE_EXPORT bool BackupDatabase(const QString& dbPath, const QString& password, const QString& target,
                                    QString* error = nullptr);

// True when `path` opens with `password` and holds the five tables of the
// system. The file may be changed by the check (its journal mode); check a
// copy when that matters.
VX_STORE_EXPORT bool IsDatabaseFile(const QString& path, const QString& password, QString* error = nullptr);

// Replaces the database at `dbPath` by the backup `source` after proving the
// backup (see above). Every connection to `dbPath` of this process must be
// closed first. On failure the database is as it was.
VX_STORE_EXPORT bool RestoreDatabase(const QString& source, const QString& dbPath, const QString& password,
                                     QString* error = nullptr);

} // namespace vx::store
