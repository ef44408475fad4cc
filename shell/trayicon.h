#pragma once
// The program's icon in the desktop's tray: its tip, its pop-up menu, the
// balloon shown when the main window is minimised into it, and the clicks
// that bring the window back. One per process, owned by the main window.

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <optional>

class QMenu;
class QWidget;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QWidget* window);
    ~TrayIcon() override;

    // Shows the icon with the window's own icon, the tip and the pop-up menu.
    // Without a window icon nothing is added and false is returned. Called
    // again while added, only the tip is changed.
    bool Add(const QString& tip, QMenu* menu);
    bool SetTip(const QString& tip);
    // Removes the icon; does nothing when it is not shown.
    void Remove();
    bool IsAdded() const;

    // Whether the desktop has a tray: only then does minimising hide the
    // window into it (a hidden window without an icon could not come back).
    bool Available() const;

    // A balloon (information kind) that disappears after `ms` milliseconds.
    void ShowBalloon(const QString& title, const QString& text, int ms);

    QSystemTrayIcon* icon() const { return m_icon; }

    // Tests stand in for a desktop with or without a tray; nullopt asks the
    // desktop again.
    static void SetAvailabilityForTesting(std::optional<bool> available);

    // The tray's texts are limited in GBK bytes: the tip 127, the balloon
    // text 255, the title 63. Cuts at a character boundary.
    static QString CutToGbkBytes(const QString& text, int maxBytes);

signals:
    // The user asked for the main window back (double-click, or a left click
    // while the window is hidden).
    void restoreRequested();
    // A balloon was shown, with its texts as the tray got them.
    void balloonShown(const QString& title, const QString& text, int ms);

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    QWidget* m_window;
    QSystemTrayIcon* m_icon = nullptr;
};
