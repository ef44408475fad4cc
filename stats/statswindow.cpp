#include "stats/statswindow.h"

#include "common/conversions.h"
#include "common/ui/ownedwindow.h"
#include "stats/pielayout.h"
#include "store/db.h"

#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsObject>
#include <QGraphicsPathItem>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QStatusBar>
#include <QVBoxLayout>

const QString StatsWindow::kCaption = QStringLiteral("数据统计");
const QString StatsWindow::kLentTitle = QStringLiteral("客户喜欢图书类型比例");
const QString StatsWindow::kOwnedTitle = QStringLiteral("目前拥有图书类型比例");
const QString StatsWindow::kItemHeading = QStringLiteral("类型名称");

namespace {
constexpr int kWidth = 656;
constexpr int kHeight = 379;
// The two charts share the width as 300 to 350.
constexpr int kLentChartWidth = 300;
constexpr int kOwnedChartWidth = 350;
constexpr int kPartWidths[4] = {150, 150, 150, 200};

// The labels of one pie, drawn beside it rather than over its slices: the
// type over its count with thousands separators, joined to the slice by a
// leader line. Laid out again whenever the chart's plot area changes; the
// pie itself is sized and placed to leave the labels their room.
class PieLabels : public QGraphicsObject {
public:
    PieLabels(const QString& objectName, QChart* chart, QPieSeries* series, QList<QString> names)
        : QGraphicsObject(chart), m_chart(chart), m_series(series), m_names(std::move(names)) {
        setObjectName(objectName);
        QObject::connect(chart, &QChart::plotAreaChanged, this, [this] { LayOut(); });
    }

    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    void LayOut() {
        const QRectF area = m_chart->plotArea();
        if (area.isEmpty())
            return;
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
            const qint64 value = static_cast<qint64>(std::llround(slices[i]->value()));
            const QString name = metrics.elidedText(m_names.value(i), Qt::ElideMiddle, widest);
            auto* text = new QGraphicsSimpleTextItem(name + u'\n' + vx::CountText(value) + QStringLiteral(" 本"), this);
            text->setFont(m_chart->font());
            text->setBrush(m_chart->titleBrush());
            texts.append(text);
            values.append(slices[i]->value());
            sizes.append(text->boundingRect().size());
        }
        const vx::stats::PieLayout layout = vx::stats::LayOutPie(area, values, sizes);
        const double across = std::min(area.width(), area.height()) / 2;
        m_series->setPieSize(std::min(layout.radius / across, 1.0));
        m_series->setHorizontalPosition((layout.centre.x() - area.left()) / area.width());
        m_series->setVerticalPosition((layout.centre.y() - area.top()) / area.height());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const vx::stats::PieLabelPlace& place = layout.labels[i];
            texts[i]->setVisible(place.shown);
            texts[i]->setPos(mapFromParent(place.rect.topLeft()));
            if (!place.shown || place.edge.isNull())
                continue;
            QPainterPath leader(mapFromParent(place.edge));
            leader.lineTo(mapFromParent(place.elbow));
            leader.lineTo(mapFromParent(place.end));
            auto* line = new QGraphicsPathItem(leader, this);
            line->setPen(QPen(slices[i]->color().darker(130), 1));
        }
    }

private:
    QChart* m_chart;
    QPieSeries* m_series;
    QList<QString> m_names;
};
} // namespace

StatsWindow::StatsWindow(const vx::stats::BookStats& stats, QWidget* parent)
    : QWidget(parent, Qt::Window), m_stats(stats) {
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
    charts->addWidget(MakeChart(QStringLiteral("饼形图控件2"), kLentTitle, true), kLentChartWidth);
    charts->addWidget(MakeChart(QStringLiteral("饼形图控件1"), kOwnedTitle, false), kOwnedChartWidth);
    layout->addLayout(charts, 1);

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("状态条1"));
    bar->setSizeGripEnabled(false);
    const std::array<QString, 4> texts = vx::stats::StatusTexts(m_stats);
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
    new PieLabels(objectName + QStringLiteral("_标签"), chart, series, std::move(names));

    auto* view = new QChartView(chart, this);
    view->setObjectName(objectName);
    view->setRenderHint(QPainter::Antialiasing);

    // Pointing at a slice shows its type and value in full, even where its
    // label is crowded out by its neighbours.
    connect(series, &QPieSeries::hovered, view, [view](QPieSlice* slice, bool state) {
        view->setToolTip(state ? kItemHeading + QStringLiteral("：") + slice->label() : QString());
    });
    return view;
}

StatsWindow* StatsWindow::Open(DbRecordset& recordset, QWidget* parent) {
    vx::stats::BookStats stats;
    if (!vx::stats::ReadBookStats(recordset, stats))
        return nullptr;
    return new StatsWindow(stats, parent);
}
