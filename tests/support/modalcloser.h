#pragma once
// The safety net behind a test's last expected modal window: every modal
// window that opens above `base` while it lives is closed at once and
// named, so a window a broken build opens fails the test by name instead
// of leaving it waiting.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace vxtest {

class ModalCloser {
public:
    explicit ModalCloser(QWidget* base = QApplication::activeModalWidget()) : m_base(base) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == m_base)
                return;
            closed << modal->objectName();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        m_timer.start();
    }
    ModalCloser(const ModalCloser&) = delete;
    ModalCloser& operator=(const ModalCloser&) = delete;

    QStringList closed;

private:
    QPointer<QWidget> m_base;
    QTimer m_timer;
};

} // namespace vxtest
