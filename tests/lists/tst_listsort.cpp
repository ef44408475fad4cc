// A whole-table sort of many rows on either engine (lists_sort_test_server
// against a PostgreSQL server, which reads it a page at a time): every row
// once, empty values first in an ascending order and last in a descending
// one, ties in the order of the key, across page boundaries that fall
// inside runs of equal values.

#include "lists/listdefs.h"
#include "lists/listfill.h"
#include "lists/rowstore.h"
#include "store/db.h"
#include "testsupport.h"

#include <QtTest>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

using namespace vx::lists;

namespace {

// The rows a fill delivered, and whether it ended and how.
class Collector {
public:
    explicit Collector(ListKind kind) : m_rows(static_cast<int>(Headers(kind).size())) {}
    ListFill::Deliver deliver() {
        return [this](std::shared_ptr<FillBatch> batch) {
            std::lock_guard lock(m_mutex);
            const qsizetype count = batch->rows.rowCount();
            m_rows.adopt(std::move(batch->rows), count);
            m_finished = m_finished || batch->finished;
            if (!batch->error.isEmpty())
                m_error = batch->error;
            m_wake.notify_all();
        };
    }
    bool waitFinished() {
        std::unique_lock lock(m_mutex);
        return m_wake.wait_for(lock, std::chrono::seconds(120), [&] { return m_finished; });
    }
    QStringList keys() {
        std::lock_guard lock(m_mutex);
        QStringList out;
        for (qsizetype r = 0; r < m_rows.rowCount(); ++r)
            out << m_rows.cell(r, 0);
        return out;
    }
    QString error() {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    RowStore m_rows;
    bool m_finished = false;
    QString m_error;
};

} // namespace

class ListSortTest : public QObject {
    Q_OBJECT

    std::optional<vxtest::TestDatabase> m_db;
    // The ranking value of each key (none: empty).
    std::vector<std::pair<qint64, std::optional<double>>> m_books, m_members;

private slots:
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_db.emplace(true);
        QVERIFY(m_db->isValid());
        DbConnection c;
        QVERIFY(c.Connect(m_db->path(), m_db->password()));
        QVERIFY(c.BeginTrans());
        // 25,000 books with 13 counts of loans (long runs of equal values,
        // each across several pages) and every seventh empty; a few keys
        // left out, as deleted rows leave them.
        std::vector<vx::store::Backend::Write> writes;
        for (qint64 key = 1; key <= 25000; ++key) {
            if (key % 997 == 0)
                continue;
            const std::optional<double> loans =
                key % 7 == 0 ? std::nullopt : std::optional<double>(static_cast<double>((key * 5) % 13));
            m_books.emplace_back(key, loans);
            writes.push_back({QStringLiteral("insert into 图书表(自动编号,条形码,被借次数) values(?,?,?)"),
                              {key, QStringLiteral("B%1").arg(key), loans ? QVariant(qint64(*loans)) : QVariant()}});
        }
        // Members with balances of cents, some negative, some empty.
        for (qint64 key = 1; key <= 12000; ++key) {
            const std::optional<double> balance =
                key % 11 == 0 ? std::nullopt : std::optional<double>(((key * 37) % 201 - 100) / 100.0 + 0.005);
            m_members.emplace_back(key, balance);
            writes.push_back({QStringLiteral("insert into 会员表(自动编号,会员编号,帐户金额) values(?,?,?)"),
                              {key, QStringLiteral("M%1").arg(key), balance ? QVariant(*balance) : QVariant()}});
        }
        const std::vector<qint64> changed = c.ExecuteAll(writes);
        QCOMPARE(changed.size(), writes.size());
        QVERIFY(std::all_of(changed.begin(), changed.end(), [](qint64 n) { return n == 1; }));
        QVERIFY(c.CommitTrans());
    }
    void cleanupTestCase() { m_db.reset(); }

    void wholeSortAcrossPages_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("descending");
        QTest::newRow("books asc") << int(ListKind::Books) << false;
        QTest::newRow("books desc") << int(ListKind::Books) << true;
        QTest::newRow("members asc") << int(ListKind::Members) << false;
        QTest::newRow("members desc") << int(ListKind::Members) << true;
    }
    void wholeSortAcrossPages() {
        QFETCH(int, kind);
        QFETCH(bool, descending);
        const auto list = static_cast<ListKind>(kind);
        auto rows = list == ListKind::Books ? m_books : m_members;
        // Empty first, then by value, ties by key; a descending sort is
        // that order reversed.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            if (a.second.has_value() != b.second.has_value())
                return !a.second.has_value();
            return a.second && *a.second < *b.second;
        });
        if (descending)
            std::reverse(rows.begin(), rows.end());
        QStringList expected;
        for (const auto& row : rows)
            expected << QString::number(row.first);

        Collector collector(list);
        ListFill fill(m_db->path(), m_db->password(), list, SortQuery(list, descending), ListFill::kUnlimited,
                      collector.deliver());
        QVERIFY(collector.waitFinished());
        QVERIFY2(collector.error().isEmpty(), qPrintable(collector.error()));
        const QStringList got = collector.keys();
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            if (got[i] != expected[i])
                QFAIL(qPrintable(QStringLiteral("row %1: key %2, expected %3").arg(i).arg(got[i], expected[i])));
        }
    }

    // A sort by a text field: in the order the engine itself gives for the
    // same statement (a server's texts by its own rules).
    void textSortAsTheEngineOrders_data() {
        QTest::addColumn<bool>("descending");
        QTest::newRow("asc") << false;
        QTest::newRow("desc") << true;
    }
    void textSortAsTheEngineOrders() {
        QFETCH(bool, descending);
        ListQuery query;
        query.table = QStringLiteral("图书表");
        query.sortField = QStringLiteral("条形码");
        query.descending = descending;
        query.sql = QStringLiteral("select * from 图书表 order by 条形码") +
                    (descending ? QStringLiteral(" desc") : QStringLiteral(" asc"));
        QVERIFY(query.isWholeSort());
        DbConnection c;
        QVERIFY(c.Connect(m_db->path(), m_db->password()));
        DbRecordset rs;
        rs.Bind(&c);
        QString sql = query.sql;
        QVERIFY(rs.OpenSql(sql.replace(QStringLiteral("select *"), QStringLiteral("select 自动编号"))));
        QStringList expected;
        QString key;
        for (; !rs.AtEnd(); rs.MoveNext()) {
            QVERIFY(rs.ReadText(QStringLiteral("自动编号"), key));
            expected << key;
        }
        QCOMPARE(expected.size(), qsizetype(m_books.size()));

        Collector collector(ListKind::Books);
        ListFill fill(m_db->path(), m_db->password(), ListKind::Books, query, ListFill::kUnlimited,
                      collector.deliver());
        QVERIFY(collector.waitFinished());
        QVERIFY2(collector.error().isEmpty(), qPrintable(collector.error()));
        QCOMPARE(collector.keys(), expected);
    }
};

QTEST_GUILESS_MAIN(ListSortTest)
#include "tst_listsort.moc"
