#pragma once
// Driving a modal window (one that runs its own event loop in exec()) from
// a test, without ever letting the test hang on it.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <source_location>

namespace vxtest {

// Drives the next modal window named `name`: once it is open, `act` runs
// on it, and the window is closed if `act` left it open. Another modal
// window that opens meanwhile is closed at once (and named in
// `unexpected`). When the named one has not opened within `timeoutMs`, the
// test fails there and then (at the line that made the driver), and from
// then on every modal window that opens while the driver lives is closed,
// the named one too should it come late: a test never waits on a modal
// window until the test runner's own time runs out. opened() tells whether
// the window came in time.
class ModalDriver {
public:
    ModalDriver(const QString& name, std::function<void(QDialog*)> act, int timeoutMs = 5000,
                std::source_location where = std::source_location::current())
        : m_name(name), m_act(std::move(act)), m_timeoutMs(timeoutMs), m_base(QApplication::activeModalWidget()),
          m_where(where) {
        m_clock.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    ~ModalDriver() { m_timer.stop(); }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    bool opened() const { return m_opened; }
    bool timedOut() const { return m_timedOut; }
    QStringList unexpected;

private:
    void Poll() {
        if (m_acting)
            return;
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (modal && modal != m_base && modal->objectName() == m_name && dialog && !m_opened && !m_timedOut) {
            m_opened = true;
            m_acting = true;
            QPointer<QDialog> guard(dialog);
            m_act(dialog);
            if (guard && guard->isVisible())
                guard->reject();
            m_acting = false;
            m_timer.stop();
            return;
        }
        if (modal && modal != m_base && (modal->objectName() != m_name || m_opened || m_timedOut)) {
            unexpected << modal->objectName();
            Close(modal);
            return;
        }
        if (!m_timedOut && m_clock.elapsed() > m_timeoutMs) {
            m_timedOut = true;
            const QByteArray why =
                QStringLiteral("the modal window %1 did not open within %2 ms").arg(m_name).arg(m_timeoutMs).toUtf8();
            QTest::qFail(why.constData(), m_where.file_name(), static_cast<int>(m_where.line()));
            if (modal && modal != m_base)
                Close(modal);
        }
    }

    static void Close(QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QString m_name;
    std::function<void(QDialog*)> m_act;
    int m_timeoutMs;
    // Guarded: a window that opens after the one below it has gone may
    // live at its address.
    QPointer<QWidget> m_base;
    std::source_location m_where;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_opened = false;
    bool m_acting = false;
    bool m_timedOut = false;
};

} // namespace vxtest
