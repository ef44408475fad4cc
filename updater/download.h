#pragma once
// The download of the update archive over HTTP(S), on the calling thread.
// Runs its own event loop, so it belongs on a worker thread (or a test's).

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>

namespace vx::updater {

// The body is read and stored in blocks of at most this many bytes.
inline constexpr qint64 kReadBlock = 10240;

// The largest archive downloaded unless the settings say otherwise: 512 MiB.
inline constexpr qint64 kDefaultDownloadLimit = qint64(512) * 1024 * 1024;

// The request headers every download sends, exactly.
inline constexpr char kRequestHeaders[] =
    "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";

inline const QString kConnectionFailed = QStringLiteral("[错误]Internet连接错误!");
inline const QString kCannotOpenUrl = QStringLiteral("[错误]不能打开远程配置的URL!");
inline const QString kCannotOpenLocalFile = QStringLiteral("不能打开本地的文件!");
inline const QString kReadFailed = QStringLiteral("读文件出错!");
inline const QString kWriteFailed = QStringLiteral("写文件出错!");
inline const QString kOverLength = QStringLiteral("下载的数据超过了服务器声明的长度，升级已取消，程序文件没有改动！");

// The refusal of a body larger than `limit` bytes, the limit shown in MB.
QString TooLargeMessage(qint64 limit);

enum class DownloadError {
    None,
    Connection, // the network layer cannot serve the address at all
    OpenUrl,    // unreachable, refused, not HTTP(S), or an HTTP error status
    LocalFile,  // the local file cannot be created
    Read,       // the transfer broke off or stalled
    Write,      // the local file could not take the bytes
    TooLarge,   // the body is, or was announced as, larger than the limit
    OverLength, // more bytes came than the answer announced
    Cancelled,
};

struct DownloadResult {
    DownloadError error = DownloadError::None;
    QString message;     // the text to show; empty when all went well
    int httpStatus = 0;  // the final response's status, 0 when none came
    qint64 total = 0;    // the announced size, 0 when none was sent
    qint64 received = 0; // bytes stored
    bool ok() const { return error == DownloadError::None; }
};

// Called after every stored block: the announced size (0 when unknown), the
// bytes stored so far, the milliseconds since the first byte was asked for
// (never 0), and the bytes fetched by this run.
using ProgressRoutine = std::function<void(qint64 total, qint64 downloaded, qint64 elapsedMs, qint64 thisRun)>;

// Downloads `url` into `path`, always from the first byte, the file created
// anew. Anything but a 2xx answer is a failure, and then no file is created.
// A body announced larger than `limit` bytes is refused before anything is
// stored; one that grows past the limit, or past the length it announced, is
// broken off. Every failure leaves no file behind. `cancel`, when set from
// any thread, stops the transfer within a moment.
DownloadResult DownloadToFile(const QUrl& url, const QString& path, const ProgressRoutine& progress,
                              const std::atomic_bool* cancel = nullptr, qint64 limit = kDefaultDownloadLimit);

// Fetches a small body into memory with the same request; more than `limit`
// bytes is a failure.
DownloadResult FetchToMemory(const QUrl& url, QByteArray& body, qint64 limit, const std::atomic_bool* cancel = nullptr);

} // namespace vx::updater
