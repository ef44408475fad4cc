// vornlex-db: creates an encrypted database for the library.
//
//   vornlex-db create PATH [--password P] [--empty]
//
// Makes the five tables and, unless --empty, the preset book and member
// types. Never overwrites an existing file. The password defaults to the
// database password setting in soft.ini beside this program.

#include "store/schema.h"
#include "common/settings.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {
int Usage() {
    std::fputs("usage: vornlex-db create PATH [--password P] [--empty]\n", stderr);
    return 2;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 2 || args.at(0) != QLatin1String("create"))
        return Usage();
    const QString path = args.at(1);
    QString password;
    bool havePassword = false;
    bool empty = false;
    for (qsizetype i = 2; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--empty")) {
            empty = true;
        } else if (args.at(i) == QLatin1String("--password") && i + 1 < args.size()) {
            password = args.at(++i);
            havePassword = true;
        } else {
            return Usage();
        }
    }
    if (!havePassword)
        password = vx::settings::DatabasePassword();
    QString error;
    if (!vx::store::CreateDatabase(path, password, !empty, &error)) {
        std::fprintf(stderr, "vornlex-db: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("created %s\n", path.toLocal8Bit().constData());
    return 0;
}
