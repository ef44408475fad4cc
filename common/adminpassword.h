#pragma once
// The administrator password that guards the restore, the resets and the
// import. soft.ini keeps only a salted slow hash of it ([系统设置]
// 管理密码散列, Argon2id through libsodium), never the password itself.

#include "common/common_export.h"

#include <QString>

namespace vxtest {
class CheapAdminPasswordHash;
}

namespace vx::adminpassword {

// True when a password has been chosen for this installation.
VX_COMMON_EXPORT bool IsSet(const QString& iniPath);
// Hashes `password` and stores the hash, replacing an earlier one. An empty
// password is refused.
VX_COMMON_EXPORT bool Set(const QString& iniPath, const QString& password, QString* error = nullptr);
// True when a password is set and `password` is it.
VX_COMMON_EXPORT bool Check(const QString& iniPath, const QString& password);
// The hash stored for this installation; empty when none is set.
VX_COMMON_EXPORT QString StoredHash(const QString& iniPath);

// The same salted Argon2id hash as text (libsodium's "$argon2id$..." form),
// for a password kept elsewhere (a member of staff's, staff/staff.h). An
// empty password is refused: an empty text with the reason in `error`.
VX_COMMON_EXPORT QString Hash(const QString& password, QString* error = nullptr);
// True when `hash` (made by Hash or Set) is the hash of `password`.
VX_COMMON_EXPORT bool Matches(const QString& hash, const QString& password);

// The cost of the hashes Set makes: libsodium's interactive Argon2id limits
// (64 MiB, two passes). Only the test support can lower it, for its
// fixtures; nothing in the programs can.
class VX_COMMON_EXPORT HashCost {
    friend class ::vxtest::CheapAdminPasswordHash;
    // The lowest cost holds from a Lower() until its Restore(); they nest.
    static void Lower();
    static void Restore();
};

} // namespace vx::adminpassword
