#pragma once
// Every connection of the program to a PostgreSQL server is opened here:
// the data layer's (PgBackend), the creation of a database, and through
// them the tools, the copy and the backups. A server on another machine is
// reached only encrypted, with its certificate and host name checked
// (sslmode=verify-full), unless soft.ini names it in
// "[数据库] 允许明文连接=".

#include "store/store_export.h"

#include <QString>
#include <QStringList>

struct pg_conn;

namespace vx::store {

// The values of libpq's environment the rule reads where the location
// leaves them out (libpq takes each one on its own in the same way).
struct ServerEnvironment {
    QString host;     // PGHOST
    QString hostaddr; // PGHOSTADDR
    QString sslmode;  // PGSSLMODE
    QString service;  // PGSERVICE
    static ServerEnvironment FromProcess();
};

struct ServerTlsDecision {
    bool allowed = false;
    // Why not, for the user: names the host and the setting that lets it.
    QString refusal;
    // The sslmode the connection is opened with: the location's own (or
    // PGSSLMODE's), "verify-full" when the rule adds it, empty for libpq's
    // default (a server on this machine, or one the setting lets).
    QString sslmode;
    // True when sslmode=verify-full is to be added to the location.
    bool addVerifyFull = false;
};

// The rule for `location` (a libpq URI): each of its hosts (the URI's host
// part, host= and hostaddr=, or PGHOST/PGHOSTADDR when it names none) is
// this machine (a socket directory, no host, localhost, a loopback
// address), or one of `plainHosts`, or is reached with verify-full: when
// no sslmode is given that is added, a weaker one is refused.
VX_STORE_EXPORT ServerTlsDecision DecideServerTls(const QString& location, const QStringList& plainHosts,
                                                  const ServerEnvironment& environment);

// A connection to the server of `location` as `application`, with
// `password` when not empty (a password in the location itself wins), to
// `database` when given instead of the location's. Null, with the reason in
// `error`, when the rule above refuses the location (soft.ini's exceptions,
// the process's environment); otherwise libpq's connection, which the
// caller checks with PQstatus and frees with PQfinish.
pg_conn* ConnectToServer(const QString& location, const QByteArray& password, const char* application,
                         const char* database, QString* error);

} // namespace vx::store
