/*
 * Signs and checks whole files with Ed25519 through libsodium's multi-part interface. SignFile and
 * VerifyFile each check the key and signature sizes, start the library and open a fresh signing
 * state. HashFile then streams the file into that state in 64 KiB blocks before the final create
 * or verify call. Keys and signatures are raw bytes here; DecodeBase64Exact turns base64 text from
 * files and settings into them, and gives nothing unless the decoded length is exact.
 */
#include "updater/signature.h"

#include "common/settings.h"

#include <QFile>

#include <sodium.h>

#include <vector>

namespace vx::updater {
namespace {

constexpr qint64 kHashBlock = 64 * 1024;

// Feeds the whole file into the signing state; false when it cannot be read.
bool HashFile(const QString& path, crypto_sign_state& state, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    std::vector<unsigned char> block(static_cast<size_t>(kHashBlock));
    for (;;) {
        // A short read is normal and only the bytes read are hashed; 0 marks the end of the file,
        // so an empty file is signed as empty content.
        const qint64 got = file.read(reinterpret_cast<char*>(block.data()), kHashBlock);
        if (got < 0) {
            if (error)
                *error = file.errorString();
            return false;
        }
        if (got == 0)
            return true;
        crypto_sign_update(&state, block.data(), static_cast<unsigned long long>(got));
    }
}

} // namespace

bool InitCrypto() {
    // sodium_init returns 1 when the library has already started, so the repeated calls from every
    // entry point still succeed.
    return sodium_init() >= 0;
}

QByteArray DecodeBase64Exact(const QByteArray& text, int bytes) {
    // Whitespace is removed only around the text; any stray character inside makes the decode fail
    // rather than be skipped.
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != bytes)
        return {};
    return decoded.decoded;
}

QByteArray ConfiguredPublicKey(const QString& iniPath) {
    const QString text = IniFile::Read(iniPath, kSystemSection, kPublicKeySetting);
    return DecodeBase64Exact(text.toLatin1(), kPublicKeyBytes);
}

bool GenerateKeyPair(QByteArray& publicKey, QByteArray& secretKey) {
    if (!InitCrypto())
        return false;
    publicKey.resize(kPublicKeyBytes);
    secretKey.resize(kSecretKeyBytes);
    return crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                               reinterpret_cast<unsigned char*>(secretKey.data())) == 0;
}

// A libsodium Ed25519 secret key carries its public half, which this copies out; a key of the
// wrong length gives an empty result.
QByteArray PublicKeyOf(const QByteArray& secretKey) {
    if (secretKey.size() != kSecretKeyBytes || !InitCrypto())
        return {};
    QByteArray publicKey(kPublicKeyBytes, '\0');
    if (crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(publicKey.data()),
                                     reinterpret_cast<const unsigned char*>(secretKey.constData())) != 0)
        return {};
    return publicKey;
}

QByteArray SignFile(const QString& path, const QByteArray& secretKey, QString* error) {
    if (secretKey.size() != kSecretKeyBytes || !InitCrypto()) {
        if (error)
            *error = QStringLiteral("not a secret key");
        return {};
    }
    crypto_sign_state state;
    crypto_sign_init(&state);
    if (!HashFile(path, state, error))
        return {};
    QByteArray signature(kSignatureBytes, '\0');
    // The signature length output is not needed, since an Ed25519 signature is always
    // kSignatureBytes long.
    if (crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                                 reinterpret_cast<const unsigned char*>(secretKey.constData())) != 0) {
        if (error)
            *error = QStringLiteral("signing failed");
        return {};
    }
    return signature;
}

bool VerifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey) {
    if (signature.size() != kSignatureBytes || publicKey.size() != kPublicKeyBytes || !InitCrypto())
        return false;
    crypto_sign_state state;
    crypto_sign_init(&state);
    if (!HashFile(path, state, nullptr))
        return false;
    return crypto_sign_final_verify(&state, reinterpret_cast<const unsigned char*>(signature.constData()),
                                    reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

} // namespace vx::updater
