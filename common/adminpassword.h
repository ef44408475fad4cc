#pragma once
// The administrator password that guards the restore, the resets and the
// import. soft.ini keeps only a salted slow hash of it ([系统设置]
// 管理密码散列, Argon2id through libsodium), never the password itself.

#include "common/common_export.h"

#include <QString>

namespace vx::adminpassword {

// True when a password has been chosen for this installation.
VX_COMMON_EXPORT bool IsSet(const QString& iniPath);
// Hashes `password` and stores the hash, replacing an earlier one. An empty
// password is refused.
VX_COMMON_EXPORT bool Set(const QString& iniPath, const QString& password, QString* error = nullptr);
// True when a password is set and `password` is it.
VX_COMMON_EXPORT bool Check(const QString& iniPath, const QString& password);

} // namespace vx::adminpassword
