#pragma once
// Enter (or the keypad's Enter) on a focused button clicks it, as Space
// does. The windows' buttons are no default buttons, so that an Enter meant
// for an entry field never sets off an operation; this gives them Enter
// back for the operator who moves through a window by Tab.

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

namespace vx {

class EnterClicks : public QObject {
public:
    explicit EnterClicks(QObject* parent) : QObject(parent) {}

    void Watch(QAbstractButton* button) { button->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || (key != Qt::Key_Return && key != Qt::Key_Enter))
            return false;
        if (button->isEnabled())
            button->click();
        return true;
    }
};

} // namespace vx
