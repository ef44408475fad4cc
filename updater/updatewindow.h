#pragma once
// UpdateWindow, the updater's only window: a view of the install sequence,
// which runs on a worker thread (and ends the main program just before the
// files move). The window shows the download's figures, the final message,
// waits a second and starts the main program again.

#include "updater/installsequence.h"
#include "updater/progressfigures.h"

#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QThread;

namespace vx::updater {

// Waits `ms` milliseconds while the window goes on handling its events.
void DelayPumping(int ms);

class UpdateWindow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateWindow(UpdateRequest request, QWidget* parent = nullptr);
    ~UpdateWindow() override;

    // Starts the sequence on its thread.
    void Start();

    // Fills the four figures and the bar after a stored block.
    void ShowDownloadProgress(qint64 total, qint64 downloaded, qint64 elapsedMs, qint64 thisRun);

signals:
    // The main program was started again: the new version, or the old one
    // when an install that had ended it put every file back.
    void mainProgramStarted();

    // The updater is done: 0 when the new version is installed, 1 when it
    // failed or the window was closed.
    void ended(int exitCode);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void finishInstall();
    void startMainProgram();
    void end(int exitCode);

    UpdateRequest m_request;
    InstallSequence m_sequence;
    InstallResult m_result;
    QThread* m_thread = nullptr;
    bool m_closing = false;
    bool m_ended = false;

    QLabel* m_fileSize = nullptr;
    QLabel* m_downloaded = nullptr;
    QLabel* m_speed = nullptr;
    QLabel* m_remaining = nullptr;
    QProgressBar* m_bar = nullptr;
};

} // namespace vx::updater
