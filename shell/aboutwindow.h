#pragma once
// The About window: product and maker information and a progress bar that
// fills in about three seconds, after which the window closes itself.

#include <QTimer>
#include <QWidget>

class QProgressBar;

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    static constexpr int kTickMs = 60;
    static constexpr int kStep = 2;

private:
    void Tick();

    QProgressBar* m_bar;
    QTimer m_timer;
    int m_position = 0;
};
