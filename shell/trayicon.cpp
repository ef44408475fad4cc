/*
 * Wraps one QSystemTrayIcon that is created on the first successful Add, shown with the window's
 * icon and merely hidden by Remove, so a later Add reuses it and its click connection. Every tip,
 * balloon title and balloon text passes through CutToGbkBytes to fit its GBK byte limit. Clicks
 * become restoreRequested signals for the window to act on.
 */
#include "shell/trayicon.h"

#include "common/conversions.h"

#include <QMenu>
#include <QWidget>

namespace {
// When set, Available returns this instead of asking the system.
std::optional<bool> g_availableForTesting;

// Limits are GBK bytes, not characters.
constexpr int kTipBytes = 127;
constexpr int kBalloonTextBytes = 255;
constexpr int kBalloonTitleBytes = 63;
} // namespace

TrayIcon::TrayIcon(QWidget* window) : QObject(window), m_window(window) {}

TrayIcon::~TrayIcon() {
    Remove();
}

void TrayIcon::SetAvailabilityForTesting(std::optional<bool> available) {
    g_availableForTesting = available;
}

bool TrayIcon::Available() const {
    if (g_availableForTesting)
        return *g_availableForTesting;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Cuts at whole characters: with limit 3 and two 2-byte GBK characters, the first is kept (2), the
// second would make 4, so the loop stops.
QString TrayIcon::CutToGbkBytes(const QString& text, int maxBytes) {
    if (vx::GbkLength(text) <= maxBytes)
        return text;
    QString result;
    int bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        // Keep surrogate pairs together.
        const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, len);
        const int chBytes = vx::GbkLength(ch);
        if (bytes + chBytes > maxBytes)
            break;
        result += ch;
        bytes += chBytes;
        i += len;
    }
    return result;
}

// A visible icon only gets the new tip; its menu stays. Without a window icon nothing is created
// and false is returned.
bool TrayIcon::Add(const QString& tip, QMenu* menu) {
    if (m_icon && m_icon->isVisible())
        return SetTip(tip);
    const QIcon windowIcon = m_window->windowIcon();
    if (windowIcon.isNull())
        return false;
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        m_icon->setObjectName(QStringLiteral("TrayIcon"));
        connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
    }
    m_icon->setIcon(windowIcon);
    m_icon->setToolTip(CutToGbkBytes(tip, kTipBytes));
    m_icon->setContextMenu(menu);
    m_icon->show();
    return true;
}

bool TrayIcon::SetTip(const QString& tip) {
    if (!m_icon)
        return false;
    m_icon->setToolTip(CutToGbkBytes(tip, kTipBytes));
    return true;
}

void TrayIcon::Remove() {
    if (m_icon && m_icon->isVisible())
        m_icon->hide();
}

bool TrayIcon::IsAdded() const {
    return m_icon && m_icon->isVisible();
}

// balloonShown reports the cut texts actually shown.
void TrayIcon::ShowBalloon(const QString& title, const QString& text, int ms) {
    if (!IsAdded())
        return;
    const QString shownTitle = CutToGbkBytes(title, kBalloonTitleBytes);
    const QString shownText = CutToGbkBytes(text, kBalloonTextBytes);
    m_icon->showMessage(shownTitle, shownText, QSystemTrayIcon::Information, ms);
    emit balloonShown(shownTitle, shownText, ms);
}

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        emit restoreRequested();
        break;
    // A single click restores only a hidden window.
    case QSystemTrayIcon::Trigger:
        if (m_window->isHidden())
            emit restoreRequested();
        break;
    default:
        break; // the pop-up menu is shown by the tray itself
    }
}
