// Encrypted connections to a server (tst_servertls_server): a throwaway
// PostgreSQL instance of its own with a certificate of a self-made CA, that
// lets no one in without encryption. The 连接 setting with
// sslmode=verify-full and the CA in sslrootcert connects encrypted; a
// server whose certificate does not match is refused with libpq's reason,
// never reached in clear instead. Reached by a name or an address of this
// machine that is no loopback (as another machine's server is), the
// connection gets verify-full unless soft.ini's 允许明文连接 names it.

#include "common/datafolder.h"
#include "common/errorsink.h"
#include "common/settings.h"
#include "store/db.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A TCP port free at the moment on the loopback address.
int FreePort() {
    // Binding to port 0 makes the kernel choose an unused port, and getsockname reads back which
    // one it chose; the socket is closed before returning, so the server started later binds that
    // port itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Loopback only, so looking for a port opens nothing on a network interface.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    int port = -1;
    // -1 stays when bind or getsockname fails; initTestCase accepts only a port above 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// An IPv4 address of this machine that is no loopback; empty when it has
// none.
QString OwnAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    QString found;
    // A non-empty found ends the loop, so with several interfaces the first match in getifaddrs'
    // order is returned.
    for (const ifaddrs* a = list; a && found.isEmpty(); a = a->ifa_next) {
        // Passes over entries with no address, anything not IPv4, the loopback and interfaces that
        // are down.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) ||
            !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        // When inet_ntop fails, found stays empty and the search goes on with the next entry.
        if (::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text))
            found = QString::fromLatin1(text);
    }
    ::freeifaddrs(list);
    return found;
}

// The newest PostgreSQL server programs installed.
QString ServerBinDir() {
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    // The directory names are version numbers, sorted by integer value, newest first: "16" comes
    // before "9", where a text sort would put "9" first; a name that is no number counts as 0 and
    // goes last.
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& name : names) {
        const QString bin = versions.filePath(name + QStringLiteral("/bin"));
        // A version counts only with both initdb and pg_ctl present; otherwise the next older one
        // is tried, and none leaves the result empty.
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

} // namespace

// Sets up one server in initTestCase, inside m_dir, that every test then connects to with its own
// location, and stops it in cleanupTestCase.
class TestServerTls : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The bin directory ServerBinDir found; initdb and pg_ctl are run from it.
    QString m_bin;
    // The cluster's data directory, inside m_dir, so it goes when the test ends.
    QString m_data;
    QString m_address; // OwnAddress(), where the server listens too
    // Written into postgresql.conf and into every Location.
    int m_port = -1;
    // Set only when pg_ctl start succeeded, so cleanupTestCase stops only a running server.
    bool m_started = false;
    // As root the server runs as the postgres account (it refuses root).
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    // When set, Run wraps server programs in runuser, and initTestCase hands the directory and key
    // files to the account.
    bool m_asPostgres = false;

    // Runs a program to its end within a minute; its output on failure.
    bool Run(const QString& program, const QStringList& args, QString* output = nullptr, bool asServer = false) {
        QProcess p;
        // Merged channels, so the output returned or warned holds stderr as well.
        p.setProcessChannelMode(QProcess::MergedChannels);
        // A program that asks for input gets end of file at once instead of waiting out the
        // minute.
        p.setStandardInputFile(QProcess::nullDevice());
        // Lets the openssl arguments use bare names such as ca.key that land in m_dir.
        p.setWorkingDirectory(m_dir.path());
        if (asServer && m_asPostgres)
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} +
                        args);
        else
            p.start(program, args);
        const bool finished = p.waitForFinished(60000);
        // After the minute the process is killed and waited for again, so it is gone before p is
        // destroyed.
        if (!finished) {
            p.kill();
            p.waitForFinished();
        }
        const QString text = QString::fromLocal8Bit(p.readAll());
        if (output)
            *output = text;
        // Success needs all three: finished in time, a normal exit and code 0; a crash counts as
        // failure.
        const bool ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            qWarning("%s %s: %s", qPrintable(program), qPrintable(args.join(u' ')), qPrintable(text));
        return ok;
    }
    bool OpenSsl(const QStringList& args) { return Run(QStringLiteral("openssl"), args); }
    // A CA certificate and its key, on a P-256 key (quick to make).
    bool MakeCa(const QString& name) {
        // -nodes leaves the key unencrypted, so nothing asks for a passphrase; name "ca" gives
        // ca.key and ca.crt in m_dir, the file the rows name as sslrootcert=ca.crt.
        return OpenSsl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-x509"), QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-nodes"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(name), QStringLiteral("-keyout"),
                        name + QStringLiteral(".key"), QStringLiteral("-out"), name + QStringLiteral(".crt")});
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // The 连接 setting as a workstation's soft.ini holds it, for `host`.
    QString Location(const QString& host, const QString& ssl) const {
        // The ssl part is appended as given; with port 5433 and host localhost the string reads
        // "host=localhost port=5433 dbname=postgres user=vxtls sslmode=…" before ServerUri takes
        // it.
        return vx::ServerUri(
            QStringLiteral("host=%1 port=%2 dbname=postgres user=vxtls %3").arg(host).arg(m_port).arg(ssl));
    }

private slots:
    void initTestCase() {
        if (!vxtest::ServerMode())
            QSKIP("runs with the server tests only (tst_servertls_server)");
        // With VX_TEST_SERVER_REQUIRED=1, missing server programs fail the run instead of skipping
        // it.
        const bool required = qEnvironmentVariableIntValue("VX_TEST_SERVER_REQUIRED") == 1;
        m_bin = ServerBinDir();
        if (m_bin.isEmpty()) {
            if (required)
                QFAIL("no PostgreSQL server programs under /usr/lib/postgresql");
            QSKIP("no PostgreSQL server programs under /usr/lib/postgresql");
        }
        QVERIFY(m_dir.isValid());
        m_data = Path(QStringLiteral("data"));
        if (::geteuid() == 0) {
            const passwd* account = ::getpwnam("postgres");
            QVERIFY2(account, "run as root, the test needs the postgres account to run the server");
            m_uid = account->pw_uid;
            m_gid = account->pw_gid;
            m_asPostgres = true;
        }
        // The CA of the server's certificate, and another one.
        QVERIFY(MakeCa(QStringLiteral("ca")));
        // otherca signs nothing; it is the wrong CA for the "certificate of another CA" row.
        QVERIFY(MakeCa(QStringLiteral("otherca")));
        {
            QFile extensions(Path(QStringLiteral("server.ext")));
            QVERIFY(extensions.open(QIODevice::WriteOnly));
            // The machine's own address too: a server on another machine
            // with a proper certificate is reached by it.
            m_address = OwnAddress();
            // Without such an address the certificate names only localhost, and anotherMachine
            // skips its rows.
            extensions.write(m_address.isEmpty() ? QByteArray("subjectAltName=DNS:localhost\n")
                                                 : "subjectAltName=DNS:localhost,IP:" + m_address.toLatin1() + '\n');
        }
        // The server's own key and request, with the common name localhost.
        QVERIFY(
            OpenSsl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-nodes"), QStringLiteral("-newkey"),
                     QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                     QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"),
                     QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr")}));
        // Signed by ca; server.ext adds the subjectAltName list, and -CAcreateserial writes the
        // serial file the signing needs.
        QVERIFY(OpenSsl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                         QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                         QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.crt")}));
        // PostgreSQL will not load a private key that other users can read.
        QVERIFY(::chmod(QFile::encodeName(Path(QStringLiteral("server.key"))).constData(), 0600) == 0);
        // Hands the directory and both files to the postgres account, so the server can read them
        // and initdb can make the data directory inside.
        if (m_asPostgres) {
            for (const QString& name : {QString(), QStringLiteral("server.key"), QStringLiteral("server.crt")})
                QVERIFY(::chown(QFile::encodeName(name.isEmpty() ? m_dir.path() : Path(name)).constData(), m_uid,
                                m_gid) == 0);
        }

        // Trust authentication and a superuser named vxtls, the user= of every Location; -N skips
        // syncing to disk for speed.
        QVERIFY(Run(m_bin + QStringLiteral("/initdb"),
                    {QStringLiteral("-D"), m_data, QStringLiteral("-U"), QStringLiteral("vxtls"),
                     QStringLiteral("--auth=trust"), QStringLiteral("-N"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                     QStringLiteral("--locale=C")},
                    nullptr, true));
        m_port = FreePort();
        QVERIFY(m_port > 0);
        {
            QFile conf(m_data + QStringLiteral("/postgresql.conf"));
            QVERIFY(conf.open(QIODevice::Append));
            conf.write(QStringLiteral("port = %1\nlisten_addresses = 'localhost%5'\nunix_socket_directories = '%2'\n"
                                      "ssl = on\nssl_cert_file = '%3'\nssl_key_file = '%4'\nfsync = off\n"
                                      "max_connections = 10\nshared_buffers = 16MB\n")
                           .arg(m_port)
                           .arg(m_dir.path(), Path(QStringLiteral("server.crt")), Path(QStringLiteral("server.key")),
                                m_address.isEmpty() ? QString() : u',' + m_address)
                           .toUtf8());
            // Over the network only encrypted; the local socket for pg_ctl.
            QFile hba(m_data + QStringLiteral("/pg_hba.conf"));
            QVERIFY(hba.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Only hostssl lines for TCP: a connection in clear matches no line and the server
            // refuses it, the "no encryption" reason the rows expect.
            hba.write("local all all trust\nhostssl all all 127.0.0.1/32 trust\nhostssl all all ::1/128 trust\n");
            if (!m_address.isEmpty())
                hba.write("hostssl all all " + m_address.toLatin1() + "/32 trust\n");
        }
        QString output;
        // -w waits until the server accepts connections, at most 50 seconds, inside Run's
        // one-minute limit.
        m_started = Run(m_bin + QStringLiteral("/pg_ctl"),
                        {QStringLiteral("-D"), m_data, QStringLiteral("-l"), Path(QStringLiteral("server.log")),
                         QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("50"), QStringLiteral("start")},
                        &output, true);
        if (!m_started) {
            // The server's own messages are in server.log, not in pg_ctl's output, so they are
            // shown when starting fails.
            QFile log(Path(QStringLiteral("server.log")));
            if (log.open(QIODevice::ReadOnly))
                qWarning("%s", log.readAll().constData());
        }
        QVERIFY2(m_started, qPrintable(output));
    }

    void cleanupTestCase() {
        // Immediate mode skips the checkpoint; the data directory is thrown away with m_dir
        // anyway.
        if (m_started)
            Run(m_bin + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                 QStringLiteral("stop")},
                nullptr, true);
    }

    // verify-full against the server's CA: connected, and encrypted.
    void verifyFullConnects() {
        DbConnection connection;
        const QString location =
            Location(QStringLiteral("localhost"),
                     QStringLiteral("sslmode=verify-full sslrootcert='%1'").arg(Path(QStringLiteral("ca.crt"))));
        // No password: every line in pg_hba.conf trusts.
        QVERIFY2(connection.Connect(location, QString()), qPrintable(connection.LastError()));
        DbRecordset rs;
        rs.Bind(&connection);
        // This backend's row in pg_stat_ssl; ssl is cast to int so ReadInt gives 1 or 0.
        QVERIFY(rs.OpenSql(QStringLiteral("select ssl::int as ssl, version from pg_stat_ssl where pid = "
                                          "pg_backend_pid()")));
        QCOMPARE(rs.RecordCount(), 1);
        qint64 encrypted = 0;
        QVERIFY(rs.ReadInt(QStringLiteral("ssl"), encrypted));
        QCOMPARE(encrypted, qint64(1));
        QString version;
        QVERIFY(rs.ReadText(QStringLiteral("version"), version));
        // For example "TLSv1.3".
        QVERIFY2(version.startsWith(QStringLiteral("TLS")), qPrintable(version));
    }

    // Each refused with its reason; none falls back to a connection in
    // clear (the server would refuse that too: the last row).
    void mismatchRefused_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("ssl");
        QTest::addColumn<QString>("reason");
        QTest::newRow("certificate for another name")
            << QStringLiteral("127.0.0.1") << QStringLiteral("sslmode=verify-full sslrootcert=ca.crt")
            << QStringLiteral("does not match host name \"127.0.0.1\"");
        QTest::newRow("certificate of another CA")
            << QStringLiteral("localhost") << QStringLiteral("sslmode=verify-full sslrootcert=otherca.crt")
            << QStringLiteral("certificate verify failed");
        QTest::newRow("CA file missing") << QStringLiteral("localhost")
                                         << QStringLiteral("sslmode=verify-full sslrootcert=missing.crt")
                                         << QStringLiteral("root certificate");
        // libpq does not encrypt, and pg_hba.conf has no line for it.
        QTest::newRow("clear text") << QStringLiteral("localhost") << QStringLiteral("sslmode=disable")
                                    << QStringLiteral("no encryption");
    }
    void mismatchRefused() {
        QFETCH(QString, host);
        QFETCH(QString, ssl);
        QFETCH(QString, reason);
        // Certificate files named by their full paths.
        ssl.replace(QStringLiteral("sslrootcert="), QStringLiteral("sslrootcert=") + m_dir.path() + u'/');
        DbConnection connection;
        vx::ErrorCollector errors;
        QVERIFY(!connection.Connect(Location(host, ssl), QString()));
        QVERIFY2(connection.LastError().contains(reason), qPrintable(connection.LastError()));
        // A refused connection must not be left half open.
        QVERIFY(!connection.IsOpen());
    }

    // A server on another machine, as this machine's own address or name
    // (no loopback) makes it: verify-full is added to a location without
    // sslmode, a weaker one is refused before anything is sent, unless
    // soft.ini's 允许明文连接 names the host; then the location is used as
    // written (encrypted without checks, or in clear, which this server
    // refuses itself).
    void anotherMachine_data() {
        QTest::addColumn<bool>("byName"); // the host name, else the address
        QTest::addColumn<QString>("ssl");
        QTest::addColumn<bool>("excepted");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("reason");
        // The address is used in every row but those with byName set.
        QTest::newRow("no sslmode, the server's CA: verify-full, connected")
            << false << QStringLiteral("sslrootcert=ca.crt") << false << true << QString();
        QTest::newRow("no sslmode, no CA: verify-full, refused")
            << false << QStringLiteral("sslrootcert=missing.crt") << false << false
            << QStringLiteral("root certificate");
        // Refused by the client for want of an exception, so the reason names the setting.
        QTest::newRow("require refused") << false << QStringLiteral("sslmode=require") << false << false
                                         << QStringLiteral("允许明文连接");
        QTest::newRow("verify-ca refused") << false << QStringLiteral("sslmode=verify-ca sslrootcert=ca.crt") << false
                                           << false << QStringLiteral("允许明文连接");
        QTest::newRow("clear text refused")
            << false << QStringLiteral("sslmode=disable") << false << false << QStringLiteral("允许明文连接");
        QTest::newRow("by name, clear text refused")
            << true << QStringLiteral("sslmode=disable") << false << false << QStringLiteral("允许明文连接");
        // Excepted, the location goes as written: encrypted, with no certificate check.
        QTest::newRow("excepted, require: encrypted unchecked")
            << false << QStringLiteral("sslmode=require") << true << true << QString();
        QTest::newRow("excepted, clear text: the server refuses it")
            << false << QStringLiteral("sslmode=disable") << true << false << QStringLiteral("no encryption");
        QTest::newRow("excepted name, clear text: the server refuses it")
            << true << QStringLiteral("sslmode=disable") << true << false << QStringLiteral("no encryption");
    }
    void anotherMachine() {
        QFETCH(bool, byName);
        QFETCH(QString, ssl);
        QFETCH(bool, excepted);
        QFETCH(bool, connected);
        QFETCH(QString, reason);
        // The machine's own address, unless the row asks for its name.
        QString host = m_address;
        if (byName) {
            // The machine's name, when it leads to an address the server
            // listens on.
            char name[256] = {};
            // One byte held back keeps name terminated even when gethostname cuts a long name
            // short.
            host = ::gethostname(name, sizeof name - 1) == 0 ? QString::fromLocal8Bit(name) : QString();
            addrinfo hints{};
            hints.ai_family = AF_INET;
            addrinfo* found = nullptr;
            bool listened = false;
            if (!host.isEmpty() && ::getaddrinfo(name, nullptr, &hints, &found) == 0) {
                for (const addrinfo* a = found; a && !listened; a = a->ai_next) {
                    char text[INET_ADDRSTRLEN] = {};
                    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, text,
                                sizeof text);
                    // Either address will do: the server listens on both.
                    listened = QLatin1String(text) == m_address || QLatin1String(text) == QLatin1String("127.0.0.1");
                }
                ::freeaddrinfo(found);
            }
            // localhost counts as loopback, not as another machine, so it tests nothing here.
            if (!listened || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
                QSKIP("this machine's name leads to no address the test server listens on");
        } else if (host.isEmpty()) {
            QSKIP("this machine has no address but its loopback");
        }
        // soft.ini of a data folder of the test's own.
        const QString data = Path(QStringLiteral("data-folder"));
        QVERIFY(QDir().mkpath(data));
        // Points IniPath at the test's own folder, so the user's soft.ini stays untouched; the
        // guard unsets it on every way out, failed checks included.
        qputenv(vx::kDataDirVariable, QFile::encodeName(data));
        const auto restore = qScopeGuard([] { qunsetenv(vx::kDataDirVariable); });
        QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kDatabaseSection, QStringLiteral("允许明文连接"),
                                   excepted ? QStringLiteral("db9, ") + host : QStringLiteral("db9")));

        ssl.replace(QStringLiteral("sslrootcert="), QStringLiteral("sslrootcert=") + m_dir.path() + u'/');
        DbConnection connection;
        vx::ErrorCollector errors;
        // Trust ignores the password; it is passed so the error text can be checked not to hold
        // it.
        const bool opened = connection.Connect(Location(host, ssl), QStringLiteral("s3cret"));
        QCOMPARE(opened, connected);
        if (!connected) {
            QVERIFY2(connection.LastError().contains(reason), qPrintable(connection.LastError()));
            if (reason == QLatin1String("允许明文连接"))
                QVERIFY2(connection.LastError().contains(host), qPrintable(connection.LastError()));
            QVERIFY(!connection.LastError().contains(QStringLiteral("s3cret")));
            return;
        }
        DbRecordset rs;
        rs.Bind(&connection);
        QVERIFY(rs.OpenSql(QStringLiteral("select ssl::int as ssl from pg_stat_ssl where pid = pg_backend_pid()")));
        qint64 encrypted = 0;
        QVERIFY(rs.ReadInt(QStringLiteral("ssl"), encrypted));
        QCOMPARE(encrypted, qint64(1));
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TestServerTls test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_servertls.moc"
