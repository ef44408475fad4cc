#include "store/serverconnect.h"

#include "common/settings.h"

#include <QHash>

#include <algorithm>
#include <vector>

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>

namespace vx::store {
namespace {

// A loopback address written as such: 127.0.0.0/8, ::1, or 127.x.y.z
// mapped into IPv6. A name (other than localhost) is not looked up: a
// server named by one counts as another machine's.
bool IsLoopbackAddress(const QString& text) {
    QString address = text;
    if (address.startsWith(u'[') && address.endsWith(u']'))
        address = address.mid(1, address.size() - 2);
    const QByteArray bytes = address.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, bytes.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, bytes.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127); // ::ffff:127.x.y.z
    return false;
}

// A host entry of libpq that stays on this machine: a socket directory
// (an absolute path, or Linux's abstract "@name"), none (the default
// socket), localhost, a loopback address.
bool IsLocalHost(const QString& host) {
    return host.isEmpty() || host.startsWith(u'/') || host.startsWith(u'@') ||
           host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || IsLoopbackAddress(host);
}

QStringList SplitList(const QString& value) {
    // libpq's lists of hosts: comma separated, an empty entry the default.
    return value.isEmpty() ? QStringList() : value.split(u',');
}

bool IsExcepted(const QString& name, const QStringList& plainHosts) {
    if (name.isEmpty())
        return false;
    for (const QString& allowed : plainHosts) {
        if (allowed.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

ServerEnvironment ServerEnvironment::FromProcess() {
    ServerEnvironment out;
    out.host = qEnvironmentVariable("PGHOST");
    out.hostaddr = qEnvironmentVariable("PGHOSTADDR");
    out.sslmode = qEnvironmentVariable("PGSSLMODE");
    out.service = qEnvironmentVariable("PGSERVICE");
    return out;
}

ServerTlsDecision DecideServerTls(const QString& location, const QStringList& plainHosts,
                                  const ServerEnvironment& environment) {
    ServerTlsDecision out;
    // The location's options as libpq reads them (the URI's host part, its
    // query parameters, percent-decoded).
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.toUtf8().constData(), &parseError);
    if (!options) {
        out.refusal = parseError ? QString::fromUtf8(parseError).trimmed() : QStringLiteral("数据库连接设置无法读取");
        PQfreemem(parseError);
        return out;
    }
    QHash<QByteArray, QString> given;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (o->val && *o->val)
            given.insert(QByteArray(o->keyword), QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);

    const QString hostValue = given.value("host", environment.host);
    const QString addressValue = given.value("hostaddr", environment.hostaddr);
    const QString service = given.value("service", environment.service);
    const QString mode = given.value("sslmode", environment.sslmode);

    // Each host libpq may try: its address (hostaddr, what is connected to)
    // or else its name. No host at all from a service file is not known
    // here: it counts as another machine's, named by the service.
    const QStringList names = SplitList(hostValue);
    const QStringList addresses = SplitList(addressValue);
    const qsizetype count = std::max<qsizetype>({names.size(), addresses.size(), 1});
    QStringList remote; // the hosts that need verify-full, as shown to the user
    for (qsizetype i = 0; i < count; ++i) {
        const QString name = i < names.size() ? names.at(i).trimmed() : QString();
        const QString address = i < addresses.size() ? addresses.at(i).trimmed() : QString();
        if (names.isEmpty() && addresses.isEmpty() && !service.isEmpty()) {
            remote.append(QStringLiteral("service=%1").arg(service));
            continue;
        }
        const bool local = address.isEmpty() ? IsLocalHost(name) : IsLoopbackAddress(address);
        if (local || IsExcepted(name, plainHosts) || IsExcepted(address, plainHosts))
            continue;
        remote.append(name.isEmpty() ? address : name);
    }

    out.sslmode = mode;
    if (remote.isEmpty() || mode == QLatin1String("verify-full")) {
        out.allowed = true;
        return out;
    }
    if (mode.isEmpty()) {
        out.allowed = true;
        out.addVerifyFull = true;
        out.sslmode = QStringLiteral("verify-full");
        return out;
    }
    out.refusal = QStringLiteral("服务器 %1 不在本机：连接必须加密并验证服务器的证书和主机名（sslmode=verify-full），"
                                 "不能用 sslmode=%2。确需如此，请把 %1 写进 soft.ini 的 [数据库] 允许明文连接=")
                      .arg(remote.join(QStringLiteral("、")), mode);
    return out;
}

pg_conn* ConnectToServer(const QString& location, const QByteArray& password, const char* application,
                         const char* database, QString* error) {
    const ServerTlsDecision tls =
        DecideServerTls(location, vx::settings::PlainConnectionHosts(), ServerEnvironment::FromProcess());
    if (!tls.allowed) {
        if (error)
            *error = tls.refusal;
        return nullptr;
    }
    const QByteArray uri = location.toUtf8();
    // The password goes before the location, so a password written into
    // the location itself wins; what follows it always holds.
    std::vector<const char*> keys, values;
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.insert(keys.end(), {"connect_timeout", "application_name", "dbname"});
    values.insert(values.end(), {"10", application, uri.constData()});
    if (database) {
        keys.push_back("dbname");
        values.push_back(database);
    }
    if (tls.addVerifyFull) {
        keys.push_back("sslmode");
        values.push_back("verify-full");
    }
    keys.insert(keys.end(), {"client_encoding", nullptr});
    values.insert(values.end(), {"UTF8", nullptr});
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    // The server's notices ("there is no transaction in progress") are not
    // for the user.
    if (conn)
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
    return conn;
}

} // namespace vx::store
