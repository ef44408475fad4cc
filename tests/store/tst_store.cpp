// The data layer on a real encrypted database file, and (run as
// tst_store_server) on a PostgreSQL server.

#include "common/errorsink.h"
#include "common/settings.h"
#include "store/backend.h"
#include "store/backup.h"
#include "store/copy.h"
#include "store/db.h"
#include "store/schema.h"
#include "store/serversql.h"
#include "testsupport.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using vxtest::DialogRecorder;
using vxtest::TestDatabase;

// Qt Test runs each private slot as one test, in the order declared, after initTestCase; a skip
// there skips all of them. The static helpers above the slots prepare and read rows through
// DbConnection and DbRecordset. Several tests run on both engines and pick their expectations by
// vxtest::ServerMode or TestDatabase::onServer, so one body covers a file and a server.
class TestStore : public QObject {
    Q_OBJECT

    // A connection and a recordset on the fixture, opened for each test.
    struct Fixture {
        // Declared first, so it is built before the connection and destroyed after it and the
        // recordset; members are destroyed in reverse order, rs first, then connection, then db.
        TestDatabase db;
        DbConnection connection;
        // Bound to the connection in the constructor; helpers such as addMember and count reopen
        // it for each statement, so a test must not expect its earlier rows to stay current across
        // those calls.
        DbRecordset rs;
        // QVERIFY inside a constructor or a void helper returns only from that function; the
        // failure is still recorded against the running test.
        Fixture() {
            QVERIFY(db.isValid());
            QVERIFY(connection.Connect(db.path(), db.password()));
            QVERIFY(rs.Bind(&connection));
        }
    };

    // Other columns of the new row are left to the table's defaults, which defaultsOnInsert
    // checks. The recordset is closed at the end so the caller may reuse it for any table.
    static void addMember(DbRecordset& rs, const QString& number, const QString& name) {
        QVERIFY(rs.OpenTable(QStringLiteral("会员表")));
        QVERIFY(rs.AddNew());
        QVERIFY(rs.WriteText(QStringLiteral("会员编号"), number));
        QVERIFY(rs.WriteText(QStringLiteral("会员姓名"), name));
        QVERIFY(rs.SaveRow());
        rs.Close();
    }

    // The count is aliased "n" so ReadInt can find it by name. Returns -1 when the statement
    // fails; n also stays -1 if the read fails. The 64-bit count is narrowed to int, which fits
    // the row counts used here.
    static int count(DbRecordset& rs, const QString& table) {
        if (!rs.OpenSql(QStringLiteral("select count(*) as n from ") + table))
            return -1;
        qint64 n = -1;
        rs.ReadInt(QStringLiteral("n"), n);
        rs.Close();
        return static_cast<int>(n);
    }

    // The engine's own text for a failure, by engine.
    static QString engineText(const char* file, const char* server) {
        // Callers test the reported text with contains, so each argument only needs to be a
        // fragment that the matching engine puts in its message.
        return QString::fromUtf8(vxtest::ServerMode() ? server : file);
    }

    // The same rows on a file and on the server, for statements run on both.
    static void SeedAlike(DbConnection& c) {
        // Any failing statement fails the test with its text and the connection's LastError, so a
        // seeding problem is reported at the statement that caused it.
        const auto run = [&c](const QString& sql, const QVariantList& params = {}) {
            if (c.Execute(sql, params) < 0)
                QFAIL(qPrintable(sql + QStringLiteral(": ") + c.LastError()));
        };
        // The quoted column "a?" has a question mark in its name; the dialect test "placeholders,
        // not in texts or names" writes to it and needs the data layer to leave it alone.
        run(QStringLiteral(
            "create table 试验表(自动编号 integer primary key, 会员编号 text, 会员姓名 text, \"a?\" text)"));
        // Keys are given explicitly (1 to 3), so both engines hold the same keys whatever their
        // own numbering would give.
        for (int i = 1; i <= 3; ++i)
            run(QStringLiteral("insert into 试验表(自动编号,会员编号,会员姓名) values(?,?,?)"),
                {i, QString::number(i), QStringLiteral("名%1").arg(i)});
        const QString book =
            QStringLiteral("insert into 图书表(条形码,图书名称,类型,被借次数,是否借出,定价) values(?,?,?,?,?,?)");
        const QVariant none;
        // The rows hold what the dialect tests probe: a backslash and percent sign in a title, an
        // underscore, null types, equal borrow counts for ties, and a very large and a very small
        // price.
        const QList<QVariantList> books = {
            {"0000000000001", "红楼梦", "小说", 3, 1, 35.5},
            {"0000000000002", "C:\\书目\\100%", "工具书", 0, 0, 10.0},
            {"0000000000003", "西游记", "小说", 3, 0, 0.1},
            {"0000000000004", "a_b", none, 0, 2, 20.0},
            {"0000000000005", "三国", "漫画", 1, 0, 1000000.0},
            {"0000000000006", "水浒", none, 1, 0, 2.25},
        };
        // Each row is inserted by the same statement with its six values bound in column order.
        for (const QVariantList& row : books)
            run(book, row);
        // A null borrow count after the insert gives ordering tests an empty value, which must
        // sort first in ascending order on both engines.
        run(QStringLiteral("update 图书表 set 被借次数=null where 条形码='0000000000006'"));
        const QString member = QStringLiteral("insert into 会员表(会员编号,会员姓名,帐户金额) values(?,?,?)");
        run(member, {"0000000000001", "张三", 100.0});
        run(member, {"0000000000002", "李四", 20.5});
        run(member, {"0000000000003", "王五", 100.0});
        // 0.1 + 0.2 is bound as a double; the next statement sets this balance to null, so
        // descending sorts on 帐户金额 meet an empty value as well as the tie between the two rows at
        // 100.0.
        run(member, {"0000000000004", "赵六", 0.1 + 0.2});
        run(QStringLiteral("update 会员表 set 帐户金额=null where 会员编号='0000000000004'"));
        const QString rental = QStringLiteral("insert into 租借表(会员编号,条形码,本书押金,借书日期) values(?,?,?,?)");
        // One rental date is bound as a QDate and the other as a QDateTime with a time, so both
        // kinds of date are read back on both engines.
        run(rental, {"0000000000001", "0000000000001", 31.95, QDate(2013, 2, 5)});
        run(rental, {"0000000000002", "0000000000004", 18.0, QDateTime(QDate(2013, 2, 6), QTime(9, 30))});
        // Deleting the fifth book leaves a gap in the keys (1 to 4, then 6), so a key range or a
        // limit differs from a plain position.
        run(QStringLiteral("delete from 图书表 where 条形码='0000000000005'"));
        // The preset types carry the time they were made.
        const QDateTime made(QDate(2024, 3, 5), QTime(14, 7, 9));
        // The preset type rows are stamped with creation time by default; setting them to one
        // fixed time makes the two databases read the same.
        run(QStringLiteral("update 图书类型表 set 添加时间=?"), {made});
        run(QStringLiteral("update 会员类型表 set 添加时间=?"), {made});
    }

    // A result as the data layer reads it: the names, then each row's texts.
    static QStringList ResultTexts(DbConnection& c, const QString& sql, const QVariantList& params = {}) {
        DbRecordset rs;
        rs.Bind(&c);
        if (!rs.OpenSql(sql, params))
            return {QStringLiteral("failed: ") + c.LastError()};
        QStringList names;
        for (int i = 0; i < rs.FieldCount(); ++i)
            names << rs.FieldName(i);
        QStringList out{names.join(u'|')};
        for (; !rs.AtEnd(); rs.MoveNext()) {
            QStringList row;
            for (int i = 0; i < rs.FieldCount(); ++i) {
                QString text;
                rs.ReadText(i, text);
                row << text;
            }
            out << row.join(u'|');
        }
        return out;
    }

    // Runs `sql` on a file and on the server holding the same rows and
    // compares what comes back; a write is compared by the rows it changed,
    // the key it gave, and what `after` then reads. A statement without an
    // order compares its rows as a set.
    static void SameOnBothEngines(const QString& sql, const QVariantList& params = {}, const QString& after = {},
                                  bool sameNames = true) {
        if (!vxtest::ServerMode())
            QSKIP("compared with the server's results when run against a server");
        // On a server run, TestDatabase gives the server database, so `server.path()` is a server
        // location and the file is made beside it in a temporary folder.
        TestDatabase server;
        QVERIFY(server.isValid());
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("alike.db"));
        QString error;
        QVERIFY2(vx::store::CreateDatabase(file, server.password(), true, &error), qPrintable(error));
        DbConnection onFile, onServer;
        QVERIFY(onFile.Connect(file, server.password()));
        QVERIFY(onServer.Connect(server.path(), server.password()));
        SeedAlike(onFile);
        SeedAlike(onServer);
        // Only a leading "select" (any case, after whitespace) counts as a read; anything else
        // goes through Execute as a write.
        const bool select = sql.trimmed().startsWith(QStringLiteral("select"), Qt::CaseInsensitive);
        if (select) {
            QStringList fromFile = ResultTexts(onFile, sql, params);
            QStringList fromServer = ResultTexts(onServer, sql, params);
            // Only the file's result is required to succeed; a refusal on the server alone still
            // shows up as a difference in the comparison below.
            QVERIFY2(!fromFile.value(0).startsWith(QStringLiteral("failed")), qPrintable(fromFile.value(0)));
            // The test for order is a substring match anywhere in the statement: an "order by",
            // "limit" or "group by" keeps the rows in the order they came back, so the test
            // compares that order too.
            if (!sql.contains(QStringLiteral("order by"), Qt::CaseInsensitive) &&
                !sql.contains(QStringLiteral("limit"), Qt::CaseInsensitive) &&
                !sql.contains(QStringLiteral("group by"), Qt::CaseInsensitive)) {
                // Sorting starts at begin() + 1 so the header line stays first; the rows are then
                // compared as a set.
                std::sort(fromFile.begin() + 1, fromFile.end());
                std::sort(fromServer.begin() + 1, fromServer.end());
            }
            if (!sameNames) {
                fromFile.removeFirst();
                fromServer.removeFirst();
            }
            // The server's result is the actual value and the file's the expected one, so a
            // mismatch is reported as the server differing from the file.
            QCOMPARE(fromServer, fromFile);
            return;
        }
        qint64 fileKey = -1, serverKey = -1;
        const qint64 fileChanged = onFile.Execute(sql, params, &fileKey);
        const qint64 serverChanged = onServer.Execute(sql, params, &serverKey);
        // A write must change at least one row on the file; the server must then report the same
        // count.
        QVERIFY2(fileChanged > 0, qPrintable(onFile.LastError()));
        QCOMPARE(serverChanged, fileChanged);
        // The inserted key is checked only for inserts, and both engines must hand back the same
        // positive key.
        if (sql.startsWith(QStringLiteral("insert"), Qt::CaseInsensitive)) {
            QVERIFY(fileKey > 0);
            QCOMPARE(serverKey, fileKey);
        }
        // Both databases are read through the same `after` select, so what the write changed is
        // compared row by row.
        QCOMPARE(ResultTexts(onServer, after), ResultTexts(onFile, after));
    }

    // The amounts of money the engine keeps within ±100,000,000, by table.
    static const QList<QPair<QString, QString>>& MoneyColumns() {
        // Each pair names a table and one of its money columns; the check names used below are
        // built from them as ck_<table>_<column>_范围.
        static const QList<QPair<QString, QString>> columns = {
            {QStringLiteral("会员表"), QStringLiteral("帐户金额")},
            {QStringLiteral("租借表"), QStringLiteral("本书押金")},
            {QStringLiteral("租借表"), QStringLiteral("日租金")},
            {QStringLiteral("租借表"), QStringLiteral("合计租金")},
            {QStringLiteral("图书类型表"), QStringLiteral("图书类型租金")},
            {QStringLiteral("帐户明细表"), QStringLiteral("金额")},
            {QStringLiteral("帐户明细表"), QStringLiteral("余额")},
        };
        return columns;
    }

    // Takes the bounds checks of the amounts out of the database, as a
    // version made before them left it: on a file the tables' own text
    // rewritten without them (a table's checks cannot be dropped there; a
    // connection opened before keeps them), on a server the checks dropped.
    static bool MakeOlderThanTheBounds(DbConnection& c) {
        // On a server each bounds check is dropped by its name; the first refused drop stops the
        // loop and reports failure.
        if (c.backend()->IsServer()) {
            for (const auto& [table, column] : MoneyColumns()) {
                if (c.Execute(QStringLiteral("alter table %1 drop constraint ck_%1_%2_范围").arg(table, column)) < 0)
                    return false;
            }
            return true;
        }
        // Matches one bounds clause with the whitespace before it, of the form CONSTRAINT ck_…_范围
        // CHECK (CAST(column AS REAL) BETWEEN -100000000 AND 100000000), so removing every match
        // leaves the rest of the table's text.
        static const QRegularExpression check(QStringLiteral(
            "\\s*CONSTRAINT ck_\\S+_范围 CHECK \\(CAST\\(\\S+ AS REAL\\) BETWEEN -100000000 AND 100000000\\)"));
        DbRecordset rs;
        rs.Bind(&c);
        // The file engine keeps each table's creating statement in sqlite_master; those texts are
        // read and rewritten here, since the engine has no statement that drops a check.
        if (!rs.OpenSql(QStringLiteral("select name, sql from sqlite_master where type='table'")))
            return false;
        QList<QPair<QString, QString>> tables;
        for (; !rs.AtEnd(); rs.MoveNext()) {
            QString name, sql;
            rs.ReadText(0, name);
            rs.ReadText(1, sql);
            // Only tables whose text holds a bounds clause are kept, each with its text stripped
            // of every such clause.
            if (sql.contains(check))
                tables.append({name, sql.remove(check)});
        }
        rs.Close();
        // Exactly four tables must have held bounds, the four of MoneyColumns; any other number
        // means the schema is not the one expected, and nothing is changed. writable_schema lets
        // the update below write to sqlite_master.
        if (tables.size() != 4 || c.Execute(QStringLiteral("PRAGMA writable_schema=ON")) < 0)
            return false;
        bool ok = true;
        // Each rewrite must change exactly one row; once one fails, `ok` stays false and the rest
        // are skipped by the short circuit.
        for (const auto& [name, sql] : tables)
            ok = ok && c.Execute(QStringLiteral("update sqlite_master set sql=? where type='table' and name=?"),
                                 {sql, name}) == 1;
        // writable_schema is switched off even when a rewrite failed, before the result is
        // returned.
        return c.Execute(QStringLiteral("PRAGMA writable_schema=OFF")) >= 0 && ok;
    }

    // One row in each table with an amount, every amount 10; the key of
    // each row by its table.
    static QHash<QString, qint64> SeedAmounts(DbConnection& c) {
        const QStringList rows = {
            QStringLiteral("insert into 会员表(会员编号,帐户金额) values('M1',10)"),
            QStringLiteral("insert into 租借表(会员编号,本书押金,日租金,合计租金) values('M1',10,10,10)"),
            QStringLiteral("insert into 图书类型表(图书类型名称,图书类型租金) values('试验',10)"),
            QStringLiteral("insert into 帐户明细表(会员自动编号,金额,余额) values(1,10,10)"),
        };
        QHash<QString, qint64> keys;
        for (const QString& sql : rows) {
            qint64 key = 0;
            if (c.Execute(sql, {}, &key) != 1)
                return {};
            // The table name is the third space-separated word up to its "(": for "insert into
            // 会员表(会员编号,帐户金额) values('M1',10)" the word is "会员表(会员编号,帐户金额)" and the part before "("
            // is "会员表".
            keys.insert(sql.section(u' ', 2, 2).section(u'(', 0, 0), key);
        }
        return keys;
    }

    // Reads the first column of the first row as text. A refused statement or an empty result
    // gives "<failed>", which callers such as hasColumn detect by its leading "<".
    static QString Scalar(DbConnection& c, const QString& sql, const QVariantList& params = {}) {
        DbRecordset rs;
        rs.Bind(&c);
        QString text = QStringLiteral("<failed>");
        if (rs.OpenSql(sql, params) && !rs.AtEnd())
            rs.ReadText(0, text);
        return text;
    }

private slots:
    void initTestCase() {
        // ServerUnavailable returns an empty text when the tests can run; otherwise its text is
        // the reason for skipping every test.
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void connectFailures() {
        TestDatabase db;
        DialogRecorder dialogs;
        DbConnection connection;
        // The missing location is a server database name on a server run and a file in the run
        // folder otherwise.
        const QString missing = db.onServer() ? QStringLiteral("postgresql:///vxtest_missing")
                                              : db.runDir() + QStringLiteral("/data/missing.db");
        QVERIFY(!connection.Connect(missing, db.password()));
        QVERIFY(!connection.LastError().isEmpty());
        // A failed Connect must not create the file it was given; this holds on a server run too,
        // where no such file should appear.
        QVERIFY(!QFile::exists(db.runDir() + QStringLiteral("/data/missing.db")));
        // A wrong password must fail and leave the connection closed; the same object then
        // connects with the right one, so a failure does not stop it being reused.
        QVERIFY(!connection.Connect(db.path(), QStringLiteral("wrong")));
        QVERIFY(!connection.IsOpen());
        QVERIFY(connection.Connect(db.path(), db.password()));
        QVERIFY(dialogs.requests.isEmpty()); // Connect reports nothing itself
    }

    void fileHoldsNoPlaintext() {
        if (vxtest::ServerMode())
            QSKIP("the server keeps its own files");
        Fixture f;
        addMember(f.rs, QStringLiteral("0000000000001"), QStringLiteral("Plaintextname"));
        // The connection is closed first so what it wrote is in the files on disk before they are
        // read.
        f.connection.Close();
        // The main file and its "-wal" file are both searched; a file that cannot be opened, such
        // as an absent log, is skipped.
        for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
            QFile file(f.db.path() + suffix);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            // The member's name, the schema text and a table name in UTF-8 must all be absent, so
            // neither the rows nor the schema are kept as readable bytes.
            QVERIFY(!bytes.contains("Plaintextname"));
            QVERIFY(!bytes.contains("CREATE TABLE"));
            QVERIFY(!bytes.contains(QStringLiteral("会员表").toUtf8()));
        }
    }

    void defaultsOnInsert() {
        Fixture f;
        addMember(f.rs, QStringLiteral("0000000000001"), QStringLiteral("新会员"));
        // Adding 10 gives 10 only if the new row's balance defaulted to 0; a null default would
        // leave the sum null.
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 会员编号=?"),
                                      {10.0, QStringLiteral("0000000000001")}),
                 1);
        QVERIFY(
            f.rs.OpenWhere(QStringLiteral("会员表"), QStringLiteral("会员编号=?"), {QStringLiteral("0000000000001")}));
        QCOMPARE(f.rs.RecordCount(), 1);
        double balance = -1;
        QVERIFY(f.rs.ReadReal(QStringLiteral("帐户金额"), balance));
        QCOMPARE(balance, 10.0);
        QString state;
        QVERIFY(f.rs.ReadText(QStringLiteral("会员状态"), state));
        QCOMPARE(state, QStringLiteral("正常"));
        qint64 borrowed = -1;
        QVERIFY(f.rs.ReadInt(QStringLiteral("借书本数"), borrowed));
        QCOMPARE(borrowed, qint64(0));

        // After SaveRow the recordset reads back the saved row, so the defaults and the key given
        // by the engine are readable without reopening.
        QVERIFY(f.rs.OpenTable(QStringLiteral("图书表")));
        QVERIFY(f.rs.AddNew());
        QVERIFY(f.rs.WriteText(QStringLiteral("条形码"), QStringLiteral("0000000000123")));
        QVERIFY(f.rs.SaveRow());
        qint64 out = -1, times = -1;
        QVERIFY(f.rs.ReadInt(QStringLiteral("是否借出"), out));
        QVERIFY(f.rs.ReadInt(QStringLiteral("被借次数"), times));
        QCOMPARE(out, qint64(0));
        QCOMPARE(times, qint64(0));
        QString id;
        QVERIFY(f.rs.ReadText(QStringLiteral("自动编号"), id));
        // The fixture's 图书表 starts empty, so the first book gets key 1.
        QCOMPARE(id, QStringLiteral("1"));

        QVERIFY(f.connection.Execute(QStringLiteral("insert into 租借表(会员编号,条形码) values(?,?)"),
                                     {QStringLiteral("0000000000001"), QStringLiteral("0000000000123")}) == 1);
        QVERIFY(f.rs.OpenTable(QStringLiteral("租借表")));
        QString returned, rent;
        QVERIFY(f.rs.ReadText(QStringLiteral("是否归还"), returned));
        QVERIFY(f.rs.ReadText(QStringLiteral("合计租金"), rent));
        QCOMPARE(returned, QStringLiteral("否"));
        // The total rent defaults to zero and reads as the text "0", with no decimal part.
        QCOMPARE(rent, QStringLiteral("0"));

        QVERIFY(f.rs.OpenTable(QStringLiteral("图书类型表")));
        QDateTime added;
        QVERIFY(f.rs.ReadDate(QStringLiteral("添加时间"), added));
        // The preset type rows carry their creation time, which must lie within a minute of now on
        // a fresh fixture.
        QVERIFY(qAbs(added.secsTo(QDateTime::currentDateTime())) < 60);
    }

    void quotesAreValues() {
        Fixture f;
        DialogRecorder dialogs;
        addMember(f.rs, QStringLiteral("0000000000001"), QStringLiteral("O'Brien"));
        addMember(f.rs, QStringLiteral("0000000000002"), QStringLiteral("张三"));
        // The quote in "O'Brien" is bound as a value, so it is compared as part of the name; the
        // like pattern with a quote matches it too.
        QVERIFY(f.rs.OpenSql(QStringLiteral("select * from 会员表 where 会员姓名=?"), {QStringLiteral("O'Brien")}));
        QCOMPARE(f.rs.RecordCount(), 1);
        QVERIFY(f.rs.OpenSql(QStringLiteral("select * from 会员表 where 会员姓名 like ?"), {QStringLiteral("%'B%")}));
        QCOMPARE(f.rs.RecordCount(), 1);

        // Bound as a parameter, this text is one member number that matches no row, so the select
        // finds nothing and the update and delete change nothing.
        const QString hostile = QStringLiteral("x' or '1'='1");
        QVERIFY(f.rs.OpenWhere(QStringLiteral("会员表"), QStringLiteral("会员编号=?"), {hostile}));
        QCOMPARE(f.rs.RecordCount(), 0);
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 会员状态='挂失' where 会员编号=?"), {hostile}),
                 0);
        // "delete * from" is accepted by the data layer and reports 0 changed rows rather than -1.
        QCOMPARE(f.connection.Execute(QStringLiteral("delete * from 会员表 where 会员编号=?"), {hostile}), 0);
        // Two members and both still in state 正常 show that no hostile statement changed any row.
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), 2);
        QVERIFY(f.rs.OpenSql(QStringLiteral("select * from 会员表 where 会员状态='正常'")));
        QCOMPARE(f.rs.RecordCount(), 2);
        // A table name holding a second statement is refused as a whole; the checks that follow
        // show that the table still exists and that no box was shown.
        QVERIFY(!f.rs.OpenTable(QStringLiteral("会员表; drop table 会员表")));
        QVERIFY(dialogs.requests.isEmpty());
    }

    void typedReads() {
        Fixture f;
        QVERIFY(f.connection.Execute(
                    QStringLiteral("insert into 图书表(条形码,定价,拥有数量,是否借出,入库日期) values(?,?,?,?,?)"),
                    {QStringLiteral("1"), 35.5, 3, 2, QDate(2013, 2, 25)}) == 1);
        QVERIFY(f.rs.OpenWhere(QStringLiteral("图书表"), QStringLiteral("条形码=?"), {QStringLiteral("1")}));
        // ReadInt reads a stored 2 from 是否借出, so that column is not limited to 0 and 1.
        qint64 out = -1;
        QVERIFY(f.rs.ReadInt(QStringLiteral("是否借出"), out));
        QCOMPARE(out, qint64(2));
        int price = 77;
        // Reads are typed: an int from a real column, or a real from an integer column, fails and
        // leaves the caller's variable unchanged (77 and 1.5 stay).
        QVERIFY(!f.rs.ReadInt(QStringLiteral("定价"), price));
        QCOMPARE(price, 77);
        double real = 1.5;
        QVERIFY(!f.rs.ReadReal(QStringLiteral("拥有数量"), real));
        QCOMPARE(real, 1.5);
        QVERIFY(!f.rs.ReadReal(QStringLiteral("没有此字段"), real));
        QVERIFY(f.rs.ReadReal(QStringLiteral("定价"), real));
        QCOMPARE(real, 35.5);
        QString text;
        // A real reads as text in its shortest form, "35.5", and a date as text in the form
        // year年month月day日 without leading zeros.
        QVERIFY(f.rs.ReadText(QStringLiteral("定价"), text));
        QCOMPARE(text, QStringLiteral("35.5"));
        QVERIFY(f.rs.ReadText(QStringLiteral("入库日期"), text));
        QCOMPARE(text, QStringLiteral("2013年2月25日"));
        QVERIFY(f.rs.ReadText(QStringLiteral("图书名称"), text)); // NULL reads as an empty text
        QVERIFY(text.isEmpty());
        QDateTime date;
        QVERIFY(f.rs.ReadDate(QStringLiteral("入库日期"), date));
        // A date stored without a time reads as that day at midnight.
        QCOMPARE(date, QDateTime(QDate(2013, 2, 25), QTime(0, 0)));
    }

    void yearMonthDayTextReadsAsDate() {
        Fixture f;
        // The date is bound as the text "2013-2-5", with one-digit month and day; ReadDate still
        // parses it as a date, and ReadText formats it like a stored date.
        QVERIFY(f.connection.Execute(QStringLiteral("insert into 租借表(会员编号,借书日期) values(?,?)"),
                                     {QStringLiteral("1"), QStringLiteral("2013-2-5")}) == 1);
        QVERIFY(f.rs.OpenTable(QStringLiteral("租借表")));
        QDateTime date;
        QVERIFY(f.rs.ReadDate(QStringLiteral("借书日期"), date));
        QCOMPARE(date.date(), QDate(2013, 2, 5));
        QString text;
        QVERIFY(f.rs.ReadText(QStringLiteral("借书日期"), text));
        QCOMPARE(text, QStringLiteral("2013年2月5日"));
    }

    void writesConvertTexts() {
        Fixture f;
        DialogRecorder dialogs;
        // WriteText into numeric columns stores numbers: "35.5" reads back as a real and "3" as an
        // integer.
        QVERIFY(f.rs.OpenTable(QStringLiteral("图书表")));
        QVERIFY(f.rs.AddNew());
        QVERIFY(f.rs.WriteText(QStringLiteral("条形码"), QStringLiteral("0000000000123")));
        QVERIFY(f.rs.WriteText(QStringLiteral("定价"), QStringLiteral("35.5")));
        QVERIFY(f.rs.WriteText(QStringLiteral("拥有数量"), QStringLiteral("3")));
        // The stored date and time read back as text with the date only, as "2024年3月5日".
        QVERIFY(f.rs.WriteDate(QStringLiteral("入库日期"), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), 1));
        QVERIFY(f.rs.SaveRow());
        f.rs.Close();
        QVERIFY(
            f.rs.OpenWhere(QStringLiteral("图书表"), QStringLiteral("条形码=?"), {QStringLiteral("0000000000123")}));
        double price = 0;
        qint64 copies = 0;
        QVERIFY(f.rs.ReadReal(QStringLiteral("定价"), price));
        QVERIFY(f.rs.ReadInt(QStringLiteral("拥有数量"), copies));
        QCOMPARE(price, 35.5);
        QCOMPARE(copies, qint64(3));
        QString date;
        QVERIFY(f.rs.ReadText(QStringLiteral("入库日期"), date));
        QCOMPARE(date, QStringLiteral("2024年3月5日"));

        // A change of the current row, then a text that is no number: the
        // engine refuses it with one plain box and the row keeps its price.
        QVERIFY(f.rs.WriteText(QStringLiteral("图书名称"), QStringLiteral("新书名")));
        QVERIFY(f.rs.SaveRow());
        QVERIFY(f.rs.WriteText(QStringLiteral("定价"), QStringLiteral("abc")));
        // The non-numeric price is refused by the engine when the row is saved: on a file the
        // check ck_图书表_定价 names it, on a server the type conversion.
        QVERIFY(!f.rs.SaveRow());
        QCOMPARE(dialogs.requests.size(), 1);
        QVERIFY2(dialogs.requests.at(0).text.contains(
                     engineText("ck_图书表_定价", "invalid input syntax for type double precision")),
                 qPrintable(dialogs.requests.at(0).text));
        QCOMPARE(dialogs.requests.at(0).title, vx::kDefaultTitle);
        QCOMPARE(dialogs.requests.at(0).icon, QMessageBox::NoIcon);
        // Reopening reads the stored row: the refused price left 35.5, while the name saved just
        // before it kept its change.
        QVERIFY(
            f.rs.OpenWhere(QStringLiteral("图书表"), QStringLiteral("条形码=?"), {QStringLiteral("0000000000123")}));
        QString title;
        QVERIFY(f.rs.ReadReal(QStringLiteral("定价"), price));
        QVERIFY(f.rs.ReadText(QStringLiteral("图书名称"), title));
        QCOMPARE(price, 35.5);
        QCOMPARE(title, QStringLiteral("新书名"));
        // A quoted number passed to a statement is converted by the column.
        QCOMPARE(f.connection.Execute(
                     QStringLiteral("insert into 图书类型表(图书类型编号,图书类型名称,图书类型租金) values(?,?,?)"),
                     {QStringLiteral("9"), QStringLiteral("测试"), QStringLiteral("0.5")}),
                 1);
        QVERIFY(
            f.rs.OpenSql(QStringLiteral("select * from 图书类型表 where 图书类型名称=?"), {QStringLiteral("测试")}));
        double rent = 0;
        QVERIFY(f.rs.ReadReal(QStringLiteral("图书类型租金"), rent));
        QCOMPARE(rent, 0.5);
    }

    void caseInsensitiveText() {
        Fixture f;
        addMember(f.rs, QStringLiteral("ABC0000000001"), QStringLiteral("Anna"));
        // The number is stored in upper case and found by a lower-case value, and a like pattern
        // in upper case finds a name in mixed case.
        QVERIFY(
            f.rs.OpenSql(QStringLiteral("select * from 会员表 where 会员编号=?"), {QStringLiteral("abc0000000001")}));
        QCOMPARE(f.rs.RecordCount(), 1);
        QVERIFY(f.rs.OpenSql(QStringLiteral("select * from 会员表 where 会员姓名 like ?"), {QStringLiteral("%ANN%")}));
        QCOMPARE(f.rs.RecordCount(), 1);
    }

    void staticCursor() {
        Fixture f;
        addMember(f.rs, QStringLiteral("1"), QStringLiteral("甲"));
        addMember(f.rs, QStringLiteral("2"), QStringLiteral("乙"));
        // Both rows are read when the table is opened.
        QVERIFY(f.rs.OpenTable(QStringLiteral("会员表")));
        QCOMPARE(f.rs.RecordCount(), 2);
        // Deleting every row through the connection leaves the open recordset unchanged: it still
        // yields both names from what it read at open.
        QVERIFY(f.connection.Execute(QStringLiteral("delete from 会员表")) == 2);
        QString name;
        QVERIFY(f.rs.ReadText(QStringLiteral("会员姓名"), name));
        QCOMPARE(name, QStringLiteral("甲"));
        // MoveNext returns true when it steps past the last row, too; AtEnd then reports the end
        // and a read there fails.
        QVERIFY(f.rs.MoveNext());
        QVERIFY(f.rs.ReadText(QStringLiteral("会员姓名"), name));
        QCOMPARE(name, QStringLiteral("乙"));
        QVERIFY(f.rs.MoveNext());
        QVERIFY(f.rs.AtEnd());
        QVERIFY(!f.rs.ReadText(QStringLiteral("会员姓名"), name));
        f.rs.Close();
        // A closed recordset reports -1 rows, which is also what a refused statement leaves.
        QCOMPARE(f.rs.RecordCount(), -1);
    }

    // A table too large to read at open: counted at once, read at the first
    // access to its rows; adding a row does not need them.
    void largeTableOpenedWhole() {
        Fixture f;
        constexpr int kRows = 20001;
        // All 20001 inserts run in one transaction, committed once, and each must change exactly
        // one row.
        QVERIFY(f.connection.BeginTrans());
        for (int i = 1; i <= kRows; ++i)
            QCOMPARE(f.connection.Execute(QStringLiteral("insert into 会员表(会员编号) values(?)"), {i}), qint64(1));
        QVERIFY(f.connection.CommitTrans());

        QVERIFY(f.rs.OpenTable(QStringLiteral("会员表")));
        // The row count is right at once, before any row has been read.
        QCOMPARE(f.rs.RecordCount(), kRows);
        // Adding and saving a row without first reading any of the existing ones must work and
        // raise the count by one.
        QVERIFY(f.rs.AddNew());
        QVERIFY(f.rs.WriteText(QStringLiteral("会员编号"), QStringLiteral("new")));
        QVERIFY(f.rs.SaveRow());
        f.rs.Close();
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), kRows + 1);

        QVERIFY(f.rs.OpenTable(QStringLiteral("会员表")));
        QCOMPARE(f.rs.RecordCount(), kRows + 1);
        int rows = 0;
        QString number, last;
        // Reads every row in order by stepping once per counted row; the first member is "1" and
        // the last is the row added above, so the rows come in key order.
        for (int i = 0; i < f.rs.RecordCount(); ++i) {
            QVERIFY(f.rs.ReadText(QStringLiteral("会员编号"), number));
            if (i == 0)
                QCOMPARE(number, QStringLiteral("1"));
            last = number;
            ++rows;
            f.rs.MoveNext();
        }
        QCOMPARE(rows, kRows + 1);
        QCOMPARE(last, QStringLiteral("new"));
        QVERIFY(f.rs.AtEnd());
        // DeleteAll on the reopened table empties it, checked by a fresh count.
        QVERIFY(f.rs.OpenTable(QStringLiteral("会员表")));
        QVERIFY(f.rs.DeleteAll());
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), 0);
    }

    void deleteAllKeepsTable() {
        Fixture f;
        // The fixture's 图书类型表 holds preset rows, so DeleteAll has something to remove.
        QVERIFY(f.rs.OpenTable(QStringLiteral("图书类型表")));
        QVERIFY(f.rs.RecordCount() > 0);
        QVERIFY(f.rs.DeleteAll());
        f.rs.Close();
        QCOMPARE(count(f.rs, QStringLiteral("图书类型表")), 0);
        // After DeleteAll the table still exists: it opens with no rows and takes a new one.
        QVERIFY(f.rs.OpenTable(QStringLiteral("图书类型表")));
        QCOMPARE(f.rs.RecordCount(), 0);
        QVERIFY(f.rs.AddNew());
        QVERIFY(f.rs.WriteText(QStringLiteral("图书类型名称"), QStringLiteral("新类型")));
        QVERIFY(f.rs.SaveRow());
        QCOMPARE(count(f.rs, QStringLiteral("图书类型表")), 1);
    }

    void deleteCurrentRow() {
        Fixture f;
        addMember(f.rs, QStringLiteral("1"), QStringLiteral("甲"));
        addMember(f.rs, QStringLiteral("2"), QStringLiteral("乙"));
        // Opening by key 2 puts the second member on the current row, and DeleteCurrent removes
        // only that one, leaving one row.
        QVERIFY(f.rs.OpenWhere(QStringLiteral("会员表"), QStringLiteral("自动编号=?"), {2}));
        QVERIFY(f.rs.DeleteCurrent());
        QVERIFY(f.rs.OpenTable(QStringLiteral("会员表")));
        QCOMPARE(f.rs.RecordCount(), 1);
    }

    void updateOfNothingSucceeds() {
        Fixture f;
        DialogRecorder dialogs;
        // OpenSql also runs a statement that returns no rows; an update matching no member
        // succeeds rather than failing.
        QVERIFY(f.rs.OpenSql(QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 会员编号=?"),
                             {10.0, QStringLiteral("9999999999999")}));
        // Execute reports 0 for an update that matches nothing, and no box is shown for it.
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+1 where 会员编号='x'")), 0);
        QVERIFY(dialogs.requests.isEmpty());
    }

    void rejectedStatementShowsOneBox_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("engineText");
        // Each row pairs a refused statement with a fragment of the refusal's text, per engine
        // where the texts differ.
        QTest::newRow("unknown field") << "select 不存在 from 会员表"
                                       << engineText("no such column", "column \"不存在\" does not exist");
        QTest::newRow("unknown table") << "select * from 不存在表"
                                       << engineText("no such table", "relation \"不存在表\" does not exist");
        QTest::newRow("syntax") << "selec * from 会员表"
                                << "syntax error";
        // On a file the text is refused by the column's own check, named ck_会员表_帐户金额; on a server
        // by the conversion to a number.
        QTest::newRow("text into a number") << "insert into 会员表(会员编号,帐户金额) values('1','abc')"
                                            << engineText("ck_会员表_帐户金额", "invalid input syntax");
    }
    void rejectedStatementShowsOneBox() {
        QFETCH(QString, sql);
        QFETCH(QString, engineText);
        Fixture f;
        DialogRecorder dialogs;
        // With the default error sink, a refused OpenSql shows one box: the engine's text, the
        // default title, only an OK button and no icon.
        QVERIFY(!f.rs.OpenSql(sql));
        QCOMPARE(f.rs.RecordCount(), -1);
        QCOMPARE(dialogs.requests.size(), 1);
        const vx::DialogRequest& box = dialogs.requests.at(0);
        QVERIFY2(box.text.contains(engineText), qPrintable(box.text));
        QCOMPARE(box.title, vx::kDefaultTitle);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.icon, QMessageBox::NoIcon);

        // While an ErrorCollector lives, an error goes to it instead of a box; the block ends it
        // before the box count is checked.
        dialogs.clear();
        {
            vx::ErrorCollector collector;
            QCOMPARE(f.connection.Execute(sql), qint64(-1));
            QVERIFY(collector.hasError());
            QVERIFY2(collector.text().contains(engineText), qPrintable(collector.text()));
        }
        QVERIFY(dialogs.requests.isEmpty());
        // LastError keeps the text after the collector is gone.
        QVERIFY(!f.connection.LastError().isEmpty());

        // Without a sink the text goes to stderr; nothing is shown.
        vx::SetErrorSink({});
        QCOMPARE(f.connection.Execute(sql), qint64(-1));
        QVERIFY(dialogs.requests.isEmpty());
        // The box sink is installed again so later tests, which count boxes through
        // DialogRecorder, see errors as boxes.
        vx::InstallMessageBoxErrorSink();
    }

    void rollbackLeavesNothing() {
        Fixture f;
        QVERIFY(f.connection.BeginTrans());
        QVERIFY(f.connection.InTransaction());
        // The recordset writes through the same connection, so addMember's row is part of the open
        // transaction.
        addMember(f.rs, QStringLiteral("1"), QStringLiteral("甲"));
        // The update touches every preset row of 图书类型表, six in all, so the rollback is shown to
        // undo more than one row.
        QCOMPARE(f.connection.Execute(QStringLiteral("update 图书类型表 set 图书类型租金=99")), qint64(6));
        // After the rollback the member is gone and no type has the rent 99.
        QVERIFY(f.connection.RollbackTrans());
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), 0);
        QVERIFY(f.rs.OpenSql(QStringLiteral("select count(*) as n from 图书类型表 where 图书类型租金=99")));
        qint64 n = -1;
        QVERIFY(f.rs.ReadInt(QStringLiteral("n"), n));
        QCOMPARE(n, qint64(0));

        // The same connection starts a second transaction after the rollback, and its commit keeps
        // the row.
        QVERIFY(f.connection.BeginTrans());
        addMember(f.rs, QStringLiteral("2"), QStringLiteral("乙"));
        QVERIFY(f.connection.CommitTrans());
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), 1);
    }

    // The main program and a library each hold a connection to the file and
    // write in turn, also inside transactions, from two threads at once.
    void twoConnectionsWriteInTurn() {
        Fixture f;
        DialogRecorder dialogs;
        addMember(f.rs, QStringLiteral("0000000000001"), QStringLiteral("甲"));
        // Failures in either thread are counted rather than checked with QVERIFY; Qt Test's checks
        // are made from the test's own thread once the other has been joined.
        std::atomic<int> failures{0};
        constexpr int kRounds = 200;
        // The second connection is made and used only on its own thread; each round updates the
        // balance and adds a rental inside a transaction.
        std::thread library([&] {
            DbConnection second;
            if (!second.Connect(f.db.path(), f.db.password())) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRounds; ++i) {
                if (!second.BeginTrans()) {
                    ++failures;
                    continue;
                }
                if (second.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+1 where 会员编号=?"),
                                   {QStringLiteral("0000000000001")}) != 1 ||
                    second.Execute(QStringLiteral("insert into 租借表(会员编号) values(?)"), {QStringLiteral("x")}) !=
                        1)
                    ++failures;
                if (!second.CommitTrans())
                    ++failures;
            }
        });
        // The main thread writes outside a transaction and opens a reader on each round, so its
        // reads and writes fall between the other thread's transactions.
        for (int i = 0; i < kRounds; ++i) {
            if (f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+2 where 会员编号=?"),
                                     {QStringLiteral("0000000000001")}) != 1)
                ++failures;
            DbRecordset reader;
            reader.Bind(&f.connection);
            if (!reader.OpenTable(QStringLiteral("租借表")))
                ++failures;
        }
        library.join();
        QCOMPARE(failures.load(), 0);
        QVERIFY(dialogs.requests.isEmpty());
        QVERIFY(
            f.rs.OpenWhere(QStringLiteral("会员表"), QStringLiteral("会员编号=?"), {QStringLiteral("0000000000001")}));
        double balance = 0;
        QVERIFY(f.rs.ReadReal(QStringLiteral("帐户金额"), balance));
        // Each of the 200 rounds adds 1 in the library thread and 2 here, so the balance ends at 3
        // × 200 = 600; only the library adds rentals, 200 in all.
        QCOMPARE(balance, 3.0 * kRounds);
        QCOMPARE(count(f.rs, QStringLiteral("租借表")), kRounds);
    }

    // The same statement run again, as the desk runs its lookups, sees what
    // another connection committed meanwhile, also a column added to the
    // table, and holds nothing that keeps the log from being folded in.
    void repeatedStatementSeesOtherConnection() {
        Fixture f;
        addMember(f.rs, QStringLiteral("0000000000001"), QStringLiteral("甲"));
        const QString byNumber = QStringLiteral("select * from 会员表 where 会员编号=?");
        // Runs the same select again on each call and returns the name read, or an empty text when
        // it is refused.
        auto name = [&] {
            QString text;
            if (f.rs.OpenSql(byNumber, {QStringLiteral("0000000000001")}))
                f.rs.ReadText(QStringLiteral("会员姓名"), text);
            return text;
        };
        QCOMPARE(name(), QStringLiteral("甲"));
        const int columns = f.rs.FieldCount();
        // Closing the recordset before the other connection writes means the next call reruns the
        // statement and does not keep reading an open result.
        f.rs.Close();

        DbConnection second;
        QVERIFY(second.Connect(f.db.path(), f.db.password()));
        QCOMPARE(second.Execute(QStringLiteral("update 会员表 set 会员姓名=? where 会员编号=?"),
                                {QStringLiteral("乙"), QStringLiteral("0000000000001")}),
                 1);
        // The rerun statement sees the name committed by the second connection.
        QCOMPARE(name(), QStringLiteral("乙"));
        f.rs.Close();

        if (!f.db.onServer()) {
            // Busy (the first column) would mean a kept statement still
            // reads an old state of the file.
            DbRecordset checkpoint;
            QVERIFY(checkpoint.Bind(&second));
            // TRUNCATE copies the log into the database and empties it only when no reader still
            // holds an older state; the first column reports busy.
            QVERIFY(checkpoint.OpenSql(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
            QString busy;
            QVERIFY(checkpoint.ReadText(0, busy));
            QCOMPARE(busy, QStringLiteral("0"));
            checkpoint.Close();
        }

        // A column added by the other connection appears in the rerun result as the last column,
        // named 备注.
        QVERIFY(second.Execute(QStringLiteral("alter table 会员表 add column 备注 text")) >= 0);
        QCOMPARE(name(), QStringLiteral("乙"));
        QCOMPARE(f.rs.FieldCount(), columns + 1);
        QCOMPARE(f.rs.FieldName(columns), QStringLiteral("备注"));
        f.rs.Close();
    }

    // Lists read in the same order on both engines: a table in key order,
    // ties of a sort in key order (backwards when descending), empty values
    // first in ascending order.
    void orderOfRows() {
        Fixture f;
        // Five books share one barcode, with borrow counts 2, null, 2, 1, 2, so keys 1 to 5 carry
        // those values in that order.
        const QList<QVariant> times = {2, QVariant(), 2, 1, 2};
        for (const QVariant& t : times)
            QCOMPARE(f.connection.Execute(QStringLiteral("insert into 图书表(条形码,被借次数) values(?,?)"),
                                          {QStringLiteral("0000000000007"), t}),
                     qint64(1));
        // A changed row keeps its place.
        QCOMPARE(f.connection.Execute(QStringLiteral("update 图书表 set 图书名称='x' where 自动编号=1")), qint64(1));
        // Lists the keys of a result in the order read, comma-separated; a refused statement gives
        // an empty text.
        const auto keys = [&](const QString& sql, const QVariantList& params = {}) -> QString {
            QStringList order;
            if (!f.rs.OpenSql(sql, params))
                return QString();
            for (int i = 0; i < f.rs.RecordCount(); ++i, f.rs.MoveNext()) {
                QString key;
                f.rs.ReadText(QStringLiteral("自动编号"), key);
                order.append(key);
            }
            return order.join(u',');
        };
        // Without an order, rows come in key order, also when a condition selects them and after
        // key 1 was changed.
        QCOMPARE(keys(QStringLiteral("select * from 图书表")), QStringLiteral("1,2,3,4,5"));
        QCOMPARE(keys(QStringLiteral("select * from 图书表 where 条形码=?"), {QStringLiteral("0000000000007")}),
                 QStringLiteral("1,2,3,4,5"));
        // Ascending puts the null first (key 2), then the 1 (key 4), then the 2s in key order (1,
        // 3, 5); descending reverses this, giving 5, 3, 1, 4, 2.
        QCOMPARE(keys(QStringLiteral("select * from 图书表 order by 被借次数 asc")), QStringLiteral("2,4,1,3,5"));
        QCOMPARE(keys(QStringLiteral("select * from 图书表 order by 被借次数 desc")), QStringLiteral("5,3,1,4,2"));
        QCOMPARE(keys(QStringLiteral("select * from 图书表 limit ?"), {2}), QStringLiteral("1,2"));
        // An expression is named by its text.
        QVERIFY(f.rs.OpenSql(QStringLiteral("select count(*),max(被借次数) from 图书表")));
        qint64 n = 0, most = 0;
        QVERIFY(f.rs.ReadInt(QStringLiteral("count(*)"), n));
        QVERIFY(f.rs.ReadInt(QStringLiteral("max(被借次数)"), most));
        QCOMPARE(n, qint64(5));
        QCOMPARE(most, qint64(2));
    }

    // A backslash and an underscore typed into a search are what they are
    // in a like pattern of the file engine: a backslash is no escape.
    void likeHasNoEscape() {
        Fixture f;
        addMember(f.rs, QStringLiteral("1"), QStringLiteral("a\\b"));
        addMember(f.rs, QStringLiteral("2"), QStringLiteral("ab"));
        // The pattern %\b% has no escape character, so it matches a backslash followed by b: only
        // "a\b", not "ab".
        QVERIFY(f.rs.OpenSql(QStringLiteral("select * from 会员表 where 会员姓名 like ?"), {QStringLiteral("%\\b%")}));
        QCOMPARE(f.rs.RecordCount(), 1);
        // The pattern is %A\% in the statement: an A in either case, then a backslash, then
        // anything, which "a\b" matches.
        QVERIFY(f.rs.OpenSql(QStringLiteral("select * from 会员表 where 会员姓名 like '%A\\%'")));
        QCOMPARE(f.rs.RecordCount(), 1);
    }

    // On the server a rejected statement ends its transaction: nothing of it
    // is stored, and the commit says so.
    void rejectedStatementEndsServerTransaction() {
        if (!vxtest::ServerMode())
            QSKIP("the file engine goes on with the transaction");
        Fixture f;
        DialogRecorder dialogs;
        QVERIFY(f.connection.BeginTrans());
        addMember(f.rs, QStringLiteral("1"), QStringLiteral("甲"));
        // The refused insert shows one box and ends the server transaction, so the commit that
        // follows fails and shows the second.
        QCOMPARE(f.connection.Execute(QStringLiteral("insert into 会员表(帐户金额) values('abc')")), qint64(-1));
        QVERIFY(!f.connection.InTransaction());
        QVERIFY(!f.connection.CommitTrans());
        QCOMPARE(dialogs.requests.size(), 2);
        // The member added inside the transaction is gone with it.
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), 0);
        // The connection goes on.
        QVERIFY(f.connection.BeginTrans());
        addMember(f.rs, QStringLiteral("2"), QStringLiteral("乙"));
        QVERIFY(f.connection.CommitTrans());
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), 1);
    }

    // The count of a whole table, as the main window asks for it, is the
    // number of rows through inserts, deletes, "delete * from", a rolled
    // back transaction and another connection's commit; a read transaction
    // keeps the count of its own moment.
    void wholeTableCountFollowsChanges() {
        Fixture f;
        // Reads an unaliased count(*) by column index; -1 means the statement or the read failed.
        const auto bare = [&f](const QString& table) {
            DbRecordset rs;
            rs.Bind(&f.connection);
            QString text;
            if (!rs.OpenSql(QStringLiteral("select count(*) from ") + table) || !rs.ReadText(0, text))
                return -1;
            return text.toInt();
        };
        const QString members = QStringLiteral("会员表");
        QCOMPARE(bare(members), 0);
        // The bare count of the preset types must equal the aliased count, whichever way each is
        // answered.
        QCOMPARE(bare(QStringLiteral("图书类型表")), count(f.rs, QStringLiteral("图书类型表")));
        for (int i = 0; i < 5; ++i)
            addMember(f.rs, QString::number(i), QStringLiteral("甲"));
        // Copying the five rows onto themselves gives ten, and deleting number "1" then removes
        // both the original and its copy, leaving eight.
        QCOMPARE(f.connection.Execute(QStringLiteral("insert into 会员表(会员编号) select 会员编号 from 会员表")),
                 qint64(5));
        QCOMPARE(bare(members), 10);
        QCOMPARE(f.connection.Execute(QStringLiteral("delete from 会员表 where 会员编号=?"), {QStringLiteral("1")}),
                 qint64(2));
        QCOMPARE(bare(members), 8);

        QVERIFY(f.connection.BeginTrans());
        // Within the connection's own transaction its added row is counted; after the rollback the
        // count is eight again.
        addMember(f.rs, QStringLiteral("x"), QStringLiteral("乙"));
        QCOMPARE(bare(members), 9);
        QVERIFY(f.connection.RollbackTrans());
        QCOMPARE(bare(members), 8);

        DbConnection other;
        QVERIFY(other.Connect(f.db.path(), f.db.password()));
        // A read transaction on the backend fixes what this connection sees, so the other
        // connection's commit does not appear until it ends.
        QVERIFY(f.connection.backend()->BeginRead());
        QCOMPARE(bare(members), 8);
        QCOMPARE(other.Execute(QStringLiteral("insert into 会员表(会员编号) values(?)"), {QStringLiteral("y")}),
                 qint64(1));
        QCOMPARE(bare(members), 8);
        // Ending the read with Rollback makes the other connection's insert visible: nine rows.
        QVERIFY(f.connection.backend()->Rollback());
        QCOMPARE(bare(members), 9);

        // The dialect's "delete * from" removes all nine, and both ways of counting agree on zero.
        QCOMPARE(f.connection.Execute(QStringLiteral("delete * from 会员表")), qint64(9));
        QCOMPARE(bare(members), 0);
        QCOMPARE(count(f.rs, members), 0);
    }

    // A server database made before its row counts were kept gets them when
    // a workstation opens it, set from the rows it already holds.
    void rowCountsAddedToOlderServerDatabase() {
        if (!vxtest::ServerMode())
            QSKIP("the file engine counts a table's rows itself");
        Fixture f;
        DialogRecorder dialogs;
        for (int i = 0; i < 3; ++i)
            addMember(f.rs, QString::number(i), QStringLiteral("甲"));
        // Dropping the kept counts and their functions, with cascade so what depends on them goes
        // too, leaves the database as one made before the counts.
        QVERIFY(f.connection.Execute(QStringLiteral("drop table vx_rowcount")) >= 0);
        QVERIFY(f.connection.Execute(QStringLiteral("drop function vx_count_inserted, vx_count_deleted, "
                                                    "vx_count_truncated cascade")) >= 0);

        DbConnection later;
        // A new connection finds the counts missing and makes them again, starting from the three
        // rows already in 会员表.
        QVERIFY(later.Connect(f.db.path(), f.db.password()));
        DbRecordset rs;
        rs.Bind(&later);
        QVERIFY(rs.OpenSql(QStringLiteral("select n from vx_rowcount where tbl=?"), {QStringLiteral("会员表")}));
        qint64 n = -1;
        QVERIFY(rs.ReadInt(QStringLiteral("n"), n));
        QCOMPARE(n, qint64(3));
        // A member added afterwards brings the count to 4, so the counting was set up again as
        // well as the stored number.
        addMember(rs, QStringLiteral("3"), QStringLiteral("丙"));
        QVERIFY(rs.OpenSql(QStringLiteral("select count(*) from 会员表")));
        QString text;
        QVERIFY(rs.ReadText(0, text));
        QCOMPARE(text, QStringLiteral("4"));
        QVERIFY(dialogs.requests.isEmpty());
    }

    // A file made by an older version, with an index missing and another of
    // an older form, gets the schema's indexes when it is opened; while
    // another connection is writing it opens all the same, as it was, and
    // the next opening catches up.
    void olderFileGetsTheIndexes() {
        if (vxtest::ServerMode())
            QSKIP("a server database gets its row counts instead");
        Fixture f;
        DialogRecorder dialogs;
        // Lists each index with its creating statement, ordered by name; indexes the engine makes
        // itself have no statement and are left out.
        const auto indexes = [&f] {
            DbRecordset rs;
            rs.Bind(&f.connection);
            QStringList out;
            if (!rs.OpenSql(QStringLiteral("select name, sql from sqlite_master where type='index' and sql is not "
                                           "null order by name")))
                return out;
            for (; !rs.AtEnd(); rs.MoveNext()) {
                QString name, sql;
                rs.ReadText(0, name);
                rs.ReadText(1, sql);
                out << name + u' ' + sql;
            }
            return out;
        };
        const QStringList current = indexes();
        // The schema must hold at least eight such indexes.
        QVERIFY(current.size() >= 8);
        // Replaces ix_图书表_类型 by a plainer index of the same name and drops ix_租借表_合计租金, so the
        // file has one index fewer and one of an older form.
        const auto makeOld = [&f] {
            QVERIFY(f.connection.Execute(QStringLiteral("drop index ix_图书表_类型")) >= 0);
            QVERIFY(f.connection.Execute(QStringLiteral("create index ix_图书表_类型 on 图书表 (类型)")) >= 0);
            QVERIFY(f.connection.Execute(QStringLiteral("drop index ix_租借表_合计租金")) >= 0);
        };
        DbConnection writer;
        QVERIFY(writer.Connect(f.db.path(), f.db.password()));
        makeOld();
        const QStringList old = indexes();
        QCOMPARE(old.size(), current.size() - 1);
        // The writer holds an open write transaction while another connection opens.
        QVERIFY(writer.BeginTrans());
        QCOMPARE(writer.Execute(QStringLiteral("insert into 会员表(会员编号) values('1')")), qint64(1));
        {
            // This connection opens while the file is being written and leaves the indexes as they
            // are.
            DbConnection meanwhile;
            QVERIFY(meanwhile.Connect(f.db.path(), f.db.password()));
        }
        QCOMPARE(indexes(), old);
        QVERIFY(writer.CommitTrans());

        DbConnection later;
        // The first opening after the commit brings the indexes back to the schema's forms.
        QVERIFY(later.Connect(f.db.path(), f.db.password()));
        QCOMPARE(indexes(), current);
        QVERIFY(dialogs.requests.isEmpty());
    }

    // Every amount of money is kept finite and within ±100,000,000 by the
    // engine itself: an update or an insert of an infinity (bound as a
    // number, or a text of 400 digits, which reads as one) or of an amount
    // beyond the bounds is refused, naming the check, and changes nothing;
    // the bounds themselves are kept. The same on a database made before
    // the checks, once it has been opened.
    void amountsKeptInBounds_data() {
        QTest::addColumn<bool>("older");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        const double inf = std::numeric_limits<double>::infinity();
        // Each value is tried on a new database and on one whose bounds were taken out before it
        // was reopened.
        for (const bool older : {false, true}) {
            const char* made = older ? "made before the bounds" : "new";
            QTest::addRow("%s: infinity", made) << older << QVariant(inf) << false;
            QTest::addRow("%s: minus infinity", made) << older << QVariant(-inf) << false;
            // A text of 400 nines, which the file engine reads as an infinity.
            QTest::addRow("%s: 400 digits", made) << older << QVariant(QString(400, u'9')) << false;
            QTest::addRow("%s: 100000001", made) << older << QVariant(1e8 + 1) << false;
            QTest::addRow("%s: -100000001", made) << older << QVariant(-1e8 - 1) << false;
            // The bounds themselves, ±100,000,000, are accepted.
            QTest::addRow("%s: 100000000", made) << older << QVariant(1e8) << true;
            QTest::addRow("%s: -100000000", made) << older << QVariant(-1e8) << true;
        }
    }
    void amountsKeptInBounds() {
        QFETCH(bool, older);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        Fixture f;
        // Every money column starts at 10 in one seeded row per table, which a refused write must
        // leave as it is.
        const QHash<QString, qint64> keys = SeedAmounts(f.connection);
        QCOMPARE(keys.size(), 4);
        DbConnection later;
        DbConnection* c = &f.connection;
        // The connection that took the bounds out keeps them, so the checks are tried through a
        // new connection, whose opening puts the bounds back.
        if (older) {
            QVERIFY(MakeOlderThanTheBounds(f.connection));
            QVERIFY(later.Connect(f.db.path(), f.db.password()));
            c = &later;
        }
        const bool text = value.typeId() == QMetaType::QString;
        for (const auto& [table, column] : MoneyColumns()) {
            const QString check = QStringLiteral("ck_%1_%2_范围").arg(table, column);
            // The server reads no such text as a number at all, and tries
            // its checks by name: the one of finite numbers comes first.
            QString refusal = check;
            if (f.db.onServer() && text)
                refusal = QStringLiteral("out of range");
            else if (f.db.onServer() && !std::isfinite(value.toDouble()))
                refusal = QStringLiteral("\"ck_%1_%2\"").arg(table, column);
            const QString stored = QStringLiteral("select %1 from %2 where 自动编号=?").arg(column, table);
            const QString count = QStringLiteral("select count(*) from %1").arg(table);
            // The row count is read again for each column, since accepted values add rows to a
            // table that holds more than one money column.
            const QString rows = Scalar(*c, count);
            const qint64 key = keys.value(table);
            vx::ErrorCollector errors;
            // Both the update of the seeded row and the insert of a new one are tried, each
            // collected as an error rather than shown.
            const qint64 updated =
                c->Execute(QStringLiteral("update %1 set %2=? where 自动编号=?").arg(table, column), {value, key});
            const qint64 inserted =
                c->Execute(QStringLiteral("insert into %1(%2) values(?)").arg(table, column), {value});
            if (accepted) {
                QVERIFY2(updated == 1 && inserted == 1, qPrintable(check + u' ' + errors.texts().join(u'\n')));
                QCOMPARE(Scalar(*c, stored, {key}).toDouble(), value.toDouble());
                QCOMPARE(Scalar(*c, count).toInt(), rows.toInt() + 1);
                continue;
            }
            // A refused value makes both statements fail, gives exactly two errors, each naming
            // the expected check, and leaves the stored 10 and the row count unchanged.
            QVERIFY2(updated == -1 && inserted == -1, qPrintable(check));
            QCOMPARE(errors.texts().size(), 2);
            for (const QString& error : errors.texts())
                QVERIFY2(error.contains(refusal), qPrintable(check + u' ' + error));
            QCOMPARE(Scalar(*c, stored, {key}), QStringLiteral("10"));
            QCOMPARE(Scalar(*c, count), rows);
        }
    }

    // A database made before the bounds gets them when it is opened: on a
    // file as triggers (the tables keep their text), which the proof of a
    // backup accepts exactly as they are made; on a server as the checks,
    // which an amount stored before does not keep from being added. A file
    // made before the account ledger too, with a balance beyond the bounds,
    // still opens: its opening rows keep the balance as it is.
    void olderDatabaseGetsTheBounds() {
        Fixture f;
        QCOMPARE(SeedAmounts(f.connection).size(), 4);
        QVERIFY(MakeOlderThanTheBounds(f.connection));
        const bool server = f.db.onServer();
        // Made before the ledger, with a balance beyond the bounds.
        QVERIFY(f.connection.Execute(QStringLiteral("drop table 帐户明细表")) >= 0);
        // This connection keeps the file's old checks, so they are switched off for it to store a
        // balance beyond the bounds.
        if (!server)
            QVERIFY(f.connection.Execute(QStringLiteral("PRAGMA ignore_check_constraints=ON")) >= 0);
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=200000000")), qint64(1));
        if (!server) {
            // Before reopening, the file has no triggers and no table text with the bounds.
            QCOMPARE(Scalar(f.connection, QStringLiteral("select count(*) from sqlite_master where type='trigger' or "
                                                         "sql like '%BETWEEN -100000000%'")),
                     QStringLiteral("0"));
        }
        f.connection.Close();

        DbConnection later;
        // On opening, the ledger is made again, and its opening row holds the balance of 200000000
        // unchanged.
        QVERIFY(later.Connect(f.db.path(), f.db.password()));
        QCOMPARE(Scalar(later, QStringLiteral("select 金额 from 帐户明细表 where 类别='期初'")),
                 QStringLiteral("200000000"));
        const QString guards =
            server ? QStringLiteral("select count(*) from pg_constraint where conname like 'ck_%_范围' and "
                                    "conrelid in ('会员表'::regclass, '租借表'::regclass, '图书类型表'::regclass, "
                                    "'帐户明细表'::regclass)")
                   : QStringLiteral("select count(*) from sqlite_master where type='trigger' and name like 'ck_%'");
        // Seven checks on a server, one per money column, and fourteen triggers named ck_ on a
        // file, twice the seven columns.
        QCOMPARE(Scalar(later, guards), server ? QStringLiteral("7") : QStringLiteral("14"));
        {
            vx::ErrorCollector errors;
            // The new bounds refuse 300000000 and name the check; 50 is accepted even though the
            // row held a balance beyond the bounds.
            QCOMPARE(later.Execute(QStringLiteral("update 会员表 set 帐户金额=300000000")), qint64(-1));
            QVERIFY2(errors.text().contains(QStringLiteral("ck_会员表_帐户金额_范围")), qPrintable(errors.text()));
        }
        QCOMPARE(later.Execute(QStringLiteral("update 会员表 set 帐户金额=50")), qint64(1));
        // Opened again: nothing more to add.
        {
            // A further opening must add nothing: the counts of checks and triggers stay the same.
            DbConnection again;
            QVERIFY(again.Connect(f.db.path(), f.db.password()));
        }
        QCOMPARE(Scalar(later, guards), server ? QStringLiteral("7") : QStringLiteral("14"));
        if (server)
            return;

        // The proof of a backup takes the triggers as they are made, and
        // refuses one of the same name that does something else.
        later.Close();
        QString error;
        // The file with its triggers as they were made passes the proof.
        QVERIFY2(vx::store::IsDatabaseFile(f.db.path(), f.db.password(), &error), qPrintable(error));
        QVERIFY(later.Connect(f.db.path(), f.db.password()));
        // A trigger with the same name but another body, here one that resets 借书本数, makes the
        // proof fail with an error about a trigger.
        QVERIFY(later.Execute(QStringLiteral("drop trigger \"ck_会员表_帐户金额_范围_update\"")) >= 0);
        QVERIFY(later.Execute(QStringLiteral("create trigger \"ck_会员表_帐户金额_范围_update\" before update of "
                                             "帐户金额 on 会员表 begin update 会员表 set 借书本数=0; end")) >= 0);
        later.Close();
        QVERIFY(!vx::store::IsDatabaseFile(f.db.path(), f.db.password(), &error));
        QVERIFY2(error.contains(QStringLiteral("触发器")), qPrintable(error));
    }

    // A server database made by an older version, with the indexes of the
    // day's takings missing and the time and member indexes of the ledger in
    // their older forms, gets them when the tables' owner opens it, and the
    // older indexes are dropped.
    void olderServerDatabaseGetsTheIndexes() {
        if (!vxtest::ServerMode())
            QSKIP("a file gets its indexes by olderFileGetsTheIndexes");
        Fixture f;
        DialogRecorder dialogs;
        // Lists the names of indexes starting "ix_" in the current schema, ordered by name.
        const auto indexes = [&f] {
            DbRecordset rs;
            rs.Bind(&f.connection);
            QStringList out;
            if (!rs.OpenSql(
                    QStringLiteral("select relname from pg_class where relkind = 'i' and relnamespace = "
                                   "(select oid from pg_namespace where nspname = current_schema()) order by relname")))
                return out;
            for (; !rs.AtEnd(); rs.MoveNext()) {
                QString name;
                rs.ReadText(0, name);
                if (name.startsWith(QLatin1String("ix_")))
                    out << name;
            }
            return out;
        };
        const QStringList current = indexes();
        QVERIFY2(current.contains(QStringLiteral("ix_租借表_是否归还")), qPrintable(current.join(u' ')));
        QVERIFY(current.contains(QStringLiteral("ix_帐户明细表_发生时间_日结")));
        QVERIFY(!current.contains(QStringLiteral("ix_帐户明细表_发生时间")));
        QVERIFY(current.contains(QStringLiteral("ix_帐户明细表_会员_明细")));
        QVERIFY(!current.contains(QStringLiteral("ix_帐户明细表_会员")));
        // Drops two current indexes, puts back older forms of the ledger's member and time
        // indexes, and drops the current time index, so one index fewer remains.
        QVERIFY(f.connection.Execute(QStringLiteral("drop index ix_租借表_是否归还")) >= 0);
        QVERIFY(f.connection.Execute(QStringLiteral("drop index ix_帐户明细表_会员_明细")) >= 0);
        QVERIFY(f.connection.Execute(
                    QStringLiteral("create index ix_帐户明细表_会员 on 帐户明细表 (会员自动编号, 自动编号)")) >= 0);
        QVERIFY(f.connection.Execute(QStringLiteral("drop index ix_帐户明细表_发生时间_日结")) >= 0);
        QVERIFY(f.connection.Execute(QStringLiteral(
                    "create index ix_帐户明细表_发生时间 on 帐户明细表 (发生时间 nulls first, 自动编号)")) >= 0);
        QCOMPARE(indexes().size(), current.size() - 1);

        DbConnection later;
        // The new connection, opened by the tables' owner, restores the current set and drops the
        // older forms, so the list equals the one before.
        QVERIFY(later.Connect(f.db.path(), f.db.password()));
        QCOMPARE(indexes(), current);
        QVERIFY(dialogs.requests.isEmpty());
    }

    // A database made before rentals kept the book row they were lent from
    // gets the column (图书自动编号) when it is opened, on a server by the
    // tables' owner: its rentals hold none, a new one holds its row. A
    // backup file of that older shape passes the proof, restores and
    // copies; what comes of it has the column.
    void olderDatabaseGetsTheRentalBookKey() {
        Fixture f;
        DialogRecorder dialogs;
        // A count of the column succeeds only when it exists; the collector keeps the refusal from
        // showing a box.
        const auto hasColumn = [](DbConnection& c) {
            vx::ErrorCollector quiet;
            return !Scalar(c, QStringLiteral("select count(图书自动编号) from 租借表")).startsWith(u'<');
        };
        const QString older = QStringLiteral("select count(*) from 租借表 where 图书自动编号 is null");
        QVERIFY(hasColumn(f.connection));
        // The table as an older version made it: on a file (whose engine
        // drops no column) made again from its text without the column.
        if (f.db.onServer()) {
            QVERIFY(f.connection.Execute(QStringLiteral("alter table 租借表 drop column 图书自动编号")) >= 0);
        } else {
            // Captures DEFAULT '否' and the comma after it and removes everything from that comma
            // to the end of the table's text, closing it again with ")"; this presumes 图书自动编号
            // follows the column whose default is '否'.
            static const QRegularExpression added(QStringLiteral("(DEFAULT '否'),.*图书自动编号.*$"),
                                                  QRegularExpression::DotMatchesEverythingOption);
            QString sql = Scalar(f.connection, QStringLiteral("select sql from sqlite_master where name='租借表'"));
            QVERIFY(sql.contains(added));
            sql.replace(added, QStringLiteral("\\1\n)"));
            QVERIFY(f.connection.Execute(QStringLiteral("drop table 租借表")) >= 0);
            QVERIFY(f.connection.Execute(sql) >= 0);
        }
        QVERIFY(!hasColumn(f.connection));
        // A rental stored in the older shape, with no 图书自动编号.
        QCOMPARE(f.connection.Execute(QStringLiteral("insert into 租借表(会员编号,条形码,图书编号,图书名称) "
                                                     "values('M1','0001','B1','书')")),
                 qint64(1));
        f.rs.Close();
        f.connection.Close();
        QTemporaryDir folder;
        const QString backup = folder.filePath(QStringLiteral("older.dbak"));
        // The file is copied before it is reopened, so the backup keeps the older shape.
        if (!f.db.onServer())
            QVERIFY(QFile::copy(f.db.path(), backup));

        DbConnection later;
        QVERIFY(later.Connect(f.db.path(), f.db.password()));
        QVERIFY(hasColumn(later));
        // After opening, the old rental holds no 图书自动编号 and a new one stores 7.
        QCOMPARE(Scalar(later, older), QStringLiteral("1"));
        QCOMPARE(later.Execute(QStringLiteral("insert into 租借表(会员编号,图书自动编号) values('M1',?)"), {qint64(7)}),
                 qint64(1));
        QCOMPARE(Scalar(later, QStringLiteral("select 图书自动编号 from 租借表 where 图书自动编号 is not null")),
                 QStringLiteral("7"));
        later.Close();
        QVERIFY(dialogs.requests.isEmpty());
        if (f.db.onServer())
            return;

        QString error;
        QStringList notes;
        // The older backup passes the proof, restores over the database, and copies to a new file;
        // each result has the column, with the old rental's value empty.
        QCOMPARE(vx::store::VerifyBackupFile(backup, f.db.password(), &error, &notes), vx::store::Proof::Good);
        QVERIFY2(vx::store::RestoreDatabase(backup, f.db.path(), f.db.password(), &error), qPrintable(error));
        QVERIFY(later.Connect(f.db.path(), f.db.password()));
        QVERIFY(hasColumn(later));
        QCOMPARE(Scalar(later, QStringLiteral("select count(*) from 租借表")), QStringLiteral("1"));
        QCOMPARE(Scalar(later, older), QStringLiteral("1"));
        later.Close();
        const QString copy = folder.filePath(QStringLiteral("copy.db"));
        QVERIFY2(vx::store::CopyDatabase(backup, f.db.password(), copy, f.db.password(), {}, &error),
                 qPrintable(error));
        QVERIFY(later.Connect(copy, f.db.password()));
        QCOMPARE(Scalar(later, older), QStringLiteral("1"));
    }

    // Statements run together in one transaction give each its changed rows;
    // the first one rejected stops the rest and reports its text once, and
    // nothing of the transaction is stored.
    void statementsRunTogether() {
        Fixture f;
        DialogRecorder dialogs;
        addMember(f.rs, QStringLiteral("1"), QStringLiteral("甲"));
        const QString insert = QStringLiteral("insert into 租借表(会员编号,本书押金) values(?,?)");
        const QString credit = QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 会员编号=?");
        QVERIFY(f.connection.BeginTrans());
        // Counts come back one per statement in order: the rental adds 1, the credit for "nobody"
        // matches 0 without failing, and the credit for "1" changes 1.
        const std::vector<qint64> changed = f.connection.ExecuteAll({{insert, {QStringLiteral("1"), 2.5}},
                                                                     {credit, {1.25, QStringLiteral("nobody")}},
                                                                     {credit, {1.25, QStringLiteral("1")}}});
        QCOMPARE(changed, (std::vector<qint64>{1, 0, 1}));
        QVERIFY(f.connection.CommitTrans());
        QCOMPARE(count(f.rs, QStringLiteral("租借表")), 1);

        QVERIFY(f.connection.BeginTrans());
        // The second statement's text is refused, so the result is empty, one box reports it, and
        // the credit of 100 does not run.
        QVERIFY(f.connection
                    .ExecuteAll({{insert, {QStringLiteral("1"), 1.0}},
                                 {insert, {QStringLiteral("1"), QStringLiteral("abc")}},
                                 {credit, {100.0, QStringLiteral("1")}}})
                    .empty());
        QCOMPARE(dialogs.requests.size(), 1);
        QVERIFY2(dialogs.requests.front().text.contains(engineText("ck_租借表_本书押金", "invalid input syntax")),
                 qPrintable(dialogs.requests.front().text));
        // A server has already ended the transaction after the refusal; only a file still needs
        // the rollback.
        if (f.connection.InTransaction())
            QVERIFY(f.connection.RollbackTrans());
        QCOMPARE(count(f.rs, QStringLiteral("租借表")), 1);
        QVERIFY(f.rs.OpenWhere(QStringLiteral("会员表"), QStringLiteral("会员编号=?"), {QStringLiteral("1")}));
        double balance = 0;
        QVERIFY(f.rs.ReadReal(QStringLiteral("帐户金额"), balance));
        // Only the first transaction is stored: one rental and a balance of 1.25.
        QCOMPARE(balance, 1.25);
    }

    // A series of selects hands over each result in order; a stop part way
    // leaves the connection ready for the next statement, and on a server a
    // rejected one fails the series with the server's text.
    void selectSeries() {
        Fixture f;
        DialogRecorder dialogs;
        for (int i = 0; i < 6; ++i)
            addMember(f.rs, QString::number(i), QStringLiteral("甲"));
        vx::store::Backend& backend = *f.connection.backend();
        // Six members get keys 1 to 6 with numbers 0 to 5, so each key range of two gives two
        // numbers, and the range 7 to 8 gives none.
        const QString sql = QStringLiteral("select 会员编号 from 会员表 where 自动编号>=? and 自动编号<=?");
        const std::vector<QVariantList> ranges = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
        QStringList seen;
        // Records each result as one comma-joined line and returns true to ask for the next.
        const auto collect = [&seen](vx::store::ResultSet& rows) {
            QStringList page;
            for (int row = 0; row < rows.rowCount(); ++row)
                page << rows.text(row, 0);
            seen << page.join(u',');
            return true;
        };
        QVERIFY(backend.RunSeries(sql, ranges, collect));
        QCOMPARE(seen, (QStringList{"0,1", "2,3", "4,5", ""}));

        seen.clear();
        // Returning false after two results stops the series early; RunSeries still reports
        // success, and the connection counts the table right afterwards.
        QVERIFY(backend.RunSeries(sql, ranges,
                                  [&](vx::store::ResultSet& rows) { return collect(rows) && seen.size() < 2; }));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), 6);

        if (vxtest::ServerMode()) {
            seen.clear();
            // A text bound where a key is compared fails the series on its second statement, after
            // the first result was handed over, with the server's text in LastError.
            QVERIFY(!backend.RunSeries(sql, {{1, 2}, {QStringLiteral("abc"), 4}, {5, 6}}, collect));
            QVERIFY2(backend.LastError().contains(QStringLiteral("invalid input syntax")),
                     qPrintable(backend.LastError()));
            QCOMPARE(seen, QStringList{"0,1"});
            QCOMPARE(count(f.rs, QStringLiteral("会员表")), 6);
        }
        QVERIFY(dialogs.requests.isEmpty());
    }

    // Whole-table counts, which a server answers from its kept row counts,
    // and counts that must not be answered so: the same on both engines.
    void wholeTableCountsAlike_data() {
        QTest::addColumn<QString>("sql");
        // An unnamed count written with spaces is named by its text on a
        // file and "count(*)" on a server: only its value is compared.
        QTest::addColumn<bool>("sameNames");
        QTest::newRow("bare") << "select count(*) from 图书表" << true;
        QTest::newRow("quoted name, semicolon") << "SELECT COUNT ( * ) FROM \"租借表\" ;" << false;
        QTest::newRow("with a condition") << "select count(*) from 图书表 where 是否借出>0" << true;
        QTest::newRow("named") << "select count(*) as n from 图书表" << true;
        QTest::newRow("a column counted") << "select count(类型) from 图书表" << true;
        // 试验表 is made only by SeedAlike, so it is a table the system keeps no row count for.
        QTest::newRow("not a table of the system") << "select count(*) from 试验表" << true;
    }
    void wholeTableCountsAlike() {
        QFETCH(QString, sql);
        QFETCH(bool, sameNames);
        SameOnBothEngines(sql, {}, {}, sameNames);
    }

    void serverLocation_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("uri");
        QTest::newRow("uri as written") << "postgresql://library@db1/vornlex"
                                        << "postgresql://library@db1/vornlex";
        // Key and value pairs become the query of a URI with no host part.
        QTest::newRow("key and value") << "host=db1 port=5433 dbname=vornlex"
                                       << "postgresql://?host=db1&port=5433&dbname=vornlex";
        // A quoted value and a backslash-escaped quote are read as values and percent-encoded: 'my
        // lib' gives my%20lib and o\'k gives o%27k.
        QTest::newRow("quoted value") << "dbname = 'my lib' user=o\\'k"
                                      << "postgresql://?dbname=my%20lib&user=o%27k";
    }
    void serverLocation() {
        QFETCH(QString, setting);
        QFETCH(QString, uri);
        QCOMPARE(vx::ServerUri(setting), uri);
        // The URI is recognised as a server location and a plain file path is not.
        QVERIFY(vx::store::IsServerLocation(uri));
        QVERIFY(!vx::store::IsServerLocation(QStringLiteral("/srv/data/db.db")));
    }

    // Statements in the dialect the windows write, run on a file and on the
    // server with the same rows: the same rows come back, in the same order
    // where the statement asks for one, under the same names, and the same
    // rows change.
    void dialectRunsAlike_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<QString>("after"); // a select that shows what a write changed
        // Only two placeholders are real: '?''?' is a text, "a?" a name and the last ? sits in a
        // comment, so the two values go to "a?" and 会员编号.
        QTest::newRow("placeholders, not in texts or names")
            << "update 试验表 set 会员姓名='?''?',\"a?\"=? where 会员编号=? -- ?" << QVariantList{"甲", "2"}
            << "select * from 试验表 order by 自动编号";
        QTest::newRow("delete star") << "delete * from 图书类型表 where 自动编号=?" << QVariantList{2}
                                     << "select * from 图书类型表 order by 自动编号";
        // The file engine's "or rollback" form must run on the server too and change the same row.
        QTest::newRow("update or rollback") << "update or rollback 图书类型表 set 图书类型名称=? where 自动编号=?"
                                            << QVariantList{"改", 2} << "select * from 图书类型表 order by 自动编号";
        QTest::newRow("insert or rollback from a select")
            << "insert or rollback into 图书类型表(图书类型编号,图书类型名称,图书类型租金) "
               "select 图书类型编号,?,图书类型租金 from 图书类型表 where 自动编号=?"
            << QVariantList{"复", 1}
            << "select 自动编号,图书类型编号,图书类型名称,图书类型租金 from 图书类型表 order by 自动编号";
        QTest::newRow("like, a backslash is no escape")
            << "select * from 图书表 where 图书名称 like ? order by 被借次数 asc" << QVariantList{"%\\%"} << QString();
        QTest::newRow("like, ties and empty values in order")
            << "select * from 图书表 where 图书名称 like ? order by 被借次数 asc" << QVariantList{"%"} << QString();
        QTest::newRow("table in key order") << "select * from 图书表 limit ?" << QVariantList{4} << QString();
        QTest::newRow("range in key order: the key's own index, no sort")
            << "select * from 图书表 where 自动编号>=? and 自动编号<=? order by 自动编号" << QVariantList{2, 5}
            << QString();
        QTest::newRow("key descending") << "select * from 租借表 order by \"自动编号\" desc" << QVariantList{}
                                        << QString();
        QTest::newRow("descending ties") << "select * from 会员表 order by 帐户金额 desc" << QVariantList{}
                                         << QString();
        QTest::newRow("groups in order") << "select 类型 as 类型名,count(类型) as 数量 from 图书表 group by 类型"
                                         << QVariantList{} << QString();
        QTest::newRow("expression names")
            << "select count(*), min(自动编号) m from 图书表" << QVariantList{} << QString();
        // A join with no order gives rows in whatever order each engine makes, compared as a set.
        QTest::newRow("joined: no order added")
            << "select * from 图书类型表, 会员类型表" << QVariantList{} << QString();
        // The key handed back by the insert is compared, as well as the table read after it.
        QTest::newRow("key of an insert") << "insert into 会员表(会员编号) values(?)" << QVariantList{"0000000000009"}
                                          << "select * from 会员表 order by 自动编号";
    }
    void dialectRunsAlike() {
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        QFETCH(QString, after);
        SameOnBothEngines(sql, params, after);
    }
    void schemaToolRefusesToOverwrite() {
        TestDatabase db;
        QString error;
        // CreateDatabase refuses a location that already holds a database, and the existing preset
        // types stay in place.
        QVERIFY(!vx::store::CreateDatabase(db.path(), db.password(), true, &error));
        QVERIFY2(error.contains(engineText("already exists", "already holds tables")), qPrintable(error));
        DbConnection connection;
        QVERIFY(connection.Connect(db.path(), db.password()));
        DbRecordset rs;
        rs.Bind(&connection);
        QVERIFY(rs.OpenTable(QStringLiteral("会员类型表")));
        QVERIFY(rs.RecordCount() > 0);
        // The database from TestDatabase(true) opens with an empty 图书类型表.
        TestDatabase empty(true);
        DbConnection c2;
        QVERIFY(c2.Connect(empty.path(), empty.password()));
        DbRecordset rs2;
        rs2.Bind(&c2);
        QVERIFY(rs2.OpenTable(QStringLiteral("图书类型表")));
        QCOMPARE(rs2.RecordCount(), 0);
    }
};

// Makes the application object and runs every test slot; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestStore)
#include "tst_store.moc"
