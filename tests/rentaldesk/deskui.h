#pragma once
// Driving the desk window as an operator does: codes typed into whichever
// field has the focus, as a scanner types them, with its terminating key;
// buttons clicked; modal windows answered by a driver that never lets a test
// hang.

#include "deskfixture.h"
#include "modaldriver.h"
#include "rentaldesk/rentaldeskwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace desktest {

// A desk window on the fixture's database, shown. Whether it became the
// active window is for the test to check (ActivateDesk).
inline std::unique_ptr<rentaldesk::RentalDeskWindow> OpenDesk(const Fixture& fixture) {
    vx::Shared().dbPath = fixture.db.path();
    vx::Shared().dbPassword = fixture.db.password();
    auto desk = std::make_unique<rentaldesk::RentalDeskWindow>();
    desk->show();
    return desk;
}

// Focus and keys reach only the active window. After a modal window has
// closed the window system gives the activation back; offscreen it does not.
[[nodiscard]] inline bool Activate(QWidget* window) {
    if (window->isActiveWindow())
        return true;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 2000);
}

template <class T> T* Find(QWidget* window, const QString& name) {
    T* widget = window->findChild<T*>(name);
    if (!widget)
        qFatal("no control %s", qPrintable(name));
    return widget;
}

inline QLineEdit* Edit(QWidget* window, const QString& name) {
    return Find<QLineEdit>(window, name);
}

// Types into the focused control, one key at a time, as a scanner does: a
// lookup that moves the focus sends the following keys elsewhere. `end` is
// the terminating key (none for Qt::Key_unknown).
[[nodiscard]] inline bool TypeIntoFocus(QWidget* window, const QString& text, Qt::Key end = Qt::Key_Return) {
    if (!Activate(window))
        return false;
    for (const QChar c : text) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return false;
        QTest::keyClicks(focus, QString(c));
    }
    if (end != Qt::Key_unknown) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return false;
        QTest::keyClick(focus, end);
    }
    return true;
}

// A member number typed by hand into the member field, which is then left
// (Tab), so a short number is filled with zeros and looked up.
[[nodiscard]] inline bool EnterMember(QWidget* desk, const QString& typed) {
    if (!Activate(desk))
        return false;
    QLineEdit* member = Edit(desk, QStringLiteral("会员编号"));
    member->setFocus();
    if (!member->hasFocus())
        return false;
    return TypeIntoFocus(desk, typed, Qt::Key_Tab);
}

// A code scanned: its characters into the focused field, then the
// scanner's Enter, which is already on its way when the last character is
// handled: should that character open something (a question, a choice),
// the Enter reaches whatever has the keyboard then, a modal box over the
// desk included.
[[nodiscard]] inline bool Scan(QWidget* desk, const QString& code) {
    if (code.isEmpty() || !TypeIntoFocus(desk, code.left(code.size() - 1), Qt::Key_unknown))
        return false;
    bool last = false;
    bool sent = false;
    auto enter = [&] {
        sent = true;
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* target = modal && modal != desk ? (modal->focusWidget() ? modal->focusWidget() : modal)
                                                 : QApplication::focusWidget();
        if (target)
            QTest::keyClick(target, Qt::Key_Return);
    };
    QTimer onItsWay;
    onItsWay.setInterval(0);
    QObject::connect(&onItsWay, &QTimer::timeout, [&] {
        if (last && !sent)
            enter();
    });
    onItsWay.start();
    last = true;
    if (!TypeIntoFocus(desk, code.right(1), Qt::Key_unknown))
        return false;
    onItsWay.stop();
    if (!sent)
        enter();
    return true;
}

inline QStringList RowTexts(QAbstractItemView* view, int row) {
    QStringList texts;
    const QAbstractItemModel* model = view->model();
    if (row < 0 || row >= model->rowCount())
        return texts;
    for (int c = 0; c < model->columnCount(); ++c)
        texts << model->index(row, c).data().toString();
    return texts;
}

// Clicks a row of a list as the operator does.
inline void ClickRow(QAbstractItemView* view, int row) {
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// The modal window driver of the test support.
using vxtest::ModalDriver;

} // namespace desktest
