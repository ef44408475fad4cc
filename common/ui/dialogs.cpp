#include "common/ui/dialogs.h"
#include "common/errorsink.h"
#include "common/ui/scanguard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMetaObject>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <optional>
#include <mutex>

namespace vx {
namespace {
std::mutex g_responderMutex;
DialogResponder g_responder;

bool Respond(const DialogRequest& request, DialogAnswer& answer) {
    DialogResponder responder;
    {
        std::lock_guard lock(g_responderMutex);
        responder = g_responder;
    }
    if (!responder)
        return false;
    answer = responder(request);
    return true;
}

// Boxes belong to the GUI thread; a request from a worker thread (a data
// layer error during a fill) is carried over and waited for.
template <typename F> auto OnGuiThread(F&& f) -> decltype(f()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return f();
    decltype(f()) result{};
    QMetaObject::invokeMethod(
        app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}
// The window system draws a box's title in its own title bar font, often
// bold and larger than the program's, between the window's icon and up to
// three buttons (minimise, maximise, close); Qt sizes a message box by its
// text and buttons alone, so a title ends cut off ("成…"). A box is made as
// wide as its title needs there, with room to spare, and never narrower
// than a box whose short title sits comfortably; at most the screen's width.
void WidenForTitle(QMessageBox& box, const QString& title) {
    constexpr int kFloorWidth = 300;
    constexpr double kLargerTitleFont = 1.25;
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    if (const double points = std::max(font.pointSizeF(), box.font().pointSizeF()); points > 0)
        font.setPointSizeF(points * kLargerTitleFont);
    else
        font.setPixelSize(qRound(std::max(font.pixelSize(), box.font().pixelSize()) * kLargerTitleFont));
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int barHeight =
        std::max(box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box), metrics.height() + 8);
    // The icon and three buttons, each about as wide as the bar is high,
    // and a gap on either side of the title.
    int wanted = std::max(kFloorWidth, metrics.horizontalAdvance(title) + 6 * barHeight);
    if (const QScreen* screen = box.screen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(wanted - grid->contentsMargins().left() - grid->contentsMargins().right(), 0,
                                  QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

DialogRequest FileRequest(DialogRequest::Kind kind, const QString& caption, const QString& dir, const QString& filter) {
    DialogRequest request;
    request.kind = kind;
    request.text = caption;
    request.title = caption;
    request.value = filter;
    request.dir = dir;
    return request;
}
} // namespace

void SetDialogResponder(DialogResponder responder) {
    std::lock_guard lock(g_responderMutex);
    g_responder = std::move(responder);
}

QMessageBox::StandardButton MessageBox(QWidget* parent, const QString& text, const QString& title,
                                       QMessageBox::StandardButtons buttons, QMessageBox::Icon icon,
                                       QMessageBox::StandardButton defaultButton) {
    DialogRequest request;
    request.kind = DialogRequest::Message;
    request.text = text;
    request.title = title;
    request.buttons = buttons;
    request.icon = icon;
    request.defaultButton = defaultButton;
    // A box that only tells something has one button; every other box asks.
    const bool informs = buttons == QMessageBox::Ok || buttons == QMessageBox::NoButton;
    const auto kind = informs ? ScanGuard::Kind::Inform : ScanGuard::Kind::Question;
    const bool guiThread = QCoreApplication::instance() &&
                           QThread::currentThread() == QCoreApplication::instance()->thread() &&
                           qobject_cast<QApplication*>(QCoreApplication::instance());
    DialogAnswer answer;
    {
        // A scan while a box is open answers nothing (see ScanGuard).
        std::optional<ScanGuard::Hold> hold;
        if (guiThread)
            hold.emplace(kind);
        if (Respond(request, answer))
            return answer.button;
    }
    return OnGuiThread([&] {
        QMessageBox box(icon, title, text, buttons,
                        parent && QThread::currentThread() == parent->thread() ? parent : nullptr);
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        WidenForTitle(box, title);
        ScanGuard::Hold hold(kind, [&box] {
            if (QAbstractButton* ok = box.button(QMessageBox::Ok))
                ok->click();
        });
        return static_cast<QMessageBox::StandardButton>(box.exec());
    });
}

bool InputBox(QWidget* parent, const QString& prompt, const QString& title, QString& value, bool password) {
    DialogRequest request;
    request.kind = DialogRequest::Input;
    request.text = prompt;
    request.title = title;
    request.value = value;
    request.password = password;
    DialogAnswer answer;
    if (!Respond(request, answer)) {
        answer = OnGuiThread([&] {
            DialogAnswer a;
            a.text = QInputDialog::getText(parent, title, prompt, password ? QLineEdit::Password : QLineEdit::Normal,
                                           password ? QString() : value, &a.accepted);
            return a;
        });
    }
    if (!answer.accepted)
        return false;
    value = answer.text;
    return true;
}

QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    DialogAnswer answer;
    if (Respond(FileRequest(DialogRequest::OpenFile, caption, dir, filter), answer))
        return answer.accepted ? answer.text : QString();
    return OnGuiThread([&] { return QFileDialog::getOpenFileName(parent, caption, dir, filter); });
}

QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                     const QString& defaultSuffix) {
    DialogAnswer answer;
    if (Respond(FileRequest(DialogRequest::SaveFile, caption, dir, filter), answer))
        return answer.accepted ? answer.text : QString();
    return OnGuiThread([&] {
        QFileDialog dialog(parent, caption, dir, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultSuffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    });
}

} // namespace vx

namespace vx {
void InstallMessageBoxErrorSink() {
    SetErrorSink([](const QString& text) { MessageBox(nullptr, text); });
}
} // namespace vx
