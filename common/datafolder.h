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

// Makes the data folder of a user on their first start: the folder (mode
// 0700) and a soft.ini readable by the user alone that holds a database key
// of its own, drawn at random (unless data/db.db is there already: it keeps
// the default key). An existing soft.ini is kept as it is, with
// its mode narrowed to the user alone. Does nothing for a portable
// installation. On failure returns false and says why in `error`.
VX_COMMON_EXPORT bool PrepareDataDirectory(QString* error = nullptr);

} // namespace vx
