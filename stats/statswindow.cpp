/*
 * Builds the statistics window: two pie charts of book types, one by times lent and one by record
 * count, with a four-part status bar of copy counts. When a database connection is given, a second
 * tab sums and exports takings over a date range. Open reads the book figures first and builds no
 * window when that read fails. Each chart carries a PieLabels item that redoes its labels on every
 * plot-area change, resizing and moving the pie to fit where LayOutPie places them. The takings
 * page is read when first shown or on 统计, and 导出 stays disabled until a read has succeeded.
 */
#include "stats/statswindow.h"

#include "common/clock.h"
#include "common/conversions.h"
#include "common/datafolder.h"
#include "common/ui/dialogs.h"
#include "common/ui/ownedwindow.h"
#include "stats/pielayout.h"
#include "store/db.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QGraphicsLayout>
#include <QGraphicsObject>
#include <QGraphicsPathItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

const QString StatsWindow::kCaption = QStringLiteral("数据统计");
const QString StatsWindow::kLentTitle = QStringLiteral("客户喜欢图书类型比例");
const QString StatsWindow::kOwnedTitle = QStringLiteral("目前拥有图书类型比例");
const QString StatsWindow::kItemHeading = QStringLiteral("类型名称");
const QString StatsWindow::kTakingsPage = QStringLiteral("日结");

namespace {
constexpr int kWidth = 656;
constexpr int kHeight = 379;
// The two charts share the width as 300 to 350.
constexpr int kLentChartWidth = 300;
constexpr int kOwnedChartWidth = 350;
// Status bar part widths: the first three are fixed, the last one is a maximum.
constexpr int kPartWidths[4] = {150, 150, 150, 200};

// The labels of one pie, drawn beside it rather than over its slices: the
// type over its count with thousands separators, joined to the slice by a
// leader line. Laid out again whenever the chart's plot area changes; the
// pie itself is sized and placed to leave the labels their room.
class PieLabels : public QGraphicsObject {
public:
    // The item is a child of the chart, so it is removed with the chart; its labels' layout starts
    // with the first plot-area change.
    PieLabels(const QString& objectName, QChart* chart, QPieSeries* series, QList<QString> names)
        : QGraphicsObject(chart), m_chart(chart), m_series(series), m_names(std::move(names)) {
        setObjectName(objectName);
        QObject::connect(chart, &QChart::plotAreaChanged, this, [this] { LayOut(); });
    }

    // An empty bounding rectangle and paint mean this item draws nothing itself; its child text
    // and path items do all the drawing.
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    void LayOut() {
        const QRectF area = m_chart->plotArea();
        // An empty plot area leaves the earlier labels and pie placement untouched.
        if (area.isEmpty())
            return;
        // Every earlier label and leader is deleted first, so repeated layouts never pile up
        // items.
        for (QGraphicsItem* item : childItems())
            delete item;
        const QList<QPieSlice*> slices = m_series->slices();
        QList<double> values;
        QList<QSizeF> sizes;
        QList<QGraphicsSimpleTextItem*> texts;
        const QFontMetricsF metrics(m_chart->font());
        // A long type name is cut in its middle, so that the pie keeps its size.
        const double widest = area.width() / 4;
        for (qsizetype i = 0; i < slices.size(); ++i) {
            // The shown count is the slice value rounded, while LayOutPie gets the exact value.
            const qint64 value = static_cast<qint64>(std::llround(slices[i]->value()));
            // QList::value gives an empty name when there are fewer names than slices.
            const QString name = metrics.elidedText(m_names.value(i), Qt::ElideMiddle, widest);
            auto* text = new QGraphicsSimpleTextItem(name + u'\n' + vx::CountText(value) + QStringLiteral(" 本"), this);
            text->setFont(m_chart->font());
            text->setBrush(m_chart->titleBrush());
            texts.append(text);
            values.append(slices[i]->value());
            // The two-line text item's own bounding size is what the layout places.
            sizes.append(text->boundingRect().size());
        }
        const vx::stats::PieLayout layout = vx::stats::LayOutPie(area, values, sizes);
        // The layout's radius becomes QPieSeries' pie size, a fraction of half the plot area's
        // shorter side, capped at 1; e.g. radius 74 in a 300 by 200 area gives 74 / 100 = 0.74.
        const double across = std::min(area.width(), area.height()) / 2;
        m_series->setPieSize(std::min(layout.radius / across, 1.0));
        // The centre becomes fractions of the plot area; e.g. x 150 in an area from 0 to 300 gives
        // 0.5.
        m_series->setHorizontalPosition((layout.centre.x() - area.left()) / area.width());
        m_series->setVerticalPosition((layout.centre.y() - area.top()) / area.height());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const vx::stats::PieLabelPlace& place = layout.labels[i];
            texts[i]->setVisible(place.shown);
            // Label rectangles are in the chart's coordinates, so they are mapped into this
            // item's.
            texts[i]->setPos(mapFromParent(place.rect.topLeft()));
            // Hidden labels, and any label whose edge is a default point, get no leader line.
            if (!place.shown || place.edge.isNull())
                continue;
            QPainterPath leader(mapFromParent(place.edge));
            leader.lineTo(mapFromParent(place.elbow));
            leader.lineTo(mapFromParent(place.end));
            auto* line = new QGraphicsPathItem(leader, this);
            // The leader is drawn in a darker shade of its slice's colour, one unit wide.
            line->setPen(QPen(slices[i]->color().darker(130), 1));
        }
    }

private:
    QChart* m_chart;
    QPieSeries* m_series;
    QList<QString> m_names;
};
} // namespace

// The window deletes itself when closed.
StatsWindow::StatsWindow(const vx::stats::BookStats& stats, QWidget* parent, DbConnection* connection)
    : QWidget(parent, Qt::Window), m_stats(stats), m_connection(connection) {
    setObjectName(QStringLiteral("StatsWindow"));
    setWindowTitle(kCaption);
    setAttribute(Qt::WA_DeleteOnClose);
    vx::KeepOverOwner(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* charts = new QHBoxLayout;
    charts->setContentsMargins(0, 0, 0, 0);
    charts->setSpacing(0);
    // The times-lent chart comes first, on the left, with stretch 300 against 350 for the other.
    charts->addWidget(MakeChart(QStringLiteral("饼形图控件2"), kLentTitle, true), kLentChartWidth);
    charts->addWidget(MakeChart(QStringLiteral("饼形图控件1"), kOwnedTitle, false), kOwnedChartWidth);
    // Without a connection there is no tab widget: the charts fill the window directly and the
    // takings page is never built.
    if (m_connection) {
        // The charts are the first page, the day's takings the second.
        m_pages = new QTabWidget(this);
        m_pages->setObjectName(QStringLiteral("统计页面"));
        auto* chartPage = new QWidget(m_pages);
        chartPage->setObjectName(QStringLiteral("图书统计页面"));
        chartPage->setLayout(charts);
        m_pages->addTab(chartPage, QStringLiteral("图书统计"));
        m_pages->addTab(MakeTakingsPage(), kTakingsPage);
        // The takings of today are read when the page is first shown.
        connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
            // Index 1 is the takings tab; m_takingsRead stops any further automatic read, though
            // 统计 can always read again.
            if (index == 1 && !m_takingsRead)
                ReadTakings();
        });
        layout->addWidget(m_pages, 1);
    } else {
        layout->addLayout(charts, 1);
    }

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("状态条1"));
    bar->setSizeGripEnabled(false);
    const std::array<QString, 4> texts = vx::stats::StatusTexts(m_stats);
    // Parts follow StatusTexts' order: copies owned, types, in stock, on loan.
    for (int i = 0; i < 4; ++i) {
        auto* part = new QLabel(texts[static_cast<std::size_t>(i)], bar);
        part->setObjectName(QStringLiteral("状态条1_%1").arg(i));
        part->setFrameShape(QFrame::StyledPanel);
        part->setFrameShadow(QFrame::Sunken);
        // The last part takes the rest of the bar, up to its 200.
        if (i < 3)
            part->setFixedWidth(kPartWidths[i]);
        else
            part->setMaximumWidth(kPartWidths[i]);
        // Permanent parts: a passing status tip never covers them.
        bar->addPermanentWidget(part, i < 3 ? 0 : 1);
        m_statusParts[i] = part;
    }
    layout->addWidget(bar);

    resize(kWidth, kHeight);
}

StatsWindow::~StatsWindow() = default;

// Builds one chart over m_stats.types, each slice's value taken from timesLent or records. A
// slice's own label holds SliceText's rich text and serves only the hover tooltip, since slice
// labels are hidden.
QChartView* StatsWindow::MakeChart(const QString& objectName, const QString& title, bool timesLent) {
    auto* series = new QPieSeries;
    series->setObjectName(objectName + QStringLiteral("_系列"));
    for (const vx::stats::TypeFigure& type : m_stats.types) {
        const qint64 value = timesLent ? type.timesLent : type.records;
        auto* slice = new QPieSlice(vx::stats::SliceText(type.name, value), static_cast<qreal>(value));
        slice->setColor(QColor(type.colour.red, type.colour.green, type.colour.blue));
        // Drawn beside the pie by PieLabels, never over the slices.
        slice->setLabelVisible(false);
        series->append(slice);
    }
    // This is only a starting size; PieLabels sets the size at each layout.
    series->setPieSize(0.44);

    auto* chart = new QChart;
    chart->setTitle(title);
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    QList<QString> names;
    for (const vx::stats::TypeFigure& type : m_stats.types)
        names.append(type.name);
    // The labels item is owned by the chart as its child, so no pointer is kept.
    new PieLabels(objectName + QStringLiteral("_标签"), chart, series, std::move(names));

    auto* view = new QChartView(chart, this);
    view->setObjectName(objectName);
    view->setRenderHint(QPainter::Antialiasing);

    // Pointing at a slice shows its type and value in full, even where its
    // label is crowded out by its neighbours.
    connect(series, &QPieSeries::hovered, view, [view](QPieSlice* slice, bool state) {
        // Leaving a slice clears the tooltip.
        view->setToolTip(state ? kItemHeading + QStringLiteral("：") + slice->label() : QString());
    });
    return view;
}

// Returns null without building a window when ReadBookStats fails; otherwise the new window is not
// yet shown.
StatsWindow* StatsWindow::Open(DbRecordset& recordset, QWidget* parent, DbConnection* connection) {
    vx::stats::BookStats stats;
    if (!vx::stats::ReadBookStats(recordset, stats))
        return nullptr;
    return new StatsWindow(stats, parent, connection);
}

namespace {

QTableWidget* MakeTable(QWidget* parent, const QString& name, const QStringList& headers) {
    // Rows are added later by FillTable; cells cannot be edited and selection takes whole rows.
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

QLabel* MakeFigure(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void FillTable(QTableWidget* table, const QList<QStringList>& rows) {
    // Setting the row count discards rows beyond it and the loop replaces the rest, so each
    // reading rebuilds the table.
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        // Cells beyond the table's columns are ignored; every column but the first is
        // right-aligned.
        for (int c = 0; c < rows.at(r).size() && c < table->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(rows.at(r).at(c));
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r, c, item);
        }
    }
    table->resizeColumnsToContents();
}

} // namespace

QWidget* StatsWindow::MakeTakingsPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("日结页面"));
    // The day the ledger files today's rows under (on a server, its clock's).
    const QDate today = (m_connection ? m_connection->Now() : vx::Now()).date();
    m_from = new QDateEdit(today, page);
    m_from->setObjectName(QStringLiteral("日结开始日期"));
    m_to = new QDateEdit(today, page);
    m_to->setObjectName(QStringLiteral("日结结束日期"));
    for (QDateEdit* edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    auto* read = new QPushButton(QStringLiteral("统计"), page);
    read->setObjectName(QStringLiteral("日结统计按钮"));
    read->setAutoDefault(false);
    m_export = new QPushButton(QStringLiteral("导出"), page);
    m_export->setObjectName(QStringLiteral("日结导出按钮"));
    m_export->setAutoDefault(false);
    // Export stays off until a read has filled m_takings.
    m_export->setEnabled(false);
    connect(read, &QPushButton::clicked, this, &StatsWindow::ReadTakings);
    connect(m_export, &QPushButton::clicked, this, &StatsWindow::ExportTakings);

    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel(QStringLiteral("开始日期："), page));
    choice->addWidget(m_from);
    choice->addWidget(new QLabel(QStringLiteral("结束日期："), page));
    choice->addWidget(m_to);
    choice->addWidget(read);
    choice->addWidget(m_export);
    choice->addStretch(1);

    m_kinds = MakeTable(page, QStringLiteral("日结类别列表"),
                        {QStringLiteral("类别"), QStringLiteral("笔数"), QStringLiteral("金额")});
    m_operators = MakeTable(page, QStringLiteral("日结操作员列表"),
                            {QStringLiteral("操作员"), QStringLiteral("笔数"), QStringLiteral("收入现金"),
                             QStringLiteral("支出现金"), QStringLiteral("金额")});
    auto* tables = new QHBoxLayout;
    tables->addWidget(m_kinds, 2);
    tables->addWidget(m_operators, 3);

    m_cashIn = MakeFigure(page, QStringLiteral("日结收入现金"));
    m_cashOut = MakeFigure(page, QStringLiteral("日结支出现金"));
    m_cashNet = MakeFigure(page, QStringLiteral("日结现金净额"));
    m_depositsHeld = MakeFigure(page, QStringLiteral("日结期末押金"));
    auto* figures = new QFormLayout;
    figures->addRow(QStringLiteral("收入现金（开户、充值、结账充值）："), m_cashIn);
    figures->addRow(QStringLiteral("支出现金（退款、销户退款）："), m_cashOut);
    figures->addRow(QStringLiteral("现金净额："), m_cashNet);
    figures->addRow(QStringLiteral("期末押金（期末在借图书的押金）："), m_depositsHeld);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(choice);
    layout->addLayout(tables, 1);
    layout->addLayout(figures);
    return page;
}

bool StatsWindow::ReadTakings() {
    if (!m_connection)
        return false;
    // Set before the date check, so even a refused or failed attempt counts as read and the tab
    // never retries on its own.
    m_takingsRead = true;
    // Equal dates are allowed and cover a single day.
    if (m_to->date() < m_from->date()) {
        vx::MessageBox(this, QStringLiteral("结束日期不能早于开始日期！"), vx::kDefaultTitle, QMessageBox::Ok,
                       QMessageBox::Warning);
        return false;
    }
    vx::stats::Takings takings;
    // A year of movements takes about a second to sum.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Results go into a local Takings and replace m_takings only when the read succeeds.
    const bool read = vx::stats::ReadTakings(*m_connection, m_from->date(), m_to->date(), takings);
    // The cursor is restored before the result is checked, so a failed read never leaves the wait
    // cursor on.
    QApplication::restoreOverrideCursor();
    // A statement the engine rejects has shown its text; the page keeps
    // what it showed.
    if (!read)
        return false;
    m_takings = std::move(takings);
    ShowTakings();
    return true;
}

void StatsWindow::ShowTakings() {
    QList<QStringList> kinds;
    for (const vx::stats::KindTotal& k : m_takings.kinds)
        kinds << QStringList{k.kind, vx::NumberText(k.count), vx::MoneyText(k.amount)};
    FillTable(m_kinds, kinds);
    QList<QStringList> operators;
    for (const vx::stats::OperatorTotal& o : m_takings.operators)
        operators << QStringList{o.op.isEmpty() ? QStringLiteral("（无）") : o.op, vx::NumberText(o.count),
                                 vx::MoneyText(o.cashIn), vx::MoneyText(o.cashOut), vx::MoneyText(o.amount)};
    FillTable(m_operators, operators);
    m_cashIn->setText(vx::MoneyText(m_takings.cashIn) + QStringLiteral(" 元"));
    m_cashOut->setText(vx::MoneyText(m_takings.cashOut) + QStringLiteral(" 元"));
    m_cashNet->setText(vx::MoneyText(m_takings.cashNet()) + QStringLiteral(" 元"));
    // Deposits held are shown as the amount followed by the number of rentals out, in 本.
    m_depositsHeld->setText(QStringLiteral("%1 元（%2 本）")
                                .arg(vx::MoneyText(m_takings.depositsHeld), vx::NumberText(m_takings.rentalsOut)));
    // Enabled only after figures are shown, so export always writes what the page displays.
    m_export->setEnabled(true);
}

void StatsWindow::ExportTakings() {
    // An invalid start date means m_takings was never filled, and nothing is exported.
    if (!m_takings.from.isValid())
        return;
    const QString path = vx::SaveFileName(this, QStringLiteral("导出日结"), vx::DataDirectory(),
                                          QStringLiteral("*.xls(EXCEL文件) (*.xls)"), QStringLiteral("xls"));
    // An empty path ends the export without any message.
    if (path.isEmpty())
        return;
    QString error;
    // ExportTakings fills error on failure, and that text is shown in the warning.
    if (vx::stats::ExportTakings(path, m_takings, &error))
        vx::MessageBox(this, QStringLiteral("导出成功!"), vx::kDefaultTitle, QMessageBox::Ok, QMessageBox::Information);
    else
        vx::MessageBox(this, QStringLiteral("导出失败：%1").arg(error), vx::kDefaultTitle, QMessageBox::Ok,
                       QMessageBox::Warning);
}
