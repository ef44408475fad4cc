// Which server locations are connected to, and with which sslmode, without
// a server: a server on another machine only with sslmode=verify-full
// (added when the location gives none), unless soft.ini's
// "[数据库] 允许明文连接=" names it.

#include "common/datafolder.h"
#include "common/settings.h"
#include "store/db.h"
#include "store/schema.h"
#include "store/serverconnect.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using vx::store::DecideServerTls;
using vx::store::ServerEnvironment;

class TestServerRule : public QObject {
    Q_OBJECT

private slots:
    void decision_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("pghost");     // PGHOST
        QTest::addColumn<QString>("pghostaddr"); // PGHOSTADDR
        QTest::addColumn<QString>("pgsslmode");  // PGSSLMODE
        QTest::addColumn<QString>("plain");      // 允许明文连接
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("sslmode"); // empty: libpq's default
        QTest::addColumn<QString>("named");   // the host a refusal names

        const QString none;
        const QString full = QStringLiteral("verify-full");
        // This machine: as written.
        QTest::newRow("no host (default socket)")
            << QStringLiteral("postgresql:///vornlex") << none << none << none << none << true << none << none;
        QTest::newRow("socket directory in the URI")
            << QStringLiteral("postgresql://%2Fvar%2Frun%2Fpostgresql/vornlex?sslmode=disable") << none << none << none
            << none << true << QStringLiteral("disable") << none;
        QTest::newRow("socket directory as host=")
            << QStringLiteral("postgresql:///vornlex?host=/tmp&sslmode=disable") << none << none << none << none << true
            << QStringLiteral("disable") << none;
        QTest::newRow("localhost") << QStringLiteral("postgresql://library@LocalHost/vornlex") << none << none << none
                                   << none << true << none << none;
        QTest::newRow("127.0.0.1 in clear")
            << QStringLiteral("postgresql://127.0.0.1:5433/vornlex?sslmode=disable") << none << none << none << none
            << true << QStringLiteral("disable") << none;
        QTest::newRow("127.3.4.5") << QStringLiteral("postgresql://127.3.4.5/vornlex?sslmode=prefer") << none << none
                                   << none << none << true << QStringLiteral("prefer") << none;
        QTest::newRow("[::1]") << QStringLiteral("postgresql://[::1]:5432/vornlex?sslmode=require") << none << none
                               << none << none << true << QStringLiteral("require") << none;
        QTest::newRow("PGHOST a socket") << QStringLiteral("postgresql:///vornlex") << QStringLiteral("/run/pg") << none
                                         << none << none << true << none << none;

        // Another machine: verify-full added, or kept.
        QTest::newRow("remote name, no sslmode") << QStringLiteral("postgresql://library:s3cret@dbserver/vornlex")
                                                 << none << none << none << none << true << full << none;
        QTest::newRow("remote, verify-full written")
            << QStringLiteral("postgresql://dbserver/vornlex?sslmode=verify-full&sslrootcert=/etc/ca.crt") << none
            << none << none << none << true << full << none;
        QTest::newRow("remote address, no sslmode") << QStringLiteral("postgresql://192.0.2.7:5432/vornlex") << none
                                                    << none << none << none << true << full << none;
        QTest::newRow("host= parameter, no sslmode") << QStringLiteral("postgresql:///vornlex?host=dbserver") << none
                                                     << none << none << none << true << full << none;
        QTest::newRow("PGHOST remote, no sslmode")
            << QStringLiteral("postgresql:///vornlex") << QStringLiteral("dbserver") << none << none << none << true
            << full << none;
        QTest::newRow("PGSSLMODE verify-full") << QStringLiteral("postgresql:///vornlex") << QStringLiteral("dbserver")
                                               << none << full << none << true << full << none;
        QTest::newRow("service file, host unknown") << QStringLiteral("postgresql:///vornlex?service=library") << none
                                                    << none << none << none << true << full << none;

        // Another machine with a weaker mode: refused, naming the host.
        for (const char* mode : {"disable", "allow", "prefer", "require", "verify-ca"})
            QTest::addRow("remote, sslmode=%s", mode)
                << QStringLiteral("postgresql://library:s3cret@dbserver/vornlex?sslmode=%1").arg(QLatin1String(mode))
                << none << none << none << none << false << QString::fromLatin1(mode) << QStringLiteral("dbserver");
        QTest::newRow("host= parameter in clear")
            << QStringLiteral("postgresql:///vornlex?host=db2.library.lan&sslmode=disable") << none << none << none
            << none << false << QStringLiteral("disable") << QStringLiteral("db2.library.lan");
        QTest::newRow("PGHOST in clear") << QStringLiteral("postgresql:///vornlex?sslmode=disable")
                                         << QStringLiteral("dbserver") << none << none << none << false
                                         << QStringLiteral("disable") << QStringLiteral("dbserver");
        QTest::newRow("PGSSLMODE in clear to a remote URI host")
            << QStringLiteral("postgresql://dbserver/vornlex") << none << none << QStringLiteral("disable") << none
            << false << QStringLiteral("disable") << QStringLiteral("dbserver");
        QTest::newRow("URI host wins over PGHOST")
            << QStringLiteral("postgresql://dbserver/vornlex?sslmode=disable") << QStringLiteral("localhost") << none
            << none << none << false << QStringLiteral("disable") << QStringLiteral("dbserver");
        QTest::newRow("localhost name, remote hostaddr")
            << QStringLiteral("postgresql://localhost/vornlex?hostaddr=192.0.2.7&sslmode=disable") << none << none
            << none << none << false << QStringLiteral("disable") << QStringLiteral("localhost");
        QTest::newRow("PGHOSTADDR remote")
            << QStringLiteral("postgresql://localhost/vornlex?sslmode=disable") << none << QStringLiteral("192.0.2.7")
            << none << none << false << QStringLiteral("disable") << QStringLiteral("localhost");
        QTest::newRow("a name resolving nowhere near loopback")
            << QStringLiteral("postgresql://localhost.evil.example/vornlex?sslmode=disable") << none << none << none
            << none << false << QStringLiteral("disable") << QStringLiteral("localhost.evil.example");
        QTest::newRow("second of two hosts remote")
            << QStringLiteral("postgresql://localhost,db2:5433/vornlex?sslmode=prefer") << none << none << none << none
            << false << QStringLiteral("prefer") << QStringLiteral("db2");
        QTest::newRow("first of two hosts remote")
            << QStringLiteral("postgresql:///vornlex?host=db1,/tmp&sslmode=require") << none << none << none << none
            << false << QStringLiteral("require") << QStringLiteral("db1");
        QTest::newRow("service file in clear")
            << QStringLiteral("postgresql:///vornlex?service=library&sslmode=disable") << none << none << none << none
            << false << QStringLiteral("disable") << QStringLiteral("service=library");

        // The exception: as written, for the hosts it names only.
        QTest::newRow("excepted host in clear")
            << QStringLiteral("postgresql://library:s3cret@dbserver/vornlex?sslmode=disable") << none << none << none
            << QStringLiteral("dbserver") << true << QStringLiteral("disable") << none;
        QTest::newRow("excepted host, no sslmode") << QStringLiteral("postgresql://DBServer/vornlex") << none << none
                                                   << none << QStringLiteral("dbserver") << true << none << none;
        QTest::newRow("excepted address in clear")
            << QStringLiteral("postgresql://192.0.2.7/vornlex?sslmode=require") << none << none << none
            << QStringLiteral("db1 192.0.2.7") << true << QStringLiteral("require") << none;
        QTest::newRow("exception names another host")
            << QStringLiteral("postgresql://dbserver/vornlex?sslmode=disable") << none << none << none
            << QStringLiteral("db1,db2") << false << QStringLiteral("disable") << QStringLiteral("dbserver");
        QTest::newRow("one of two hosts excepted")
            << QStringLiteral("postgresql://db1,db2/vornlex?sslmode=disable") << none << none << none
            << QStringLiteral("db1") << false << QStringLiteral("disable") << QStringLiteral("db2");
        QTest::newRow("both hosts excepted")
            << QStringLiteral("postgresql://db1,db2/vornlex?sslmode=disable") << none << none << none
            << QStringLiteral("db2,db1") << true << QStringLiteral("disable") << none;
        QTest::newRow("one excepted, the other gets verify-full")
            << QStringLiteral("postgresql://db1,db2/vornlex") << none << none << none << QStringLiteral("db1") << true
            << full << none;
    }
    void decision() {
        QFETCH(QString, location);
        QFETCH(QString, pghost);
        QFETCH(QString, pghostaddr);
        QFETCH(QString, pgsslmode);
        QFETCH(QString, plain);
        QFETCH(bool, allowed);
        QFETCH(QString, sslmode);
        QFETCH(QString, named);
        ServerEnvironment environment;
        environment.host = pghost;
        environment.hostaddr = pghostaddr;
        environment.sslmode = pgsslmode;
        const QStringList plainHosts = plain.split(QRegularExpression(QStringLiteral("[, ]+")), Qt::SkipEmptyParts);
        const vx::store::ServerTlsDecision decision = DecideServerTls(location, plainHosts, environment);
        QCOMPARE(decision.allowed, allowed);
        QCOMPARE(decision.sslmode, sslmode);
        if (allowed) {
            QVERIFY2(decision.refusal.isEmpty(), qPrintable(decision.refusal));
            QCOMPARE(decision.addVerifyFull, sslmode == QLatin1String("verify-full") &&
                                                 !location.contains(QLatin1String("sslmode")) && pgsslmode.isEmpty());
            return;
        }
        QVERIFY(!decision.addVerifyFull);
        QVERIFY2(decision.refusal.contains(named), qPrintable(decision.refusal));
        QVERIFY2(decision.refusal.contains(QStringLiteral("[数据库] 允许明文连接=")), qPrintable(decision.refusal));
        QVERIFY2(decision.refusal.contains(QStringLiteral("sslmode=") + sslmode), qPrintable(decision.refusal));
        QVERIFY2(!decision.refusal.contains(QStringLiteral("s3cret")), qPrintable(decision.refusal));
    }

    // The connection itself applies the rule with the exceptions of soft.ini
    // and refuses before anything is sent; the data layer reports why.
    void connectionRefusedBySetting() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qputenv(vx::kDataDirVariable, QFile::encodeName(dir.path()));
        const QString location = QStringLiteral("postgresql://library:s3cret@192.0.2.7:1/vornlex?sslmode=disable");
        DbConnection connection;
        QVERIFY(!connection.Connect(location, QStringLiteral("482915")));
        QVERIFY2(connection.LastError().contains(QStringLiteral("192.0.2.7")), qPrintable(connection.LastError()));
        QVERIFY2(connection.LastError().contains(QStringLiteral("允许明文连接")), qPrintable(connection.LastError()));
        QVERIFY(!connection.LastError().contains(QStringLiteral("s3cret")));
        QVERIFY(!connection.LastError().contains(QStringLiteral("482915")));
        QString error;
        QVERIFY(!vx::store::CreateDatabase(location, QStringLiteral("482915"), true, &error));
        QVERIFY2(error.contains(QStringLiteral("允许明文连接")), qPrintable(error));

        // The setting as the administrator writes it: commas, spaces,
        // Chinese commas.
        QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kDatabaseSection, QStringLiteral("允许明文连接"),
                                   QStringLiteral("db1, 192.0.2.7，db3")));
        QCOMPARE(vx::settings::PlainConnectionHosts(),
                 QStringList({QStringLiteral("db1"), QStringLiteral("192.0.2.7"), QStringLiteral("db3")}));
        qunsetenv(vx::kDataDirVariable);
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TestServerRule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serverrule.moc"
