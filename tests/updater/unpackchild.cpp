// A child process for the tests of an unpacking that is killed part way:
//
//   vornlex_unpackchild ARCHIVE FOLDER STEP
//
// unpacks ARCHIVE over FOLDER and, at STEP (before the STEP-th file moves
// into place; 0: once every file is in place, before the old files kept
// aside are removed), prints "step STEP" and waits on its standard input
// until it is killed. Without a kill it ends with 3 when its input closes.

#include "movefaults.h"

#include "updater/archive.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const int stopAt = std::atoi(argv[3]);
    vxtest::OnUnpackStep([stopAt](int step) {
        if (step != stopAt)
            return;
        std::printf("step %d\n", step);
        std::fflush(stdout);
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        ::_exit(3);
    });
    const vx::updater::UnpackResult result =
        vx::updater::UnpackArchive(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    std::printf("done %s\n", result.ok() ? "ok" : qPrintable(result.message));
    return result.ok() ? 0 : 1;
}
