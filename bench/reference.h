#pragma once
// The machine's reference for reading a whole table, measured in the same
// run as a benchmark: the engine's own command-line client printing
// "select * from TABLE" (sqlcipher for a database file, psql for a server).

#include "store/backend.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace vxbench {

struct Reference {
    QString client; // the command that read the table; empty when none ran
    double ms = 0;
};

inline Reference ReadTableWithClient(const QString& location, const QString& password, const QString& table) {
    Reference out;
    QProcess client;
    client.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    if (vx::store::IsServerLocation(location)) {
        // The password through libpq's environment, never on a command line.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!password.isEmpty())
            env.insert(QStringLiteral("PGPASSWORD"), password);
        client.setProcessEnvironment(env);
        timer.start();
        client.start(QStringLiteral("psql"),
                     {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                      QStringLiteral("-d"), location, QStringLiteral("-c"), QStringLiteral("select * from ") + table});
        if (!client.waitForStarted())
            return out;
        client.closeWriteChannel();
        out.client = QStringLiteral("psql");
    } else {
        timer.start();
        client.start(QStringLiteral("sqlcipher"), {location});
        if (!client.waitForStarted())
            return out;
        client.write(QStringLiteral("PRAGMA key='%1';\nPRAGMA cipher_page_size=4096;\nselect * from %2;\n")
                         .arg(password, table)
                         .toUtf8());
        client.closeWriteChannel();
        out.client = QStringLiteral("sqlcipher");
    }
    client.waitForFinished(-1);
    out.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        out.client.clear();
    return out;
}

} // namespace vxbench
