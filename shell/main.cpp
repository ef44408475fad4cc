// Vornlex, the main program: one running copy per user, then the main window.

#include "shell/instancelock.h"
#include "shell/program.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // A second copy ends at once and silently, before it opens any window.
    InstanceLock lock;
    if (!lock.Acquire())
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornlex"));
    return RunVornlex(app);
}
