#include "shell/program.h"

#include "shell/mainwindow.h"

#include "common/ui/dialogs.h"
#include "common/ui/qttranslation.h"
#include "common/ui/scanguard.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

void ApplySkin(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = app.style()->standardPalette();
    const QColor window(0xEE, 0xF2, 0xF7);
    const QColor highlight(0x1F, 0x5F, 0xA8);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, QColor(0xE4, 0xEA, 0xF2));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF3, 0xF6, 0xFA));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFB, 0xE6));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    app.setPalette(palette);
}

int RunVornlex(QApplication& app) {
    ApplySkin(app);
    vx::InstallQtTranslation();
    // The main window sits hidden in the tray while the program runs on; the
    // program ends only through the main window.
    app.setQuitOnLastWindowClosed(false);
    // Database errors appear as the engine's text in a plain box.
    vx::InstallMessageBoxErrorSink();
    // From the first key on, a barcode scan is told from typing.
    vx::ScanGuard::Instance();

    MainWindow window;
    app.setWindowIcon(window.windowIcon());
    // A check of an installation: start, then end as "退出系统" ends (after
    // the start's automatic backup). Nobody is there to log in: unless
    // someone is logged in already, the start ends at the log-in.
    const bool check = qEnvironmentVariableIntValue("VORNLEX_QUIT_AFTER_START") == 1;
    window.SetUnattended(check);
    if (!window.Start())
        return 0;
    QObject::connect(&window, &MainWindow::programEnded, &app, [](int exitCode) { QCoreApplication::exit(exitCode); });
    if (check)
        QTimer::singleShot(0, &window, &MainWindow::ExitProgram);
    return app.exec();
}
