/*
 * Draws received and sent samples as two lines over a date axis, with value labels and a movable
 * rule laid over the plot. setPoints() feeds the series, then sets the date range, the value range
 * and last the rule, whose position is worked out from the date axis. setDomain() and setRule()
 * redo just the steps that depend on them. The labels and the rule are placed by hand over the
 * plot, so a change of the plot area places both again.
 */
#include "RuzodaViews/Views/ActivityTimeChart.h"

#include <algorithm>
#include <cmath>

#include <QAreaSeries>
#include <QDateTimeAxis>
#include <QGraphicsLineItem>
#include <QLineSeries>
#include <QPen>
#include <QSplineSeries>
#include <QValueAxis>

#include "Charts/Views/ChartInteractionLayer.h"
#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/ValueAxisLabels.h"
#include "RuzodaViews/Views/ActivityChartAxes.h"
#include "RuzodaViews/Views/ActivityColours.h"

using namespace Qt::StringLiterals;

namespace
{

// In milliseconds, half the width of the range used when there is no span to show.
constexpr qint64 kActivityZeroSpan = 30'000;
constexpr double kActivityAreaOpacity = 0.14;
constexpr double kActivityRuleOpacity = 0.4;
constexpr double kActivityHeadroom = 1.12;
constexpr double kActivityQuietTop = 1000;

QPen activityLinePen(const QColor &colour)
{
    return QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

ActivityTimeChart::ActivityTimeChart(Kind kind, int height, QWidget *parent)
    : QChartView(parent)
    , m_kind(kind)
{
    setObjectName(kind == Kind::Throughput ? u"ThroughputChart"_s : u"CumulativeChart"_s);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ActivityChartAxes::Axes axes = ActivityChartAxes::install(*this);
    QChart *chart = axes.chart;
    m_dates = axes.dates;
    m_values = axes.values;
    m_labels = std::move(axes.labels);

    if (kind == Kind::Throughput) {
        // Both rate lines share one smooth curve through their samples.
        m_received = new QSplineSeries(chart);
        m_sent = new QSplineSeries(chart);
    } else {
        // The area gets an upper line of its own, fed the same points as m_received, because
        // m_received is drawn as a series in its own right.
        m_areaUpper = new QLineSeries(chart);
        m_area = new QAreaSeries(m_areaUpper);
        m_area->setName(u"Received"_s);
        m_area->setPen(Qt::NoPen);
        m_area->setBrush(ChartsPalette::withOpacity(ActivityColours::blue(), kActivityAreaOpacity));
        // Added before the two lines so that they are drawn over the fill. A series must be in the
        // chart before an axis can be attached to it.
        chart->addSeries(m_area);
        m_area->attachAxis(m_dates);
        m_area->attachAxis(m_values);
        m_received = new QLineSeries(chart);
        m_sent = new QLineSeries(chart);
    }
    m_received->setName(u"Received"_s);
    m_received->setPen(activityLinePen(ActivityColours::blue()));
    m_sent->setName(u"Sent"_s);
    m_sent->setPen(activityLinePen(ActivityColours::green()));
    for (QLineSeries *series : { m_received, m_sent }) {
        chart->addSeries(series);
        series->attachAxis(m_dates);
        series->attachAxis(m_values);
    }

    m_rule = new QGraphicsLineItem(chart);
    m_rule->setPen(QPen(ChartsPalette::withOpacity(ChartsPalette::secondary(*this), kActivityRuleOpacity), 1));
    m_rule->setZValue(10);
    m_rule->hide();
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        m_labels->place();
        placeRule();
    });

    if (kind == Kind::Throughput) {
        m_layer = new ChartInteractionLayer(this);
        m_layer->setObjectName(u"ChartInteractionLayer"_s);
    }
}

ActivityTimeChart::~ActivityTimeChart() = default;

void ActivityTimeChart::setPoints(const QList<QPointF> &received, const QList<QPointF> &sent)
{
    m_receivedPoints = received;
    m_sentPoints = sent;
    m_received->replace(received);
    m_sent->replace(sent);
    if (m_areaUpper)
        m_areaUpper->replace(received);
    applyDomain();
    applyValues();
    placeRule();
}

// The value range is left alone: it covers the stored points whether or not they fall in the
// domain.
void ActivityTimeChart::setDomain(const std::optional<RuzodaActivityState::DateRange> &domain)
{
    m_domain = domain;
    applyDomain();
    placeRule();
}

void ActivityTimeChart::setRule(const std::optional<QDateTime> &at)
{
    m_ruleAt = at;
    placeRule();
}

void ActivityTimeChart::applyDomain()
{
    qint64 lower = 0;
    qint64 upper = 0;
    if (m_domain) {
        lower = m_domain->lower.toMSecsSinceEpoch();
        upper = m_domain->upper.toMSecsSinceEpoch();
    } else if (!m_receivedPoints.isEmpty()) {
        // Automatic: the points' own span.
        const auto [lo, hi] = std::minmax_element(m_receivedPoints.cbegin(), m_receivedPoints.cend(),
            [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
        // The span comes from the received points alone, and they need not be sorted.
        lower = qint64(lo->x());
        upper = qint64(hi->x());
    } else {
        lower = upper = QDateTime::currentMSecsSinceEpoch();
    }
    // A single sample at t has no width to plot, so it gets t - 30,000 to t + 30,000, a minute
    // centred on it.
    if (upper <= lower) {
        lower -= kActivityZeroSpan;
        upper = lower + 2 * kActivityZeroSpan;
    }
    ActivityChartAxes::setDateRange(*m_dates, lower, upper);
}

// A throughput peak of 5,000 gives a top of 5,600, while a cumulative one stays at 5,000. A peak
// of 500, or no points at all, gives 1,000.
void ActivityTimeChart::applyValues()
{
    double top = 0;
    for (const QList<QPointF> *list : { &m_receivedPoints, &m_sentPoints }) {
        for (const QPointF &p : *list) {
            // An infinite sample would stretch the axis without end, so it is left out, as is NaN.
            if (std::isfinite(p.y()))
                top = std::max(top, p.y());
        }
    }
    // Room above the highest sample for the curve through it, and at least a kilobyte: below
    // one byte apart the ticks would all read as nothing.
    const QList<double> ticks = m_labels->setRange(
        0, std::max(m_kind == Kind::Throughput ? top * kActivityHeadroom : top, kActivityQuietTop));
    QList<double> marks;
    for (double value : ticks) {
        if (std::isfinite(value))
            marks.append(value);
    }
    // One unit for the whole axis: a per-mark formatter would read "0 B/s", "200 bytes/s", "1 KB/s".
    const QStringList texts = RuzodaActivityState::axisFigures(marks, m_kind == Kind::Throughput);
    QList<ValueAxisLabels::Label> labels;
    // Marks and texts pair up by index, so axisFigures() has to return one text per mark, in the
    // same order.
    for (qsizetype k = 0; k < marks.size(); ++k)
        labels.append({ marks[k], texts[k] });
    m_labels->setLabels(labels, ChartsPalette::secondary(*this));
}

void ActivityTimeChart::placeRule()
{
    const QRectF plot = chart()->plotArea();
    const qint64 min = m_dates->min().toMSecsSinceEpoch();
    const qint64 max = m_dates->max().toMSecsSinceEpoch();
    // The negated comparison also catches a NaN width, and an empty date range would divide by
    // zero below.
    if (!m_ruleAt || !(plot.width() > 0) || max <= min) {
        m_rule->hide();
        return;
    }
    // A time 15 s into a 60 s range, on a plot 600 wide that starts at 50, lands at 50 + 0.25 *
    // 600 = 200.
    const double x = plot.left() + double(m_ruleAt->toMSecsSinceEpoch() - min) / double(max - min) * plot.width();
    // Half a pixel of slack keeps a rule at the very edge from vanishing through rounding.
    if (x < plot.left() - 0.5 || x > plot.right() + 0.5) {
        m_rule->hide();
        return;
    }
    m_rule->setLine(x, plot.top(), x, plot.bottom());
    m_rule->show();
}

RuzodaActivityState::PlotFrame ActivityTimeChart::plotFrame() const
{
    const QRectF plot = chart()->plotArea();
    // The plot area is in the chart's own coordinates, so its corner goes through the scene to the
    // view, where mapFromScene() rounds it to whole pixels. The size is passed on unchanged, which
    // holds while the view is not scaled.
    const QPointF topLeft = mapFromScene(chart()->mapToScene(plot.topLeft()));
    return { QRectF(topLeft, plot.size()), m_dates->min().toUTC(), m_dates->max().toUTC() };
}

ChartInteractionLayer *ActivityTimeChart::interactionLayer() const
{
    return m_layer;
}

QDateTimeAxis *ActivityTimeChart::dateAxis() const
{
    return m_dates;
}

QStringList ActivityTimeChart::valueLabels() const
{
    return m_labels->left();
}

QLineSeries *ActivityTimeChart::receivedLine() const
{
    return m_received;
}

QLineSeries *ActivityTimeChart::sentLine() const
{
    return m_sent;
}

// Null on the throughput chart, which is built without an area.
QAreaSeries *ActivityTimeChart::receivedArea() const
{
    return m_area;
}

bool ActivityTimeChart::ruleShown() const
{
    return m_rule->isVisible();
}

void ActivityTimeChart::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    // The layer is a child widget outside any layout, so it has to follow the view's size by hand;
    // raising it keeps it above the viewport.
    if (m_layer) {
        m_layer->setGeometry(rect());
        m_layer->raise();
    }
}
