#include "common/ui/ownedwindow.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vx {
namespace {

// Watches one window: centres it at its first showing and closes it on an
// Escape that none of its controls took for itself (a list's editor, an
// open combo box keep theirs), as a dialog does.
class OwnedWindowKeeper : public QObject {
public:
    explicit OwnedWindowKeeper(QWidget* window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window)
            return false;
        if (event->type() == QEvent::Show && !m_placed && !event->spontaneous()) {
            m_placed = true;
            if (const QWidget* owner = m_window->parentWidget())
                CentreOn(m_window, owner->window());
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Cancel)) {
                key->accept();
                m_window->close();
                return true;
            }
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_placed = false;
};

} // namespace

void KeepOverOwner(QWidget* window) {
    if (!window)
        return;
    if (window->parentWidget()) {
        // A dialog window of its owner: the window system keeps it above the
        // owner (a plain window would be buried by a click on a maximised
        // main window). Modeless: the owner keeps taking input.
        const Qt::WindowFlags extra = window->windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowStaysOnTopHint);
        window->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                               extra);
        window->setWindowModality(Qt::NonModal);
    }
    window->installEventFilter(new OwnedWindowKeeper(window));
}

void CentreOn(QWidget* window, const QWidget* owner) {
    if (!window || !owner)
        return;
    const QRect area = owner->frameGeometry();
    // The frame the window system puts around the window. A window not yet
    // shown has none yet; it will get one like its owner's.
    QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                   window->geometry().top() - window->frameGeometry().top(),
                   window->frameGeometry().right() - window->geometry().right(),
                   window->frameGeometry().bottom() - window->geometry().bottom());
    const bool framed = !frame.isNull();
    if (!framed && !(window->windowFlags() & Qt::FramelessWindowHint)) {
        const QRect inner = owner->geometry();
        frame = QMargins(inner.left() - area.left(), inner.top() - area.top(), area.right() - inner.right(),
                         area.bottom() - inner.bottom());
    }
    const QSize outer = window->size().grownBy(frame);
    QPoint topLeft = area.topLeft() + QPoint((area.width() - outer.width()) / 2, (area.height() - outer.height()) / 2);
    const QScreen* screen = owner->screen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        // Inside the screen where it fits; the title bar never above it.
        topLeft.setX(std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - outer.width())));
        topLeft.setY(std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - outer.height())));
    }
    // A window that exists on the window system but has no frame yet is
    // placed by its own top left corner: the frame is added around it,
    // above and to the left. Otherwise the position is the frame's.
    if (!framed && window->testAttribute(Qt::WA_WState_Created))
        topLeft += QPoint(frame.left(), frame.top());
    window->move(topLeft);
}

} // namespace vx
