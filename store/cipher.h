#pragma once
// How every connection keys the database file. The file uses 4 KiB pages
// instead of SQLCipher's default 1 KiB: each page carries its own IV and
// HMAC, so larger pages make reading a large table about a third cheaper.
// Every program that opens the file must apply the same settings (the
// sqlcipher command too: PRAGMA key='...'; PRAGMA cipher_page_size=4096;).

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace vx::store {

inline constexpr int kCipherPageSize = 4096;

// Keys a freshly opened connection; false when the engine refuses.
inline bool ApplyKey(sqlite3* db, const QString& password) {
    const QByteArray key = password.toUtf8();
    if (key.isEmpty())
        return true; // an unencrypted file (not used by the system itself)
    if (sqlite3_key(db, key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        return false;
    const QByteArray pragma = "PRAGMA cipher_page_size=" + QByteArray::number(kCipherPageSize);
    return sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace vx::store
