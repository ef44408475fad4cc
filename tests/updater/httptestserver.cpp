#include "httptestserver.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Only the phrase after the status number changes; any code not listed still goes out with its own
// number and a generic word.
QByteArray Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// `head` runs from the request line through the blank line. The path is the request line's second
// word; a line without one gives an empty path, which matches no route unless one was set for "".
void Serve(HttpTestServer* owner, QTcpSocket* socket, const QByteArray& head) {
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = QString::fromLatin1(requestLine.value(1));
    owner->noteRequest(path, head);
    // A path with no route is answered 404 with a short body, so a test only sets up the paths it
    // expects to be fetched.
    HttpTestServer::Route route;
    if (!owner->route(path, route)) {
        route.status = 404;
        route.body = "no such file";
    }
    QByteArray body = route.body;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + Reason(route.status) + "\r\n";
    response += "Content-Type: application/octet-stream\r\n";
    // The announced length is `announce` when set, else the full body size taken before `cutAfter`
    // trims it. A cut body therefore arrives shorter than announced, e.g. Content-Length 50000
    // with only 20000 bytes sent.
    if (route.sendLength)
        response +=
            "Content-Length: " + QByteArray::number(route.announce >= 0 ? route.announce : body.size()) + "\r\n";
    if (route.chunked)
        response += "Transfer-Encoding: chunked\r\n";
    response += "Connection: close\r\n\r\n";
    // Trimming happens after the head is built, so the announced length stays the untrimmed one.
    if (route.cutAfter >= 0)
        body.truncate(route.cutAfter);
    // Chunked encoding wraps the (possibly trimmed) body in pieces of at most 65536 bytes, each
    // led by its size in hex. A 50000-byte body becomes "c350\r\n", the bytes, "\r\n", then the
    // closing "0\r\n\r\n".
    if (route.chunked) {
        QByteArray encoded;
        for (qsizetype at = 0; at < body.size(); at += 65536) {
            const QByteArray part = body.mid(at, 65536);
            encoded += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        }
        body = encoded + "0\r\n\r\n";
    }
    socket->write(response);
    // With no slice size, the whole body is written and the close is queued behind it.
    // disconnectFromHost waits for pending writes before closing.
    if (route.chunkSize <= 0) {
        socket->write(body);
        socket->disconnectFromHost();
        return;
    }
    // The timer is a child of the socket, so it goes away with it. `offset` is held through a
    // shared_ptr because the lambda's own captures are const copies. Slices cut the encoded body,
    // so slice edges do not line up with chunk edges. For example, 81920 bytes in slices of 10240
    // take 8 ticks, and the 8th reaches the end and closes.
    auto* timer = new QTimer(socket);
    auto offset = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, offset, route] {
        // The client may hang up mid-body; the timer then stops instead of writing to a closed
        // socket.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        socket->write(body.mid(*offset, route.chunkSize));
        *offset += route.chunkSize;
        if (*offset >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    // The first slice goes out only after one delay, not together with the head.
    timer->start(route.chunkDelayMs);
}

} // namespace

// The thread's lambda holds a reference to the local promise. It touches it only up to set_value,
// and the constructor waits on the future before that promise leaves scope.
HttpTestServer::HttpTestServer() {
    std::promise<quint16> listening;
    std::future<quint16> port = listening.get_future();
    m_thread = QThread::create([this, &listening] {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            listening.set_value(0);
            return;
        }
        // Connections are accepted and served on the server thread. Each socket deletes itself
        // once it disconnects.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // One buffer per connection, shared only with that socket's readyRead handler.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    // After the head is complete the buffer is cut to end in the blank line. Later
                    // reads on the same connection are therefore ignored, and each connection is
                    // answered once.
                    if (buffer->endsWith("\r\n\r\n"))
                        return; // answered already
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Cutting at the end of the head drops any request body bytes that arrived
                    // with it.
                    buffer->truncate(end + 4);
                    Serve(this, socket, *buffer);
                });
            }
        });
        // The port is published only after the handler is connected, so a test cannot send a
        // request before it can be answered.
        listening.set_value(server.serverPort());
        // Ends with the thread's quit().
        QEventLoop loop;
        loop.exec();
    });
    m_thread->start();
    // Blocks until the thread has listened or failed; a port of 0 is what isListening reports as
    // failure.
    m_port = port.get();
}

// quit ends the thread's event loop. The QTcpServer and its sockets are then destroyed on that
// thread, before wait returns and the QThread is deleted.
HttpTestServer::~HttpTestServer() {
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

// Routes may be replaced between requests, as a test does when a later run must see a 404.
void HttpTestServer::setRoute(const QString& path, const Route& route) {
    std::lock_guard lock(m_mutex);
    m_routes.insert(path, route);
}

QUrl HttpTestServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QByteArray HttpTestServer::lastRequest(const QString& path) const {
    std::lock_guard lock(m_mutex);
    return m_requests.value(path);
}

int HttpTestServer::requestCount(const QString& path) const {
    std::lock_guard lock(m_mutex);
    return m_counts.value(path);
}

// Copies the route out under the lock, so Serve works on a snapshot even if the test changes the
// route meanwhile.
bool HttpTestServer::route(const QString& path, Route& route) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_routes.constFind(path);
    if (it == m_routes.constEnd())
        return false;
    route = *it;
    return true;
}

// Only the last head per path is kept, while the count includes every request.
void HttpTestServer::noteRequest(const QString& path, const QByteArray& head) {
    std::lock_guard lock(m_mutex);
    m_requests.insert(path, head);
    ++m_counts[path];
}

// Binding to port 0 lets the system pick a free loopback port, and getsockname reads it back.
// Because listen is never called, a connect to that port is refused. m_port stays 0 if any step
// fails.
RefusingPort::RefusingPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (m_fd >= 0)
        ::close(m_fd);
}
