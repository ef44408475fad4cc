// vornlex-db create --demo: a believable small library whose counters and
// balances agree with its rentals, made the same way each time and never
// over an existing database.

#include "common/conversions.h"
#include "store/db.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// exitCode stays -1 when the tool did not end in time or crashed, apart from the tool's own codes
// 0, 1 and 2 checked below.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

Result Tool(const QStringList& arguments) {
    QProcess process;
    // The tool is run from the folder that VX_RUN_DIR names.
    process.start(qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex-db"), arguments);
    Result result;
    // After 120 s without an end the Result keeps -1 and empty texts, so every check for exit 0
    // fails with no message.
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// A date as a read gives it: the stored form, or the date-time text form.
QDate DateOf(const QString& text) {
    // The first ten characters are tried as the stored date form. Only when they do not parse is
    // the whole text read by vx::ParseDateTimeText, and an invalid QDate means neither form
    // matched.
    const QDate stored = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (stored.isValid())
        return stored;
    QDateTime value;
    return vx::ParseDateTimeText(text, value) ? value.date() : QDate();
}

QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An unreadable file gives an empty array rather than a hash.
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestDemoDatabase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void counts_data();
    void counts();
    void everyTypeIsUsed_data();
    void everyTypeIsUsed();
    void sets();
    void countersAgreeWithRentals_data();
    void countersAgreeWithRentals();
    void passesTheCheck();
    void sameEachTime();
    void neverOverAnExistingDatabase();

private:
    // The first column of the first row as a whole number, read as text: -1 when the query fails
    // or yields no row, 0 when the text is not a whole number.
    qint64 Number(const QString& sql, const QVariantList& params = {});

    QTemporaryDir m_dir;
    QString m_path;
    // Opened on the demo file in initTestCase and shared by every slot until cleanupTestCase
    // closes it.
    DbConnection m_connection;
};

void TestDemoDatabase::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The demo is made once. Every check below reads this same file.
    m_path = m_dir.path() + QStringLiteral("/demo.db");
    const Result made = Tool({QStringLiteral("create"), m_path, QStringLiteral("--demo"), QStringLiteral("--password"),
                              vxtest::kTestPassword});
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    // Besides exit 0, the tool must report on its output channel, starting with "created ".
    QVERIFY(made.out.startsWith(QStringLiteral("created ")));
    QVERIFY(m_connection.Connect(m_path, vxtest::kTestPassword));
}

void TestDemoDatabase::cleanupTestCase() {
    m_connection.Close();
}

qint64 TestDemoDatabase::Number(const QString& sql, const QVariantList& params) {
    DbRecordset set;
    set.Bind(&m_connection);
    if (!set.OpenSql(sql, params) || set.RecordCount() < 1)
        return -1;
    QString text;
    set.ReadText(0, text);
    return text.toLongLong();
}

void TestDemoDatabase::counts_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("least");
    QTest::addColumn<int>("most");
    // Both bounds are inclusive. A row with least and most both 0 counts the rows that break a
    // rule, so none may exist; the book types must be exactly the 6 presets.
    QTest::newRow("books: some hundreds") << "select count(*) from 图书表" << 300 << 999;
    QTest::newRow("members: dozens") << "select count(*) from 会员表" << 72 << 300;
    QTest::newRow("rentals") << "select count(*) from 租借表" << 150 << 5000;
    QTest::newRow("open rentals") << "select count(*) from 租借表 where 是否归还='否'" << 10 << 200;
    QTest::newRow("returned rentals") << "select count(*) from 租借表 where 是否归还='是'" << 100 << 5000;
    QTest::newRow("book types: the presets") << "select count(*) from 图书类型表" << 6 << 6;
    QTest::newRow("member types: the presets") << "select count(*) from 会员类型表" << 3 << 3;
    QTest::newRow("members with money") << "select count(*) from 会员表 where 帐户金额>0" << 60 << 300;
    QTest::newRow("cards reported lost") << "select count(*) from 会员表 where 会员状态='挂失'" << 1 << 5;
    // The inner query lists each repeated number once, so any duplicate makes the count at least
    // 1.
    QTest::newRow("book numbers unique")
        << "select count(*) from (select 图书编号 from 图书表 group by 图书编号 having count(*)>1)" << 0 << 0;
    QTest::newRow("member numbers unique")
        << "select count(*) from (select 会员编号 from 会员表 group by 会员编号 having count(*)>1)" << 0 << 0;
    QTest::newRow("member numbers of 13 characters")
        << "select count(*) from 会员表 where length(会员编号)<>13" << 0 << 0;
    QTest::newRow("barcodes of 13 characters") << "select count(*) from 图书表 where length(条形码)<>13" << 0 << 0;
    QTest::newRow("books of no preset type")
        << "select count(*) from 图书表 where 类型 not in (select 图书类型名称 from 图书类型表)" << 0 << 0;
    QTest::newRow("members of no preset type")
        << "select count(*) from 会员表 where 会员类型 not in (select 会员类型名称 from 会员类型表)" << 0 << 0;
    QTest::newRow("empty titles, authors or publishers")
        << "select count(*) from 图书表 where ifnull(图书名称,'')='' or ifnull(作者,'')='' or ifnull(出版社,'')='' "
           "or ifnull(书名拼音,'')=''"
        << 0 << 0;
}

void TestDemoDatabase::counts() {
    QFETCH(QString, sql);
    QFETCH(int, least);
    QFETCH(int, most);
    // A failing query gives -1, below every `least`, so the row fails instead of passing
    // unnoticed.
    const qint64 n = Number(sql);
    QVERIFY2(n >= least && n <= most,
             qPrintable(QStringLiteral("%1 is not within %2 to %3").arg(n).arg(least).arg(most)));
}

void TestDemoDatabase::everyTypeIsUsed_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("least");
    // For each type a subquery counts its rows, and min takes the least used type. A type with no
    // books contributes 0, so one unused type fails the row whatever the others hold.
    QTest::newRow("books of each book type")
        << "select min(n) from (select (select count(*) from 图书表 b where b.类型=t.图书类型名称) n from 图书类型表 t)"
        << 30;
    QTest::newRow("members of each member type")
        << "select min(n) from (select (select count(*) from 会员表 m where m.会员类型=t.会员类型名称) n "
           "from 会员类型表 t)"
        << 24;
    QTest::newRow("rentals of each member type")
        << "select min(n) from (select (select count(*) from 租借表 r join 会员表 m on m.会员编号=r.会员编号 "
           "where m.会员类型=t.会员类型名称) n from 会员类型表 t)"
        << 10;
}

void TestDemoDatabase::everyTypeIsUsed() {
    QFETCH(QString, sql);
    QFETCH(int, least);
    // Number runs a second time only to put the value in the failure message.
    QVERIFY2(Number(sql) >= least, qPrintable(QString::number(Number(sql))));
}

void TestDemoDatabase::sets() {
    // A set: several numbered volumes under one barcode, marked as a series.
    const qint64 sets = Number(QStringLiteral("select count(*) from (select 条形码 from 图书表 group by 条形码 "
                                              "having count(*)>=3 and count(distinct 图书编号)=count(*) "
                                              "and min(备注)='套书系列' and max(备注)='套书系列')"));
    QVERIFY2(sets >= 2, qPrintable(QString::number(sets)));
    // There must be as many rows marked as a series as rows whose barcode is shared, so the mark
    // and the sharing go together in count.
    QCOMPARE(Number(QStringLiteral("select count(*) from 图书表 where 备注='套书系列'")),
             Number(QStringLiteral("select count(*) from 图书表 where 条形码 in "
                                   "(select 条形码 from 图书表 group by 条形码 having count(*)>1)")));
}

void TestDemoDatabase::countersAgreeWithRentals_data() {
    // Each row counts the rows that break a rule; none may.
    QTest::addColumn<QString>("sql");
    // A rental names its book by barcode, volume number and title together, since volumes of a set
    // share one barcode.
    const QString key = QStringLiteral("r.条形码=b.条形码 and r.图书编号=b.图书编号 and r.图书名称=b.图书名称");
    QTest::newRow("是否借出: the book's open rentals")
        << "select count(*) from 图书表 b where 是否借出<>(select count(*) from 租借表 r where " + key +
               " and r.是否归还='否')";
    QTest::newRow("被借次数: all the book's rentals")
        << "select count(*) from 图书表 b where 被借次数<>(select count(*) from 租借表 r where " + key + ")";
    QTest::newRow("no more out than owned") << "select count(*) from 图书表 where 是否借出>拥有数量 or 是否借出<0";
    QTest::newRow("借书本数: all the member's loans")
        << "select count(*) from 会员表 m where 借书本数<>(select count(*) from 租借表 r where "
           "r.会员编号=m.会员编号)";
    // Members are matched by 会员编号 alone; 借书本数 counts all their rentals, returned or not.
    QTest::newRow("balances never negative") << "select count(*) from 会员表 where 帐户金额<0";
    QTest::newRow("a lost card has nothing out")
        << "select count(*) from 租借表 r join 会员表 m on m.会员编号=r.会员编号 "
           "where m.会员状态='挂失' and r.是否归还='否'";
    QTest::newRow("every rental's book exists")
        << "select count(*) from 租借表 r where not exists (select 1 from 图书表 b where " + key + ")";
    QTest::newRow("every rental's member exists, under the name lent to")
        << "select count(*) from 租借表 r where not exists (select 1 from 会员表 m where m.会员编号=r.会员编号 "
           "and m.会员姓名=r.会员姓名)";
    // A returned rental has positive rent that does not exceed its deposit.
    QTest::newRow("returned: rent charged, at most the deposit")
        << "select count(*) from 租借表 where 是否归还='是' and (合计租金<=0 or 合计租金>本书押金)";
    QTest::newRow("open: no rent yet") << "select count(*) from 租借表 where 是否归还='否' and 合计租金<>0";
    // The deposit is the list price at 95%, rounded to cents: a price of 40.00 gives 38.00. The
    // 0.011 margin absorbs the rounding of stored amounts.
    QTest::newRow("deposit: the list price at 9.5") << "select count(*) from 租借表 r join 图书表 b on " + key +
                                                           " where abs(r.本书押金-round(b.定价*0.95,2))>0.011";
    QTest::newRow("daily rent: the type's rent at the member's rate")
        << "select count(*) from 租借表 r join 图书表 b on " + key +
               " join 会员表 m on m.会员编号=r.会员编号 join 图书类型表 bt on bt.图书类型名称=b.类型 "
               "join 会员类型表 mt on mt.会员类型名称=m.会员类型 "
               "where abs(r.日租金-round(bt.图书类型租金*mt.会员类型租金率,2))>0.011";
    QTest::newRow("lent after joining and after stocking")
        << "select count(*) from 租借表 r join 会员表 m on m.会员编号=r.会员编号 join 图书表 b on " + key +
               " where r.借书日期<m.登记日期 or r.借书日期<b.入库日期";
    // The account ledger explains each balance (the check compares the sums).
    QTest::newRow("member without ledger rows")
        << QStringLiteral("select count(*) from 会员表 m where not exists "
                          "(select 1 from 帐户明细表 l where l.会员自动编号=m.自动编号)");
    QTest::newRow("rental without exactly one deposit row")
        << QStringLiteral("select count(*) from 租借表 r where (select count(*) from 帐户明细表 l "
                          "where l.租借编号=r.自动编号 and l.类别='押金') <> 1");
    QTest::newRow("rental's ledger row of another amount")
        << QStringLiteral("select count(*) from 帐户明细表 l left join 租借表 r on r.自动编号=l.租借编号 "
                          "where l.类别 in ('押金','退押金','租金') and (r.自动编号 is null or abs(abs(l.金额) - "
                          "case when l.类别='租金' then r.合计租金 else r.本书押金 end) > 0.001)");
    QTest::newRow("returned rental without its deposit back and rent")
        << QStringLiteral("select count(*) from 租借表 r where r.是否归还='是' and (select count(*) from 帐户明细表 l "
                          "where l.租借编号=r.自动编号 and l.类别 in ('退押金','租金')) <> 2");
}

void TestDemoDatabase::countersAgreeWithRentals() {
    QFETCH(QString, sql);
    QCOMPARE(Number(sql), 0);
}

// The check of a whole database finds nothing to report in it.
void TestDemoDatabase::passesTheCheck() {
    // A non-zero exit shows both channels, since the tool may report on either.
    const Result checked = Tool({QStringLiteral("check"), m_path, QStringLiteral("--password"), vxtest::kTestPassword});
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.out + checked.err));
}

void TestDemoDatabase::sameEachTime() {
    // A second demo is made in the same temporary folder, so it too is removed after the test.
    const QString second = m_dir.path() + QStringLiteral("/again.db");
    QCOMPARE(Tool({QStringLiteral("create"), second, QStringLiteral("--demo"), QStringLiteral("--password"),
                   vxtest::kTestPassword})
                 .exitCode,
             0);
    // The loans run up to today: none lies ahead, the oldest a few months back.
    DbRecordset set;
    set.Bind(&m_connection);
    // The dates are read from the first database over m_connection, not from the second file.
    QVERIFY(set.OpenSql(QStringLiteral("select min(借书日期), max(借书日期) from 租借表")));
    QString first, last;
    set.ReadText(0, first);
    set.ReadText(1, last);
    set.Close();
    const QDate today = QDate::currentDate();
    // The latest loan lies within the last 7 days and the earliest at least 60 days back, both
    // measured from the date the test runs.
    QVERIFY2(DateOf(last).isValid() && DateOf(last) <= today && DateOf(last) >= today.addDays(-7), qPrintable(last));
    QVERIFY2(DateOf(first).isValid() && DateOf(first) <= today.addDays(-60), qPrintable(first));

    const auto sums = [](const QString& path) {
        // The tool's "sum" output is split into lines. The lines that differ from one run to the
        // next are dropped before comparing.
        const Result sum = Tool({QStringLiteral("sum"), path, QStringLiteral("--password"), vxtest::kTestPassword});
        QStringList lines = sum.out.split(u'\n', Qt::SkipEmptyParts);
        // The types carry the moment they were added; the staff account
        // too, and its password's salt is new each time; the event of its
        // adding carries its moment.
        lines.removeIf([](const QString& line) {
            return line.contains(QStringLiteral("类型表")) || line.startsWith(QStringLiteral("职员表")) ||
                   line.startsWith(QStringLiteral("事件表"));
        });
        return lines;
    };
    const QStringList a = sums(m_path);
    // Exactly four lines must be left after the filter, so a change in the tool's output shows up
    // here.
    QCOMPARE(a.size(), 4); // members, books, rentals and the account ledger
    // Equal lines for both files show that the two runs built the same data.
    QCOMPARE(sums(second), a);
}

void TestDemoDatabase::neverOverAnExistingDatabase() {
    // An ordinary test database stands for an existing one. Its bytes are hashed before and after
    // the refused create.
    vxtest::TestDatabase existing;
    QVERIFY(existing.isValid());
    const QByteArray before = FileHash(existing.path());
    const Result refused = Tool({QStringLiteral("create"), existing.path(), QStringLiteral("--demo"),
                                 QStringLiteral("--password"), vxtest::kTestPassword});
    // The create is refused with exit 1 and a message on the error channel, and the file's hash
    // must be unchanged.
    QCOMPARE(refused.exitCode, 1);
    QVERIFY(!refused.err.isEmpty());
    QCOMPARE(FileHash(existing.path()), before);
    // --demo and --empty contradict each other.
    const QString other = m_dir.path() + QStringLiteral("/both.db");
    // Exit 2 for contradictory options, and no file may be left at that path.
    QCOMPARE(Tool({QStringLiteral("create"), other, QStringLiteral("--demo"), QStringLiteral("--empty")}).exitCode, 2);
    QVERIFY(!QFile::exists(other));
}

// QTEST_GUILESS_MAIN starts a QCoreApplication only, with no widgets.
QTEST_GUILESS_MAIN(TestDemoDatabase)
#include "tst_demodb.moc"
