// A restore proves the whole backup before it replaces anything, and keeps
// the database it replaces: damaged, mis-shaped and rule-breaking backups
// made here are refused with the database left as it was; a good one is
// restored with the replaced database kept in BACKUP/. On a file and (as
// tst_restoreproof_server) on a server. Also "vornlex-db verify" and the
// removal of copies a killed backup left behind.

#include "store/backup.h"
#include "store/db.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

qint64 Members(const QString& location) {
    DbConnection c;
    if (!c.Connect(location, vxtest::kTestPassword))
        return -1;
    DbRecordset rs;
    rs.Bind(&c);
    qint64 n = -1;
    if (!rs.OpenSql(QStringLiteral("select count(*) as n from 会员表")) || !rs.ReadInt(QStringLiteral("n"), n))
        return -1;
    return n;
}

bool AddMembers(DbConnection& c, int from, int count) {
    if (!c.BeginTrans())
        return false;
    for (int i = from; i < from + count; ++i) {
        if (c.Execute(
                QStringLiteral("insert into 会员表(会员编号,会员姓名,联系地址,帐户金额,借书本数) values(?,?,?,?,?)"),
                {QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')), QStringLiteral("会员%1").arg(i),
                 QStringLiteral("地址").repeated(10), 10.0, 0}) != 1)
            return false;
    }
    return c.CommitTrans();
}

// Overwrites `pages` cipher pages from page `first` on with other bytes.
bool DamagePages(const QString& path, int first, int pages) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.size() < qint64(first + pages) * 4096)
        return false;
    file.seek(qint64(first) * 4096);
    return file.write(QByteArray(pages * 4096, '\x5a')) == pages * 4096;
}

int Verify(const QString& file, const QString& password = vxtest::kTestPassword) {
    QProcess tool;
    tool.start(qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex-db"),
               {QStringLiteral("verify"), file, QStringLiteral("--password"), password});
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

QStringList Kept(const QString& runDir) {
    return QDir(runDir + QStringLiteral("/BACKUP")).entryList({QStringLiteral("恢复前-*.dbak")}, QDir::Files);
}

} // namespace

class TestRestoreProof : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // Each row changes a good backup in one way (statements split at "|"); `refusal` is a part of the
    // message naming why, empty for a backup that is restored.
    void proof_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("good") << ""
                              << "";
        QTest::newRow("counters disagree: restored, reported")
            << "update 会员表 set 借书本数=2 where 会员编号='0000000000007'"
            << "";
        QTest::newRow("damaged pages") << "damage"
                                       << "损坏";
        QTest::newRow("book table missing columns")
            << "alter table 图书表 rename to 旧表|create table 图书表(自动编号 integer primary key, 条形码 text, "
               "图书编号 text, 图书名称 text)|drop table 旧表"
            << "缺少字段";
        QTest::newRow("book table replaced by a view") << "drop table 图书表|create view 图书表 as select * from 会员表"
                                                       << "视图";
        QTest::newRow("extra trigger")
            << "create trigger 奖励 after insert on 租借表 begin update 会员表 set 帐户金额=帐户金额+1000; end"
            << "触发器";
        QTest::newRow("extra table") << "create table 其他(x)"
                                     << "其他";
        QTest::newRow("extra column") << "alter table 会员表 add column 备用 text"
                                      << "多出字段";
        QTest::newRow("account ledger missing columns") << "drop table 帐户明细表|create table 帐户明细表(自动编号 "
                                                           "integer primary key, 会员自动编号 integer, 金额 real)"
                                                        << "缺少字段";
        QTest::newRow("negative balance") << "update 会员表 set 帐户金额=-1000 where 会员编号='0000000000003'"
                                          << "0000000000003";
        // What the rent of a same-day return leaves: the member owes it, and
        // the backup restores with the debt told.
        QTest::newRow("debt left by a return's rent: restored, reported")
            << "insert into 帐户明细表(会员自动编号,会员编号,类别,金额,余额) select 自动编号,会员编号,'开户',10,10 "
               "from 会员表 where 会员编号='0000000000007'|"
               "insert into 帐户明细表(会员自动编号,会员编号,类别,金额,余额) select "
               "自动编号,会员编号,'租金',-10.4,-0.4 "
               "from 会员表 where 会员编号='0000000000007'|"
               "update 会员表 set 帐户金额=-0.4 where 会员编号='0000000000007'"
            << "";
        QTest::newRow("negative price") << "PRAGMA ignore_check_constraints=ON|insert into "
                                           "图书表(条形码,图书编号,图书名称,定价,拥有数量,是否借出,被借次数) "
                                           "values('B5','N5','书',-5,1,0,0)"
                                        << "定价";
    }
    void proof() {
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        const QString backup = db.runDir() + QStringLiteral("/BACKUP/chosen.dbak");
        {
            DbConnection c;
            QVERIFY(c.Connect(db.path(), db.password()));
            QVERIFY(AddMembers(c, 0, 2000));
            QString error;
            QVERIFY2(vx::store::BackupDatabase(db.path(), db.password(), backup, &error), qPrintable(error));
            QVERIFY(AddMembers(c, 5000, 1));
        }
        // The backup is a file on both engines: changed through the file engine.
        if (change == QLatin1String("damage")) {
            QVERIFY(DamagePages(backup, 10, 13));
        } else if (!change.isEmpty()) {
            DbConnection c;
            QVERIFY(c.Connect(backup, db.password()));
            for (const QString& statement : change.split(u'|'))
                QVERIFY2(c.Execute(statement) >= 0, qPrintable(statement));
        }
        QCOMPARE(Verify(backup), refusal.isEmpty() ? 0 : 1);

        QString error;
        vx::store::RestoreOutcome outcome;
        const bool restored = vx::store::RestoreDatabase(backup, db.path(), db.password(), &error, &outcome);
        if (!refusal.isEmpty()) {
            QVERIFY(!restored);
            QVERIFY2(error.contains(refusal), qPrintable(error));
            QCOMPARE(Members(db.path()), qint64(2001));
            QVERIFY(Kept(db.runDir()).isEmpty());
            return;
        }
        QVERIFY2(restored, qPrintable(error));
        QCOMPARE(Members(db.path()), qint64(2000));
        // The replaced database is kept, a backup that opens like any other.
        const QStringList kept = Kept(db.runDir());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(outcome.keptAs, db.runDir() + QStringLiteral("/BACKUP/") + kept.at(0));
        QVERIFY(QRegularExpression(QStringLiteral("^恢复前-\\d{8}-\\d{6}\\.dbak$")).match(kept.at(0)).hasMatch());
        QCOMPARE(Members(outcome.keptAs), qint64(2001));
        QCOMPARE(outcome.notes.isEmpty(), change.isEmpty());
        if (!change.isEmpty())
            QVERIFY2(outcome.notes.join(u'\n').contains(QStringLiteral("0000000000007")),
                     qPrintable(outcome.notes.join(u'\n')));
    }

    // A backup made before the account ledger was kept is restored and gets
    // its ledger with one opening row per member, holding their balance.
    void olderBackupGetsOpeningRows() {
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        const QString backup = db.runDir() + QStringLiteral("/BACKUP/older.dbak");
        {
            DbConnection c;
            QVERIFY(c.Connect(db.path(), db.password()));
            QVERIFY(AddMembers(c, 0, 30));
            QString error;
            QVERIFY2(vx::store::BackupDatabase(db.path(), db.password(), backup, &error), qPrintable(error));
        }
        {
            DbConnection c;
            QVERIFY(c.Connect(backup, db.password()));
            QVERIFY(c.Execute(QStringLiteral("drop table 帐户明细表")) >= 0);
        }
        QCOMPARE(Verify(backup), 0);
        QString error;
        QVERIFY2(vx::store::RestoreDatabase(backup, db.path(), db.password(), &error), qPrintable(error));
        DbConnection c;
        QVERIFY(c.Connect(db.path(), db.password()));
        DbRecordset rs;
        rs.Bind(&c);
        QVERIFY(
            rs.OpenSql(QStringLiteral("select count(*) as n, sum(金额) as total, sum(余额) as after, "
                                      "count(distinct 会员自动编号) as members from 帐户明细表 where 类别='期初'")));
        qint64 n = 0, members = 0;
        double total = 0, after = 0;
        QVERIFY(rs.ReadInt(QStringLiteral("n"), n) && rs.ReadInt(QStringLiteral("members"), members));
        QVERIFY(rs.ReadReal(QStringLiteral("total"), total) && rs.ReadReal(QStringLiteral("after"), after));
        QCOMPARE(n, qint64(30));
        QCOMPARE(members, qint64(30));
        QCOMPARE(total, 300.0);
        QCOMPARE(after, 300.0);
    }

    void verifyUnreadable() {
        QTemporaryDir dir;
        const QString garbage = dir.filePath(QStringLiteral("garbage.dbak"));
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(70000, 'x'));
        file.close();
        QCOMPARE(Verify(garbage), 2);
        QCOMPARE(Verify(dir.filePath(QStringLiteral("missing.dbak"))), 2);
    }

    // A copy killed part way leaves its ".part" and journal; the next backup
    // removes them.
    void nextBackupRemovesStaleParts() {
        vxtest::TestDatabase db;
        QVERIFY(db.isValid());
        const QString folder = db.runDir() + QStringLiteral("/BACKUP");
        QVERIFY(QDir().mkpath(folder));
        for (const QString& name :
             {QStringLiteral("2024年3月5日.dbak.part"), QStringLiteral("2024年3月5日.dbak.part-journal"),
              QStringLiteral("旧.dbak.part-journal")}) {
            QFile file(folder + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(5000, 'p'));
        }
        QFile keep(folder + QStringLiteral("/2024年3月5日.dbak"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        QString error;
        QVERIFY2(vx::store::BackupDatabase(db.path(), db.password(), folder + QStringLiteral("/new.dbak"), &error),
                 qPrintable(error));
        QStringList left = QDir(folder).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, (QStringList{QStringLiteral("2024年3月5日.dbak"), QStringLiteral("new.dbak")}));
    }
};

QTEST_GUILESS_MAIN(TestRestoreProof)
#include "tst_restoreproof.moc"
