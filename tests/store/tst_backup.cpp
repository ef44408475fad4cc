// Backup and restore of the database file: consistent copies of a live
// database, names by the date-time text, and restores that refuse any file
// that is not a database of ours.

#include "store/backup.h"
#include "store/db.h"
#include "store/schema.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

// The marker goes into every member row the tests add, so its UTF-8 bytes would show up in a
// backup file that stored rows as plain text.
const QString kMarker = QStringLiteral("明文标记Plaintext");

// Opens a fresh connection of its own, so it counts only rows that were committed. It gives -1
// when the connection or the query fails, and also when ReadInt fails, since n starts at -1. The
// table name is pasted into the SQL, so callers pass only literal names.
qint64 Count(const QString& path, const QString& password, const QString& table) {
    DbConnection connection;
    if (!connection.Connect(path, password))
        return -1;
    DbRecordset rs;
    rs.Bind(&connection);
    if (!rs.OpenSql(QStringLiteral("select count(*) as n from ") + table))
        return -1;
    qint64 n = -1;
    rs.ReadInt(QStringLiteral("n"), n);
    return n;
}

// True only when Execute reports exactly one inserted row. The member name is always kMarker and
// the amount is always 100.0.
bool AddMember(DbConnection& connection, const QString& code) {
    return connection.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名,帐户金额) values(?,?,?)"),
                              {code, kMarker, 100.0}) == 1;
}

// SHA-256 of the file's whole contents, or an empty array when the file cannot be opened.
// Comparing digests taken before and after a call shows whether the file changed by even one byte.
QByteArray Digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Each test makes its own vxtest::TestDatabase, so no state carries over from one test to the
// next.
class TestBackup : public QObject {
    Q_OBJECT

private slots:
    // The rows expect trailing zero fields to be dropped and no zero padding. 14:07:09 keeps every
    // field, 14:00:00 keeps only the hour, and midnight keeps only the date.
    void fileName_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("name");
        QTest::newRow("seconds") << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)) << "2024年3月5日14时7分9秒.dbak";
        QTest::newRow("whole hour") << QDateTime(QDate(2024, 3, 5), QTime(14, 0, 0)) << "2024年3月5日14时.dbak";
        QTest::newRow("midnight") << QDateTime(QDate(2024, 3, 5), QTime(0, 0, 0)) << "2024年3月5日.dbak";
    }
    void fileName() {
        QFETCH(QDateTime, when);
        QFETCH(QString, name);
        QCOMPARE(vx::store::BackupFileName(when), name);
    }

    // A second connection keeps committing while the backups are taken: each
    // copy opens with the password, is whole, holds no plain text, and has
    // every row committed before it began.
    void backupOfLiveDatabase() {
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        std::atomic<bool> stop = false;
        std::atomic<int> committed = 0;
        std::atomic<bool> writerFailed = false;
        // The writer has its own connection and shares only the three atomics with the test. Each
        // loop round commits one member in its own transaction, so the row count keeps growing
        // while the backups run.
        std::thread writer([&] {
            DbConnection connection;
            if (!connection.Connect(db.path(), db.password())) {
                writerFailed = true;
                return;
            }
            // On any failure the writer sets writerFailed and returns. The flag is checked only
            // after join, so a failure mid-run does not cut the backup rounds short.
            for (int i = 0; !stop; ++i) {
                if (!connection.BeginTrans() || !AddMember(connection, QString::number(i)) ||
                    !connection.CommitTrans()) {
                    writerFailed = true;
                    return;
                }
                ++committed;
            }
        });
        // Polls until more than 50 rows are committed, so every backup round starts while the
        // writer is busy.
        QTRY_VERIFY(committed > 50);
        for (int round = 0; round < 3; ++round) {
            // This is read before the backup starts. Rows committed before that point must be in
            // the copy, and rows committed during the copy may or may not be there, so the check
            // is >= rather than ==.
            const int before = committed;
            const QString target = db.runDir() + QStringLiteral("/BACKUP/copy%1.dbak").arg(round);
            QString error;
            QVERIFY2(vx::store::BackupDatabase(db.path(), db.password(), target, &error), qPrintable(error));
            QVERIFY(Count(target, db.password(), QStringLiteral("会员表")) >= before);
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // With neither the marker bytes nor the plain SQLite header in the file, the copy is
            // not stored in clear.
            QVERIFY(!bytes.contains(kMarker.toUtf8()));
            QVERIFY(!bytes.startsWith("SQLite format 3"));
            DbConnection check;
            QVERIFY(check.Connect(target, db.password()));
            DbRecordset rs;
            rs.Bind(&check);
            QVERIFY(rs.OpenSql(QStringLiteral("PRAGMA integrity_check")));
            QString verdict;
            QVERIFY(rs.ReadText(0, verdict));
            QCOMPARE(verdict, QStringLiteral("ok"));
        }
        // The thread has to be joined before writerFailed is read, because only then has the
        // writer finished its last round.
        stop = true;
        writer.join();
        QVERIFY(!writerFailed);
    }

    // A transaction another workstation keeps open holds the write lock:
    // the backup still completes, with what was committed and without what
    // was not.
    void backupBesideAnOpenTransaction() {
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        DbConnection writer;
        QVERIFY(writer.Connect(db.path(), db.password()));
        // Member 1 commits on its own. Member 2 stays pending inside the open transaction during
        // the backup, so the copy must hold 1 row and the live database 2 rows once the commit
        // goes through.
        QVERIFY(AddMember(writer, QStringLiteral("1")));
        QVERIFY(writer.BeginTrans());
        QVERIFY(AddMember(writer, QStringLiteral("2")));
        const QString target = db.runDir() + QStringLiteral("/BACKUP/open.dbak");
        QString error;
        QVERIFY2(vx::store::BackupDatabase(db.path(), db.password(), target, &error), qPrintable(error));
        QVERIFY(writer.CommitTrans());
        QCOMPARE(Count(target, db.password(), QStringLiteral("会员表")), qint64(1));
        QCOMPARE(Count(db.path(), db.password(), QStringLiteral("会员表")), qint64(2));
        // The folder listing shows that the backup left no working files next to its target.
        QCOMPARE(QDir(db.runDir() + QStringLiteral("/BACKUP")).entryList(QDir::Files),
                 QStringList{QStringLiteral("open.dbak")});
    }

    // Both backups write to the same name. A single file holding 1 row shows that the second copy
    // replaced the first, since the member was added between the two.
    void secondBackupReplacesFirst() {
        vxtest::TestDatabase db;
        DbConnection connection;
        QVERIFY(connection.Connect(db.path(), db.password()));
        const QString target = db.runDir() + QStringLiteral("/BACKUP/") +
                               vx::store::BackupFileName(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
        QVERIFY(vx::store::BackupDatabase(db.path(), db.password(), target));
        QVERIFY(AddMember(connection, QStringLiteral("1")));
        QVERIFY(vx::store::BackupDatabase(db.path(), db.password(), target));
        QCOMPARE(QDir(db.runDir() + QStringLiteral("/BACKUP")).entryList(QDir::Files).size(), 1);
        QCOMPARE(Count(target, db.password(), QStringLiteral("会员表")), qint64(1));
    }

    // Backups, the file a restore keeps and the restored database are the
    // user's alone whatever the umask of the program that makes them (a
    // host program of the libraries, say), both when the copy is quick and
    // when it copies the pages beside an open write.
    void backupsAndRestoreArePrivate_data() {
        QTest::addColumn<bool>("writeOpen");
        QTest::newRow("quick copy") << false;
        QTest::newRow("page copy beside an open write") << true;
    }
    void backupsAndRestoreArePrivate() {
        QFETCH(bool, writeOpen);
        // With umask 022 the usual defaults would be 0755 for a folder and 0644 for a file. The
        // checks below expect 0700 and 0600.
        vxtest::Umask loose(022);
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        const QString folder = db.runDir() + QStringLiteral("/BACKUP");
        const QString target = folder + QStringLiteral("/a.dbak");
        {
            DbConnection writer;
            QVERIFY(writer.Connect(db.path(), db.password()));
            QVERIFY(AddMember(writer, QStringLiteral("1")));
            if (writeOpen) {
                QVERIFY(writer.BeginTrans());
                QVERIFY(AddMember(writer, QStringLiteral("2")));
            }
            QString error;
            QVERIFY2(vx::store::BackupDatabase(db.path(), db.password(), target, &error), qPrintable(error));
            if (writeOpen)
                QVERIFY(writer.CommitTrans());
        }
        QCOMPARE(vxtest::ModeOf(folder), 0700);
        QCOMPARE(vxtest::ModeOf(target), 0600);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("a.dbak")});

        vx::store::RestoreOutcome outcome;
        QString error;
        // The last argument names the folder where the file being replaced is kept. outcome.keptAs
        // reports that file's path.
        QVERIFY2(vx::store::RestoreDatabase(target, db.path(), db.password(), &error, &outcome, folder),
                 qPrintable(error));
        // After the restore the count is 1 in both rows. With writeOpen the live database had 2
        // members after the commit, and the restore rolls it back to the backup's 1.
        QCOMPARE(Count(db.path(), db.password(), QStringLiteral("会员表")), qint64(1));
        QVERIFY(outcome.keptAs.startsWith(folder + QStringLiteral("/恢复前-")));
        QCOMPARE(vxtest::ModeOf(outcome.keptAs), 0600);
        QCOMPARE(vxtest::ModeOf(db.path()), 0600);
        QCOMPARE(vxtest::ModeOf(target), 0600);
    }

    void backupWithWrongPasswordFails() {
        vxtest::TestDatabase db;
        const QString target = db.runDir() + QStringLiteral("/BACKUP/x.dbak");
        QString error;
        // A wrong password must fail with an error text and must not leave a file at the target.
        QVERIFY(!vx::store::BackupDatabase(db.path(), QStringLiteral("wrong"), target, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(target));
    }

    void restoreGivesTheBackedUpRows() {
        vxtest::TestDatabase db;
        const QString target = db.runDir() + QStringLiteral("/BACKUP/a.dbak");
        {
            DbConnection connection;
            QVERIFY(connection.Connect(db.path(), db.password()));
            QVERIFY(AddMember(connection, QStringLiteral("1")));
            QVERIFY(AddMember(connection, QStringLiteral("2")));
            QVERIFY(vx::store::BackupDatabase(db.path(), db.password(), target));
            QVERIFY(AddMember(connection, QStringLiteral("3")));
            // The expected result of 6 deleted rows is the number of rows the schema puts in 图书类型表
            // when it is created. Deleting them gives the restore a change to undo in a second
            // table.
            QCOMPARE(connection.Execute(QStringLiteral("delete from 图书类型表")), qint64(6));
        }
        QString error;
        QVERIFY2(vx::store::RestoreDatabase(target, db.path(), db.password(), &error), qPrintable(error));
        QCOMPARE(Count(db.path(), db.password(), QStringLiteral("会员表")), qint64(2));
        QCOMPARE(Count(db.path(), db.password(), QStringLiteral("图书类型表")), qint64(6));
        // After a successful restore no ".restore" file is left beside the database.
        QVERIFY(!QFile::exists(db.path() + QStringLiteral(".restore")));
    }

    // Nothing but a database of ours, keyed with the same password, may
    // replace the database.
    void restoreRefusesForeignFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("other password") << "password";
        QTest::newRow("missing tables") << "tables";
        QTest::newRow("missing file") << "missing";
        QTest::newRow("the database under another name") << "link";
        QTest::newRow("the database itself") << "itself";
    }
    // Every kind gives a source that must be refused. "missing" creates nothing at the source
    // path, because mkpath makes only the folder, and "itself" uses the database's own path as the
    // source.
    void restoreRefusesForeignFiles() {
        QFETCH(QString, kind);
        vxtest::TestDatabase db;
        {
            DbConnection connection;
            QVERIFY(connection.Connect(db.path(), db.password()));
            QVERIFY(AddMember(connection, QStringLiteral("1")));
        }
        // Taken after the connection's block has closed it, so the digest is of the file at rest.
        const QByteArray before = Digest(db.path());
        const QString source = db.runDir() + QStringLiteral("/BACKUP/bad.dbak");
        QDir().mkpath(db.runDir() + QStringLiteral("/BACKUP"));
        if (kind == QLatin1String("garbage") || kind == QLatin1String("empty")) {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("garbage"))
                file.write(QByteArray(70000, 'x'));
        } else if (kind == QLatin1String("password")) {
            QVERIFY(vx::store::CreateDatabase(source, QStringLiteral("another"), true));
        } else if (kind == QLatin1String("link")) {
            // A hard link, so the source is the same file as the database under a second name.
            // ::link returns 0 on success.
            QVERIFY(::link(QFile::encodeName(db.path()).constData(), QFile::encodeName(source).constData()) == 0);
        } else if (kind == QLatin1String("tables")) {
            QVERIFY(vx::store::CreateDatabase(source, db.password(), true));
            DbConnection other;
            QVERIFY(other.Connect(source, db.password()));
            // A DDL statement reports no changed rows, so any result of 0 or more counts as
            // success here.
            QVERIFY(other.Execute(QStringLiteral("drop table 租借表")) >= 0);
        }
        const QString chosen = kind == QLatin1String("itself") ? db.path() : source;
        QString error;
        QVERIFY(!vx::store::RestoreDatabase(chosen, db.path(), db.password(), &error));
        QVERIFY(!error.isEmpty());
        // The unchanged digest shows that a refused restore did not touch the database's bytes.
        QCOMPARE(Digest(db.path()), before);
        QCOMPARE(Count(db.path(), db.password(), QStringLiteral("会员表")), qint64(1));
        QVERIFY(!QFile::exists(db.path() + QStringLiteral(".restore")));
    }

    // A database still open somewhere keeps transactions in its log that a
    // replaced file would lose.
    void restoreRefusesAnOpenDatabase() {
        vxtest::TestDatabase db;
        const QString target = db.runDir() + QStringLiteral("/BACKUP/a.dbak");
        QVERIFY(vx::store::BackupDatabase(db.path(), db.password(), target));
        DbConnection open;
        // The connection stays open while the restore runs. The member it adds after the backup
        // must still be there, so the count is 1 and not the backup's 0.
        QVERIFY(open.Connect(db.path(), db.password()));
        QVERIFY(AddMember(open, QStringLiteral("1")));
        QString error;
        QVERIFY(!vx::store::RestoreDatabase(target, db.path(), db.password(), &error));
        QCOMPARE(Count(db.path(), db.password(), QStringLiteral("会员表")), qint64(1));
    }
};

// Supplies main with a QCoreApplication and no GUI, then runs every private slot of TestBackup as
// a test.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
