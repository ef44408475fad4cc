/*
 * Stores and checks the admin password as a libsodium password-hash string in the settings file's
 * system section. Set hashes through Hash and writes the result; Check reads StoredHash and hands
 * it to Matches. Hashing normally uses libsodium's interactive limits; while HashCost::Lower calls
 * outnumber Restore calls, it uses the minimum limits instead. libsodium is initialised once, on
 * first use.
 */
#include "common/adminpassword.h"

#include "common/settings.h"

#include <sodium.h>

#include <atomic>

namespace vx::adminpassword {
namespace {

const QString kHashKey = QStringLiteral("管理密码散列");

// A counter rather than a flag, so nested Lower calls each need their own Restore.
std::atomic<int> g_lowered{0};

bool SodiumReady() {
    // A function-local static, so sodium_init runs once even across threads, and its result,
    // failure included, is remembered.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

QString StoredHash(const QString& iniPath) {
    // Trimmed, so spaces around the value in the file do not spoil verification.
    return IniFile::Read(iniPath, kSystemSection, kHashKey).trimmed();
}

void HashCost::Lower() {
    ++g_lowered;
}

void HashCost::Restore() {
    --g_lowered;
}

bool IsSet(const QString& iniPath) {
    return !StoredHash(iniPath).isEmpty();
}

QString Hash(const QString& password, QString* error) {
    if (password.isEmpty()) {
        if (error)
            *error = QStringLiteral("管理密码不能为空！");
        return {};
    }
    if (!SodiumReady()) {
        if (error)
            *error = QStringLiteral("无法初始化密码库。");
        return {};
    }
    const QByteArray utf8 = password.toUtf8();
    // Read once, so a single hash uses a single cost.
    const bool lowest = g_lowered > 0;
    char hash[crypto_pwhash_STRBYTES];
    // libsodium picks a random salt for each call, so the same password hashes differently every
    // time.
    if (crypto_pwhash_str(hash, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          lowest ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          lowest ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        if (error)
            *error = QStringLiteral("内存不足，无法保存管理密码。");
        return {};
    }
    // The hash string is ASCII, so Latin-1 converts it exactly.
    return QString::fromLatin1(hash);
}

bool Matches(const QString& hash, const QString& password) {
    const QByteArray text = hash.trimmed().toLatin1();
    if (text.isEmpty() || !SodiumReady())
        return false;
    const QByteArray utf8 = password.toUtf8();
    // The cost and salt are read from the stored string itself, so a hash made at the lowered cost
    // still verifies.
    return crypto_pwhash_str_verify(text.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size())) ==
           0;
}

bool Set(const QString& iniPath, const QString& password, QString* error) {
    const QString hash = Hash(password, error);
    if (hash.isEmpty())
        return false;
    // A hash that fails to be written leaves the earlier stored hash in place.
    if (!IniFile::Write(iniPath, kSystemSection, kHashKey, hash)) {
        if (error)
            *error = QStringLiteral("无法写入设置文件 %1").arg(iniPath);
        return false;
    }
    return true;
}

bool Check(const QString& iniPath, const QString& password) {
    return Matches(StoredHash(iniPath), password);
}

} // namespace vx::adminpassword
