// Vornlex, the main program: one running copy per user, then the main window.

#include "shell/instancelock.h"
#include "shell/program.h"

#include "common/ui/dialogs.h"

#include <QApplication>

#include <cstdio>
#include <sys/stat.h>

int main(int argc, char* argv[]) {
    // Whatever the program makes (the database and its logs, soft.ini,
    // backups, receipts, exports) is the user's alone.
    ::umask(077);

    InstanceLock lock;
    switch (lock.Acquire()) {
    case InstanceLock::Result::Acquired:
        break;
    case InstanceLock::Result::Held:
        // A second copy ends at once, before it opens any window; whoever
        // started it from a terminal reads why.
        std::fprintf(stderr, "%s\n", lock.Message().toLocal8Bit().constData());
        return 0;
    case InstanceLock::Result::Unavailable: {
        std::fprintf(stderr, "%s\n", lock.Message().toLocal8Bit().constData());
        std::fflush(stderr);
        QApplication app(argc, argv);
        vx::MessageBox(nullptr, lock.Message(), QString(), QMessageBox::Ok, QMessageBox::Critical);
        return 1;
    }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornlex"));
    return RunVornlex(app);
}
