#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the updater's tests, running on
// its own thread. Each path answers as set up: status, body, with or without
// a length, all at once or in timed chunks, or broken off part way.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QThread>
#include <QUrl>

#include <mutex>

class HttpTestServer {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        bool sendLength = true; // without, the end of the body is the end of the connection
        int chunkSize = 0;      // 0: the whole body at once
        int chunkDelayMs = 0;   // between chunks
        qint64 cutAfter = -1;   // close the connection after this many body bytes
        qint64 announce = -1;   // the length to announce instead of the body's
        bool chunked = false;   // send the body in chunked encoding (any length announced too)
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool isListening() const { return m_port != 0; }
    void setRoute(const QString& path, const Route& route);
    QUrl url(const QString& path) const;
    QString address(const QString& path) const { return url(path).toString(); }

    // The request line and headers of the last request for the path.
    QByteArray lastRequest(const QString& path) const;
    int requestCount(const QString& path) const;

    // Lookups from the server thread.
    bool route(const QString& path, Route& route) const;
    void noteRequest(const QString& path, const QByteArray& head);

private:
    QThread* m_thread = nullptr;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QHash<QString, Route> m_routes;
    QHash<QString, QByteArray> m_requests;
    QHash<QString, int> m_counts;
};

// A loopback port with nobody listening on it, held (bound, never listening)
// for the object's lifetime so that no other program can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};
