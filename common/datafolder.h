#pragma once
// Where the library's data lives: the database, soft.ini, BACKUP/ and 小票/.
//
// A portable run directory (the build's run/ folder, a copy of it on a USB
// stick) keeps them beside the program, as it always has. An installation
// the user cannot write to, or one the package manager put in place (it
// carries the file named by kPackageMarker), keeps them in the user's own
// data folder, $XDG_DATA_HOME/vornlex (by default ~/.local/share/vornlex):
// every user of the machine gets a library of their own. VORNLEX_DATA_DIR
// names another data folder outright (a demonstration library beside the
// everyday one, say).

#include "common/common_export.h"

#include <QString>

namespace vx {

// The file an installation made by the package manager carries beside the
// programs.
inline const QString kPackageMarker = QStringLiteral("installed-by-package");
// The environment variable that names the data folder outright.
inline constexpr char kDataDirVariable[] = "VORNLEX_DATA_DIR";

// True when the run directory `runDir` is no place for data: not writable
// by this user, or put in place by the package manager.
VX_COMMON_EXPORT bool IsManagedInstallation(const QString& runDir);
// $XDG_DATA_HOME/vornlex, or ~/.local/share/vornlex.
VX_COMMON_EXPORT QString UserDataDirectory();
// The folder of soft.ini, data/db.db, BACKUP/ and 小票/ for this process.
VX_COMMON_EXPORT QString DataDirectory();
// True when the data folder is the run directory (a portable installation).
VX_COMMON_EXPORT bool DataBesideProgram();
VX_COMMON_EXPORT QString BackupFolder();  // <data>/BACKUP
VX_COMMON_EXPORT QString ReceiptFolder(); // <data>/小票

// Prepares the data folder at a start of the main program. An installed
// program's first start for a user makes the folder (mode 0700) and a
// soft.ini readable by the user alone that holds a database key of its own,
// drawn at random (unless data/db.db is there already: it keeps the default
// key); an existing soft.ini is kept as it is. A portable folder gets its
// soft.ini and key with its database (PrepareNewDatabaseKey). In both, what
// is there is narrowed to the user alone (TightenDataFolder). On failure
// returns false and says why in `error`.
VX_COMMON_EXPORT bool PrepareDataDirectory(QString* error = nullptr);

// Before the data folder's own database (DatabasePath) is made: when
// soft.ini sets no database key, draws one at random and writes it there
// (soft.ini made, or kept with its other lines, readable by the user alone;
// the data folder made with mode 0700 when missing). A key already set, or
// a database already there (which keeps the key it was made with), is left
// as it is. On failure returns false and says why in `error`.
VX_COMMON_EXPORT bool PrepareNewDatabaseKey(QString* error = nullptr);

// Takes the group's and others' rights from the data folder and from what
// the library keeps in it: soft.ini, data/ with db.db and its log files,
// BACKUP/ with its backups (and the parts of one being written), 小票/ with
// its receipts. A database shared through "文件=" is left alone, and so is
// a portable run directory itself (others may run its programs): there only
// what it holds of the library is narrowed.
VX_COMMON_EXPORT void TightenDataFolder();

} // namespace vx
