/*
 * Draws one stacked bar per time bucket, scraps below and files above, as rectangle items laid
 * over a chart whose only series is invisible. setBuckets() sets the axis ranges and creates the
 * items; placeBars() then turns counts and times into pixels, and runs again when the plot area
 * changes. m_items and m_buckets match by index, so they must be filled together. bars() and
 * valueLabels() report what is currently drawn.
 */
#include "RuzodaViews/Views/ActivityItemsChart.h"

#include <algorithm>
#include <cmath>

#include <QDateTimeAxis>
#include <QGraphicsRectItem>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>

#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/ValueAxisLabels.h"
#include "RuzodaViews/Views/ActivityChartAxes.h"
#include "RuzodaViews/Views/ActivityColours.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kItemsChartHeight = 130;
constexpr double kItemsMaxBarWidth = 18;
constexpr qint64 kItemsMinStep = 1000;
constexpr qint64 kItemsMinSlots = 14;

} // namespace

ActivityItemsChart::ActivityItemsChart(QWidget *parent)
    : QChartView(parent)
{
    setObjectName(u"ItemsChart"_s);
    setFixedHeight(kItemsChartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ActivityChartAxes::Axes axes = ActivityChartAxes::install(*this);
    QChart *chart = axes.chart;
    m_dates = axes.dates;
    m_dates->setGridLineVisible(false);
    m_values = axes.values;
    // The labels are owned by the local Axes value and would go with it at the end of the
    // constructor, so ownership moves to the member.
    m_labels = std::move(axes.labels);
    // An invisible series holds the axes up: a chart draws no axis without one.
    m_carrier = new QLineSeries(chart);
    m_carrier->setPen(Qt::NoPen);
    chart->addSeries(m_carrier);
    // A series can be attached only to axes of its own chart, so this follows addSeries();
    // install() has already added both axes.
    m_carrier->attachAxis(m_dates);
    m_carrier->attachAxis(m_values);
    // The bars are placed in pixels and don't follow the axes by themselves, so a resize has to
    // place them again.
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        m_labels->place();
        placeBars();
    });
}

ActivityItemsChart::~ActivityItemsChart() = default;

void ActivityItemsChart::setBuckets(const QList<RuzodaActivityState::ItemBucket> &buckets)
{
    m_buckets = buckets;
    for (auto &[scraps, files] : m_items) {
        // Deleting a graphics item also takes it out of its scene and its parent. This runs before
        // the empty check, so an empty list clears the old bars while the axes keep their last
        // range.
        delete scraps;
        delete files;
    }
    m_items.clear();
    if (buckets.isEmpty())
        return;

    // The buckets stand on a grid of one width from the first: the narrowest step between two.
    qint64 step = 0;
    for (qsizetype k = 1; k < buckets.size(); ++k) {
        const qint64 d = buckets[k - 1].start.msecsTo(buckets[k].start);
        // Starts at 0, 5 and 20 seconds give a step of 5. Equal starts are passed over, as a step
        // of 0 would say nothing about the width.
        if (d > 0 && (step == 0 || d < step))
            step = d;
    }
    step = std::max(step, kItemsMinStep);
    // Half a step beyond the outer bars, and at least the thirteen slots a span can fill.
    const qint64 first = buckets.first().start.toMSecsSinceEpoch();
    const qint64 last = buckets.last().start.toMSecsSinceEpoch();
    // A single bucket has a step of 1000 ms and gets 7 seconds on each side. Thirteen buckets 5
    // seconds apart span 60 seconds and get 5 on each side, 70 in all.
    const qint64 pad = std::max(step, (kItemsMinSlots * step - (last - first)) / 2);
    const qint64 lower = first - pad;
    const qint64 upper = last + pad;
    ActivityChartAxes::setDateRange(*m_dates, lower, upper);
    m_carrier->replace({ QPointF(double(lower), 0), QPointF(double(upper), 0) });

    qint64 top = 0;
    for (const RuzodaActivityState::ItemBucket &bucket : buckets)
        top = std::max(top, bucket.scraps + bucket.files);
    QList<ValueAxisLabels::Label> labels;
    // The top is at least 1, so the axis never has an empty range. Counts are whole, so a mark
    // between them keeps its place but gets no text: 0, 0.5 and 1 read "0", nothing and "1".
    for (double value : m_labels->setRange(0, double(std::max<qint64>(top, 1))))
        labels.append({ value, std::abs(value - std::round(value)) < 1e-9 ? QString::number(qint64(std::round(value))) : QString() });
    m_labels->setLabels(labels, ChartsPalette::secondary(*this));

    for (qsizetype k = 0; k < buckets.size(); ++k) {
        // As children of the chart, the rectangles share the coordinates of plotArea().
        auto *scraps = new QGraphicsRectItem(chart());
        scraps->setBrush(ActivityColours::purple());
        scraps->setPen(Qt::NoPen);
        auto *files = new QGraphicsRectItem(chart());
        files->setBrush(ActivityColours::orange());
        files->setPen(Qt::NoPen);
        m_items.append(std::make_pair(scraps, files));
    }
    // New ranges can leave the plot area as it was, and then no signal would place the new items.
    placeBars();
}

void ActivityItemsChart::placeBars()
{
    const QRectF plot = chart()->plotArea();
    const qint64 min = m_dates->min().toMSecsSinceEpoch();
    const qint64 max = m_dates->max().toMSecsSinceEpoch();
    const double low = m_values->min();
    const double span = m_values->max() - low;
    // There may be no plot area before the first layout. Returning here avoids dividing by zero;
    // the signal calls again once the area changes.
    if (!(plot.width() > 0) || max <= min || !(span > 0))
        return;
    // A plot 160 pixels wide gives bars of 10; from 288 pixels on they stay at 18.
    const double barWidth = std::min(kItemsMaxBarWidth, plot.width() / 16);
    const auto yOf = [&](double value) { return plot.bottom() - (value - low) / span * plot.height(); };
    for (qsizetype k = 0; k < m_items.size() && k < m_buckets.size(); ++k) {
        const RuzodaActivityState::ItemBucket &bucket = m_buckets[k];
        const double x = plot.left() + double(bucket.start.toMSecsSinceEpoch() - min) / double(max - min) * plot.width();
        // Pixel rows grow downward, so larger values have smaller coordinates. With 2 scraps and 1
        // file on an axis from 0 to 4 and a plot 100 pixels high, the scraps take the lowest 50
        // pixels and the files the 25 above them.
        const double base = yOf(0);
        const double mid = yOf(double(bucket.scraps));
        const double top = yOf(double(bucket.scraps + bucket.files));
        m_items[k].first->setRect(x - barWidth / 2, mid, barWidth, base - mid);
        m_items[k].first->setVisible(bucket.scraps > 0);
        m_items[k].second->setRect(x - barWidth / 2, top, barWidth, mid - top);
        m_items[k].second->setVisible(bucket.files > 0);
    }
}

QList<ActivityItemsChart::Bar> ActivityItemsChart::bars() const
{
    QList<Bar> drawn;
    const auto inView = [this](const QGraphicsRectItem *item) {
        // A part with a count of zero is hidden and reported as an empty rectangle, so each bucket
        // still has its entry.
        if (!item->isVisible())
            return QRectF();
        // The rectangle goes from item to scene to view coordinates, so the result is in pixels of
        // this widget.
        return mapFromScene(item->mapToScene(item->rect())).boundingRect().toRectF();
    };
    for (const auto &[scraps, files] : m_items)
        drawn.append({ inView(scraps), inView(files) });
    return drawn;
}

QStringList ActivityItemsChart::valueLabels() const
{
    return m_labels->left();
}

QDateTimeAxis *ActivityItemsChart::dateAxis() const
{
    return m_dates;
}
