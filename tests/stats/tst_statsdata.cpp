// The statistics figures without a window: the slices per type, the totals
// of the status bar, the slice colours, and a table the engine rejects.

#include "common/errorsink.h"
#include "stats/statsdata.h"
#include "statsfixture.h"
#include "store/db.h"
#include "testsupport.h"

#include <QTest>

#include <set>

using statstest::BookRows;
using vx::stats::BookStats;
using vx::stats::ColourSequence;
using vx::stats::Rgb;

Q_DECLARE_METATYPE(statstest::BookRows)

class TestStatsData : public QObject {
    Q_OBJECT
private slots:
    void figures_data();
    void figures();
    void sliceColours_data();
    void sliceColours();
    void colourDrawsCoverTheRange();
    void sliceText_data();
    void sliceText();
    void rejectedStatementLeavesFiguresAlone();

private:
    // The hand-made library's figures as two openings read them, read once
    // for every row of the colour table.
    QList<BookStats> m_openings;
};

void TestStatsData::figures_data() {
    QTest::addColumn<BookRows>("books");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<qint64>>("records");
    QTest::addColumn<QList<qint64>>("timesLent");
    QTest::addColumn<QStringList>("status");

    const QString novel = QStringLiteral("小说");
    QTest::newRow("worked out by hand") << statstest::HandFixture()
                                        << QStringList{novel, QStringLiteral("期刊"), QStringLiteral("漫画"),
                                                       QStringLiteral("科技")}
                                        << QList<qint64>{2, 1, 1, 2} << QList<qint64>{9, 7, 0, 0}
                                        << QStringList{QStringLiteral("共有书籍：13 本"),
                                                       QStringLiteral("共分成：4 类"), QStringLiteral("在库书籍：8 本"),
                                                       QStringLiteral("在借书籍：5 本")};
    QTest::newRow("empty book table") << BookRows{} << QStringList{} << QList<qint64>{} << QList<qint64>{}
                                      << QStringList{QStringLiteral("共有书籍：0 本"), QStringLiteral("共分成：0 类"),
                                                     QStringLiteral("在库书籍：0 本"),
                                                     QStringLiteral("在借书籍：0 本")};
    QTest::newRow("more copies out than owned")
        << BookRows{{novel, 1, 3, 2}, {novel, 2, 1, 0}} << QStringList{novel} << QList<qint64>{2} << QList<qint64>{2}
        << QStringList{QStringLiteral("共有书籍：3 本"), QStringLiteral("共分成：1 类"),
                       QStringLiteral("在库书籍：-1 本"), QStringLiteral("在借书籍：4 本")};
    // Type names compare without regard to case, as everywhere in the
    // system: three spellings are one type.
    QTest::newRow("spellings of one type")
        << BookRows{{QStringLiteral("SF"), 1, 0, 2}, {QStringLiteral("sf"), 1, 1, 3}, {QStringLiteral("Sf"), 2, 0, 4}}
        << QStringList{QStringLiteral("sf")} << QList<qint64>{3} << QList<qint64>{9}
        << QStringList{QStringLiteral("共有书籍：4 本"), QStringLiteral("共分成：1 类"),
                       QStringLiteral("在库书籍：3 本"), QStringLiteral("在借书籍：1 本")};
    QTest::newRow("empty fields count as 0")
        << BookRows{{novel, QVariant(), QVariant(), QVariant()}, {novel, 2, 1, 3}} << QStringList{novel}
        << QList<qint64>{2} << QList<qint64>{3}
        << QStringList{QStringLiteral("共有书籍：2 本"), QStringLiteral("共分成：1 类"),
                       QStringLiteral("在库书籍：1 本"), QStringLiteral("在借书籍：1 本")};
    // Books without a type are a group of their own with an empty name; the
    // grouped count counts no type for them, but their copies are owned.
    QTest::newRow("books without a type")
        << BookRows{{QVariant(), 2, 1, 4}, {novel, 1, 0, 1}} << QStringList{QString(), novel} << QList<qint64>{0, 1}
        << QList<qint64>{0, 1}
        << QStringList{QStringLiteral("共有书籍：3 本"), QStringLiteral("共分成：2 类"),
                       QStringLiteral("在库书籍：2 本"), QStringLiteral("在借书籍：1 本")};
}

void TestStatsData::figures() {
    QFETCH(BookRows, books);
    QFETCH(QStringList, names);
    QFETCH(QList<qint64>, records);
    QFETCH(QList<qint64>, timesLent);
    QFETCH(QStringList, status);

    vxtest::TestDatabase db(true);
    QVERIFY(db.isValid());
    DbConnection connection;
    QVERIFY(connection.Connect(db.path(), db.password()));
    QVERIFY(statstest::AddBooks(connection, books));

    DbRecordset recordset;
    QVERIFY(recordset.Bind(&connection));
    vx::ErrorCollector errors;
    BookStats stats;
    QVERIFY(vx::stats::ReadBookStats(recordset, stats));
    QVERIFY2(!errors.hasError(), qPrintable(errors.text()));
    // The program's shared recordset is left free for the next window.
    QVERIFY(!recordset.IsOpen());

    QStringList actualNames;
    QList<qint64> actualRecords;
    QList<qint64> actualLent;
    for (const vx::stats::TypeFigure& type : stats.types) {
        actualNames.append(type.name.toLower());
        actualRecords.append(type.records);
        actualLent.append(type.timesLent);
    }
    QCOMPARE(actualNames, names);
    QCOMPARE(actualRecords, records);
    QCOMPARE(actualLent, timesLent);

    const std::array<QString, 4> texts = vx::stats::StatusTexts(stats);
    QCOMPARE(QStringList(texts.begin(), texts.end()), status);
}

// Every case of the slices' colours (the window only shows what the
// figures carry): the colours staff see are fixed, the same for slice i at
// every opening on every machine, and they are the sequence's.
void TestStatsData::sliceColours_data() {
    QTest::addColumn<int>("slice");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::newRow("slice 1") << 0 << 201 << 10 << 65;
    QTest::newRow("slice 2") << 1 << 214 << 40 << 13;
    QTest::newRow("slice 3") << 2 << 193 << 31 << 235;
    QTest::newRow("slice 4") << 3 << 28 << 36 << 235;
}

void TestStatsData::sliceColours() {
    QFETCH(int, slice);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    const auto text = [](const Rgb& colour) {
        return QStringLiteral("%1,%2,%3").arg(colour.red).arg(colour.green).arg(colour.blue);
    };
    const Rgb expected{red, green, blue};

    ColourSequence sequence;
    Rgb drawn;
    for (int i = 0; i <= slice; ++i)
        drawn = sequence.Next();
    QCOMPARE(text(drawn), text(expected));

    // Two openings of the figures: slice i is the same colour in both.
    if (m_openings.isEmpty()) {
        vxtest::TestDatabase db(true);
        QVERIFY(db.isValid());
        DbConnection connection;
        QVERIFY(connection.Connect(db.path(), db.password()));
        QVERIFY(statstest::AddBooks(connection, statstest::HandFixture()));
        DbRecordset recordset;
        QVERIFY(recordset.Bind(&connection));
        for (int opening = 0; opening < 2; ++opening) {
            BookStats stats;
            QVERIFY(vx::stats::ReadBookStats(recordset, stats));
            m_openings.append(stats);
        }
    }
    for (const BookStats& stats : std::as_const(m_openings)) {
        QCOMPARE(stats.types.size(), 4);
        QCOMPARE(text(stats.types[slice].colour), text(expected));
    }
}

void TestStatsData::colourDrawsCoverTheRange() {
    // Every draw stays in 1..255 and the whole range is reached.
    ColourSequence draws;
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i) {
        const int value = draws.Draw();
        QVERIFY2(value >= 1 && value <= 255, qPrintable(QString::number(value)));
        seen.insert(value);
    }
    QCOMPARE(seen.size(), std::size_t{255});
}

void TestStatsData::sliceText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("type and count") << QStringLiteral("小说") << qint64{3249642}
                                    << QStringLiteral("小说<br>3,249,642 本");
    QTest::newRow("never lent") << QStringLiteral("医学") << qint64{0} << QStringLiteral("医学<br>0 本");
    // A name is shown as typed, never read as markup.
    QTest::newRow("markup in a name") << QStringLiteral("R&D <b>新</b>") << qint64{2}
                                      << QStringLiteral("R&amp;D &lt;b&gt;新&lt;/b&gt;<br>2 本");
    QTest::newRow("no type") << QString() << qint64{0} << QStringLiteral("<br>0 本");
}

void TestStatsData::sliceText() {
    QFETCH(QString, name);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(vx::stats::SliceText(name, value), text);
}

void TestStatsData::rejectedStatementLeavesFiguresAlone() {
    vxtest::TestDatabase db(true);
    QVERIFY(db.isValid());
    DbConnection connection;
    QVERIFY(connection.Connect(db.path(), db.password()));
    // A book table from elsewhere that lacks the loan counter.
    QVERIFY(connection.Execute(QStringLiteral("drop table 图书表")) >= 0);
    QVERIFY(connection.Execute(QStringLiteral("create table 图书表(类型 text,拥有数量 integer,是否借出 integer)")) >=
            0);
    QVERIFY(connection.Execute(QStringLiteral("insert into 图书表 values('小说',1,0)")) == 1);

    DbRecordset recordset;
    QVERIFY(recordset.Bind(&connection));
    BookStats stats;
    stats.copiesOwned = 42;
    vx::ErrorCollector errors;
    QVERIFY(!vx::stats::ReadBookStats(recordset, stats));
    QVERIFY(errors.hasError());
    QVERIFY2(errors.text().contains(QStringLiteral("被借次数")), qPrintable(errors.text()));
    QCOMPARE(stats.copiesOwned, 42);
    QVERIFY(stats.types.isEmpty());
    QVERIFY(!recordset.IsOpen());
}

QTEST_GUILESS_MAIN(TestStatsData)
#include "tst_statsdata.moc"
