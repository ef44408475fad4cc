/*
 * Builds the updater's fixed-layout window and drives one InstallSequence on a worker thread.
 * Start runs the sequence's run on a new QThread and stores the result in m_result. The sequence's
 * progress signal feeds ShowDownloadProgress, and the thread's finished signal calls
 * finishInstall, which acts on the outcome. m_closing and m_ended, set by closeEvent and end, stop
 * the window from starting the main program or emitting ended twice once the user has closed it or
 * the updater is done.
 */
#include "updater/updatewindow.h"

#include "updater/processes.h"

#include "common/ui/dialogs.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <cstdlib>

namespace vx::updater {
namespace {

// Closing the window ends the updater at once; a worker that does not stop
// within this time is not waited for.
constexpr unsigned long kCloseWaitMs = 3000;

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

} // namespace

void DelayPumping(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// m_request is declared before m_sequence, so it already holds the request when the sequence is
// built from it.
UpdateWindow::UpdateWindow(UpdateRequest request, QWidget* parent)
    : QWidget(parent), m_request(std::move(request)), m_sequence(m_request) {
    setObjectName(QStringLiteral("UpdateWindow"));
    setWindowTitle(QStringLiteral("软件正在升级中..."));
    setFixedSize(412, 153);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("图片框1"));
    picture->setGeometry(-3, 0, 128, 120);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QPixmap(QStringLiteral(":/icons/vornlex-256.png"))
                           .scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("分组框1"));
    group->setGeometry(128, 8, 274, 109);
    AddLabel(group, QStringLiteral("标签3"), QStringLiteral("文件大小："), QRect(11, 53, 64, 16));
    m_fileSize = AddLabel(group, QStringLiteral("文件大小"), QString(), QRect(73, 52, 56, 16));
    AddLabel(group, QStringLiteral("标签4"), QStringLiteral("已经下载："), QRect(11, 78, 63, 16));
    m_downloaded = AddLabel(group, QStringLiteral("已经下载"), QString(), QRect(73, 76, 56, 16));
    AddLabel(group, QStringLiteral("标签6"), QStringLiteral("下载速度："), QRect(138, 52, 64, 16));
    m_speed = AddLabel(group, QStringLiteral("下载速度"), QString(), QRect(197, 50, 60, 16));
    AddLabel(group, QStringLiteral("标签5"), QStringLiteral("剩余时间："), QRect(138, 77, 64, 16));
    m_remaining = AddLabel(group, QStringLiteral("剩余时间"), QString(), QRect(196, 76, 60, 16));

    // Lies over the top of the group, as laid out.
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("进度条1"));
    m_bar->setGeometry(140, 25, 246, 24);
    m_bar->setRange(0, kProgressRange);
    m_bar->setValue(0);

    connect(&m_sequence, &InstallSequence::progress, this, &UpdateWindow::ShowDownloadProgress);
}

// Qt does not allow deleting a QThread that is still running, so when the worker outlives the wait
// the process exits at once with status 1.
UpdateWindow::~UpdateWindow() {
    if (m_thread) {
        m_sequence.cancel();
        if (!m_thread->wait(kCloseWaitMs))
            std::_Exit(1);
        delete m_thread;
    }
}

void UpdateWindow::Start() {
    if (m_thread)
        return;
    // The worker writes m_result, and finishInstall reads it only after the finished signal has
    // been delivered.
    m_thread = QThread::create([this] { m_result = m_sequence.run(); });
    connect(m_thread, &QThread::finished, this, &UpdateWindow::finishInstall);
    m_thread->start();
}

void UpdateWindow::ShowDownloadProgress(qint64 total, qint64 downloaded, qint64 elapsedMs, qint64 thisRun) {
    const ProgressFigures figures = ComputeProgress(total, downloaded, elapsedMs, thisRun);
    m_fileSize->setText(figures.fileSize);
    m_downloaded->setText(figures.downloaded);
    m_speed->setText(figures.speed);
    m_remaining->setText(figures.remaining);
    if (figures.barPosition < 0) {
        m_bar->setRange(0, 0); // size unknown: the bar only shows that work goes on
    } else {
        // Restores the normal range after a busy bar was shown for an unknown size.
        if (m_bar->maximum() != kProgressRange)
            m_bar->setRange(0, kProgressRange);
        m_bar->setValue(figures.barPosition);
    }
}

void UpdateWindow::finishInstall() {
    if (m_ended || m_closing)
        return;
    switch (m_result.outcome) {
    case InstallOutcome::Installed: {
        MessageBox(this, m_result.message);
        // DelayPumping runs a nested event loop, so a close can arrive during this second; that is
        // why the flags are checked again afterwards.
        DelayPumping(1000);
        if (m_ended || m_closing)
            return; // closed meanwhile: the main program is not started
        startMainProgram();
        end(0);
        break;
    }
    case InstallOutcome::Failed:
        MessageBox(this, m_result.message);
        // The install ended the main program and then put every file back:
        // the old version runs again.
        if (m_result.mainProgramsEnded > 0 && m_result.filesAsBefore && !m_ended && !m_closing)
            startMainProgram();
        end(1);
        break;
    // A cancelled sequence shows no message.
    case InstallOutcome::Cancelled:
        end(1);
        break;
    }
}

void UpdateWindow::startMainProgram() {
    QString error;
    if (StartMainProgram(m_request.runDir, &error))
        emit mainProgramStarted();
    else
        MessageBox(this, QStringLiteral("不能启动主程序：") + error + QStringLiteral("，请手动启动！"));
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (m_ended)
        return;
    // This is set before waiting, so the finished signal still queued when the wait returns finds
    // m_closing and does nothing.
    m_closing = true;
    m_sequence.cancel();
    // m_thread is null when Start was never called; a worker still running after kCloseWaitMs ends
    // the process with status 1.
    if (m_thread && !m_thread->wait(kCloseWaitMs))
        std::_Exit(1);
    end(1);
}

void UpdateWindow::end(int exitCode) {
    // ended is emitted at most once, by whichever of finishInstall and closeEvent comes first.
    if (m_ended)
        return;
    m_ended = true;
    emit ended(exitCode);
}

} // namespace vx::updater
