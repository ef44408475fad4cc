// The data layer on a real encrypted database file.

#include "store/db.h"
#include "store/schema.h"
#include "common/errorsink.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>

#include <atomic>
#include <thread>

using vxtest::DialogRecorder;
using vxtest::TestDatabase;

class TestStore : public QObject {
    Q_OBJECT

    // A connection and a recordset on the fixture, opened for each test.
    struct Fixture {
        TestDatabase db;
        DbConnection connection;
        DbRecordset rs;
        Fixture() {
            QVERIFY(db.isValid());
            QVERIFY(connection.Connect(db.path(), db.password()));
            QVERIFY(rs.Bind(&connection));
        }
    };

    static void addMember(DbRecordset& rs, const QString& number, const QString& name) {
        QVERIFY(rs.OpenTable(QStringLiteral("会员表")));
        QVERIFY(rs.AddNew());
        QVERIFY(rs.WriteText(QStringLiteral("会员编号"), number));
        QVERIFY(rs.WriteText(QStringLiteral("会员姓名"), name));
        QVERIFY(rs.SaveRow());
        rs.Close();
    }

    static int count(DbRecordset& rs, const QString& table) {
        if (!rs.OpenSql(QStringLiteral("select count(*) as n from ") + table))
            return -1;
        qint64 n = -1;
        rs.ReadInt(QStringLiteral("n"), n);
        rs.Close();
        return static_cast<int>(n);
    }

private slots:
    void connectFailures() {
        TestDatabase db;
        DialogRecorder dialogs;
        DbConnection connection;
        QVERIFY(!connection.Connect(db.runDir() + QStringLiteral("/data/missing.db"), db.password()));
        QVERIFY(!QFile::exists(db.runDir() + QStringLiteral("/data/missing.db")));
        QVERIFY(!connection.Connect(db.path(), QStringLiteral("wrong")));
        QVERIFY(!connection.IsOpen());
        QVERIFY(connection.Connect(db.path(), db.password()));
        QVERIFY(dialogs.requests.isEmpty()); // Connect reports nothing itself
    }

    void fileHoldsNoPlaintext() {
        Fixture f;
        addMember(f.rs, QStringLiteral("0000000000001"), QStringLiteral("Plaintextname"));
        f.connection.Close();
        for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
            QFile file(f.db.path() + suffix);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            QVERIFY(!bytes.contains("Plaintextname"));
            QVERIFY(!bytes.contains("CREATE TABLE"));
            QVERIFY(!bytes.contains(QStringLiteral("会员表").toUtf8()));
        }
    }

    void defaultsOnInsert() {
        Fixture f;
        addMember(f.rs, QStringLiteral("0000000000001"), QStringLiteral("新会员"));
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
        QCOMPARE(id, QStringLiteral("1"));

        QVERIFY(f.connection.Execute(QStringLiteral("insert into 租借表(会员编号,条形码) values(?,?)"),
                                     {QStringLiteral("0000000000001"), QStringLiteral("0000000000123")}) == 1);
        QVERIFY(f.rs.OpenTable(QStringLiteral("租借表")));
        QString returned, rent;
        QVERIFY(f.rs.ReadText(QStringLiteral("是否归还"), returned));
        QVERIFY(f.rs.ReadText(QStringLiteral("合计租金"), rent));
        QCOMPARE(returned, QStringLiteral("否"));
        QCOMPARE(rent, QStringLiteral("0"));

        QVERIFY(f.rs.OpenTable(QStringLiteral("图书类型表")));
        QDateTime added;
        QVERIFY(f.rs.ReadDate(QStringLiteral("添加时间"), added));
        QVERIFY(qAbs(added.secsTo(QDateTime::currentDateTime())) < 60);
    }

    void quotesAreValues() {
        Fixture f;
        DialogRecorder dialogs;
        addMember(f.rs, QStringLiteral("0000000000001"), QStringLiteral("O'Brien"));
        addMember(f.rs, QStringLiteral("0000000000002"), QStringLiteral("张三"));
        QVERIFY(f.rs.OpenSql(QStringLiteral("select * from 会员表 where 会员姓名=?"), {QStringLiteral("O'Brien")}));
        QCOMPARE(f.rs.RecordCount(), 1);
        QVERIFY(f.rs.OpenSql(QStringLiteral("select * from 会员表 where 会员姓名 like ?"), {QStringLiteral("%'B%")}));
        QCOMPARE(f.rs.RecordCount(), 1);

        const QString hostile = QStringLiteral("x' or '1'='1");
        QVERIFY(f.rs.OpenWhere(QStringLiteral("会员表"), QStringLiteral("会员编号=?"), {hostile}));
        QCOMPARE(f.rs.RecordCount(), 0);
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 会员状态='挂失' where 会员编号=?"), {hostile}),
                 0);
        QCOMPARE(f.connection.Execute(QStringLiteral("delete * from 会员表 where 会员编号=?"), {hostile}), 0);
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), 2);
        QVERIFY(f.rs.OpenSql(QStringLiteral("select * from 会员表 where 会员状态='正常'")));
        QCOMPARE(f.rs.RecordCount(), 2);
        QVERIFY(!f.rs.OpenTable(QStringLiteral("会员表; drop table 会员表")));
        QVERIFY(dialogs.requests.isEmpty());
    }

    void typedReads() {
        Fixture f;
        QVERIFY(f.connection.Execute(
                    QStringLiteral("insert into 图书表(条形码,定价,拥有数量,是否借出,入库日期) values(?,?,?,?,?)"),
                    {QStringLiteral("1"), 35.5, 3, 2, QDate(2013, 2, 25)}) == 1);
        QVERIFY(f.rs.OpenWhere(QStringLiteral("图书表"), QStringLiteral("条形码=?"), {QStringLiteral("1")}));
        qint64 out = -1;
        QVERIFY(f.rs.ReadInt(QStringLiteral("是否借出"), out));
        QCOMPARE(out, qint64(2));
        int price = 77;
        QVERIFY(!f.rs.ReadInt(QStringLiteral("定价"), price));
        QCOMPARE(price, 77);
        double real = 1.5;
        QVERIFY(!f.rs.ReadReal(QStringLiteral("拥有数量"), real));
        QCOMPARE(real, 1.5);
        QVERIFY(!f.rs.ReadReal(QStringLiteral("没有此字段"), real));
        QVERIFY(f.rs.ReadReal(QStringLiteral("定价"), real));
        QCOMPARE(real, 35.5);
        QString text;
        QVERIFY(f.rs.ReadText(QStringLiteral("定价"), text));
        QCOMPARE(text, QStringLiteral("35.5"));
        QVERIFY(f.rs.ReadText(QStringLiteral("入库日期"), text));
        QCOMPARE(text, QStringLiteral("2013年2月25日"));
        QVERIFY(f.rs.ReadText(QStringLiteral("图书名称"), text)); // NULL reads as an empty text
        QVERIFY(text.isEmpty());
        QDateTime date;
        QVERIFY(f.rs.ReadDate(QStringLiteral("入库日期"), date));
        QCOMPARE(date, QDateTime(QDate(2013, 2, 25), QTime(0, 0)));
    }

    void yearMonthDayTextReadsAsDate() {
        Fixture f;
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
        QVERIFY(f.rs.OpenTable(QStringLiteral("图书表")));
        QVERIFY(f.rs.AddNew());
        QVERIFY(f.rs.WriteText(QStringLiteral("条形码"), QStringLiteral("0000000000123")));
        QVERIFY(f.rs.WriteText(QStringLiteral("定价"), QStringLiteral("35.5")));
        QVERIFY(f.rs.WriteText(QStringLiteral("拥有数量"), QStringLiteral("3")));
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
        QVERIFY(!f.rs.SaveRow());
        QCOMPARE(dialogs.requests.size(), 1);
        QVERIFY(dialogs.requests.at(0).text.contains(QStringLiteral("ck_图书表_定价")));
        QCOMPARE(dialogs.requests.at(0).title, vx::kDefaultTitle);
        QCOMPARE(dialogs.requests.at(0).icon, QMessageBox::NoIcon);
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
        QVERIFY(f.rs.OpenTable(QStringLiteral("会员表")));
        QCOMPARE(f.rs.RecordCount(), 2);
        QVERIFY(f.connection.Execute(QStringLiteral("delete from 会员表")) == 2);
        QString name;
        QVERIFY(f.rs.ReadText(QStringLiteral("会员姓名"), name));
        QCOMPARE(name, QStringLiteral("甲"));
        QVERIFY(f.rs.MoveNext());
        QVERIFY(f.rs.ReadText(QStringLiteral("会员姓名"), name));
        QCOMPARE(name, QStringLiteral("乙"));
        QVERIFY(f.rs.MoveNext());
        QVERIFY(f.rs.AtEnd());
        QVERIFY(!f.rs.ReadText(QStringLiteral("会员姓名"), name));
        f.rs.Close();
        QCOMPARE(f.rs.RecordCount(), -1);
    }

    // A table too large to read at open: counted at once, read at the first
    // access to its rows; adding a row does not need them.
    void largeTableOpenedWhole() {
        Fixture f;
        constexpr int kRows = 20001;
        QVERIFY(f.connection.BeginTrans());
        for (int i = 1; i <= kRows; ++i)
            QCOMPARE(f.connection.Execute(QStringLiteral("insert into 会员表(会员编号) values(?)"), {i}), qint64(1));
        QVERIFY(f.connection.CommitTrans());

        QVERIFY(f.rs.OpenTable(QStringLiteral("会员表")));
        QCOMPARE(f.rs.RecordCount(), kRows);
        QVERIFY(f.rs.AddNew());
        QVERIFY(f.rs.WriteText(QStringLiteral("会员编号"), QStringLiteral("new")));
        QVERIFY(f.rs.SaveRow());
        f.rs.Close();
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), kRows + 1);

        QVERIFY(f.rs.OpenTable(QStringLiteral("会员表")));
        QCOMPARE(f.rs.RecordCount(), kRows + 1);
        int rows = 0;
        QString number, last;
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
        QVERIFY(f.rs.OpenTable(QStringLiteral("会员表")));
        QVERIFY(f.rs.DeleteAll());
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), 0);
    }

    void deleteAllKeepsTable() {
        Fixture f;
        QVERIFY(f.rs.OpenTable(QStringLiteral("图书类型表")));
        QVERIFY(f.rs.RecordCount() > 0);
        QVERIFY(f.rs.DeleteAll());
        f.rs.Close();
        QCOMPARE(count(f.rs, QStringLiteral("图书类型表")), 0);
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
        QVERIFY(f.rs.OpenWhere(QStringLiteral("会员表"), QStringLiteral("自动编号=?"), {2}));
        QVERIFY(f.rs.DeleteCurrent());
        QVERIFY(f.rs.OpenTable(QStringLiteral("会员表")));
        QCOMPARE(f.rs.RecordCount(), 1);
    }

    void updateOfNothingSucceeds() {
        Fixture f;
        DialogRecorder dialogs;
        QVERIFY(f.rs.OpenSql(QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 会员编号=?"),
                             {10.0, QStringLiteral("9999999999999")}));
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+1 where 会员编号='x'")), 0);
        QVERIFY(dialogs.requests.isEmpty());
    }

    void rejectedStatementShowsOneBox_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("engineText");
        QTest::newRow("unknown field") << "select 不存在 from 会员表"
                                       << "no such column";
        QTest::newRow("unknown table") << "select * from 不存在表"
                                       << "no such table";
        QTest::newRow("syntax") << "selec * from 会员表"
                                << "syntax error";
    }
    void rejectedStatementShowsOneBox() {
        QFETCH(QString, sql);
        QFETCH(QString, engineText);
        Fixture f;
        DialogRecorder dialogs;
        QVERIFY(!f.rs.OpenSql(sql));
        QCOMPARE(f.rs.RecordCount(), -1);
        QCOMPARE(dialogs.requests.size(), 1);
        const vx::DialogRequest& box = dialogs.requests.at(0);
        QVERIFY2(box.text.contains(engineText), qPrintable(box.text));
        QCOMPARE(box.title, vx::kDefaultTitle);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.icon, QMessageBox::NoIcon);

        dialogs.clear();
        {
            vx::ErrorCollector collector;
            QCOMPARE(f.connection.Execute(sql), qint64(-1));
            QVERIFY(collector.hasError());
            QVERIFY2(collector.text().contains(engineText), qPrintable(collector.text()));
        }
        QVERIFY(dialogs.requests.isEmpty());
        QVERIFY(!f.connection.LastError().isEmpty());

        // Without a sink the text goes to stderr; nothing is shown.
        vx::SetErrorSink({});
        QCOMPARE(f.connection.Execute(sql), qint64(-1));
        QVERIFY(dialogs.requests.isEmpty());
        vx::InstallMessageBoxErrorSink();
    }

    void rollbackLeavesNothing() {
        Fixture f;
        QVERIFY(f.connection.BeginTrans());
        QVERIFY(f.connection.InTransaction());
        addMember(f.rs, QStringLiteral("1"), QStringLiteral("甲"));
        QCOMPARE(f.connection.Execute(QStringLiteral("update 图书类型表 set 图书类型租金=99")), qint64(6));
        QVERIFY(f.connection.RollbackTrans());
        QCOMPARE(count(f.rs, QStringLiteral("会员表")), 0);
        QVERIFY(f.rs.OpenSql(QStringLiteral("select count(*) as n from 图书类型表 where 图书类型租金=99")));
        qint64 n = -1;
        QVERIFY(f.rs.ReadInt(QStringLiteral("n"), n));
        QCOMPARE(n, qint64(0));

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
        std::atomic<int> failures{0};
        constexpr int kRounds = 200;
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
        QCOMPARE(balance, 3.0 * kRounds);
        QCOMPARE(count(f.rs, QStringLiteral("租借表")), kRounds);
    }

    void schemaToolRefusesToOverwrite() {
        TestDatabase db;
        QString error;
        QVERIFY(!vx::store::CreateDatabase(db.path(), db.password(), true, &error));
        QVERIFY(error.contains(QStringLiteral("already exists")));
        DbConnection connection;
        QVERIFY(connection.Connect(db.path(), db.password()));
        DbRecordset rs;
        rs.Bind(&connection);
        QVERIFY(rs.OpenTable(QStringLiteral("会员类型表")));
        QVERIFY(rs.RecordCount() > 0);
        TestDatabase empty(true);
        DbConnection c2;
        QVERIFY(c2.Connect(empty.path(), empty.password()));
        DbRecordset rs2;
        rs2.Bind(&c2);
        QVERIFY(rs2.OpenTable(QStringLiteral("图书类型表")));
        QCOMPARE(rs2.RecordCount(), 0);
    }
};

QTEST_MAIN(TestStore)
#include "tst_store.moc"
