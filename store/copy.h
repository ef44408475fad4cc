#pragma once
// Moving a whole database between the engines: an encrypted file to a
// PostgreSQL server and back (or file to file, server to server), and the
// backup and restore of a database on a server.

#include "store/store_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vx::store {

// The tables of the system, in the order they are copied: the five, the
// account ledger (帐户明细表), the staff (职员表) and the events (事件表).
VX_STORE_EXPORT const QStringList& SystemTables();

// Called after each block of rows: the table, rows copied so far, its rows.
using CopyProgress = std::function<void(const QString& table, qint64 done, qint64 total)>;

// Copies every row of the tables of the system from `from` to `to` (each a file path
// or a server location), keys kept, and sets each table's key counter to the
// source's (never below the highest copied key), so a new row gets the key
// it would have got in the source. A missing target file or server database
// is made first; a target whose tables hold any row is refused. The source
// is read from one consistent state (other connections may go on writing;
// their later changes are not part of the copy) and the target written in
// one transaction under its write lock: on failure it is left as it was.
VX_STORE_EXPORT bool CopyDatabase(const QString& from, const QString& fromPassword, const QString& to,
                                  const QString& toPassword, const CopyProgress& progress, QString* error);

// Replaces every row of the tables of the system of `to` by those of `from`, in one
// transaction under the write lock: the restore of a backup onto a server.
VX_STORE_EXPORT bool ReplaceDatabase(const QString& from, const QString& fromPassword, const QString& to,
                                     const QString& toPassword, const CopyProgress& progress, QString* error);

// The backup of a server database: a new database file at `target` keyed
// with `password`, holding the server's tables as one consistent state
// (writers on other workstations are not held up), the same kind of file
// as a backup of the file engine. Replaces a file of that name only once
// the copy is complete.
VX_STORE_EXPORT bool BackupServerDatabase(const QString& location, const QString& password, const QString& target,
                                          QString* error);

struct RestoreOutcome;

// The restore of a server database from a backup file: the file is proved
// on a copy (ProveDatabaseFile in store/backup.h), the server's database is
// kept as a backup file in `keepFolder` (the run directory's BACKUP when
// empty), then the rows of the server's tables are replaced by the copy's
// in one transaction, which other workstations see whole or not at all.
VX_STORE_EXPORT bool RestoreServerDatabase(const QString& source, const QString& location, const QString& password,
                                           QString* error, RestoreOutcome* outcome = nullptr,
                                           const QString& keepFolder = QString());

// `location` as it may be shown or logged: a password written into a
// server location (user:password@, password=...) is left out.
VX_STORE_EXPORT QString ShownLocation(const QString& location);

struct TableSum {
    QString table;
    qint64 rows = 0;
    QByteArray sha256; // hex
};

// Rows and a checksum per table, to compare a copy with its source. The
// checksum covers the column names and every value in key order: a number
// by its exact value (whole numbers as integers, others in their shortest
// exact decimal form), a text by its bytes, an empty value as such; so the
// same rows give the same sum on either engine.
VX_STORE_EXPORT bool SumDatabase(const QString& location, const QString& password, QList<TableSum>& out,
                                 QString* error);

} // namespace vx::store
