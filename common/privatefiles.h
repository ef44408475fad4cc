#pragma once
// Files and folders of the library's data that belong to one user alone:
// the database and its logs, soft.ini, the backups and the receipts. They
// are made private where they are made (folders 0700, files 0600), whatever
// the umask of the program that makes them, so a library used by another
// host program is private too.

#include "common/common_export.h"

#include <QString>

namespace vx {

// Makes the folder with its missing parents; every folder made here gets
// mode 0700 (an existing one keeps its mode). False when it cannot be made.
VX_COMMON_EXPORT bool MakePrivateFolder(const QString& path);
// Creates a new, empty file only its owner may read and write; never over an
// existing file. On failure returns false and says why in `error`.
VX_COMMON_EXPORT bool CreatePrivateFile(const QString& path, QString* error = nullptr);
// Takes the group's and others' rights from an existing file or folder of
// this user (a link is left alone); the owner's rights stay.
VX_COMMON_EXPORT void Narrow(const QString& path);

} // namespace vx
