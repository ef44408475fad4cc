#include "common/ui/scanguard.h"

#include "common/settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace vx {

namespace {

const QString kScanGapKey = QStringLiteral("扫描间隔");

bool IsModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

bool IsTerminator(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab;
}

// A character a scanner may type: printable, no space, no Ctrl or Alt.
bool IsCodeCharacter(const QKeyEvent* key) {
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    return text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace();
}

// One key held back: what it was and whom it was for.
struct HeldKey {
    QPointer<QObject> receiver;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

struct HoldScope {
    int id = 0;
    ScanGuard::Kind kind = ScanGuard::Kind::Question;
    std::function<void()> close;
};

} // namespace

ScanTiming ScanTimingFromSettings() {
    ScanTiming timing;
    bool ok = false;
    const int gap = IniFile::Read(IniPath(), kSystemSection, kScanGapKey).trimmed().toInt(&ok);
    if (ok && gap >= 5 && gap <= 500)
        timing.gapMs = gap;
    return timing;
}

struct ScanGuard::Private {
    ScanTiming timing;
    QElapsedTimer clock;
    // The run of characters typed so far, each within the gap of the one
    // before it.
    QString run;
    qint64 lastKeyAt = -1;
    // Whether lastKeyAt is the window system's time of the key (else the
    // time it was handled here).
    bool lastKeyTimed = false;
    // The amount field the run was typed into, and its text before the run.
    QPointer<QLineEdit> runField;
    // The run began before the Hold that lives now: its keys reached their
    // field already, only its end is still to come.
    bool runOutside = false;
    // Where the run's first key went.
    QPointer<QObject> runReceiver;
    QString runFieldBefore;
    int runFieldCursor = 0;
    // The keys of the run held back while a Hold lives.
    QList<HeldKey> held;
    QTimer pause;
    // The last key event seen and where: a key event travels up the
    // widgets' parents and passes the filter at every step.
    const QEvent* lastEvent = nullptr;
    QPointer<QObject> lastWatched;
    bool releasing = false;

    QList<HoldScope> scopes;
    int nextScope = 1;
    QList<QString> waiting;
    bool replayScheduled = false;

    QHash<QObject*, std::function<void(const QString&)>> amountFields;
};

ScanGuard& ScanGuard::Instance() {
    static ScanGuard* guard = new ScanGuard; // lives as long as the program
    return *guard;
}

ScanGuard::ScanGuard() : d(new Private) {
    d->timing = ScanTimingFromSettings();
    d->clock.start();
    d->pause.setSingleShot(true);
    connect(&d->pause, &QTimer::timeout, this, [this] { EndRun(); });
    if (QCoreApplication* app = QCoreApplication::instance()) {
        moveToThread(app->thread());
        app->installEventFilter(this);
    }
}

ScanGuard::~ScanGuard() {
    delete d;
}

void ScanGuard::SetTiming(const ScanTiming& timing) {
    d->timing = timing;
    d->timing.gapMs = std::max(1, d->timing.gapMs);
    d->timing.minLength = std::max(2, d->timing.minLength);
}

ScanTiming ScanGuard::Timing() const {
    return d->timing;
}

int ScanGuard::Waiting() const {
    return static_cast<int>(d->waiting.size());
}

void ScanGuard::GuardAmountField(QLineEdit* field, std::function<void(const QString&)> onScan) {
    d->amountFields.insert(field, std::move(onScan));
    connect(field, &QObject::destroyed, this, [this](QObject* gone) { d->amountFields.remove(gone); });
}

ScanGuard::Hold::Hold(Kind kind, std::function<void()> close) {
    ScanGuard& guard = Instance();
    // A scan that opened the box (its code complete before its Enter) is
    // still typing: its end must not answer the box.
    if (!guard.d->run.isEmpty())
        guard.d->runOutside = true;
    m_id = guard.d->nextScope++;
    guard.d->scopes.append(HoldScope{m_id, kind, std::move(close)});
}

ScanGuard::Hold::~Hold() {
    ScanGuard& guard = Instance();
    auto& scopes = guard.d->scopes;
    scopes.erase(std::remove_if(scopes.begin(), scopes.end(), [this](const HoldScope& s) { return s.id == m_id; }),
                 scopes.end());
    // A scan still typing when the box went waits as the others do; a
    // person's keys held for the box go with it.
    if (!guard.d->run.isEmpty() && !guard.d->runOutside && guard.d->run.size() >= guard.d->timing.minLength &&
        !guard.d->held.isEmpty()) {
        guard.d->waiting.append(guard.d->run);
        guard.d->run.clear();
        guard.d->held.clear();
        guard.d->pause.stop();
    }
    if (scopes.isEmpty())
        guard.ScheduleReplay();
}

void ScanGuard::ScheduleReplay() {
    if (d->replayScheduled || d->waiting.isEmpty())
        return;
    d->replayScheduled = true;
    QTimer::singleShot(0, this, [this] { ReplayNext(); });
}

void ScanGuard::ReplayNext() {
    d->replayScheduled = false;
    if (!d->scopes.isEmpty() || d->waiting.isEmpty())
        return; // the end of the next Hold replays
    const QString code = d->waiting.takeFirst();
    QWidget* target = QApplication::focusWidget();
    if (target) {
        // Typed again as the scanner typed it, so the field handles it as
        // any scan (and the guard sees a scan once more).
        QPointer<QWidget> alive(target);
        for (const QChar c : code) {
            if (!alive)
                break;
            const int keyCode = c.unicode() < 128 && c.isLetterOrNumber() ? c.toUpper().unicode() : 0;
            QKeyEvent press(QEvent::KeyPress, keyCode, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(alive, &press);
            if (!alive)
                break;
            QKeyEvent release(QEvent::KeyRelease, keyCode, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(alive, &release);
        }
        if (QWidget* now = QApplication::focusWidget()) {
            QPointer<QWidget> enterTarget(now);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QCoreApplication::sendEvent(enterTarget, &press);
            if (enterTarget) {
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                QCoreApplication::sendEvent(enterTarget, &release);
            }
        }
    } else {
        // Nowhere to type it yet (the window that had the focus is not
        // active again): it waits until a field has the focus.
        d->waiting.prepend(code);
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            connect(app, &QApplication::focusChanged, this, &ScanGuard::ScheduleReplay,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    ScheduleReplay();
}

void ScanGuard::Release() {
    const QList<HeldKey> held = std::exchange(d->held, {});
    d->releasing = true;
    for (const HeldKey& key : held) {
        if (!key.receiver)
            continue; // typed into a box that is gone
        QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.text);
        QCoreApplication::sendEvent(key.receiver, &press);
    }
    d->releasing = false;
}

void ScanGuard::EndRun() {
    d->pause.stop();
    const QString run = std::exchange(d->run, {});
    const QPointer<QLineEdit> field = std::exchange(d->runField, {});
    const bool outside = std::exchange(d->runOutside, false);
    const bool scan = run.size() >= d->timing.minLength;
    if (outside) {
        // The code reached its field before the box opened; what followed it
        // while the box was open (an add-on) goes with it.
        d->held.clear();
        return;
    }
    // A person's keys (or a run too short to be a scan) go on as typed.
    if (!scan || (d->scopes.isEmpty() && !field)) {
        Release();
        return;
    }
    d->held.clear();
    if (field) {
        // Whatever the scan typed into the amount field is taken out again.
        field->setText(d->runFieldBefore);
        field->setCursorPosition(std::min(d->runFieldCursor, static_cast<int>(d->runFieldBefore.size())));
        emit scanRefused(field, run);
    }
    if (!d->scopes.isEmpty()) {
        d->waiting.append(run);
        const HoldScope scope = d->scopes.constLast();
        emit scanHeld(run);
        if (scope.kind == Kind::Inform && scope.close)
            scope.close();
        return;
    }
    if (field) {
        const auto handler = d->amountFields.value(field);
        if (handler)
            handler(run);
    }
}

bool ScanGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        // A click reads what was typed: a person's last keys arrive first.
        if (!d->run.isEmpty())
            EndRun();
        return false;
    }
    if (type != QEvent::KeyPress || d->releasing)
        return false;
    // The same key on its way up to a parent (another key may well reuse
    // the address of the one before it).
    auto* lastWidget = qobject_cast<QWidget*>(d->lastWatched.data());
    const bool goingUp = event == d->lastEvent && lastWidget && lastWidget->parentWidget() == watched;
    d->lastEvent = event;
    d->lastWatched = watched;
    if (goingUp)
        return false;

    auto* key = static_cast<QKeyEvent*>(event);
    if (IsModifierKey(key->key()))
        return false;
    // The window system stamps each key with when it was typed, so a scan
    // stays a scan while a busy program handles its keys late; keys made
    // by the program itself carry no stamp and are timed as they come.
    const bool timed = key->timestamp() != 0;
    const qint64 now = timed ? static_cast<qint64>(key->timestamp()) : d->clock.elapsed();
    const bool inRun = !d->run.isEmpty() && timed == d->lastKeyTimed && now - d->lastKeyAt >= 0 &&
                       now - d->lastKeyAt <= d->timing.gapMs;
    const bool holding = !d->scopes.isEmpty();

    if (IsCodeCharacter(key)) {
        if (!d->run.isEmpty() && !inRun)
            EndRun(); // a pause ended the run before this key
        auto* field = qobject_cast<QLineEdit*>(watched);
        const bool amountField = field && d->amountFields.contains(field);
        if (d->run.isEmpty() && amountField) {
            d->runField = field;
            d->runFieldBefore = field->text();
            d->runFieldCursor = field->cursorPosition();
        }
        if (d->run.isEmpty())
            d->runReceiver = watched;
        d->run.append(key->text());
        d->lastKeyAt = now;
        d->lastKeyTimed = timed;
        d->pause.start(2 * d->timing.gapMs);
        if (holding && !amountField) {
            d->held.append(HeldKey{watched, key->key(), key->modifiers(), key->text()});
            return true;
        }
        return false;
    }

    if (IsTerminator(key->key()) && inRun && d->runOutside) {
        // The end of a scan whose code reached its field before a box
        // opened: the field takes it, a box never does.
        const bool ownField = watched == d->runReceiver;
        EndRun();
        return !ownField;
    }
    if (IsTerminator(key->key()) && inRun && (holding || d->runField) && d->run.size() >= d->timing.minLength) {
        // The scanner's own end of its code: it answers nothing.
        EndRun();
        return true;
    }
    if (!d->run.isEmpty())
        EndRun();
    return false;
}

} // namespace vx
