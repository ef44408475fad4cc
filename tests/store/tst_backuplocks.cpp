// A backup taken while this process keeps its connection must leave the
// engine's locks on the database file in place: another workstation that
// opens and closes the database afterwards must not take itself for the
// last connection and fold away the log this process still writes into.
//
// The other workstation is a real second process: this executable started
// again with "--workstation PATH", which opens the database, reads it and
// closes it, printing the rows of 会员表 and the integrity check's verdict.

#include "store/backup.h"
#include "store/db.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

const char kWorkstationArg[] = "--workstation";

// The second workstation: open, read, close.
int RunWorkstation(const QString& path) {
    DbConnection connection;
    if (!connection.Connect(path, vxtest::kTestPassword)) {
        std::fputs("cannot open\n", stdout);
        return 2;
    }
    DbRecordset rs;
    rs.Bind(&connection);
    qint64 rows = -1;
    if (!rs.OpenSql(QStringLiteral("select count(*) as n from 会员表")) || !rs.ReadInt(QStringLiteral("n"), rows))
        return 2;
    QString verdict;
    if (!rs.OpenSql(QStringLiteral("PRAGMA integrity_check")) || !rs.ReadText(0, verdict))
        return 2;
    rs.Close();
    connection.Close();
    std::printf("%lld %s\n", static_cast<long long>(rows), verdict.toUtf8().constData());
    return 0;
}

struct Seen {
    qint64 rows = -1;
    QString verdict;
};

// Runs the second workstation to its end (with a deadline) and reads what it saw.
Seen OtherWorkstation(const QString& path) {
    QProcess other;
    other.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kWorkstationArg), path});
    Seen seen;
    if (!other.waitForFinished(60000) || other.exitStatus() != QProcess::NormalExit || other.exitCode() != 0)
        return seen;
    const QStringList parts = QString::fromUtf8(other.readAllStandardOutput()).trimmed().split(u' ');
    if (parts.size() == 2) {
        seen.rows = parts.at(0).toLongLong();
        seen.verdict = parts.at(1);
    }
    return seen;
}

QByteArray Head(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
}

bool AddMembers(DbConnection& connection, int from, int count) {
    for (int i = from; i < from + count; ++i) {
        if (connection.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名,帐户金额) values(?,?,?)"),
                               {QString::number(i), QStringLiteral("会员"), 10.0}) != 1)
            return false;
    }
    return true;
}

} // namespace

class TestBackupLocks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (vxtest::ServerMode())
            QSKIP("the file engine's locks only");
    }

    // "quick": nothing else writes, so the copy is taken under the write
    // lock. "pages": a transaction kept open by another connection holds the
    // write lock, so every page is copied inside a read transaction.
    void committedRowsSurviveAnotherWorkstation_data() {
        QTest::addColumn<bool>("writerHoldsLock");
        QTest::newRow("quick copy") << false;
        QTest::newRow("page copy") << true;
    }
    void committedRowsSurviveAnotherWorkstation() {
        QFETCH(bool, writerHoldsLock);
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        DbConnection own;
        QVERIFY(own.Connect(db.path(), db.password()));
        QVERIFY(AddMembers(own, 0, 50));
        qint64 expected = 50;

        DbConnection holder;
        if (writerHoldsLock) {
            QVERIFY(holder.Connect(db.path(), db.password()));
            QVERIFY(holder.BeginTrans());
            QVERIFY(AddMembers(holder, 1000, 1));
        }
        const QString target = db.runDir() + QStringLiteral("/BACKUP/a.dbak");
        QString error;
        QVERIFY2(vx::store::BackupDatabase(db.path(), db.password(), target, &error), qPrintable(error));
        if (writerHoldsLock) {
            QVERIFY(holder.CommitTrans());
            ++expected;
        }

        // Another workstation opens the database and closes it again.
        Seen seen = OtherWorkstation(db.path());
        QCOMPARE(seen.rows, expected);

        // This process goes on committing: every row must reach the others.
        QVERIFY(AddMembers(own, 100, 50));
        expected += 50;
        seen = OtherWorkstation(db.path());
        QCOMPARE(seen.rows, expected);
        QCOMPARE(seen.verdict, QStringLiteral("ok"));

        holder.Close();
        own.Close();
        seen = OtherWorkstation(db.path());
        QCOMPARE(seen.rows, expected);
        QCOMPARE(seen.verdict, QStringLiteral("ok"));

        // The quick copy is the file's bytes as they lie on disk: the cipher's
        // pages under the file's own salt (its first 16 bytes); the page
        // copy writes every page again under a salt of its own. (Read only
        // now: no connection of this process holds either file.)
        const QByteArray salt = Head(db.path());
        QCOMPARE(salt.size(), 16);
        QVERIFY(!salt.startsWith("SQLite format 3"));
        QCOMPARE(Head(target) == salt, !writerHoldsLock);

        // The backup itself holds the rows committed before it began.
        seen = OtherWorkstation(target);
        QCOMPARE(seen.rows, qint64(50));
        QCOMPARE(seen.verdict, QStringLiteral("ok"));
    }
};

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], kWorkstationArg) == 0) {
        QCoreApplication app(argc, argv);
        return RunWorkstation(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestBackupLocks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_backuplocks.moc"
