// A backup taken while this process keeps its connection must leave the
// engine's locks on the database file in place: another workstation that
// opens and closes the database afterwards must not take itself for the
// last connection and fold away the log this process still writes into.
//
// The other workstation is a real second process: this executable started
// again in the role "workstation", which opens the database, reads it and
// closes it, printing the rows of 会员表 and the integrity check's verdict.
//
// A restore must also be refused while another process holds the database
// open, even when the write-ahead log is empty then (a workstation that has
// only read since the last checkpoint): the file would be replaced under a
// connection that goes on writing into the old one.

#include "store/backup.h"
#include "store/db.h"
#include "testsupport.h"
#include "twoprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cstdio>

namespace {

// The second workstation: open, read, close.
int RunWorkstation(const vxtest::Meeting&, const QStringList& arguments) {
    if (arguments.size() != 1)
        return vxtest::ChildFails(QStringLiteral("workstation: no database named"), 2);
    const QString path = arguments.at(0);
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

// A workstation that holds the database open: it reads, says so ("open"),
// and writes a member only when told ("write", then "written"); it closes
// when told ("close").
int RunHolder(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (arguments.size() != 1)
        return vxtest::ChildFails(QStringLiteral("holder: no database named"), 2);
    DbConnection connection;
    if (!connection.Connect(arguments.at(0), vxtest::kTestPassword))
        return vxtest::ChildFails(QStringLiteral("holder: cannot open"));
    DbRecordset rs;
    rs.Bind(&connection);
    if (!rs.OpenSql(QStringLiteral("select count(*) as n from 会员表")))
        return vxtest::ChildFails(QStringLiteral("holder: cannot read"));
    rs.Close();
    if (!meeting.Mark(QStringLiteral("open")) || !meeting.WaitFor(QStringLiteral("write")))
        return vxtest::kMissedWait;
    if (connection.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名,帐户金额) values(?,?,?)"),
                           {QStringLiteral("另一台"), QStringLiteral("会员"), 10.0}) != 1)
        return vxtest::ChildFails(QStringLiteral("holder: cannot write: ") + connection.LastError());
    if (!meeting.Mark(QStringLiteral("written")) || !meeting.WaitFor(QStringLiteral("close")))
        return vxtest::kMissedWait;
    connection.Close();
    return 0;
}

struct Seen {
    qint64 rows = -1;
    QString verdict;
};

// Runs the second workstation to its end (with a deadline) and reads what it saw.
Seen OtherWorkstation(const QString& path) {
    vxtest::Meeting meeting;
    vxtest::Child other(meeting, QStringLiteral("workstation"), {path});
    Seen seen;
    QString why;
    if (!other.Finish(&why, vxtest::kMeetMillis)) {
        qWarning("%s", qPrintable(why));
        return seen;
    }
    const QStringList parts = QString::fromUtf8(other.output()).trimmed().split(u' ');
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

    // Another process holds the database open and has only read: its log is
    // empty. A restore now is refused with the database as it was, and
    // what that process writes afterwards stays in the database.
    void restoreRefusedWhileOpenWithEmptyLog() {
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        const QString backup = db.runDir() + QStringLiteral("/BACKUP/b.dbak");
        {
            DbConnection own;
            QVERIFY(own.Connect(db.path(), db.password()));
            QVERIFY(AddMembers(own, 0, 3));
            QString error;
            QVERIFY2(vx::store::BackupDatabase(db.path(), db.password(), backup, &error), qPrintable(error));
            QVERIFY(AddMembers(own, 3, 1));
        }
        // No connection of this process is left: the log is folded away.
        QVERIFY(!QFileInfo::exists(db.path() + QStringLiteral("-wal")));

        vxtest::Meeting meeting;
        vxtest::Child holder(meeting, QStringLiteral("holder"), {db.path()});
        QVERIFY2(meeting.WaitFor(QStringLiteral("open")), "the holder did not open the database");
        QCOMPARE(QFileInfo(db.path() + QStringLiteral("-wal")).size(), qint64(0));

        QString error;
        QVERIFY(!vx::store::RestoreDatabase(backup, db.path(), db.password(), &error));
        QCOMPARE(error, QStringLiteral("数据库仍在被其他程序使用，请先关闭它们再恢复。"));
        // Nothing was kept or left behind for a restore that did not happen.
        QCOMPARE(QDir(db.runDir() + QStringLiteral("/BACKUP")).entryList(QDir::Files), QStringList{"b.dbak"});
        QCOMPARE(QDir(db.runDir() + QStringLiteral("/data")).entryList({QStringLiteral("*.restore*")}, QDir::Files),
                 QStringList());

        // The holder writes while still open, then closes.
        QVERIFY(meeting.Mark(QStringLiteral("write")));
        QVERIFY2(meeting.WaitFor(QStringLiteral("written")), "the holder did not write");
        QVERIFY(meeting.Mark(QStringLiteral("close")));
        QString why;
        QVERIFY2(holder.Finish(&why), qPrintable(why));
        const Seen seen = OtherWorkstation(db.path());
        QCOMPARE(seen.rows, qint64(5));
        QCOMPARE(seen.verdict, QStringLiteral("ok"));

        // Closed everywhere, the same restore goes through.
        QVERIFY2(vx::store::RestoreDatabase(backup, db.path(), db.password(), &error), qPrintable(error));
        QCOMPARE(OtherWorkstation(db.path()).rows, qint64(3));
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (vxtest::IsChildRole())
        return vxtest::RunChildRole(
            {{QStringLiteral("workstation"), &RunWorkstation}, {QStringLiteral("holder"), &RunHolder}});
    TestBackupLocks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_backuplocks.moc"
