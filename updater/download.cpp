/*
 * Downloads one URL with a GET request run in a local QEventLoop and hands the body to a BodySink
 * in blocks. Transfer checks the answer once, when it first sees data or the end, and only then
 * opens the sink. It then drains the reply block by block and reads the final state when the reply
 * finishes. A timer polls the cancel flag. The first call to stop fixes the outcome and leaves the
 * loop. DownloadToFile and FetchToMemory differ only in their sinks: one writes a file and removes
 * it on failure, the other appends to a byte array and clears it on failure.
 */
#include "updater/download.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <vector>

namespace vx::updater {
namespace {

// A transfer that has not moved for this long is broken off (the system's
// own download service gives up in about the same time).
constexpr int kStallTimeoutMs = 30000;
// The flag is also read per block and at the end, but a stalled transfer emits no signals, so this
// timer is what makes a cancel take effect within about 50 ms.
constexpr int kCancelPollMs = 50;

// Where the body goes. open() runs once the answer is known to be good.
struct BodySink {
    // Called only after a 2xx status and the size checks, so an error page or an oversized body
    // never reaches the sink.
    std::function<bool()> open;
    // Any result other than None ends the transfer: Write is reported with kWriteFailed, any other
    // error with kReadFailed.
    std::function<DownloadError(const char* data, qint64 size)> write; // None when stored
    std::function<bool()> finish;
};

QNetworkRequest MakeRequest(const QUrl& url) {
    QNetworkRequest request(url);
    // Each header line is trimmed, which also drops its '\r', then split at the first colon. For
    // example, "Accept-Language: zh-cn\r" gives the name "Accept-Language" and the value "zh-cn";
    // a line whose colon is missing or comes first is skipped.
    const QList<QByteArray> lines = QByteArray(kRequestHeaders).split('\n');
    for (const QByteArray& line : lines) {
        const QByteArray header = line.trimmed();
        const qsizetype colon = header.indexOf(':');
        if (colon > 0)
            request.setRawHeader(header.left(colon), header.mid(colon + 1).trimmed());
    }
    // Always from the server, never from or into a cache, through proxies too.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Pragma", "no-cache");
    // Redirects are followed, except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A reply that moves no data for 30 s is aborted by Qt and finishes with an error. That error
    // becomes OpenUrl before the answer was accepted, and Read after.
    request.setTransferTimeout(kStallTimeoutMs);
    return request;
}

DownloadResult Failure(DownloadError error, const QString& message) {
    DownloadResult result;
    result.error = error;
    result.message = message;
    return result;
}

DownloadResult Transfer(const QUrl& url, BodySink& sink, const ProgressRoutine& progress,
                        const std::atomic_bool* cancel, qint64 limit) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return Failure(DownloadError::OpenUrl, kCannotOpenUrl);

    // The system's proxy settings apply, as for any program of the desktop.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QNetworkAccessManager manager;
    // For example, "https" is missing when no TLS backend is available; that is reported as
    // Connection, not OpenUrl.
    if (!manager.supportedSchemes().contains(scheme))
        return Failure(DownloadError::Connection, kConnectionFailed);

    DownloadResult result;
    bool opened = false;
    bool done = false;
    qint64 downloaded = 0;
    QElapsedTimer clock;
    std::vector<char> buffer(static_cast<size_t>(kReadBlock));

    QEventLoop loop;
    QNetworkReply* reply = manager.get(MakeRequest(url));
    // Lets the reply hold at most 16 blocks (163840 bytes) unread, which bounds memory when the
    // sink is slow.
    reply->setReadBufferSize(kReadBlock * 16);

    // Only the first call counts, so a late cancel tick or a second signal cannot overwrite an
    // outcome already fixed.
    const auto stop = [&](DownloadError error, const QString& message) {
        if (done)
            return;
        done = true;
        result.error = error;
        result.message = message;
        loop.quit();
    };

    // Decides on the answer once its headers are in: only a 2xx answer is
    // the archive; an error page is never stored.
    const auto open = [&]() -> bool {
        if (opened)
            return true;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            stop(DownloadError::OpenUrl, kCannotOpenUrl);
            return false;
        }
        result.httpStatus = status.toInt();
        if (result.httpStatus < 200 || result.httpStatus > 299) {
            stop(DownloadError::OpenUrl, kCannotOpenUrl);
            return false;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A negative or missing Content-Length counts as 0 (unknown). Then only the limit, not the
        // announced length, bounds the body.
        result.total = length.isValid() ? std::max<qint64>(length.toLongLong(), 0) : 0;
        // Checked before sink.open, so nothing is created. For example, with the 512 MiB default,
        // an announced 600 MiB gives TooLarge at once.
        if (result.total > limit) {
            stop(DownloadError::TooLarge, TooLargeMessage(limit));
            return false;
        }
        if (!sink.open()) {
            stop(DownloadError::LocalFile, kCannotOpenLocalFile);
            return false;
        }
        clock.start();
        opened = true;
        return true;
    };

    const auto drain = [&]() -> bool {
        while (!done && reply->bytesAvailable() > 0) {
            if (cancel && cancel->load()) {
                stop(DownloadError::Cancelled, QString());
                return false;
            }
            const qint64 got = reply->read(buffer.data(), kReadBlock);
            if (got < 0) {
                stop(DownloadError::Read, kReadFailed);
                return false;
            }
            if (got == 0)
                break;
            // Checked before writing the block. With total 1000, downloaded 995 and got 10, 1005 >
            // 1000 gives OverLength and the last 10 bytes are not stored.
            if (result.total > 0 && downloaded + got > result.total) {
                stop(DownloadError::OverLength, kOverLength);
                return false;
            }
            if (downloaded + got > limit) {
                stop(DownloadError::TooLarge, TooLargeMessage(limit));
                return false;
            }
            const DownloadError written = sink.write(buffer.data(), got);
            if (written != DownloadError::None) {
                stop(written, written == DownloadError::Write ? kWriteFailed : kReadFailed);
                return false;
            }
            downloaded += got;
            result.received = downloaded;
            qint64 elapsed = clock.elapsed();
            // A first block inside the same millisecond would report 0; 10 is passed instead so
            // the routine never sees 0.
            if (elapsed == 0)
                elapsed = 10;
            if (progress)
                progress(result.total, downloaded, elapsed, downloaded);
        }
        return !done;
    };

    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (!done && open())
            drain();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        if (done)
            return;
        if (cancel && cancel->load()) {
            stop(DownloadError::Cancelled, QString());
            return;
        }
        // An error before the answer was accepted and with a non-2xx status or no status is
        // OpenUrl. An error with a 2xx status falls through, so open() accepts the answer and the
        // error is then reported as Read below.
        if (reply->error() != QNetworkReply::NoError && !opened) {
            // No usable answer: refused, unreachable, timed out, or an error
            // status. A good status whose body then broke off is a read error.
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const int code = status.isValid() ? status.toInt() : 0;
            if (code < 200 || code > 299) {
                result.httpStatus = code;
                stop(DownloadError::OpenUrl, kCannotOpenUrl);
                return;
            }
        }
        // finished can come with unread data or without any readyRead (an empty body), so open and
        // drain run here too. A 2xx empty body still opens the sink.
        if (!open() || !drain())
            return;
        // A body shorter than announced is a failure: with total 1000 and 800 received, the result
        // is Read.
        if (reply->error() != QNetworkReply::NoError || (result.total > 0 && downloaded < result.total)) {
            stop(DownloadError::Read, kReadFailed);
            return;
        }
        if (!sink.finish()) {
            stop(DownloadError::Write, kWriteFailed);
            return;
        }
        stop(DownloadError::None, QString());
    });

    QTimer cancelPoll;
    if (cancel) {
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (cancel->load())
                stop(DownloadError::Cancelled, QString());
        });
        cancelPoll.start(kCancelPollMs);
    }

    loop.exec();
    cancelPoll.stop();
    // Disconnected before abort, so the signals abort emits reach none of the handlers, which
    // refer to locals of this call.
    QObject::disconnect(reply, nullptr, &loop, nullptr);
    if (reply->isRunning())
        reply->abort();
    delete reply;
    return result;
}

} // namespace

QString TooLargeMessage(qint64 limit) {
    // The limit is shown in MiB with up to 13 significant digits: 536870912 bytes shows "512", and
    // 1572864 shows "1.5".
    return QStringLiteral("升级包超过了") + QString::number(double(limit) / (1024.0 * 1024.0), 'g', 13) +
           QStringLiteral("MB的大小上限，升级已取消，程序文件没有改动！");
}

DownloadResult DownloadToFile(const QUrl& url, const QString& path, const ProgressRoutine& progress,
                              const std::atomic_bool* cancel, qint64 limit) {
    QFile file(path);
    // Set only when this call opened the file. A failure before that, such as a bad status, leaves
    // any existing file at `path` untouched.
    bool created = false;
    BodySink sink;
    sink.open = [&] {
        created = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        return created;
    };
    sink.write = [&](const char* data, qint64 size) {
        return file.write(data, size) == size ? DownloadError::None : DownloadError::Write;
    };
    sink.finish = [&] {
        const bool flushed = file.flush();
        file.close();
        // Fails when the flush failed or the file reports an error after closing.
        return flushed && file.error() == QFileDevice::NoError;
    };
    DownloadResult result = Transfer(url, sink, progress, cancel, limit);
    if (!result.ok() && created) {
        // A broken or stopped transfer leaves no partial file behind.
        file.close();
        file.remove();
    }
    return result;
}

DownloadResult FetchToMemory(const QUrl& url, QByteArray& body, qint64 limit, const std::atomic_bool* cancel) {
    body.clear();
    BodySink sink;
    // This sink never fails; only the `limit` passed to Transfer bounds how far `body` grows.
    sink.open = [] { return true; };
    sink.write = [&](const char* data, qint64 size) {
        body.append(data, size);
        return DownloadError::None;
    };
    sink.finish = [] { return true; };
    DownloadResult result = Transfer(url, sink, {}, cancel, limit);
    if (!result.ok())
        body.clear();
    return result;
}

} // namespace vx::updater
