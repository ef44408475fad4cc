#include "updater/program.h"

#include "updater/updatewindow.h"

#include "common/datafolder.h"
#include "common/settings.h"
#include "common/ui/dialogs.h"
#include "common/ui/qttranslation.h"

#include <QApplication>
#include <QStyleFactory>

namespace vx::updater {

const QString kManagedInstallation = QStringLiteral(
    "本程序由软件包管理器安装或所在文件夹不可写，不能在这里升级。请用软件包管理器（例如 apt）安装新版本。");

int RunUpdate(QApplication& app, const QStringList& arguments) {
    if (arguments.size() < 2)
        return 0;
    InstallQtTranslation();
    // An installation of the package manager (or one this user cannot
    // write to) is updated by the package manager, never over its files.
    if (IsManagedInstallation(RunDirectory())) {
        MessageBox(nullptr, kManagedInstallation, QString(), QMessageBox::Ok, QMessageBox::Warning);
        return 1;
    }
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
