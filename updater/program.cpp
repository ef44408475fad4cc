#include "updater/program.h"

#include "updater/updatewindow.h"

#include "common/settings.h"

#include <QApplication>
#include <QStyleFactory>

namespace vx::updater {

int RunUpdate(QApplication& app, const QStringList& arguments) {
    if (arguments.size() < 2)
        return 0;
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The updater ends through its window's decision, not when it closes.
    app.setQuitOnLastWindowClosed(false);

    UpdateWindow window(UpdateRequest{arguments.at(0), arguments.at(1), RunDirectory()});
    QObject::connect(&window, &UpdateWindow::ended, &app, [](int exitCode) { QCoreApplication::exit(exitCode); });
    window.show();
    window.Start();
    return app.exec();
}

} // namespace vx::updater
