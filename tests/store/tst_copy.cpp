// Moving a whole database between files and a server (run as tst_copy on
// files, as tst_copy_server between a file and the server), and the backup
// and restore of a server database.

#include "store/backup.h"
#include "store/copy.h"
#include "store/db.h"
#include "store/schema.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

using vxtest::TestDatabase;

class TestCopy : public QObject {
    Q_OBJECT

    // A few rows in every table, with the values that are easy to lose on
    // the way: quotes, tabs and line breaks, a backslash, empty values,
    // dates in both stored forms, reals that have no short binary form.
    static void fill(DbConnection& c) {
        QVERIFY(c.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名,登记日期,帐户金额) values(?,?,?,?)"),
                          {QStringLiteral("0000000000001"), QStringLiteral("O'Brien\t\"x\"\n\\y"), QDate(2013, 2, 5),
                           0.1 + 0.2}) == 1);
        QVERIFY(c.Execute(QStringLiteral("insert into 会员表(会员编号) values(?)"), {QStringLiteral("2")}) == 1);
        for (int i = 0; i < 30; ++i)
            QVERIFY(c.Execute(QStringLiteral("insert into 图书表(条形码,图书名称,定价,拥有数量,入库日期) "
                                             "values(?,?,?,?,?)"),
                              {QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')), QStringLiteral("书%1").arg(i),
                               i / 3.0, i, QStringLiteral("2013-2-%1").arg(1 + i % 28)}) == 1);
        QVERIFY(c.Execute(QStringLiteral("insert into 租借表(会员编号,条形码,本书押金,借书日期) values(?,?,?,?)"),
                          {QStringLiteral("0000000000001"), QStringLiteral("0000000000003"), 31.95,
                           QDateTime(QDate(2013, 2, 5), QTime(0, 0))}) == 1);
        // The last keys deleted: the counters stay above them.
        QVERIFY(c.Execute(QStringLiteral("delete from 图书表 where 自动编号>28")) == 2);
        // The account ledger: a deposit row with its rental's key, and one
        // with empty values.
        QVERIFY(c.Execute(QStringLiteral("insert into 帐户明细表(发生时间,会员自动编号,会员编号,会员姓名,类别,金额,"
                                         "余额,操作员,租借编号,备注) values(?,?,?,?,?,?,?,?,?,?)"),
                          {QDateTime(QDate(2013, 2, 5), QTime(9, 30, 1)), 1, QStringLiteral("0000000000001"),
                           QStringLiteral("O'Brien"), QStringLiteral("押金"), -31.95, 0.1 + 0.2 - 31.95,
                           QStringLiteral("柜台"), 1, QStringLiteral("a\tb")}) == 1);
        // A member of staff, with the hash of a password.
        QVERIFY(c.Execute(QStringLiteral("insert into 职员表(职员姓名,角色,密码,状态,登记时间) values(?,?,?,?,?)"),
                          {QStringLiteral("小王"), QStringLiteral("店员"), QStringLiteral("$argon2id$v=19$x"),
                           QStringLiteral("在职"), QDateTime(QDate(2013, 2, 5), QTime(9, 0, 0))}) == 1);
        QVERIFY(c.Execute(QStringLiteral("insert into 帐户明细表(会员自动编号,类别) values(?,?)"),
                          {2, QStringLiteral("期初")}) == 1);
        // An event, its before and after as text, one of them empty.
        QVERIFY(c.Execute(QStringLiteral("insert into 事件表(发生时间,职员自动编号,职员,类别,内容,原值,新值) "
                                         "values(?,?,?,?,?,?,?)"),
                          {QDateTime(QDate(2013, 2, 5), QTime(9, 31, 0)), 1, QStringLiteral("小王"),
                           QStringLiteral("押金折扣"), QStringLiteral("[用户配置] 押金折扣"), QStringLiteral("8"),
                           QString()}) == 1);
    }

    static QList<vx::store::TableSum> sums(const QString& location) {
        QList<vx::store::TableSum> out;
        QString error;
        if (!vx::store::SumDatabase(location, vxtest::kTestPassword, out, &error))
            qWarning("%s", qPrintable(error));
        return out;
    }

    static void compareSums(const QList<vx::store::TableSum>& a, const QList<vx::store::TableSum>& b) {
        QCOMPARE(a.size(), 8); // the five tables, the account ledger, the staff and the events
        QCOMPARE(b.size(), a.size());
        for (int i = 0; i < a.size(); ++i) {
            QCOMPARE(b[i].table, a[i].table);
            QCOMPARE(b[i].rows, a[i].rows);
            QCOMPARE(b[i].sha256, a[i].sha256);
        }
    }

    static qint64 newBookKey(const QString& location) {
        DbConnection c;
        if (!c.Connect(location, vxtest::kTestPassword))
            return -1;
        DbRecordset rs;
        rs.Bind(&c);
        if (!rs.OpenTable(QStringLiteral("图书表")) || !rs.AddNew() ||
            !rs.WriteText(QStringLiteral("条形码"), QStringLiteral("new")) || !rs.SaveRow())
            return -1;
        QString key;
        rs.ReadText(QStringLiteral("自动编号"), key);
        return key.toLongLong();
    }

    // The names of a database's indexes and, as the main window reads it,
    // the count of its books.
    static QStringList indexesAndBooks(const QString& location) {
        DbConnection c;
        if (!c.Connect(location, vxtest::kTestPassword))
            return {};
        DbRecordset rs;
        rs.Bind(&c);
        const bool server = c.backend()->IsServer();
        if (!rs.OpenSql(server ? QStringLiteral("select indexname from pg_indexes where schemaname = "
                                                "current_schema() order by 1")
                               : QStringLiteral("select name from sqlite_master where type='index' and sql is not "
                                                "null order by 1")))
            return {};
        QStringList out;
        for (; !rs.AtEnd(); rs.MoveNext()) {
            QString name;
            rs.ReadText(0, name);
            out << name;
        }
        QString books;
        if (rs.OpenSql(QStringLiteral("select count(*) from 图书表")))
            rs.ReadText(0, books);
        return out << books;
    }

private slots:
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // There and back: the same rows, the same keys, the counters past the
    // copied (and deleted) keys; a target that holds rows is refused.
    void thereAndBack() {
        TestDatabase db;
        QVERIFY(db.isValid());
        {
            DbConnection c;
            QVERIFY(c.Connect(db.path(), db.password()));
            fill(c);
        }
        const auto original = sums(db.path());
        QCOMPARE(original.value(3).rows, qint64(28));

        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("copy.db"));
        // From the server to a file (or a file to a second file), then back
        // into a new server database (or file).
        std::optional<vxtest::ServerScratch> scratch;
        if (db.onServer())
            scratch.emplace(QStringLiteral("copy"));
        const QString middle = file;
        const QString back = scratch ? scratch->location() : folder.filePath(QStringLiteral("back.db"));
        QStringList progress;
        QString error;
        QVERIFY2(vx::store::CopyDatabase(
                     db.path(), db.password(), middle, db.password(),
                     [&](const QString& table, qint64 done, qint64 total) {
                         progress << QStringLiteral("%1 %2/%3").arg(table).arg(done).arg(total);
                     },
                     &error),
                 qPrintable(error));
        QVERIFY(progress.contains(QStringLiteral("图书表 28/28")));
        compareSums(original, sums(middle));
        QVERIFY2(vx::store::CopyDatabase(middle, db.password(), back, db.password(), {}, &error), qPrintable(error));
        compareSums(original, sums(back));
        // The indexes, set aside while the rows went in, are all there again.
        const QString fresh = folder.filePath(QStringLiteral("fresh.db"));
        QVERIFY2(vx::store::CreateDatabase(fresh, db.password(), false, &error), qPrintable(error));
        QStringList expected = indexesAndBooks(fresh);
        QVERIFY(expected.size() > 5);
        expected.last() = QStringLiteral("28");
        QCOMPARE(indexesAndBooks(middle), expected);
        expected = indexesAndBooks(db.path());
        QCOMPARE(expected.last(), QStringLiteral("28"));
        QCOMPARE(indexesAndBooks(back), expected);
        QCOMPARE(newBookKey(middle), qint64(31));
        QCOMPARE(newBookKey(back), qint64(31));

        QVERIFY(!vx::store::CopyDatabase(db.path(), db.password(), back, db.password(), {}, &error));
        QVERIFY2(error.contains(QStringLiteral("is not empty")), qPrintable(error));
        QCOMPARE(sums(back).value(3).rows, qint64(29));
    }

    // A target made with the preset types already holds rows: refused, and
    // nothing of the source is written into it.
    void presetTargetRefused() {
        TestDatabase db;
        QVERIFY(db.isValid());
        QTemporaryDir folder;
        std::optional<vxtest::ServerScratch> scratch;
        if (db.onServer())
            scratch.emplace(QStringLiteral("presets"));
        const QString target = scratch ? scratch->location() : folder.filePath(QStringLiteral("presets.db"));
        QString error;
        QVERIFY2(vx::store::CreateDatabase(target, db.password(), true, &error), qPrintable(error));
        {
            DbConnection c;
            QVERIFY(c.Connect(db.path(), db.password()));
            fill(c);
        }
        const auto before = sums(target);
        QVERIFY(!vx::store::CopyDatabase(db.path(), db.password(), target, db.password(), {}, &error));
        QVERIFY2(error.contains(QStringLiteral("图书类型表")), qPrintable(error));
        compareSums(before, sums(target));
        QCOMPARE(before.value(3).rows, qint64(0));
    }

    // The sums tell a copy with one changed value, even one far below what
    // the lists show, from its source.
    void sumsTellChanges_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("real in the last bit") << "update 会员表 set 帐户金额=帐户金额+5e-17 where 会员编号='2'";
        QTest::newRow("case of a text") << "update 图书表 set 图书名称='书1X' where 图书名称='书1x'";
        QTest::newRow("empty text for no value") << "update 会员表 set 会员姓名='' where 会员编号='2'";
        QTest::newRow("a key") << "update 租借表 set 自动编号=自动编号+10";
    }
    void sumsTellChanges() {
        QFETCH(QString, change);
        TestDatabase db;
        QVERIFY(db.isValid());
        DbConnection c;
        QVERIFY(c.Connect(db.path(), db.password()));
        fill(c);
        QVERIFY(c.Execute(QStringLiteral("update 会员表 set 帐户金额=0.1 where 会员编号='2'")) == 1);
        QVERIFY(c.Execute(QStringLiteral("update 图书表 set 图书名称='书1x' where 图书名称='书1'")) == 1);
        const auto before = sums(db.path());
        QCOMPARE(before.size(), 8);
        QVERIFY(c.Execute(change) == 1);
        const auto after = sums(db.path());
        QCOMPARE(after.size(), 8);
        int differing = 0;
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(after[i].rows, before[i].rows);
            differing += after[i].sha256 != before[i].sha256;
        }
        QCOMPARE(differing, 1);
    }

    void shownLocation_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user and password") << "postgresql://library:s3cr%40t@dbserver/vornlex"
                                           << "postgresql://library@dbserver/vornlex";
        QTest::newRow("password parameter") << "postgres://library@dbserver:5433/v?password=x;y&sslmode=require"
                                            << "postgres://library@dbserver:5433/v?password=***&sslmode=require";
        QTest::newRow("no password") << "postgresql://library@dbserver/vornlex"
                                     << "postgresql://library@dbserver/vornlex";
        QTest::newRow("local") << "postgresql:///vornlex"
                               << "postgresql:///vornlex";
        QTest::newRow("file") << "/srv/a:b@c/db.db"
                              << "/srv/a:b@c/db.db";
    }
    // A password written into a location never reaches a message.
    void shownLocation() {
        QFETCH(QString, location);
        QFETCH(QString, shown);
        QCOMPARE(vx::store::ShownLocation(location), shown);
    }

    // A backup of a server database is a database file with the same
    // password; its restore brings the server back to it.
    void serverBackupAndRestore() {
        if (!vxtest::ServerMode())
            QSKIP("the file engine's backup has its own tests");
        TestDatabase db;
        QVERIFY(db.isValid());
        DbConnection c;
        QVERIFY(c.Connect(db.path(), db.password()));
        fill(c);
        const auto before = sums(db.path());
        const QString target = db.runDir() + QStringLiteral("/BACKUP/") +
                               vx::store::BackupFileName(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
        QString error;
        QVERIFY2(vx::store::BackupDatabase(db.path(), db.password(), target, &error), qPrintable(error));
        QVERIFY(vx::store::IsDatabaseFile(target, db.password(), &error));
        compareSums(before, sums(target));

        // A backup of a server reads one state of it and takes no write
        // lock: another workstation in the middle of a posting does not
        // hold it up, and what it has not committed is not in the copy.
        DbConnection posting;
        QVERIFY(posting.Connect(db.path(), db.password()));
        QVERIFY(posting.BeginTrans());
        QVERIFY(posting.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+100")) == 2);
        const QString during = db.runDir() + QStringLiteral("/BACKUP/during.dbak");
        QVERIFY2(vx::store::BackupDatabase(db.path(), db.password(), during, &error), qPrintable(error));
        QVERIFY(posting.CommitTrans());
        compareSums(before, sums(during));

        QVERIFY(c.Execute(QStringLiteral("delete from 会员表")) == 2);
        QVERIFY(c.Execute(QStringLiteral("insert into 租借表(会员编号) values('x')")) == 1);
        QVERIFY(!vx::store::RestoreDatabase(target, db.path(), QStringLiteral("wrong"), &error));
        QCOMPARE(sums(db.path()).value(2).rows, qint64(0));
        QVERIFY2(vx::store::RestoreDatabase(target, db.path(), db.password(), &error), qPrintable(error));
        compareSums(before, sums(db.path()));
        // The connection that stayed open reads the restored rows.
        DbRecordset rs;
        rs.Bind(&c);
        QVERIFY(rs.OpenSql(QStringLiteral("select * from 会员表 where 会员编号=?"), {QStringLiteral("0000000000001")}));
        QCOMPARE(rs.RecordCount(), 1);
    }

    // A restore onto a server that the server refuses part way leaves the
    // server as it was: its rows, and the counters its next keys come from
    // (which the server keeps outside its transactions); the message says
    // what failed.
    void serverRestoreFailsWhole_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("wholeTransaction");
        QTest::newRow("old rows cleared") << QStringLiteral("会员表") << QStringLiteral("delete") << QString() << false;
        QTest::newRow("books, part way") << QStringLiteral("图书表") << QStringLiteral("insert")
                                         << QStringLiteral("new.自动编号=15") << false;
        QTest::newRow("rentals, the last table")
            << QStringLiteral("租借表") << QStringLiteral("insert") << QString() << false;
        QTest::newRow("books, at the end of the transaction")
            << QStringLiteral("图书表") << QStringLiteral("insert") << QStringLiteral("new.自动编号=15") << true;
    }

    void serverRestoreFailsWhole() {
        if (!vxtest::ServerMode())
            QSKIP("a restore onto a file replaces the file whole");
        QFETCH(QString, table);
        QFETCH(QString, operation);
        QFETCH(QString, condition);
        QFETCH(bool, wholeTransaction);
        TestDatabase db;
        QVERIFY(db.isValid());
        DbConnection c;
        QVERIFY(c.Connect(db.path(), db.password()));
        fill(c);
        const QString backup = db.runDir() + QStringLiteral("/BACKUP/") +
                               vx::store::BackupFileName(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
        QString error;
        QVERIFY2(vx::store::BackupDatabase(db.path(), db.password(), backup, &error), qPrintable(error));

        // After the backup: more books and a member, so the server's
        // counters stand above the backup's.
        for (int i = 0; i < 20; ++i)
            QVERIFY(c.Execute(QStringLiteral("insert into 图书表(条形码,图书名称) values(?,?)"),
                              {QStringLiteral("9%1").arg(i, 12, 10, QLatin1Char('0')), QStringLiteral("新书")}) == 1);
        QVERIFY(c.Execute(QStringLiteral("insert into 会员表(会员编号) values(?)"), {QStringLiteral("3")}) == 1);
        QVERIFY(vxtest::RefuseStatement(c, table, operation, condition,
                                        wholeTransaction ? vxtest::Refusal::Transaction : vxtest::Refusal::Statement));
        const auto before = sums(db.path());
        QCOMPARE(before.value(3).rows, qint64(48));

        QVERIFY(!vx::store::RestoreDatabase(backup, db.path(), db.password(), &error));
        QVERIFY2(error.contains(QStringLiteral("fixture failure")), qPrintable(error));
        compareSums(before, sums(db.path()));
        // New rows get the keys they would have got had the restore not
        // been tried.
        QCOMPARE(newBookKey(db.path()), qint64(51));
        QVERIFY(c.Execute(QStringLiteral("insert into 会员表(会员编号) values(?)"), {QStringLiteral("4")}) == 1);
        DbRecordset rs;
        rs.Bind(&c);
        QVERIFY(rs.OpenSql(QStringLiteral("select 自动编号 from 会员表 where 会员编号=?"), {QStringLiteral("4")}));
        QString key;
        QVERIFY(rs.ReadText(0, key));
        QCOMPARE(key, QStringLiteral("4"));
    }
};

QTEST_MAIN(TestCopy)
#include "tst_copy.moc"
