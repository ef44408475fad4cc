/*
 * Builds a fixed-size dialog holding a centred text and a progress bar, then drives the bar from a
 * repeating timer started in the constructor. Each Tick advances the bar, and the first tick that
 * passes the bar's maximum stops the timer and closes the window, which then deletes itself
 * because of WA_DeleteOnClose.
 */
#include "shell/aboutwindow.h"

#include "common/ui/ownedwindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QStringLiteral("关于软件"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Centred on the main window, above it without blocking it.
    vx::KeepOverOwner(this);
    setFixedSize(394, 172);

    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("关于文本"));
    text->setText(QStringLiteral("Quorvel图书管理系统  版本 %1\n\n"
                                 "图书、会员、租借与快速入库的一体化管理\n"
                                 "Vornlex 开发组 出品")
                      .arg(QStringLiteral(VX_VERSION_TEXT)));
    text->setAlignment(Qt::AlignCenter);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("进度条1"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text, 1);
    layout->addWidget(m_bar);

    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &AboutWindow::Tick);
    m_timer.start();
}

void AboutWindow::Tick() {
    m_position += kStep;
    // With 60 ms ticks and a step of 2, the bar reaches 100 on the 50th tick (3 s); the 51st tick
    // gives 102, which is above the maximum and closes the window.
    if (m_position > m_bar->maximum()) {
        m_timer.stop();
        close();
        return;
    }
    m_bar->setValue(m_position);
}
