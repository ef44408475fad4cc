#pragma once
// The work of one update, without a window: download the archive into the
// run directory, check its signature, its entries and its version, end the
// running main program, and unpack the archive over the run directory. The
// main program is ended only when all checks passed and every new file is
// written beside its place. The update window runs it on a worker thread and
// shows its progress; tests run it directly.

#include <QObject>
#include <QString>

#include <atomic>

namespace vx::updater {

// <run>/up.zip; the download goes to <run>/up.zip.tmp first.
inline const QString kArchiveFileName = QStringLiteral("up.zip");
inline const QString kDownloadSuffix = QStringLiteral(".tmp");

inline const QString kNoPublicKey = QStringLiteral("没有设置升级公钥，不能校验升级包，升级已取消！");
inline const QString kUnsigned = QStringLiteral("升级包没有可用的签名，升级已取消，程序文件没有改动！");
inline const QString kBadSignature = QStringLiteral("升级包的签名不正确，升级已取消，程序文件没有改动！");
inline const QString kNoVersionFile = QStringLiteral("升级包中没有版本文件version.txt，升级已取消，程序文件没有改动！");
inline const QString kBadVersionFile =
    QStringLiteral("升级包的版本文件version.txt无效，升级已取消，程序文件没有改动！");

// The largest archive the updater downloads, in MiB: soft.ini,
// [系统设置] 升级包上限 (default 512).
inline const QString kDownloadLimitSetting = QStringLiteral("升级包上限");
inline constexpr qint64 kDownloadLimitMaxMiB = 1024 * 1024;

// The refusal of an archive older than the installed version.
QString OlderVersionMessage(const QString& archiveVersion, const QString& installedVersion);

// The download limit of the settings file at `iniPath` in bytes; 0 with
// `message` set when the setting is not a whole number of MiB from 1 to
// kDownloadLimitMaxMiB.
qint64 ConfiguredDownloadLimit(const QString& iniPath, QString* message = nullptr);

// "恭喜您已升级到" + version + "版！" and the notice of the restart.
QString InstalledMessage(const QString& version);

struct UpdateRequest {
    QString archiveAddress; // the first argument, as given
    QString newVersion;     // the second argument; the version shown is the archive's own
    QString runDir;         // the folder that is updated
};

enum class InstallOutcome { Installed, Failed, Cancelled };

struct InstallResult {
    InstallOutcome outcome = InstallOutcome::Failed;
    QString message;           // what to show the user (the congratulation when installed)
    QString version;           // the installed archive's version
    int mainProgramsEnded = 0; // copies of the main program ended before the files moved
    bool filesAsBefore = true; // false only when files of both versions may be mixed
};

class InstallSequence : public QObject {
    Q_OBJECT
public:
    explicit InstallSequence(UpdateRequest request, QObject* parent = nullptr);

    // Runs the whole sequence on the calling thread and returns when it is
    // over. Nothing of the run directory changes, and the main program is
    // not ended, unless the archive was signed with the configured key,
    // carries a version not older than the installed one and every entry
    // could be written beside its place. An unpacking that an earlier run
    // left unfinished is put right first.
    InstallResult run();

    // May be called from any thread: the download stops within a moment,
    // the unpacking before it moves any file into place.
    void cancel() { m_cancel = true; }

signals:
    // After every stored block of the download, from the running thread:
    // the announced size (0 when unknown), the bytes stored, the
    // milliseconds since the start and the bytes fetched by this run.
    void progress(qint64 total, qint64 downloaded, qint64 elapsedMs, qint64 thisRun);

private:
    UpdateRequest m_request;
    std::atomic_bool m_cancel{false};
};

} // namespace vx::updater
