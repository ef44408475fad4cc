/*
 * Builds a fixed-size raised panel holding a message and an animated strip, hidden at
 * construction. The show and hide events start and stop the movie, so the animation runs only
 * while the panel can be seen.
 */
#include "shell/busypanel.h"

#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>

BusyPanel::BusyPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("更新资料"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    setFixedSize(272, 104);

    auto* label = new QLabel(QStringLiteral("数据正在更新中,请稍候..."), this);
    label->setAlignment(Qt::AlignCenter);

    auto* strip = new QLabel(this);
    strip->setObjectName(QStringLiteral("图片框2"));
    strip->setFixedSize(190, 14);
    m_movie = new QMovie(QStringLiteral(":/busy.gif"), QByteArray(), this);
    strip->setMovie(m_movie);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(label);
    layout->addSpacing(8);
    layout->addWidget(strip, 0, Qt::AlignHCenter);
    layout->addStretch();

    // Hidden from the start, so the first show() both reveals the panel and starts the movie.
    hide();
}

void BusyPanel::showEvent(QShowEvent* event) {
    m_movie->start();
    QFrame::showEvent(event);
}

void BusyPanel::hideEvent(QHideEvent* event) {
    m_movie->stop();
    QFrame::hideEvent(event);
}
