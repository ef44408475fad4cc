#pragma once
// The work of one update, without a window: download the archive into the
// run directory, check its signature, unpack it over the run directory.
// The update window runs it on a worker thread and shows its progress; tests
// run it directly.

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

// "恭喜您已升级到" + version + "版！" and the notice of the restart.
QString InstalledMessage(const QString& version);

struct UpdateRequest {
    QString archiveAddress; // the first argument, as given
    QString newVersion;     // the second argument
    QString runDir;         // the folder that is updated
};

enum class InstallOutcome { Installed, Failed, Cancelled };

struct InstallResult {
    InstallOutcome outcome = InstallOutcome::Failed;
    QString message; // what to show the user (the congratulation when installed)
};

class InstallSequence : public QObject {
    Q_OBJECT
public:
    explicit InstallSequence(UpdateRequest request, QObject* parent = nullptr);

    // Runs the whole sequence on the calling thread and returns when it is
    // over. Nothing of the run directory changes unless the archive was
    // signed with the configured key and every entry could be written.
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
