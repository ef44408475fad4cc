#pragma once
// Backup and restore of the database file.
//
// A backup is a copy of every page of the encrypted file as it stood at one
// moment, read inside a single read transaction of the database: it holds
// every transaction committed before it began, whether already in the file
// or still in the write-ahead log, and none that began later. Writers at
// other workstations go on meanwhile; a steady stream of them cannot hold
// the backup back. The copy is encrypted with the same password (under its
// own salt), written beside the target and renamed over it once whole.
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
