// The statistics window: its two pies and status bar over a real database,
// the same colours at every opening, and a table the engine rejects.

#include "ledgerfixture.h"
#include "shell/mainwindow.h"
#include "stats/statsdata.h"
#include "stats/statswindow.h"
#include "statsfixture.h"
#include "store/db.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "xls/xlsreader.h"
#include <algorithm>

#include <memory>

// Drives StatsWindow::Open over a test database seeded through Library, then reads the window back
// the way a user sees it. Each QChartView is found by object name, its single QPieSeries gives
// slice labels, values and colours, and the drawn label texts and rectangles come from the chart's
// scene. Two tests go through MainWindow's toolbar action instead, checking that one modeless
// window is reused and that the program's recordset is left closed. cleanup deletes any
// StatsWindow a failed test left open. The BookRows metatype declaration is what lets QFETCH carry
// a list of books as a data column.
Q_DECLARE_METATYPE(statstest::BookRows)

namespace {

// Object names of the two chart views; showsTheFigures checks that the lent chart stands left of
// the owned one.
const QString kLentChart = QStringLiteral("饼形图控件2");
const QString kOwnedChart = QStringLiteral("饼形图控件1");

// Returns null unless the named view exists, has a chart and that chart holds exactly one series,
// so a test's QVERIFY fails rather than reading the wrong chart; a single series that is not a pie
// also gives null through qobject_cast.
QPieSeries* SeriesOf(QWidget* window, const QString& chartName) {
    auto* view = window->findChild<QChartView*>(chartName);
    if (!view || !view->chart() || view->chart()->series().size() != 1)
        return nullptr;
    return qobject_cast<QPieSeries*>(view->chart()->series().constFirst());
}

// A missing view yields a marker text naming the chart, so the QCOMPARE failure message shows
// which chart was absent instead of crashing.
QString ChartTitle(QWidget* window, const QString& chartName) {
    auto* view = window->findChild<QChartView*>(chartName);
    return view && view->chart() ? view->chart()->title() : QStringLiteral("<no chart %1>").arg(chartName);
}

// Reads the four status bar parts whose names end in _0 to _3, in that order; a missing part
// becomes a marker, so the list still has four entries and the comparison shows which one is gone.
QStringList StatusParts(QWidget* window) {
    QStringList texts;
    for (int i = 0; i < 4; ++i) {
        auto* part = window->findChild<QLabel*>(QStringLiteral("状态条1_%1").arg(i));
        texts.append(part ? part->text() : QStringLiteral("<no part %1>").arg(i));
    }
    return texts;
}

// The labels drawn beside a pie (its QGraphicsObject "<chart>_标签"): the
// shown ones, with their places in the chart view's viewport.
struct DrawnLabel {
    QString text;
    // Viewport coordinates, mapped from the text item's scene bounding rect, so it can be checked
    // against the viewport rect and against pixels grabbed from the viewport.
    QRect rect;
};
// Scans every item of the view's scene for a graphics object named after the chart plus _标签;
// returns null when the view has no scene or no such object.
QGraphicsObject* LabelsOf(QWidget* window, const QString& chartName) {
    auto* view = window->findChild<QChartView*>(chartName);
    if (!view || !view->scene())
        return nullptr;
    for (QGraphicsItem* item : view->scene()->items()) {
        QGraphicsObject* object = item->toGraphicsObject();
        if (object && object->objectName() == chartName + QStringLiteral("_标签"))
            return object;
    }
    return nullptr;
}
// Keeps only the children that are QGraphicsSimpleTextItem and visible, so a hidden label does not
// count, which is what lets labelsBesideTheirSlices compare the count with the number of slices.
QList<DrawnLabel> DrawnLabels(QWidget* window, const QString& chartName) {
    QList<DrawnLabel> labels;
    auto* view = window->findChild<QChartView*>(chartName);
    QGraphicsObject* object = LabelsOf(window, chartName);
    if (!view || !object)
        return labels;
    for (QGraphicsItem* child : object->childItems()) {
        auto* text = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(child);
        if (text && text->isVisible())
            labels.append({text->text(), view->mapFromScene(text->sceneBoundingRect()).boundingRect()});
    }
    return labels;
}
QStringList LabelTexts(QWidget* window, const QString& chartName) {
    QStringList texts;
    for (const DrawnLabel& label : DrawnLabels(window, chartName))
        texts.append(label.text);
    return texts;
}
// A slice's rich-text label as the drawn label shows it.
QString LabelText(const QString& sliceLabel) {
    // Works on a copy because replace changes its own string and the argument is const; for
    // example 小说<br>9 本 becomes 小说, a newline, then 9 本, the form the drawn text item holds.
    QString text = sliceLabel;
    return text.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
}

// Slice colours in slice order, so two openings, or a window and the figures' own list, compare
// element by element.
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

    // Each step runs only if the one before succeeded, through the && chain: a failed connect
    // leaves the recordset unbound and no books added, and ready stays false for the test's
    // QVERIFY. emptyTableGivesEmptyCharts expects ready with an empty BookRows.
    explicit Library(const statstest::BookRows& books) {
        ready = db.isValid() && connection.Connect(db.path(), db.password()) && recordset.Bind(&connection) &&
                statstest::AddBooks(connection, books);
    }
};

} // namespace

// Each test function builds its own database, so no figures pass from one test to the next.
class TestStatsWindow : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void showsTheFigures();
    void emptyTableGivesEmptyCharts();
    void chartsShowTheFiguresColours();
    void rejectedStatementOpensNoWindow();
    void openedFromTheToolbar();
    void labelsBesideTheirSlices_data();
    void labelsBesideTheirSlices();
    void largeCountsCarrySeparators();
    void takingsPage();
};

// Runs after every test function, so a window left open by a check that failed before its close
// cannot leak into the next test's findChild or topLevelWidgets checks; it is deleted directly,
// with no close event.
void TestStatsWindow::cleanup() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("StatsWindow"))
            delete window;
    }
}

void TestStatsWindow::showsTheFigures() {
    Library library(statstest::HandFixture());
    QVERIFY(library.ready);
    // Captures the dialog requests made while it lives, so an unexpected message fails the isEmpty
    // check at the end.
    vxtest::DialogRecorder dialogs;

    // QPointer because the window is deleted once it is closed; the QTRY_VERIFY at the end waits
    // until that deletion clears the pointer.
    QPointer<StatsWindow> window = StatsWindow::Open(library.recordset);
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->objectName(), QStringLiteral("StatsWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral("数据统计"));
    // An exact size, so a layout change that resizes the window fails here.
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
    // Both charts list the types in the same order, and a type lent zero times still gets a slice
    // and a drawn label; LabelText turns the slice's <br> into the newline the drawn text has.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(lent->slices()[i]->label(), lentLabels[i]);
        QCOMPARE(lent->slices()[i]->value(), lentValues[i]);
        QVERIFY(LabelTexts(window, kLentChart).contains(LabelText(lentLabels[i])));
        QCOMPARE(owned->slices()[i]->label(), ownedLabels[i]);
        QCOMPARE(owned->slices()[i]->value(), ownedValues[i]);
        QVERIFY(LabelTexts(window, kOwnedChart).contains(LabelText(ownedLabels[i])));
    }

    QVERIFY(window->findChild<QStatusBar*>(QStringLiteral("状态条1")));
    // In the hand fixture the status total is the sum of the stock and lent parts: 8 + 5 = 13.
    QCOMPARE(StatusParts(window), (QStringList{QStringLiteral("共有书籍：13 本"), QStringLiteral("共分成：4 类"),
                                               QStringLiteral("在库书籍：8 本"), QStringLiteral("在借书籍：5 本")}));

    // Opening changes nothing and frees the shared recordset.
    QVERIFY(!library.recordset.IsOpen());
    window->close();
    QTRY_VERIFY(!window);
}

// With no rows both series still exist but hold no slices, and every status count reads zero; the
// window still opens and shows no dialog.
void TestStatsWindow::emptyTableGivesEmptyCharts() {
    Library library(statstest::BookRows{});
    QVERIFY(library.ready);
    vxtest::DialogRecorder dialogs;

    // Held by unique_ptr since this test never closes the window; it is deleted when the test
    // returns.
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

// The colours themselves are tst_statsdata's (a table of every slice): here
// slice i of both charts, at every opening, is in the colour the figures
// give the type.
void TestStatsWindow::chartsShowTheFiguresColours() {
    Library library(statstest::HandFixture());
    QVERIFY(library.ready);
    QList<QColor> expected;
    {
        DbRecordset recordset;
        QVERIFY(recordset.Bind(&library.connection));
        vx::stats::BookStats stats;
        QVERIFY(vx::stats::ReadBookStats(recordset, stats));
        for (const vx::stats::TypeFigure& type : stats.types)
            expected.append(QColor(type.colour.red, type.colour.green, type.colour.blue));
    }
    // Four types in the hand fixture, so a short or empty list cannot match by accident.
    QCOMPARE(expected.size(), 4);

    // Two openings in the same process: the colours must not depend on anything kept from an
    // earlier window.
    for (int opening = 1; opening <= 2; ++opening) {
        QPointer<StatsWindow> window = StatsWindow::Open(library.recordset);
        QVERIFY(window);
        window->show();
        QCOMPARE(Colours(SeriesOf(window, kLentChart)), expected);
        QCOMPARE(Colours(SeriesOf(window, kOwnedChart)), expected);
        window->close();
        // Waiting for the deletion makes the second pass open a fresh window rather than find the
        // first one again.
        QTRY_VERIFY(!window);
    }
}

// Replaces the book table with one that has only two columns, so the statistics statement fails
// inside the database engine; Open must then return null after one message box.
void TestStatsWindow::rejectedStatementOpensNoWindow() {
    Library library(statstest::BookRows{});
    QVERIFY(library.ready);
    // A negative result from Execute counts as failure here.
    QVERIFY(library.connection.Execute(QStringLiteral("drop table 图书表")) >= 0);
    QVERIFY(library.connection.Execute(QStringLiteral("create table 图书表(类型 text,拥有数量 integer)")) >= 0);
    vxtest::DialogRecorder dialogs;

    QVERIFY(!StatsWindow::Open(library.recordset));
    // The engine's own text in a plain box; no window with half the figures.
    QCOMPARE(dialogs.requests.size(), 1);
    QCOMPARE(dialogs.requests[0].title, QStringLiteral("信息："));
    // The message must mention 被借次数, a column the recreated table does not have, and the full text
    // is printed when it does not.
    QVERIFY2(dialogs.requests[0].text.contains(QStringLiteral("被借次数")), qPrintable(dialogs.requests[0].text));
    // No top-level widget may carry the StatsWindow object name, so no partly built window was
    // left behind.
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

    // FindDirectChildrenOnly picks the action owned by the main window itself; the toolbar button
    // for that action is then clicked, as a user would.
    auto* action = main.findChild<QAction*>(QStringLiteral("数据统计"), Qt::FindDirectChildrenOnly);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    auto* toolBar = main.findChild<QToolBar*>(QStringLiteral("工具条1"));
    QVERIFY(toolBar);
    QWidget* button = toolBar->widgetForAction(action);
    QVERIFY(button);

    QTest::mouseClick(button, Qt::LeftButton);
    // Found as a child of main, yet a window of its own, as isWindow checks.
    QPointer<StatsWindow> stats = main.findChild<StatsWindow*>();
    QVERIFY(stats);
    QVERIFY(QTest::qWaitForWindowExposed(stats));
    QVERIFY(stats->isWindow());
    QCOMPARE(StatusParts(stats), (QStringList{QStringLiteral("共有书籍：13 本"), QStringLiteral("共分成：4 类"),
                                              QStringLiteral("在库书籍：8 本"), QStringLiteral("在借书籍：5 本")}));
    // Kept to compare with the window opened again after closing.
    const QList<QColor> colours = Colours(SeriesOf(stats, kOwnedChart));
    // Modeless, and the program's recordset is free for the next command.
    QVERIFY(!main.recordset().IsOpen());
    QVERIFY(!QApplication::activeModalWidget());

    // A second click brings the open window forward rather than a second one.
    QTest::mouseClick(button, Qt::LeftButton);
    // Still one StatsWindow child after two clicks, and the QPointer still set, so the same window
    // was reused.
    QCOMPARE(main.findChildren<StatsWindow*>().size(), 1);
    QVERIFY(stats);

    // Closed and opened again: the same figures in the same colours.
    stats->close();
    QTRY_VERIFY(!stats);
    QTest::mouseClick(button, Qt::LeftButton);
    stats = main.findChild<StatsWindow*>();
    QVERIFY(stats);
    // Both charts of the reopened window must use the owned chart's earlier colours, so the two
    // pies also agree on a colour per type.
    QCOMPARE(Colours(SeriesOf(stats, kOwnedChart)), colours);
    QCOMPARE(Colours(SeriesOf(stats, kLentChart)), colours);
    QVERIFY(dialogs.requests.isEmpty());
}

// Each row gives the books and whether every slice should get a shown label. rows(30, 41152, 6)
// gives 30 小说 records each lent 41152 times, 15 期刊 records lent 20576 times each, and 类型01 to 类型06
// lent 1 to 6 times; the lent pie then holds 1,234,560 and 308,640 beside six tiny slices.
void TestStatsWindow::labelsBesideTheirSlices_data() {
    QTest::addColumn<statstest::BookRows>("books");
    QTest::addColumn<bool>("allShown"); // every slice has room for its label
    auto rows = [](int bigRecords, qint64 bigLent, int small) {
        statstest::BookRows books;
        for (int i = 0; i < bigRecords; ++i)
            books.append({QStringLiteral("小说"), 1, 0, bigLent});
        for (int i = 0; i < bigRecords / 2; ++i)
            books.append({QStringLiteral("期刊"), 1, 0, bigLent / 2});
        for (int i = 1; i <= small; ++i)
            books.append({QStringLiteral("类型%1").arg(i, 2, 10, QLatin1Char('0')), 1, 0, i});
        return books;
    };
    QTest::newRow("hand fixture") << statstest::HandFixture() << true;
    QTest::newRow("small slices side by side") << rows(30, 41152, 6) << true;
    QTest::newRow("a crowd of small slices") << rows(40, 41152, 24) << false;
}

// Each label stands beside the pie, never on a slice and never on another
// label, joined to its slice by a line; crowded small slices have their
// labels spread apart, and where a side has no room left the smallest
// slices give way (pointing at them still tells their figures).
void TestStatsWindow::labelsBesideTheirSlices() {
    QFETCH(statstest::BookRows, books);
    QFETCH(bool, allShown);
    Library library(books);
    QVERIFY(library.ready);
    vxtest::DialogRecorder dialogs;
    std::unique_ptr<StatsWindow> window(StatsWindow::Open(library.recordset));
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Handles the events still pending after exposure, so the labels are measured and grabbed as
    // the window now draws them.
    QCoreApplication::processEvents();
    // One screenshot per data row, named from the data tag with spaces turned into dashes, for
    // example stats-hand-fixture.
    vxtest::SaveScreenshot(window->grab().toImage(),
                           QStringLiteral("stats-") + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'-'));

    for (const QString& chart : {kLentChart, kOwnedChart}) {
        auto* view = window->findChild<QChartView*>(chart);
        QPieSeries* series = SeriesOf(window.get(), chart);
        QVERIFY(view && series);
        QGraphicsObject* object = LabelsOf(window.get(), chart);
        QVERIFY2(object, qPrintable(chart));
        const QList<DrawnLabel> labels = DrawnLabels(window.get(), chart);
        // Room for all, or the crowd's smallest slices gave way.
        if (allShown)
            QCOMPARE(labels.size(), series->count());
        else
            QVERIFY2(labels.size() < series->count(), qPrintable(chart));
        // Even when labels give way, at least one is left.
        QVERIFY(!labels.isEmpty());
        // The largest slice always has its label.
        QPieSlice* largest = *std::max_element(series->slices().cbegin(), series->slices().cend(),
                                               [](QPieSlice* a, QPieSlice* b) { return a->value() < b->value(); });
        QVERIFY2(LabelTexts(window.get(), chart).contains(LabelText(largest->label())), qPrintable(largest->label()));

        // Each label lies wholly inside the viewport and no two labels overlap; starting j at i +
        // 1 checks each pair once.
        for (qsizetype i = 0; i < labels.size(); ++i) {
            QVERIFY2(view->viewport()->rect().contains(labels[i].rect), qPrintable(labels[i].text));
            for (qsizetype j = i + 1; j < labels.size(); ++j)
                QVERIFY2(!labels[i].rect.intersects(labels[j].rect),
                         qPrintable(labels[i].text + QStringLiteral(" / ") + labels[j].text));
        }
        // The chart drawn without its labels and lines: where each label
        // stands there is only the chart's background, no slice.
        object->setVisible(false);
        const QImage bare = view->viewport()->grab().toImage();
        object->setVisible(true);
        // The background as drawn: a corner of the plot area, which the
        // round pie never reaches.
        const QPoint corner =
            view->mapFromScene(view->chart()->mapToScene(view->chart()->plotArea().topLeft())) + QPoint(1, 1);
        const QRgb background = bare.pixel(corner);
        for (const DrawnLabel& label : labels) {
            // Clipped to the image so a rect reaching past it is not read outside the image;
            // QRect's right and bottom are inclusive, hence the <= bounds.
            const QRect area = label.rect.intersected(bare.rect());
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    QVERIFY2(bare.pixel(x, y) == background,
                             qPrintable(QStringLiteral("%1 over a slice at (%2, %3)").arg(label.text).arg(x).arg(y)));
            }
        }
    }
    QVERIFY(dialogs.requests.isEmpty());
}

// Counts in the hundreds of thousands read with thousands separators, in
// the labels, in what pointing at a slice shows and in the status bar.
void TestStatsWindow::largeCountsCarrySeparators() {
    Library library(statstest::BookRows{{QStringLiteral("小说"), 200000, 1234, 617283},
                                        {QStringLiteral("小说"), 100000, 0, 617284},
                                        {QStringLiteral("期刊"), 5, 0, 12}});
    QVERIFY(library.ready);
    vxtest::DialogRecorder dialogs;
    std::unique_ptr<StatsWindow> window(StatsWindow::Open(library.recordset));
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    QVERIFY(LabelTexts(window.get(), kLentChart).contains(QStringLiteral("小说\n1,234,567 本")));
    QVERIFY(LabelTexts(window.get(), kLentChart).contains(QStringLiteral("期刊\n12 本")));
    // The first slice is 小说, the type of the first rows given.
    QCOMPARE(SeriesOf(window.get(), kLentChart)->slices().constFirst()->label(),
             QStringLiteral("小说<br>1,234,567 本"));
    QCOMPARE(StatusParts(window.get()),
             (QStringList{QStringLiteral("共有书籍：300,005 本"), QStringLiteral("共分成：2 类"),
                          QStringLiteral("在库书籍：298,771 本"), QStringLiteral("在借书籍：1,234 本")}));
}

namespace {
// Each row becomes its cells joined by single spaces, with an empty string for a cell that has no
// item; an empty table gives an empty list, and a missing table gives one marker row, so the
// comparison fails and names it.
QStringList TableRows(QWidget* window, const QString& name) {
    auto* table = window->findChild<QTableWidget*>(name);
    if (!table)
        return {QStringLiteral("<no table %1>").arg(name)};
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
        rows << cells.join(u' ');
    }
    return rows;
}

// Overload of LabelText for a QLabel found by object name; the one-argument version above converts
// a slice label instead.
QString LabelText(QWidget* window, const QString& name) {
    auto* label = window->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<no label %1>").arg(name);
}
} // namespace

// The page 日结 of the window the toolbar opens: today's takings when the
// page is first shown, a chosen day on "统计", a range the wrong way round
// refused, and the export.
void TestStatsWindow::takingsPage() {
    vxtest::TestDatabase db;
    QVERIFY(db.isValid());
    {
        DbConnection connection;
        QVERIFY(connection.Connect(db.path(), db.password()));
        // One member with one unreturned rental holding a deposit of 20; 甲 records a recharge of
        // 50 and that deposit of -20 on the 1st, and 乙 a refund of -5 on the 2nd.
        const qint64 member =
            vxtest::AddLedgerMember(connection, QStringLiteral("0000000000001"), QStringLiteral("张三"));
        const qint64 rental =
            vxtest::AddLedgerRental(connection, QStringLiteral("0000000000001"), QStringLiteral("9787111111111"),
                                    QStringLiteral("围城"), 20, false);
        QVERIFY(member > 0 && rental > 0);
        using namespace vx::store;
        const QString jia = QStringLiteral("甲");
        QVERIFY(vxtest::LedgerMove(connection, member, kLedgerRecharge, 50, jia,
                                   QDateTime(QDate(2026, 3, 1), QTime(10, 0))));
        QVERIFY(vxtest::LedgerMove(connection, member, kLedgerDeposit, -20, jia,
                                   QDateTime(QDate(2026, 3, 1), QTime(10, 5)), rental));
        QVERIFY(vxtest::LedgerMove(connection, member, kLedgerRefund, -5, QStringLiteral("乙"),
                                   QDateTime(QDate(2026, 3, 2), QTime(9, 0))));
    }
    vxtest::DialogRecorder dialogs;
    MainWindow main;
    QVERIFY(main.Start());
    auto* action = main.findChild<QAction*>(QStringLiteral("数据统计"), Qt::FindDirectChildrenOnly);
    QVERIFY(action);
    // Opened with trigger rather than a toolbar click, then shown explicitly.
    action->trigger();
    QPointer<StatsWindow> stats = main.findChild<StatsWindow*>();
    QVERIFY(stats);
    stats->show();
    QVERIFY(QTest::qWaitForWindowExposed(stats));
    auto* pages = stats->findChild<QTabWidget*>(QStringLiteral("统计页面"));
    QVERIFY(pages);
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->tabText(1), QStringLiteral("日结"));
    QVERIFY(stats->findChild<QChartView*>(kLentChart));

    // Today: nothing moved, the loan of March is still out.
    pages->setCurrentIndex(1);
    QCOMPARE(TableRows(stats, QStringLiteral("日结类别列表")), QStringList{});
    QCOMPARE(LabelText(stats, QStringLiteral("日结期末押金")), QStringLiteral("20.00 元（1 本）"));

    auto* from = stats->findChild<QDateEdit*>(QStringLiteral("日结开始日期"));
    auto* to = stats->findChild<QDateEdit*>(QStringLiteral("日结结束日期"));
    auto* read = stats->findChild<QPushButton*>(QStringLiteral("日结统计按钮"));
    auto* exportButton = stats->findChild<QPushButton*>(QStringLiteral("日结导出按钮"));
    QVERIFY(from && to && read && exportButton);
    from->setDate(QDate(2026, 3, 1));
    to->setDate(QDate(2026, 3, 1));
    QTest::mouseClick(read, Qt::LeftButton);
    // Only the 1st is read: recharge 50 and deposit -20, and 甲 with two movements, 50 cash in, 0
    // out and an amount of 50 - 20 = 30; the refund of the 2nd falls outside.
    QCOMPARE(TableRows(stats, QStringLiteral("日结类别列表")),
             (QStringList{QStringLiteral("充值 1 50.00"), QStringLiteral("押金 1 -20.00")}));
    QCOMPARE(TableRows(stats, QStringLiteral("日结操作员列表")), QStringList{QStringLiteral("甲 2 50.00 0.00 30.00")});
    QCOMPARE(LabelText(stats, QStringLiteral("日结收入现金")), QStringLiteral("50.00 元"));
    QCOMPARE(LabelText(stats, QStringLiteral("日结支出现金")), QStringLiteral("0.00 元"));
    QCOMPARE(LabelText(stats, QStringLiteral("日结现金净额")), QStringLiteral("50.00 元"));
    QCOMPARE(LabelText(stats, QStringLiteral("日结期末押金")), QStringLiteral("20.00 元（1 本）"));
    QVERIFY(dialogs.requests.isEmpty());

    // The wrong way round: told, and the page keeps its figures.
    from->setDate(QDate(2026, 3, 2));
    QTest::mouseClick(read, Qt::LeftButton);
    // The refusal is the only message, and the labels still hold the 1st's figures.
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("结束日期不能早于开始日期！")});
    QCOMPARE(LabelText(stats, QStringLiteral("日结收入现金")), QStringLiteral("50.00 元"));
    // Cleared so the export's requests are counted from zero.
    dialogs.clear();

    // The export writes what the page shows.
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("日结.xls"));
    // The queued text answers the save-file dialog, so the export writes into the temporary
    // directory.
    dialogs.queueText(path);
    QTest::mouseClick(exportButton, Qt::LeftButton);
    // Two requests: the save-file dialog, then the success message.
    QCOMPARE(dialogs.requests.size(), 2);
    QCOMPARE(dialogs.requests.at(0).kind, vx::DialogRequest::SaveFile);
    QCOMPARE(dialogs.requests.at(1).text, QStringLiteral("导出成功!"));
    vx::XlsReader reader;
    QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    vx::XlsSheet sheet;
    QVERIFY(reader.readSheet(0, sheet));
    // Cell (0, 1) holds the period's date, and row 3 is the first kind row, after the title, a
    // blank row and the header row.
    QCOMPARE(sheet.text(0, 1), QStringLiteral("2026年3月1日"));
    QCOMPARE(sheet.rowTexts(3).mid(0, 3),
             (QStringList{QStringLiteral("充值"), QStringLiteral("1"), QStringLiteral("50.00")}));
}

QTEST_MAIN(TestStatsWindow)
#include "tst_statswindow.moc"
