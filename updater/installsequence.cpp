/*
 * Carries out one update in a fixed order: recover an earlier unpacking, read the key and the size
 * limit, download to up.zip.tmp, fetch and check the signature, rename to up.zip, check the
 * entries and the version, stage, end the main program, commit. Every failure before commit
 * returns with the run directory's program files unchanged. Each downloaded file is removed, the
 * .tmp on a signature failure and up.zip by the remover on any return. One m_cancel flag is shared
 * by the download, the signature fetch and the staging. Download progress is forwarded as the
 * progress signal.
 */
#include "updater/installsequence.h"

#include "updater/archive.h"
#include "updater/download.h"
#include "updater/processes.h"
#include "updater/signature.h"

#include "common/settings.h"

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

// filesAsBefore keeps its default of true; only the recovery and commit paths change it.
InstallResult Outcome(InstallOutcome outcome, const QString& message = QString()) {
    InstallResult result;
    result.outcome = outcome;
    result.message = message;
    return result;
}

} // namespace

QString InstalledMessage(const QString& version) {
    return QStringLiteral("恭喜您已升级到") + version + QStringLiteral("版！\n稍后程序将自动启动！");
}

QString OlderVersionMessage(const QString& archiveVersion, const QString& installedVersion) {
    return QStringLiteral("升级包的版本") + archiveVersion + QStringLiteral("比已安装的版本") + installedVersion +
           QStringLiteral("旧，升级已取消，程序文件没有改动！");
}

// A missing or blank setting gives the 512 MiB default. "100" gives 104857600 bytes, while "0",
// "abc" or "2000000" give 0 with the message set. The largest value, 1048576 MiB, is 2^40 bytes,
// well inside qint64.
qint64 ConfiguredDownloadLimit(const QString& iniPath, QString* message) {
    const QString text = IniFile::Read(iniPath, kSystemSection, kDownloadLimitSetting).trimmed();
    if (text.isEmpty())
        return kDefaultDownloadLimit;
    bool ok = false;
    const qint64 mib = text.toLongLong(&ok);
    if (!ok || mib < 1 || mib > kDownloadLimitMaxMiB) {
        if (message)
            *message = QStringLiteral("soft.ini中") + kDownloadLimitSetting + QStringLiteral("的值无效：") + text +
                       QStringLiteral("（应为1到%1之间的整数，单位MB），升级已取消！").arg(kDownloadLimitMaxMiB);
        return 0;
    }
    return mib * 1024 * 1024;
}

InstallSequence::InstallSequence(UpdateRequest request, QObject* parent)
    : QObject(parent), m_request(std::move(request)) {}

InstallResult InstallSequence::run() {
    const QDir runDir(m_request.runDir);

    // An unpacking that an earlier run could not finish is put right before
    // anything else: no new version goes over a folder of mixed files.
    const UnpackResult recovered = RecoverUnpacking(m_request.runDir);
    if (!recovered.ok()) {
        // A recovery that failed may leave files of two versions, so the result does not claim the
        // files are as before.
        InstallResult result = Outcome(InstallOutcome::Failed, recovered.message);
        result.filesAsBefore = false;
        return result;
    }

    const QString iniPath = runDir.filePath(QStringLiteral("soft.ini"));
    const QByteArray publicKey = ConfiguredPublicKey(iniPath);
    // Without a working crypto library or a configured key no archive could be verified, so
    // nothing is downloaded.
    if (!InitCrypto() || publicKey.isEmpty())
        return Outcome(InstallOutcome::Failed, kNoPublicKey);
    QString limitMessage;
    const qint64 limit = ConfiguredDownloadLimit(iniPath, &limitMessage);
    if (limit <= 0)
        return Outcome(InstallOutcome::Failed, limitMessage);

    const QString zipPath = runDir.filePath(kArchiveFileName);
    // The download goes to up.zip.tmp, so an up.zip left by an earlier run is replaced only after
    // the new signature checks out.
    const QString downloadPath = zipPath + kDownloadSuffix;
    const QUrl archiveUrl(m_request.archiveAddress);
    const DownloadResult download = DownloadToFile(
        archiveUrl, downloadPath,
        [this](qint64 total, qint64 downloaded, qint64 elapsedMs, qint64 thisRun) {
            emit progress(total, downloaded, elapsedMs, thisRun);
        },
        &m_cancel, limit);
    if (download.error == DownloadError::Cancelled)
        return Outcome(InstallOutcome::Cancelled);
    if (!download.ok())
        return Outcome(InstallOutcome::Failed, download.message);

    // The archive is trusted only with a good signature of the configured key.
    QByteArray signatureText;
    // The signature is fetched from the archive address plus kSignatureSuffix, at most 1024 bytes,
    // and is subject to the same cancel.
    const DownloadResult fetched =
        FetchToMemory(QUrl(m_request.archiveAddress + kSignatureSuffix), signatureText, kSignatureTextLimit, &m_cancel);
    if (!fetched.ok()) {
        QFile::remove(downloadPath);
        if (fetched.error == DownloadError::Cancelled)
            return Outcome(InstallOutcome::Cancelled);
        return Outcome(InstallOutcome::Failed, kUnsigned);
    }
    const QByteArray signature = DecodeBase64Exact(signatureText, kSignatureBytes);
    // An empty decode counts as an unusable signature, the same as one that does not verify.
    if (signature.isEmpty() || !VerifyFile(downloadPath, signature, publicKey)) {
        QFile::remove(downloadPath);
        return Outcome(InstallOutcome::Failed, kBadSignature);
    }

    // Takes the place of an archive left by an earlier run.
    if (std::rename(QFile::encodeName(downloadPath).constData(), QFile::encodeName(zipPath).constData()) != 0) {
        // errno is read before QFile::remove, which could change it.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(downloadPath);
        return Outcome(InstallOutcome::Failed, QStringLiteral("不能保存升级包：") + reason);
    }
    // From here on up.zip is removed on every return, success included.
    struct ArchiveRemover {
        QString path;
        ~ArchiveRemover() { QFile::remove(path); }
    } remover{zipPath};

    // Every entry checked, and the version the signed archive carries.
    UpdateArchive archive;
    UnpackResult unpacked = archive.open(zipPath, m_request.runDir);
    if (!unpacked.ok())
        return Outcome(InstallOutcome::Failed, unpacked.message);
    bool versionPresent = false;
    const QString version = archive.version(&versionPresent);
    // An archive without a version file and one whose file does not parse are refused with
    // different messages.
    if (!versionPresent)
        return Outcome(InstallOutcome::Failed, kNoVersionFile);
    if (version.isEmpty())
        return Outcome(InstallOutcome::Failed, kBadVersionFile);
    const QString installed = InstalledVersion(m_request.runDir);
    // With no readable installed version any version is accepted. An equal version ("2" against
    // "2.0") is installed again.
    if (!installed.isEmpty() && CompareVersions(version, installed) < 0)
        return Outcome(InstallOutcome::Failed, OlderVersionMessage(version, installed));

    // Every new file beside its place, before the main program is ended.
    unpacked = archive.stage(&m_cancel);
    // m_cancel is read as well, so a cancel that comes after staging finished still stops before
    // the main program is ended; the archive's destructor then removes the staged files.
    if (unpacked.error == UnpackError::Cancelled || m_cancel)
        return Outcome(InstallOutcome::Cancelled);
    if (!unpacked.ok())
        return Outcome(InstallOutcome::Failed, unpacked.message);

    const int ended = EndMainProgram(m_request.runDir);
    // Commit runs whatever EndMainProgram returned; a file still in use is replaced rather than
    // overwritten.
    unpacked = archive.commit();
    InstallResult result = unpacked.ok() ? Outcome(InstallOutcome::Installed, InstalledMessage(version))
                                         : Outcome(InstallOutcome::Failed, unpacked.message);
    result.version = version;
    result.mainProgramsEnded = ended;
    // A commit that failed with PutBack restored every file, so only NotPutBack reports mixed
    // files.
    result.filesAsBefore = unpacked.error != UnpackError::NotPutBack;
    return result;
}

} // namespace vx::updater
