#include "shell/librarybinder.h"

#include "common/ui/dialogs.h"
#include "common/ui/ownedwindow.h"
#include "common/settings.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QSet>
#include <QWidget>

namespace {

// While a library's window runs, the calling window swallows every input
// event, whatever modality the library gives its own window.
class InputBlocker : public QObject {
public:
    explicit InputBlocker(QWidget* window) : m_window(window) {
        if (m_window)
            qApp->installEventFilter(this);
    }
    ~InputBlocker() override {
        if (m_window)
            qApp->removeEventFilter(this);
    }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::Drop:
        case QEvent::Close:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == m_window) {
                // A swallowed close must also be refused, or the window
                // would close all the same.
                event->ignore();
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* m_window;
};

// A library opens its window without an owner; it would come up wherever
// the window system puts a new window (the top left corner under some).
// Each window without an owner that first shows during the call is centred
// on the window the operator called it from.
class LibraryWindowPlacer : public QObject {
public:
    explicit LibraryWindowPlacer(QWidget* owner) : m_owner(owner) {
        if (m_owner)
            qApp->installEventFilter(this);
    }
    ~LibraryWindowPlacer() override {
        if (m_owner)
            qApp->removeEventFilter(this);
    }
    LibraryWindowPlacer(const LibraryWindowPlacer&) = delete;
    LibraryWindowPlacer& operator=(const LibraryWindowPlacer&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Before the window's own handling: a dialog that finds itself
        // placed keeps the place.
        if (event->type() != QEvent::Show || event->spontaneous() || !m_owner)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || widget->parentWidget() || widget == m_owner->window() ||
            (widget->windowType() != Qt::Window && widget->windowType() != Qt::Dialog))
            return false;
        if (m_placed.contains(widget))
            return false;
        m_placed.insert(widget);
        vx::CentreOn(widget, m_owner->window());
        return false;
    }

private:
    QPointer<QWidget> m_owner;
    QSet<QObject*> m_placed;
};

} // namespace

LibraryBinder::LibraryBinder(QString name, QString exportName)
    : m_name(std::move(name)), m_exportName(std::move(exportName)) {}

// The library stays loaded: it may have left objects with Qt (styles,
// translators, event filters) that must not outlive its code.
LibraryBinder::~LibraryBinder() = default;

QString LibraryBinder::FileName() const {
    return QStringLiteral("lib") + m_name + QStringLiteral(".so");
}

bool LibraryBinder::Bind(QWidget* window) {
    if (m_entry)
        return true;

    const QString local = vx::RunDirectory() + u'/' + FileName();
    auto library = std::make_unique<QLibrary>(local);
    QString loadError;
    if (!library->load()) {
        if (QFileInfo::exists(local))
            loadError = library->errorString();
        // Not in the run directory (or not loadable there): the system's
        // search path.
        auto system = std::make_unique<QLibrary>(m_name);
        if (system->load())
            library = std::move(system);
    }
    if (!library->isLoaded()) {
        const QString text =
            loadError.isEmpty()
                ? QStringLiteral("找不到动态库文件 %1,无法调用其中的函数 %2,程序将退出!").arg(FileName(), m_exportName)
                : QStringLiteral("无法加载动态库文件 %1(调用函数 %2):\n%3\n程序将退出!")
                      .arg(FileName(), m_exportName, loadError);
        vx::MessageBox(window, text, vx::kDefaultTitle, QMessageBox::Ok, QMessageBox::Critical);
        return false;
    }
    auto entry = reinterpret_cast<EntryPoint>(library->resolve(m_exportName.toLatin1().constData()));
    if (!entry) {
        vx::MessageBox(window,
                       QStringLiteral("动态库文件 %1 中找不到函数 %2,程序将退出!")
                           .arg(QFileInfo(library->fileName()).fileName(), m_exportName),
                       vx::kDefaultTitle, QMessageBox::Ok, QMessageBox::Critical);
        return false;
    }
    m_library = std::move(library);
    m_entry = entry;
    return true;
}

bool LibraryBinder::Call(QWidget* window, const QString& dbPath, const QString& dbPassword, int* result,
                         QWidget* placeOn) {
    if (!Bind(window))
        return false;
    // The library copies both texts before it returns.
    const QByteArray path = dbPath.toUtf8();
    const QByteArray password = dbPassword.toUtf8();
    InputBlocker blocker(window);
    LibraryWindowPlacer placer(placeOn ? placeOn : window);
    const int value = m_entry(path.constData(), password.constData());
    if (result)
        *result = value;
    return true;
}
