// The statistics window: its two pies and status bar over a real database,
// the same colours at every opening, and a table the engine rejects.

#include "shell/mainwindow.h"
#include "stats/statswindow.h"
#include "statsfixture.h"
#include "store/db.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <memory>

namespace {

const QString kLentChart = QStringLiteral("饼形图控件2");
const QString kOwnedChart = QStringLiteral("饼形图控件1");

QPieSeries* SeriesOf(QWidget* window, const QString& chartName) {
    auto* view = window->findChild<QChartView*>(chartName);
    if (!view || !view->chart() || view->chart()->series().size() != 1)
        return nullptr;
    return qobject_cast<QPieSeries*>(view->chart()->series().constFirst());
}

QString ChartTitle(QWidget* window, const QString& chartName) {
    auto* view = window->findChild<QChartView*>(chartName);
    return view && view->chart() ? view->chart()->title() : QStringLiteral("<no chart %1>").arg(chartName);
}

QStringList StatusParts(QWidget* window) {
    QStringList texts;
    for (int i = 0; i < 4; ++i) {
        auto* part = window->findChild<QLabel*>(QStringLiteral("状态条1_%1").arg(i));
        texts.append(part ? part->text() : QStringLiteral("<no part %1>").arg(i));
    }
    return texts;
}

QList<QColor> Colours(QPieSeries* series) {
    QList<QColor> colours;
    for (QPieSlice* slice : series->slices())
        colours.append(slice->color());
    return colours;
}

// The database of one test with its own connection and recordset, as the
// main program holds them.
struct Library {
    vxtest::TestDatabase db{true};
    DbConnection connection;
    DbRecordset recordset;
    bool ready = false;

    explicit Library(const statstest::BookRows& books) {
        ready = db.isValid() && connection.Connect(db.path(), db.password()) && recordset.Bind(&connection) &&
                statstest::AddBooks(connection, books);
    }
};

} // namespace

class TestStatsWindow : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void showsTheFigures();
    void emptyTableGivesEmptyCharts();
    void reopeningGivesTheSameColours();
    void rejectedStatementOpensNoWindow();
    void openedFromTheToolbar();
};

void TestStatsWindow::cleanup() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("StatsWindow"))
            delete window;
    }
}

void TestStatsWindow::showsTheFigures() {
    Library library(statstest::HandFixture());
    QVERIFY(library.ready);
    vxtest::DialogRecorder dialogs;

    QPointer<StatsWindow> window = StatsWindow::Open(library.recordset);
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->objectName(), QStringLiteral("StatsWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral("数据统计"));
    QCOMPARE(window->size(), QSize(656, 379));
    QVERIFY(dialogs.requests.isEmpty());

    // Times lent on the left, records on the right.
    auto* lent = SeriesOf(window, kLentChart);
    auto* owned = SeriesOf(window, kOwnedChart);
    QVERIFY(lent);
    QVERIFY(owned);
    QVERIFY(window->findChild<QChartView*>(kLentChart)->x() < window->findChild<QChartView*>(kOwnedChart)->x());
    QCOMPARE(ChartTitle(window, kLentChart), QStringLiteral("客户喜欢图书类型比例"));
    QCOMPARE(ChartTitle(window, kOwnedChart), QStringLiteral("目前拥有图书类型比例"));

    const QStringList lentLabels{QStringLiteral("小说<br>9 本"), QStringLiteral("期刊<br>7 本"),
                                 QStringLiteral("漫画<br>0 本"), QStringLiteral("科技<br>0 本")};
    const QStringList ownedLabels{QStringLiteral("小说<br>2 本"), QStringLiteral("期刊<br>1 本"),
                                  QStringLiteral("漫画<br>1 本"), QStringLiteral("科技<br>2 本")};
    const QList<qreal> lentValues{9, 7, 0, 0};
    const QList<qreal> ownedValues{2, 1, 1, 2};
    QCOMPARE(lent->count(), 4);
    QCOMPARE(owned->count(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(lent->slices()[i]->label(), lentLabels[i]);
        QCOMPARE(lent->slices()[i]->value(), lentValues[i]);
        QVERIFY(lent->slices()[i]->isLabelVisible());
        QCOMPARE(owned->slices()[i]->label(), ownedLabels[i]);
        QCOMPARE(owned->slices()[i]->value(), ownedValues[i]);
        QVERIFY(owned->slices()[i]->isLabelVisible());
    }

    // Slice i of both charts is one type in one colour, the sequence's.
    QCOMPARE(Colours(lent), Colours(owned));
    vx::stats::ColourSequence sequence;
    for (const QColor& colour : Colours(lent)) {
        const vx::stats::Rgb expected = sequence.Next();
        QCOMPARE(colour, QColor(expected.red, expected.green, expected.blue));
    }

    QVERIFY(window->findChild<QStatusBar*>(QStringLiteral("状态条1")));
    QCOMPARE(StatusParts(window), (QStringList{QStringLiteral("共有书籍：13 本"), QStringLiteral("共分成：4 类"),
                                               QStringLiteral("在库书籍：8 本"), QStringLiteral("在借书籍：5 本")}));

    // Opening changes nothing and frees the shared recordset.
    QVERIFY(!library.recordset.IsOpen());
    window->close();
    QTRY_VERIFY(!window);
}

void TestStatsWindow::emptyTableGivesEmptyCharts() {
    Library library(statstest::BookRows{});
    QVERIFY(library.ready);
    vxtest::DialogRecorder dialogs;

    std::unique_ptr<StatsWindow> window(StatsWindow::Open(library.recordset));
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(SeriesOf(window.get(), kLentChart));
    QVERIFY(SeriesOf(window.get(), kOwnedChart));
    QCOMPARE(SeriesOf(window.get(), kLentChart)->count(), 0);
    QCOMPARE(SeriesOf(window.get(), kOwnedChart)->count(), 0);
    QCOMPARE(StatusParts(window.get()),
             (QStringList{QStringLiteral("共有书籍：0 本"), QStringLiteral("共分成：0 类"),
                          QStringLiteral("在库书籍：0 本"), QStringLiteral("在借书籍：0 本")}));
    QVERIFY(dialogs.requests.isEmpty());
}

void TestStatsWindow::reopeningGivesTheSameColours() {
    Library library(statstest::HandFixture());
    QVERIFY(library.ready);

    QList<QColor> first;
    {
        QPointer<StatsWindow> window = StatsWindow::Open(library.recordset);
        QVERIFY(window);
        window->show();
        first = Colours(SeriesOf(window, kOwnedChart));
        window->close();
        QTRY_VERIFY(!window);
    }
    QPointer<StatsWindow> again = StatsWindow::Open(library.recordset);
    QVERIFY(again);
    again->show();
    QCOMPARE(first.size(), 4);
    QCOMPARE(Colours(SeriesOf(again, kOwnedChart)), first);
    QCOMPARE(Colours(SeriesOf(again, kLentChart)), first);
}

void TestStatsWindow::rejectedStatementOpensNoWindow() {
    Library library(statstest::BookRows{});
    QVERIFY(library.ready);
    QVERIFY(library.connection.Execute(QStringLiteral("drop table 图书表")) >= 0);
    QVERIFY(library.connection.Execute(QStringLiteral("create table 图书表(类型 text,拥有数量 integer)")) >= 0);
    vxtest::DialogRecorder dialogs;

    QVERIFY(!StatsWindow::Open(library.recordset));
    // The engine's own text in a plain box; no window with half the figures.
    QCOMPARE(dialogs.requests.size(), 1);
    QCOMPARE(dialogs.requests[0].title, QStringLiteral("信息："));
    QVERIFY2(dialogs.requests[0].text.contains(QStringLiteral("被借次数")), qPrintable(dialogs.requests[0].text));
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY(window->objectName() != QLatin1String("StatsWindow"));
}

void TestStatsWindow::openedFromTheToolbar() {
    vxtest::TestDatabase db;
    QVERIFY(db.isValid());
    {
        DbConnection connection;
        QVERIFY(connection.Connect(db.path(), db.password()));
        QVERIFY(statstest::AddBooks(connection, statstest::HandFixture()));
    }
    vxtest::DialogRecorder dialogs;
    MainWindow main;
    QVERIFY(main.Start());

    auto* action = main.findChild<QAction*>(QStringLiteral("数据统计"), Qt::FindDirectChildrenOnly);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    auto* toolBar = main.findChild<QToolBar*>(QStringLiteral("工具条1"));
    QVERIFY(toolBar);
    QWidget* button = toolBar->widgetForAction(action);
    QVERIFY(button);

    QTest::mouseClick(button, Qt::LeftButton);
    QPointer<StatsWindow> stats = main.findChild<StatsWindow*>();
    QVERIFY(stats);
    QVERIFY(QTest::qWaitForWindowExposed(stats));
    QVERIFY(stats->isWindow());
    QCOMPARE(StatusParts(stats), (QStringList{QStringLiteral("共有书籍：13 本"), QStringLiteral("共分成：4 类"),
                                              QStringLiteral("在库书籍：8 本"), QStringLiteral("在借书籍：5 本")}));
    const QList<QColor> colours = Colours(SeriesOf(stats, kOwnedChart));
    // Modeless, and the program's recordset is free for the next command.
    QVERIFY(!main.recordset().IsOpen());
    QVERIFY(!QApplication::activeModalWidget());

    // A second click brings the open window forward rather than a second one.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(main.findChildren<StatsWindow*>().size(), 1);
    QVERIFY(stats);

    // Closed and opened again: the same figures in the same colours.
    stats->close();
    QTRY_VERIFY(!stats);
    QTest::mouseClick(button, Qt::LeftButton);
    stats = main.findChild<StatsWindow*>();
    QVERIFY(stats);
    QCOMPARE(Colours(SeriesOf(stats, kOwnedChart)), colours);
    QCOMPARE(Colours(SeriesOf(stats, kLentChart)), colours);
    QVERIFY(dialogs.requests.isEmpty());
}

QTEST_MAIN(TestStatsWindow)
#include "tst_statswindow.moc"
