// vornlex-sign: the key pair and the signatures of update archives.
//
//   vornlex-sign keygen SECRET_KEY_FILE        new key pair; prints the soft.ini lines
//   vornlex-sign pubkey SECRET_KEY_FILE        prints the soft.ini lines of a key
//   vornlex-sign sign SECRET_KEY_FILE ARCHIVE  checks ARCHIVE as the updater will
//                                              and writes ARCHIVE.sig
//   vornlex-sign verify PUBLIC_KEY ARCHIVE     checks ARCHIVE.sig (key as base64)

#include "updater/archive.h"
#include "updater/signature.h"

#include "common/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace vx::updater;

// Every failure prints one line to stderr, prefixed with the tool's name, and gives exit status 1;
// Usage returns 2 instead.
int Fail(const QString& text) {
    std::fprintf(stderr, "vornlex-sign: %s\n", text.toLocal8Bit().constData());
    return 1;
}

int Usage() {
    std::fputs("usage: vornlex-sign keygen SECRET_KEY_FILE\n"
               "       vornlex-sign pubkey SECRET_KEY_FILE\n"
               "       vornlex-sign sign SECRET_KEY_FILE ARCHIVE\n"
               "       vornlex-sign verify PUBLIC_KEY ARCHIVE\n",
               stderr);
    return 2;
}

// Prints the section header and the key line, ready to paste into soft.ini, with the key in
// base64.
void PrintSetting(const QByteArray& publicKey) {
    const QString lines = QStringLiteral("[") + vx::kSystemSection + QStringLiteral("]\n") + kPublicKeySetting +
                          QStringLiteral("=") + QString::fromLatin1(publicKey.toBase64()) + QStringLiteral("\n");
    std::fputs(lines.toUtf8().constData(), stdout);
}

// Reads at most 4096 bytes, enough for the one base64 line KeyGen writes. DecodeBase64Exact trims
// the trailing line end; any other content or length sets error and returns an empty result.
QByteArray ReadSecretKey(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": ") + file.errorString();
        return {};
    }
    const QByteArray key = DecodeBase64Exact(file.read(4096), kSecretKeyBytes);
    if (key.isEmpty())
        error = path + QStringLiteral(": not a secret key");
    return key;
}

int KeyGen(const QString& path) {
    QByteArray publicKey, secretKey;
    if (!GenerateKeyPair(publicKey, secretKey))
        return Fail(QStringLiteral("cannot make a key pair"));
    // Readable by its owner only, and never over an existing key.
    QFile file(path);
    // NewOnly makes the open fail when the file exists, so a key already in use is never
    // overwritten; the permissions let only the owner read and write it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return Fail(path + QStringLiteral(": ") + file.errorString());
    // The file is flushed before the setting is printed, so the public key is shown only for a
    // secret key that reached the file.
    if (file.write(secretKey.toBase64() + '\n') < 0 || !file.flush())
        return Fail(path + QStringLiteral(": ") + file.errorString());
    file.close();
    PrintSetting(publicKey);
    return 0;
}

int PubKey(const QString& path) {
    QString error;
    const QByteArray secretKey = ReadSecretKey(path, error);
    if (secretKey.isEmpty())
        return Fail(error);
    PrintSetting(PublicKeyOf(secretKey));
    return 0;
}

// The version of a release archive, after the checks the updater makes of
// every entry (against an empty folder); empty with `error` set when the
// updater would refuse it.
QString CheckRelease(const QString& path, QString& error) {
    // The archive is opened against a fresh, empty temporary folder, which QTemporaryDir deletes
    // when the function returns.
    QTemporaryDir empty;
    if (!empty.isValid()) {
        error = QStringLiteral("cannot make a temporary folder");
        return {};
    }
    UpdateArchive archive;
    const UnpackResult opened = archive.open(path, empty.path());
    if (!opened.ok()) {
        error = path + QStringLiteral(": ") + opened.message;
        return {};
    }
    bool present = false;
    // present tells a missing version file apart from one whose content is not a version, so the
    // message can say which.
    const QString version = archive.version(&present);
    if (version.isEmpty())
        error = path + (present ? QStringLiteral(": ") + kVersionFileName +
                                      QStringLiteral(" is not a version (one line of numbers and dots, e.g. 2.0)")
                                : QStringLiteral(": no ") + kVersionFileName +
                                      QStringLiteral(" at the archive's root (one line, e.g. 2.0)"));
    return version;
}

// The order matters: the key is read first, then the archive must pass CheckRelease, and only then
// is it signed, so no signature is written for an archive the updater would refuse.
int Sign(const QString& keyPath, const QString& archive) {
    QString error;
    const QByteArray secretKey = ReadSecretKey(keyPath, error);
    if (secretKey.isEmpty())
        return Fail(error);
    const QString version = CheckRelease(archive, error);
    if (version.isEmpty())
        return Fail(error);
    const QByteArray signature = SignFile(archive, secretKey, &error);
    if (signature.isEmpty())
        return Fail(archive + QStringLiteral(": ") + error);
    // QSaveFile writes to a temporary file and renames it on commit, so an existing .sig is either
    // replaced whole or left as it was.
    QSaveFile out(archive + kSignatureSuffix);
    if (!out.open(QIODevice::WriteOnly) || out.write(signature.toBase64() + '\n') < 0 || !out.commit())
        return Fail(out.fileName() + QStringLiteral(": ") + out.errorString());
    // The output names the signature file and the version the archive carries, for example 2.0.
    std::fprintf(stdout, "%s\nversion %s\n", QFile::encodeName(out.fileName()).constData(), qPrintable(version));
    return 0;
}

int Verify(const QString& publicKeyText, const QString& archive) {
    // The public key arrives as base64 text on the command line, the same text PrintSetting shows.
    const QByteArray publicKey = DecodeBase64Exact(publicKeyText.toLatin1(), kPublicKeyBytes);
    if (publicKey.isEmpty())
        return Fail(QStringLiteral("not a public key"));
    QFile sigFile(archive + kSignatureSuffix);
    if (!sigFile.open(QIODevice::ReadOnly))
        return Fail(sigFile.fileName() + QStringLiteral(": ") + sigFile.errorString());
    const QByteArray signature = DecodeBase64Exact(sigFile.read(4096), kSignatureBytes);
    // A malformed .sig file and a wrong signature both give the same message.
    if (signature.isEmpty() || !VerifyFile(archive, signature, publicKey))
        return Fail(archive + QStringLiteral(": signature does not match"));
    std::fputs("good signature\n", stdout);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The library is started before any command, so a failure here ends with status 1 before the
    // arguments are checked.
    if (!InitCrypto())
        return Fail(QStringLiteral("the crypto library does not start"));
    const QString command = args.value(1);
    // Each command needs its exact number of arguments. A missing command reads as empty and, like
    // anything else that does not match, gives the usage text and status 2.
    if (command == u"keygen" && args.size() == 3)
        return KeyGen(args.at(2));
    if (command == u"pubkey" && args.size() == 3)
        return PubKey(args.at(2));
    if (command == u"sign" && args.size() == 4)
        return Sign(args.at(2), args.at(3));
    if (command == u"verify" && args.size() == 4)
        return Verify(args.at(2), args.at(3));
    return Usage();
}
