#include "updater/installsequence.h"

#include "updater/archive.h"
#include "updater/download.h"
#include "updater/signature.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vx::updater {
namespace {

// A signature is 88 characters of base64; anything much longer is not one.
constexpr qint64 kSignatureTextLimit = 1024;

InstallResult Outcome(InstallOutcome outcome, const QString& message = QString()) {
    return InstallResult{outcome, message};
}

} // namespace

QString InstalledMessage(const QString& version) {
    return QStringLiteral("恭喜您已升级到") + version + QStringLiteral("版！\n稍后程序将自动启动！");
}

InstallSequence::InstallSequence(UpdateRequest request, QObject* parent)
    : QObject(parent), m_request(std::move(request)) {}

InstallResult InstallSequence::run() {
    const QDir runDir(m_request.runDir);
    const QByteArray publicKey = ConfiguredPublicKey(runDir.filePath(QStringLiteral("soft.ini")));
    if (!InitCrypto() || publicKey.isEmpty())
        return Outcome(InstallOutcome::Failed, kNoPublicKey);

    const QString zipPath = runDir.filePath(kArchiveFileName);
    const QString downloadPath = zipPath + kDownloadSuffix;
    const QUrl archiveUrl(m_request.archiveAddress);
    const DownloadResult download = DownloadToFile(
        archiveUrl, downloadPath,
        [this](qint64 total, qint64 downloaded, qint64 elapsedMs, qint64 thisRun) {
            emit progress(total, downloaded, elapsedMs, thisRun);
        },
        &m_cancel);
    if (download.error == DownloadError::Cancelled)
        return Outcome(InstallOutcome::Cancelled);
    if (!download.ok())
        return Outcome(InstallOutcome::Failed, download.message);

    // The archive is trusted only with a good signature of the configured key.
    QByteArray signatureText;
    const DownloadResult fetched =
        FetchToMemory(QUrl(m_request.archiveAddress + kSignatureSuffix), signatureText, kSignatureTextLimit, &m_cancel);
    if (!fetched.ok()) {
        QFile::remove(downloadPath);
        if (fetched.error == DownloadError::Cancelled)
            return Outcome(InstallOutcome::Cancelled);
        return Outcome(InstallOutcome::Failed, kUnsigned);
    }
    const QByteArray signature = DecodeBase64Exact(signatureText, kSignatureBytes);
    if (signature.isEmpty() || !VerifyFile(downloadPath, signature, publicKey)) {
        QFile::remove(downloadPath);
        return Outcome(InstallOutcome::Failed, kBadSignature);
    }

    // Takes the place of an archive left by an earlier run.
    if (std::rename(QFile::encodeName(downloadPath).constData(), QFile::encodeName(zipPath).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(downloadPath);
        return Outcome(InstallOutcome::Failed, QStringLiteral("不能保存升级包：") + reason);
    }
    const UnpackResult unpacked = UnpackArchive(zipPath, m_request.runDir, &m_cancel);
    QFile::remove(zipPath);
    if (unpacked.error == UnpackError::Cancelled)
        return Outcome(InstallOutcome::Cancelled);
    if (!unpacked.ok())
        return Outcome(InstallOutcome::Failed, unpacked.message);
    return Outcome(InstallOutcome::Installed, InstalledMessage(m_request.newVersion));
}

} // namespace vx::updater
