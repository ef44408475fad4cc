// The list core without widgets: the row-limit rule, the search queries,
// the compact row storage and the fill worker over a real database.

#include "common/conversions.h"
#include "listfixture.h"
#include "lists/listdefs.h"
#include "lists/listfill.h"
#include "lists/rowstore.h"
#include "lists/sortkeys.h"
#include "store/backend.h"

#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <utility>

using namespace vx::lists;

namespace {

// What a fill delivered: the rows, whether it ended, the engine's text, and
// each batch as it came (its row count, and whether it was the last).
struct Collected {
    RowStore rows;
    bool finished = false;
    QString error;
    QList<std::pair<qsizetype, bool>> batches;
};

class Collector {
public:
    explicit Collector(ListKind kind) { m_result.rows = RowStore(static_cast<int>(Headers(kind).size())); }
    ListFill::Deliver deliver() {
        return [this](std::shared_ptr<FillBatch> batch) {
            std::lock_guard lock(m_mutex);
            const qsizetype count = batch->rows.rowCount();
            m_result.batches.append({count, batch->finished});
            m_result.rows.adopt(std::move(batch->rows), count);
            m_result.finished = m_result.finished || batch->finished;
            if (!batch->error.isEmpty())
                m_result.error = batch->error;
            m_wake.notify_all();
        };
    }
    // Waits until the fill has finished or delivered at least `rows` rows.
    bool waitFor(qsizetype rows = -1) {
        std::unique_lock lock(m_mutex);
        return m_wake.wait_for(lock, std::chrono::seconds(60),
                               [&] { return m_result.finished || (rows >= 0 && m_result.rows.rowCount() >= rows); });
    }
    Collected result() {
        std::lock_guard lock(m_mutex);
        return m_result;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    Collected m_result;
};

QStringList Column(const RowStore& rows, int column) {
    QStringList texts;
    for (qsizetype r = 0; r < rows.rowCount(); ++r)
        texts << rows.cell(r, column);
    return texts;
}

} // namespace

class ListCoreTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void rowLimit_data();
    void rowLimit();
    void searchQueries_data();
    void searchQueries();
    void sortQueries();
    void rowStore();
    void fillCellTexts();
    void fillLimitedThenMore();
    void fillRejectedQuery();
    void fillWholeTableAcrossKeyRanges();
    void fillTextsAsTheDataLayerReadsThem();
    void wholeSortInDatabaseOrder_data();
    void wholeSortInDatabaseOrder();
    void textKeysByCollation_data();
    void textKeysByCollation();

private:
    Collected Fill(ListKind kind, const ListQuery& query, qint64 allowance = ListFill::kUnlimited);
    vxtest::TestDatabase* m_db = nullptr;
};

void ListCoreTest::initTestCase() {
    m_db = new vxtest::TestDatabase;
    QVERIFY(m_db->isValid());
    DbConnection c;
    QVERIFY(c.Connect(m_db->path(), m_db->password()));
    QVERIFY(listtest::AddBooks(c));
    QVERIFY(listtest::AddMembers(c));
    QVERIFY(listtest::AddRentals(c));
}

void ListCoreTest::cleanupTestCase() {
    delete m_db;
}

Collected ListCoreTest::Fill(ListKind kind, const ListQuery& query, qint64 allowance) {
    Collector collector(kind);
    ListFill fill(m_db->path(), m_db->password(), kind, query, allowance, collector.deliver());
    collector.waitFor();
    return collector.result();
}

void ListCoreTest::rowLimit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("rows");
    QTest::newRow("100") << "100" << qint64(100);
    QTest::newRow("2.5 rounds up") << "2.5" << qint64(3);
    QTest::newRow("1") << "1" << qint64(1);
    QTest::newRow("just above a whole number, within 1e-7") << "3.00000005" << qint64(3);
    QTest::newRow("above a whole number by more") << "3.0000002" << qint64(4);
    QTest::newRow("0 gives one row") << "0" << qint64(1);
    QTest::newRow("0.5 gives one row") << "0.5" << qint64(1);
    QTest::newRow("negative") << "-5" << qint64(1);
    QTest::newRow("empty") << "" << qint64(1);
    QTest::newRow("no number") << "abc" << qint64(1);
    QTest::newRow("leading number") << "12行" << qint64(12);
    QTest::newRow("full-width digits") << "１００" << qint64(100);
}

void ListCoreTest::rowLimit() {
    QFETCH(QString, text);
    QFETCH(qint64, rows);
    const double limit = ReadRowLimit(text);
    QCOMPARE(RowCap(limit), rows);
    // The cap is the first row after which the per-row rule stops.
    QVERIFY(RowLimitReached(rows, limit));
    if (rows > 1)
        QVERIFY(!RowLimitReached(rows - 1, limit));
}

void ListCoreTest::searchQueries_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("criterion");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    const int books = int(ListKind::Books), members = int(ListKind::Members), rentals = int(ListKind::Rentals);
    QTest::newRow("barcode exact") << books << "条形码"
                                   << "001" << false << "select * from 图书表 where 条形码 =? order by 被借次数 asc"
                                   << QVariantList{"001"};
    QTest::newRow("author partial") << books << "作者"
                                    << "张" << true << "select * from 图书表 where 作者 like ? order by 被借次数 asc"
                                    << QVariantList{"%张%"};
    QTest::newRow("author exact") << books << "作者"
                                  << "O'Brien" << false << "select * from 图书表 where 作者=? order by 被借次数 asc"
                                  << QVariantList{"O'Brien"};
    QTest::newRow("member type exact") << members << "会员类型"
                                       << "VIP" << false
                                       << "select * from 会员表 where 会员类型=? order by 帐户金额 asc"
                                       << QVariantList{"VIP"};
    QTest::newRow("phone partial keeps %")
        << members << "联系电话"
        << "138%1" << true << "select * from 会员表 where 联系电话 like ? order by 帐户金额 asc"
        << QVariantList{"%138%1%"};
    QTest::newRow("rental title exact") << rentals << "图书名称"
                                        << "x" << false << "select * from 租借表 where 图书名称=? order by 合计租金 asc"
                                        << QVariantList{"x"};
    QTest::newRow("open rentals exact") << rentals << "未还图书"
                                        << "否" << false
                                        << "select * from 租借表 where 是否归还='否' order by 合计租金 asc"
                                        << QVariantList{};
    QTest::newRow("open rentals partial")
        << rentals << "未还图书"
        << "否" << true << "select * from 租借表 where 是否归还 like '%否%' order by 合计租金 asc" << QVariantList{};
}

void ListCoreTest::searchQueries() {
    QFETCH(int, kind);
    QFETCH(QString, criterion);
    QFETCH(QString, value);
    QFETCH(bool, partial);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    ListQuery query;
    QVERIFY(BuildSearchQuery(ListKind(kind), criterion, value, partial, query));
    QCOMPARE(query.sql, sql);
    QCOMPARE(query.params, params);
    // A criterion of another page is no criterion of this one.
    QVERIFY(!BuildSearchQuery(ListKind::Books, QStringLiteral("会员姓名"), value, partial, query));
}

void ListCoreTest::sortQueries() {
    QCOMPARE(SortQuery(ListKind::Books, true).sql, QStringLiteral("select * from 图书表 order by 被借次数 desc"));
    QCOMPARE(SortQuery(ListKind::Members, false).sql, QStringLiteral("select * from 会员表 order by 帐户金额 asc"));
    QCOMPARE(SortQuery(ListKind::Rentals, true).sql, QStringLiteral("select * from 租借表 order by 合计租金 desc"));
}

void ListCoreTest::rowStore() {
    const QString longText(300, QChar(0x4e66)); // 900 UTF-8 bytes: a length of two bytes
    RowStore store(3);
    store.appendRow({"a", "", "张三"});
    store.appendRow({longText, "x"}); // a short row gets empty cells
    store.appendRow({QStringLiteral("😀é"), QString(QChar(0xd800)), "z"});
    QCOMPARE(store.rowCount(), 3);
    QCOMPARE(store.row(0), QStringList({"a", "", "张三"}));
    QCOMPARE(store.row(1), QStringList({longText, "x", ""}));
    // A character beyond the BMP survives; a lone surrogate becomes U+FFFD.
    QCOMPARE(store.row(2), QStringList({QStringLiteral("😀é"), QString(QChar(0xfffd)), "z"}));
    store.removeRows(2, 1);
    QCOMPARE(store.cell(1, 0), longText);
    QCOMPARE(store.cell(5, 0), QString());

    // A copy reads what was there when it was taken, whatever is done later.
    const RowStore copy = store;
    store.replaceRow(0, {"b", "c", "d"});
    store.appendRow({"e", "f", "g"});
    QCOMPARE(copy.rowCount(), 2);
    QCOMPARE(copy.row(0), QStringList({"a", "", "张三"}));
    QCOMPARE(store.row(0), QStringList({"b", "c", "d"}));

    RowStore batch(3);
    for (int i = 0; i < 5; ++i)
        batch.appendRow({QString::number(i), "y", "z"});
    store.adopt(std::move(batch), 3);
    QCOMPARE(store.rowCount(), 6);
    QCOMPARE(store.row(5), QStringList({"2", "y", "z"}));
    store.removeRows(1, 2);
    QCOMPARE(Column(store, 0), QStringList({"b", "0", "1", "2"}));
}

void ListCoreTest::fillCellTexts() {
    const Collected books = Fill(ListKind::Books, TableQuery(ListKind::Books));
    QVERIFY(books.finished);
    QCOMPARE(books.rows.rowCount(), 5);
    QCOMPARE(books.rows.row(0), QStringList({"1", "0000000000001", "B001", "红楼梦", "HLM", "小说", "曹雪芹",
                                             "人民文学", "2013年2月25日", "25.5", "20", "", "3", "2", "5"}));
    // A date with a time shows its time parts; a price as read.
    QCOMPARE(books.rows.cell(1, 8), QStringLiteral("2013年2月26日14时7分9秒"));
    QCOMPARE(books.rows.cell(2, 9), QStringLiteral("12.345"));

    const Collected members = Fill(ListKind::Members, TableQuery(ListKind::Members));
    QCOMPARE(members.rows.row(0), QStringList({"1", "0000000000001", "张三", "ZS", "2013年2月25日", "普通会员", "男",
                                               "13800000001", "北京", "12.345", "正常"}));

    // The rental money columns are rounded to 2 decimals; the lending date
    // inserted as "2013-2-25" shows as a date.
    const Collected rentals = Fill(ListKind::Rentals, TableQuery(ListKind::Rentals));
    QCOMPARE(rentals.rows.row(0), QStringList({"1", "0000000000001", "张三", "0000000000001", "B001", "红楼梦", "30",
                                               "2013年2月25日", "0.5", "12.35", "是"}));
    QCOMPARE(rentals.rows.cell(1, 8), QStringLiteral("0.13"));
    QCOMPARE(rentals.rows.cell(1, 9), QStringLiteral("0"));
}

void ListCoreTest::fillLimitedThenMore() {
    // Allowed two rows, the worker hands over those two as one batch that is
    // not the last, and waits there: it cannot end before it is allowed
    // more. Allowed more, it goes on after them without repeating or
    // skipping a row, and only its final batch says it has ended.
    Collector collector(ListKind::Books);
    ListFill fill(m_db->path(), m_db->password(), ListKind::Books, SortQuery(ListKind::Books, false), 2,
                  collector.deliver());
    QVERIFY(collector.waitFor(2));
    const Collected first = collector.result();
    QCOMPARE(first.batches, (QList<std::pair<qsizetype, bool>>{{2, false}}));
    QCOMPARE(Column(first.rows, 0), QStringList({"4", "3"}));
    QVERIFY(!fill.done());

    fill.setAllowance(ListFill::kUnlimited);
    QVERIFY(collector.waitFor());
    const Collected all = collector.result();
    QVERIFY(all.finished);
    QVERIFY(all.error.isEmpty());
    QCOMPARE(Column(all.rows, 0), QStringList({"4", "3", "2", "1", "5"}));
    QCOMPARE(all.batches.first(), (std::pair<qsizetype, bool>{2, false}));
    QVERIFY(all.batches.last().second);
    for (qsizetype b = 0; b + 1 < all.batches.size(); ++b)
        QVERIFY(!all.batches.at(b).second);
}

void ListCoreTest::fillRejectedQuery() {
    // The engine's text comes back to the receiver; no box is shown from the
    // worker thread.
    vxtest::DialogRecorder dialogs;
    ListQuery query;
    query.sql = QStringLiteral("select * from 图书表 where 没有的字段=?");
    query.params << 1;
    const Collected result = Fill(ListKind::Books, query);
    QVERIFY(result.finished);
    QCOMPARE(result.rows.rowCount(), 0);
    QVERIFY(!result.error.isEmpty());
    QVERIFY(dialogs.requests.isEmpty());
}

void ListCoreTest::fillWholeTableAcrossKeyRanges() {
    // A whole table is read in ranges of keys; keys far apart, with empty
    // ranges between them, still come once each and in key order.
    vxtest::TestDatabase db(true);
    QVERIFY(db.isValid());
    {
        DbConnection c;
        QVERIFY(c.Connect(db.path(), db.password()));
        for (const qint64 id : {100000, 3, 20000, 20001, 45000, 19999, 40000})
            QVERIFY(listtest::Run(c, "insert into 会员表(自动编号,会员姓名) values(?,?)", {id, QString::number(id)}));
    }
    Collector collector(ListKind::Members);
    ListFill fill(db.path(), db.password(), ListKind::Members, TableQuery(ListKind::Members), ListFill::kUnlimited,
                  collector.deliver());
    QVERIFY(collector.waitFor());
    const Collected result = collector.result();
    QVERIFY(result.finished);
    QCOMPARE(Column(result.rows, 0), QStringList({"3", "19999", "20000", "20001", "40000", "45000", "100000"}));
    QCOMPARE(Column(result.rows, 2), Column(result.rows, 0));
    QCOMPARE(Column(result.rows, 10).first(), QStringLiteral("正常"));
}

namespace {

// The ids of a statement's rows, in its order.
QStringList Ids(DbConnection& c, const QString& sql) {
    DbRecordset rs;
    rs.Bind(&c);
    QStringList ids;
    if (!rs.OpenSql(sql))
        return {QStringLiteral("rejected")};
    for (int i = 0; i < rs.RecordCount(); ++i, rs.MoveNext()) {
        QString id;
        rs.ReadText(0, id);
        ids << id;
    }
    return ids;
}

// Rows whose sort keys tie, lack a value or differ only in sign, and whose
// dates come in every stored form: the fixture of the whole-table sorts and
// of the cell texts. A book's price and counts keep to 0 ... 1,000,000 (the
// table's checks); the negative numbers are the members' and the rentals'.
bool AddAwkwardRows(DbConnection& c) {
    const char* books = "insert into 图书表(条形码,图书名称,入库日期,定价,拥有数量,被借次数) values(?,?,?,?,?,?)";
    const QList<QVariantList> bookRows = {
        {"0000000000011", "甲", "2013-02-25 14:07:09", 1.5, 1, 3},
        {"0000000000012", "乙", QVariant(), QVariant(), 2, QVariant()},
        {"0000000000013", "丙", "2013-2-5", 0.1, 1, 7},
        {"0000000000014", "丁", "2013-02-25 00:00:00", 0.0, 1, 3},
        {"0000000000015", "戊", "2013-2-25 9:05", 1000000.0, 1, 0},
        {"0000000000016", "己", "2013-2-25T09:05:01", 12.345, 1, 7},
        {"0000000000017", "庚", " 2013-2-25", 3.0, 1, 3},
        {"0000000000018", "辛", "2013年2月25日", 4.0, 1, 0},
        {"0000000000019", "壬", "2013-13-01", 5.0, 1, QVariant()},
        {"0000000000020", "癸", "not a date", 6.0, 1, 3},
    };
    for (const QVariantList& row : bookRows) {
        if (!listtest::Run(c, books, row))
            return false;
    }
    const char* members = "insert into 会员表(会员编号,会员姓名,登记日期,帐户金额) values(?,?,?,?)";
    const QList<QVariantList> memberRows = {
        {"0000000000011", "anna", "2020-01-01 00:00:00", 12.345},
        {"0000000000012", "Anna", "2020-1-1", QVariant()},
        {"0000000000013", "ANNA ", QVariant(), -5.0},
        {"0000000000014", "bob", "2020-01-01", 12.345},
        {"0000000000015", "", "2020-01-01 23:59:59", 0.0},
        {"0000000000016", QVariant(), "x", 1e8},
        {"0000000000017", "Ánna", "2020-01-01", -0.004},
        {"0000000000018", "张三", "2020-01-01", 12.345},
    };
    for (const QVariantList& row : memberRows) {
        if (!listtest::Run(c, members, row))
            return false;
    }
    const char* rentals = "insert into 租借表(会员编号,本书押金,借书日期,日租金,合计租金) values(?,?,?,?,?)";
    const QList<QVariantList> rentalRows = {
        {"0000000000011", 30.0, "2026-11-5", 0.125, 2.5},
        {"0000000000012", 20.005, "2026-11-05", 0.5, 0.0},
        {"0000000000013", QVariant(), QVariant(), QVariant(), QVariant()},
        {"0000000000014", -1.005, "2026-1-1 0:0:1", 2.675, 2.5},
        {"0000000000015", 1.0, "2026-11-5", 0.5, -7.0},
    };
    for (const QVariantList& row : rentalRows) {
        if (!listtest::Run(c, rentals, row))
            return false;
    }
    return true;
}

// A list's rows as the data layer's reads give them one by one: the display
// text by position, the rounded columns by ReadReal.
RowStore ReadRowsOneByOne(DbConnection& c, ListKind kind) {
    DbRecordset rs;
    rs.Bind(&c);
    RowStore rows(static_cast<int>(Columns(kind).size()));
    if (!rs.OpenSql(QStringLiteral("select * from ") + TableName(kind)))
        return rows;
    for (int i = 0; i < rs.RecordCount(); ++i, rs.MoveNext()) {
        QStringList cells;
        for (const ListColumn& column : Columns(kind)) {
            QString text;
            if (column.form == CellForm::Rounded) {
                double value = 0;
                if (rs.ReadReal(column.fieldName(), value))
                    text = vx::NumberText(vx::Round2(value));
            } else {
                int position = -1;
                for (int f = 0; f < rs.FieldCount(); ++f) {
                    if (rs.FieldName(f) == column.fieldName())
                        position = f;
                }
                rs.ReadText(position, text);
            }
            cells << text;
        }
        rows.appendRow(cells);
    }
    return rows;
}

} // namespace

void ListCoreTest::fillTextsAsTheDataLayerReadsThem() {
    // A fill writes its cells straight from the result's bytes; each cell is
    // the text the data layer's reads give for it, whatever the stored form.
    vxtest::TestDatabase db(true);
    QVERIFY(db.isValid());
    DbConnection c;
    QVERIFY(c.Connect(db.path(), db.password()));
    QVERIFY(listtest::AddBooks(c) && listtest::AddMembers(c) && listtest::AddRentals(c));
    QVERIFY(AddAwkwardRows(c));
    for (const ListKind kind : {ListKind::Books, ListKind::Members, ListKind::Rentals}) {
        const RowStore expected = ReadRowsOneByOne(c, kind);
        QVERIFY(expected.rowCount() > 5);
        Collector collector(kind);
        ListFill fill(db.path(), db.password(), kind, TableQuery(kind), ListFill::kUnlimited, collector.deliver());
        QVERIFY(collector.waitFor());
        const Collected got = collector.result();
        QCOMPARE(got.rows.rowCount(), expected.rowCount());
        for (qsizetype r = 0; r < expected.rowCount(); ++r)
            QCOMPARE(got.rows.row(r), expected.row(r));
    }
}

void ListCoreTest::wholeSortInDatabaseOrder_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("descending");
    for (const bool descending : {false, true}) {
        const char* direction = descending ? "desc" : "asc";
        QTest::addRow("books %s", direction) << int(ListKind::Books) << descending;
        QTest::addRow("members %s", direction) << int(ListKind::Members) << descending;
        QTest::addRow("rentals %s", direction) << int(ListKind::Rentals) << descending;
    }
}

void ListCoreTest::wholeSortInDatabaseOrder() {
    // A sort of every row is made in memory; it lists the rows in the order
    // the sort's SQL text gives them: missing values first, ties in the
    // database's order, negative numbers before zero.
    QFETCH(int, kind);
    QFETCH(bool, descending);
    vxtest::TestDatabase db(true);
    QVERIFY(db.isValid());
    DbConnection c;
    QVERIFY(c.Connect(db.path(), db.password()));
    QVERIFY(listtest::AddBooks(c) && listtest::AddMembers(c) && listtest::AddRentals(c));
    QVERIFY(AddAwkwardRows(c));
    const auto list = static_cast<ListKind>(kind);
    const ListQuery query = SortQuery(list, descending);
    QVERIFY(query.isWholeSort());

    Collector collector(list);
    ListFill fill(db.path(), db.password(), list, query, ListFill::kUnlimited, collector.deliver());
    QVERIFY(collector.waitFor());
    const Collected sorted = collector.result();
    QVERIFY(sorted.finished);
    QVERIFY(sorted.error.isEmpty());

    QString sql = query.sql;
    const QStringList expected = Ids(c, sql.replace(QStringLiteral("select *"), QStringLiteral("select 自动编号")));
    QCOMPARE(Column(sorted.rows, 0), expected);
    // The same rows as the SQL text gives them, cell for cell.
    Collector sqlCollector(list);
    ListFill sqlFill(db.path(), db.password(), list, query, 100000, sqlCollector.deliver());
    QVERIFY(sqlCollector.waitFor());
    const Collected viaSql = sqlCollector.result();
    QCOMPARE(viaSql.rows.rowCount(), sorted.rows.rowCount());
    for (qsizetype r = 0; r < viaSql.rows.rowCount(); ++r)
        QCOMPARE(sorted.rows.row(r), viaSql.rows.row(r));
}

void ListCoreTest::textKeysByCollation_data() {
    QTest::addColumn<QString>("collation");
    QTest::addColumn<bool>("descending");
    for (const char* collation : {"NOCASE", "BINARY", "RTRIM"}) {
        QTest::addRow("%s asc", collation) << collation << false;
        QTest::addRow("%s desc", collation) << collation << true;
    }
}

void ListCoreTest::textKeysByCollation() {
    // Text keys compare by the field's collation as the database compares
    // them: NOCASE folds ASCII letters only, RTRIM ignores trailing spaces,
    // a shorter text goes first; NULL before texts, texts before blobs.
    QFETCH(QString, collation);
    QFETCH(bool, descending);
    vxtest::TestDatabase db(true);
    QVERIFY(db.isValid());
    DbConnection c;
    QVERIFY(c.Connect(db.path(), db.password()));
    const QList<QVariant> names = {
        "anna", "Anna", "ANNA ", "bob", "",   QVariant(),           "Ánna", "张三", "anna  ", "b",  "B",
        "a_b",  "a`b",  "A[b",   "Bob", "zz", QByteArray("ÿ", 2), "anna", "张",   "１２",   "12", "Zz"};
    for (const QVariant& name : names)
        QVERIFY(listtest::Run(c, "insert into 会员表(会员姓名) values(?)", {name}));
    QCOMPARE(c.backend()->ColumnCollation(QStringLiteral("会员表"), QStringLiteral("会员姓名")),
             QStringLiteral("NOCASE"));

    SortKeys keys(CollationNamed(collation));
    DbRecordset rs;
    rs.Bind(&c);
    QVERIFY(rs.OpenSql(QStringLiteral("select 自动编号, 会员姓名, typeof(会员姓名) from 会员表 order by 自动编号")));
    QStringList ids;
    for (int i = 0; i < rs.RecordCount(); ++i, rs.MoveNext()) {
        QString id, type;
        rs.ReadText(0, id);
        rs.ReadText(2, type);
        ids << id;
        if (type == QStringLiteral("null")) {
            keys.addNull();
        } else {
            QString text;
            rs.ReadText(1, text);
            const QByteArray bytes = type == QStringLiteral("blob") ? QByteArray("ÿ", 2) : text.toUtf8();
            if (type == QStringLiteral("blob"))
                keys.addBlob(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            else
                keys.addText(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
    }
    QStringList got;
    for (const std::uint32_t row : keys.order(descending))
        got << ids.at(row);
    const QString direction = descending ? QStringLiteral(" desc") : QStringLiteral(" asc");
    const QStringList expected = Ids(c, QStringLiteral("select 自动编号 from 会员表 order by 会员姓名 collate ") +
                                            collation + direction + QStringLiteral(", 自动编号") + direction);
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(ListCoreTest)
#include "tst_listcore.moc"
