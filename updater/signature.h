#pragma once
// Signatures of update archives: Ed25519 (libsodium's multi-part form, which
// signs a SHA-512 digest of the file, so an archive of any size is read in
// blocks). Keys and signatures travel as base64 text.

#include <QByteArray>
#include <QString>

namespace vx::updater {

inline constexpr int kPublicKeyBytes = 32;
inline constexpr int kSecretKeyBytes = 64;
inline constexpr int kSignatureBytes = 64;

// The signature of an archive lies beside it: its address + this suffix.
inline const QString kSignatureSuffix = QStringLiteral(".sig");
// The public key that update archives must be signed for: soft.ini,
// [系统设置] 升级公钥 = base64 of the 32-byte key.
inline const QString kPublicKeySetting = QStringLiteral("升级公钥");

// False when the crypto library cannot start (then nothing verifies).
bool InitCrypto();

// Base64 text (spaces and line ends around it allowed) of exactly `bytes`
// bytes; an empty result for anything else.
QByteArray DecodeBase64Exact(const QByteArray& text, int bytes);

// The public key configured in the settings file at `iniPath`; empty when
// none or not a key.
QByteArray ConfiguredPublicKey(const QString& iniPath);

bool GenerateKeyPair(QByteArray& publicKey, QByteArray& secretKey);

// The public half of a secret key.
QByteArray PublicKeyOf(const QByteArray& secretKey);

// Signs the file's content; the 64-byte signature, empty on failure.
QByteArray SignFile(const QString& path, const QByteArray& secretKey, QString* error = nullptr);

// True only when `signature` (raw 64 bytes) is the key's signature of the
// file's content.
bool VerifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey);

} // namespace vx::updater
