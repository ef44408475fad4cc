// update ARCHIVE_URL VERSION: ends the main program, downloads and checks the
// archive, unpacks it over the run directory and starts the main program.

#include "updater/program.h"

#include <QApplication>

#include <sys/stat.h>

int main(int argc, char* argv[]) {
    // What it writes into the run directory is the user's alone.
    ::umask(077);
    // Fewer than two arguments: nothing to do and nothing shown, not even a
    // connection to the display.
    if (argc < 3)
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornlex Update"));
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    return vx::updater::RunUpdate(app, arguments);
}
