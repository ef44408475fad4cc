#pragma once
// scripts/server-setup.sh as the test server's administrator runs it, and
// statements in the administrator's name: for the tests of the rights of
// the workstations' role it makes (server mode only). The test's target
// defines VX_SETUP_SCRIPT and VX_DB_TOOL.

#include "testsupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <libpq-fe.h>

namespace vxsetup {

// Runs one statement as the test server's administrator on `database`;
// the first value of its first row, or the error text after "ERROR:".
inline QString Admin(const QByteArray& database, const QByteArray& sql) {
    const QByteArray password = vxtest::kTestPassword.toUtf8();
    const char* keys[] = {"dbname", "password", "connect_timeout", nullptr};
    const char* values[] = {database.constData(), password.constData(), "10", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    QString out;
    if (PQstatus(conn) != CONNECTION_OK) {
        out = QStringLiteral("ERROR: ") + QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult* res = PQexec(conn, sql.constData());
        if (PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0)
            out = QString::fromUtf8(PQgetvalue(res, 0, 0));
        else if (PQresultStatus(res) != PGRES_TUPLES_OK && PQresultStatus(res) != PGRES_COMMAND_OK)
            out = QStringLiteral("ERROR: ") + QString::fromUtf8(PQresultErrorMessage(res));
        PQclear(res);
    }
    PQfinish(conn);
    return out;
}

struct Run {
    int exitCode = -1;
    QString output;
};

// The script as the administrator runs it: libpq's environment of the test
// server, no terminal; `password` (the role's) unset when null.
inline Run Setup(const QStringList& args, const QString& password) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VX_DB_TOOL"), QStringLiteral(VX_DB_TOOL));
    env.remove(QStringLiteral("VX_ROLE_PASSWORD"));
    if (!password.isNull())
        env.insert(QStringLiteral("VX_ROLE_PASSWORD"), password);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral(VX_SETUP_SCRIPT)} + args);
    Run run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        run.output = QStringLiteral("timed out");
        return run;
    }
    run.output = QString::fromUtf8(p.readAll());
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

} // namespace vxsetup
