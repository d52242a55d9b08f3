/*
 * Draws two free-space histories on one plot, with a cursor rule and a fading read-out on top.
 * rebuild() turns the model's filtered snapshots into series, the value range and both sets of
 * labels; placeCursor() moves the rule and fills the read-out from the model's cursor snapshot.
 * The drive's values are multiplied by the model's scale to share the plot and divided by it again
 * for the right-hand labels, so the two steps must use the same factor. Both overrides rely on the
 * items the constructor creates.
 */
#include "Charts/Views/FreeSpaceChart.h"

#include <algorithm>
#include <cmath>

#include <QDateTimeAxis>
#include <QGraphicsLineItem>
#include <QGraphicsObject>
#include <QLineSeries>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScatterSeries>
#include <QValueAxis>

#include "Charts/AxisTicks.h"
#include "Charts/StorageChartTexts.h"
#include "Charts/StorageChartsModel.h"
#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/ValueAxisLabels.h"
#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kTooltipInset = 8;
constexpr int kFadeMilliseconds = 150;

// A drive tick with as many decimals as its step needs: 0.5 steps read 0.5, 1, 1.5.
QString driveTickText(double value, double step)
{
    // Whole values carry no decimals, whatever the step.
    if (const std::optional<long long> whole = AxisTicks::asInteger(value))
        return QString::asprintf("%lld", *whole);
    // A step of 0.05 gives -log10 = 1.3, rounded up to 2 decimals. The small subtraction keeps
    // 0.1, whose logarithm is a whole number, from being pushed to 2 by rounding error. A step of
    // 0 or less has no logarithm and takes 1.
    const int decimals = step > 0 ? std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 1, 6) : 1;
    return QString::number(value, 'f', decimals);
}

} // namespace

namespace TimeChartItems
{

// The cursor read-out: the sample's time and both free-space values on a plate of the window
// colour with a soft shadow and a hairline edge. Fades in and out.
class Tooltip final : public QGraphicsObject
{
public:
    Tooltip(const QWidget &style, QGraphicsItem *parent)
        : QGraphicsObject(parent)
        , m_plate(style.palette().color(QPalette::Window))
        , m_text(ChartsPalette::primary(style))
        , m_edge(ChartsPalette::withOpacity(ChartsPalette::secondary(style), 0.25))
        , m_font(ChartsPalette::font(style, 11))
        , m_bold(ChartsPalette::font(style, 11, QFont::DemiBold))
    {
        setZValue(20);
        // Transparent as well as hidden, so the first fade starts from nothing.
        setOpacity(0);
        hide();
        m_fade = new QPropertyAnimation(this, "opacity", this);
        m_fade->setDuration(kFadeMilliseconds);
        // Hides the item once a fade-out has run its course; after a fade-in m_shown is true and
        // it stays. A fade stopped midway does not report finished.
        connect(m_fade, &QPropertyAnimation::finished, this, [this] {
            if (!m_shown)
                hide();
        });
    }

    // Expects five lines: date, name, value, name, value. With fewer, paint() draws nothing.
    void setLines(const QStringList &lines)
    {
        prepareGeometryChange();
        m_lines = lines;
        update();
    }
    const QStringList &lines() const { return m_lines; }
    bool isShown() const { return m_shown; }

    void setShown(bool shown)
    {
        // Repeated calls while the cursor moves leave a running fade alone instead of restarting
        // it.
        if (shown == m_shown)
            return;
        m_shown = shown;
        m_fade->stop();
        // Picks up the present opacity, so a fade reversed at 0.4 goes on from 0.4 without a
        // flash.
        m_fade->setStartValue(opacity());
        m_fade->setEndValue(shown ? 1.0 : 0.0);
        // A hidden item paints nothing at any opacity, so it must be visible before the fade-in
        // runs.
        if (shown)
            show();
        m_fade->start();
    }

    // Padding, the date, a gap, two rows with a gap between, padding. Font heights of 14 and 13
    // give 8 + 14 + 3 + 26 + 3 + 8 = 62. paint() steps down by the same amounts, so the two must
    // change together.
    QSizeF plateSize() const
    {
        const QFontMetricsF bold(m_bold);
        const QFontMetricsF plain(m_font);
        return { FreeSpaceChart::kTooltipWidth, kPad + bold.height() + kSpacing + 2 * plain.height() + kSpacing + kPad };
    }

    QRectF boundingRect() const override
    {
        // Leaves room for the shadow, whose widest ring reaches 4 to each side, 2 above and 6
        // below the plate, plus one unit for smoothed edges. Painting outside this rectangle could
        // leave traces behind.
        return QRectF(QPointF(0, 0), plateSize()).adjusted(-5, -3, 5, 7);
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        if (m_lines.size() < 5)
            return;
        const QRectF plate(QPointF(0, 0), plateSize());
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // Shadow: black at 15 %, radius 4, two points down.
        for (int ring = 4; ring >= 1; --ring) {
            // Each ring adds about 4 % black. Next to the plate all four overlap, which makes 1 -
            // 0.96⁴, or some 15 %; further out fewer do, and the shadow softens.
            painter->setBrush(QColor(0, 0, 0, 10));
            painter->drawRoundedRect(plate.translated(0, 2).adjusted(-ring, -ring, ring, ring), 6 + ring, 6 + ring);
        }
        painter->setBrush(m_plate);
        painter->drawRoundedRect(plate, 6, 6);
        painter->setPen(QPen(m_edge, 0.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(plate, 6, 6);

        const QFontMetricsF bold(m_bold);
        const QFontMetricsF plain(m_font);
        double y = kPad;
        painter->setPen(m_text);
        painter->setFont(m_bold);
        painter->drawText(QRectF(kPad, y, plate.width() - 2 * kPad, bold.height()), Qt::AlignLeft | Qt::AlignVCenter, m_lines[0]);
        y += bold.height() + kSpacing;
        painter->setFont(m_font);
        // Draws one row at y and moves y on to the next, so the calls below must run in display
        // order. The dot is 8 wide and the name starts at 14, leaving a gap of 6.
        const auto row = [&](const QColor &dot, const QString &name, const QString &value) {
            const QRectF line(kPad, y, plate.width() - 2 * kPad, plain.height());
            painter->setPen(Qt::NoPen);
            painter->setBrush(dot);
            painter->drawEllipse(QRectF(line.left(), line.center().y() - 4, 8, 8));
            painter->setPen(m_text);
            painter->drawText(line.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
            painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, value);
            y += plain.height() + kSpacing;
        };
        row(ChartsPalette::blue(), m_lines[1], m_lines[2]);
        row(ChartsPalette::green(), m_lines[3], m_lines[4]);
    }

private:
    static constexpr double kPad = 8;
    static constexpr double kSpacing = 3;

    QColor m_plate;
    QColor m_text;
    QColor m_edge;
    QFont m_font;
    QFont m_bold;
    QStringList m_lines;
    // The state being faded towards: false from the start of a fade-out, while the item is still
    // visible.
    bool m_shown = false;
    QPropertyAnimation *m_fade = nullptr;
};

} // namespace TimeChartItems

FreeSpaceChart::FreeSpaceChart(StorageChartsModel &model, QWidget *parent)
    : StorageTimeChart(model, kHeight, parent)
{
    setObjectName(u"FreeSpaceChart"_s);
    const auto addLine = [this](const QString &name, const QColor &colour) {
        auto *line = new QLineSeries();
        line->setName(name);
        line->setPen(gradientPen(colour));
        // The series joins the chart, which takes ownership, before the axes are attached; Qt
        // attaches an axis to a series that is already in the chart.
        chart()->addSeries(line);
        line->attachAxis(dateAxis());
        line->attachAxis(valueAxis());
        return line;
    };
    const auto addPoints = [this](const QColor &colour) {
        auto *points = new QScatterSeries();
        points->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        points->setMarkerSize(pointDiameter());
        points->setColor(colour);
        points->setBorderColor(colour);
        chart()->addSeries(points);
        points->attachAxis(dateAxis());
        points->attachAxis(valueAxis());
        return points;
    };
    m_internal = addLine(u"Internal"_s, ChartsPalette::blue());
    m_internalPoints = addPoints(ChartsPalette::blue());
    m_nvme = addLine(u"NVMe"_s, ChartsPalette::green());
    m_nvmePoints = addPoints(ChartsPalette::green());

    m_rule = new QGraphicsLineItem(chart());
    QPen dashed(ChartsPalette::withOpacity(ChartsPalette::secondary(*this), 0.5), 1);
    dashed.setDashPattern({ 3, 3 });
    m_rule->setPen(dashed);
    // Below the tooltip's 20, so the plate covers the rule where they meet.
    m_rule->setZValue(10);
    m_rule->hide();
    m_tooltip = new TimeChartItems::Tooltip(*this, chart());
    // Last, since rebuild() and placeCursor() use the series, rule and tooltip created above.
    redrawAll();
}

FreeSpaceChart::~FreeSpaceChart() = default;

double FreeSpaceChart::pointDiameter()
{
    // From area = π(d/2)²: an area of 8 gives a diameter of about 3.19.
    return 2 * std::sqrt(kPointSize / M_PI);
}

QLineSeries *FreeSpaceChart::internalSeries() const
{
    return m_internal;
}

QLineSeries *FreeSpaceChart::nvmeSeries() const
{
    return m_nvme;
}

QScatterSeries *FreeSpaceChart::internalPoints() const
{
    return m_internalPoints;
}

QScatterSeries *FreeSpaceChart::nvmePoints() const
{
    return m_nvmePoints;
}

// None without a cursor and also when the cursor's time lies outside the plot, as the rule is
// hidden in both cases. The x goes from chart to scene to view coordinates.
std::optional<double> FreeSpaceChart::cursorX() const
{
    if (!m_rule->isVisible())
        return std::nullopt;
    return mapFromScene(chart()->mapToScene(m_rule->line().p1())).x();
}

QStringList FreeSpaceChart::tooltipLines() const
{
    // Goes by the intended state, so the lines are gone as soon as a fade-out begins, although the
    // plate can still be seen.
    return m_tooltip->isShown() ? m_tooltip->lines() : QStringList();
}

// The plate without its shadow, in viewport coordinates; it is computed whether or not the tooltip
// shows.
QRectF FreeSpaceChart::tooltipRect() const
{
    const QRectF plate = m_tooltip->mapRectToScene(QRectF(QPointF(0, 0), m_tooltip->plateSize()));
    return viewportTransform().mapRect(plate);
}

void FreeSpaceChart::rebuild()
{
    const QList<HistorySnapshot> snapshots = m_model.filteredSnapshots();
    const double scale = m_model.nvmeScale();
    QList<QPointF> internal;
    QList<QPointF> nvme;
    double top = 0;
    for (const HistorySnapshot &s : snapshots) {
        // Milliseconds since the epoch, the unit a QDateTimeAxis uses for x.
        const double x = double(s.ts.toMSecsSinceEpoch());
        internal.append(QPointF(x, double(s.internalFreeGB)));
        // The highest value of either series as drawn, the drive's after scaling, so both fit the
        // range.
        top = std::max(top, internal.back().y());
        // An hour without the drive is recorded with a total of 0: no point, so the line
        // passes over it instead of falling to zero free space.
        if (s.nvmeTotalGB < 1)
            continue;
        nvme.append(QPointF(x, double(s.nvmeFreeGB) * scale));
        top = std::max(top, nvme.back().y());
    }
    // The lines get the curve made from the samples, while the point marks sit on the samples
    // themselves.
    m_internal->replace(curve(internal));
    m_internalPoints->replace(internal);
    m_nvme->replace(curve(nvme));
    m_nvmePoints->replace(nvme);

    const auto [lower, upper] = AxisTicks::fromZero(0, top);
    QList<ValueAxisLabels::Label> left;
    QList<ValueAxisLabels::Label> right;
    for (const double tick : valueLabels().setRange(lower, upper)) {
        // A fractional tick gets no label on the left.
        if (const std::optional<long long> whole = AxisTicks::asInteger(tick))
            left.append({ tick, QString::asprintf("%lld", *whole) });
    }
    // The drive's own round values, each where the drive's series draws it: a label read off
    // the left ticks would say a scaled, cut figure beside the line.
    const double driveLow = valueAxis()->min() / scale;
    const double driveHigh = valueAxis()->max() / scale;
    // A scale of 0 makes the divisions infinite or NaN; the right side then has no labels, as it
    // does for extremely large ends.
    if (std::isfinite(driveLow) && std::isfinite(driveHigh) && std::abs(driveHigh) < 9.2e18) {
        const double step = AxisTicks::step(driveLow, driveHigh);
        for (const double drive : AxisTicks::values(driveLow, driveHigh))
            right.append({ drive * scale, driveTickText(drive, step) });
    }
    valueLabels().setLabels(left, ChartsPalette::blue(), right, ChartsPalette::green());
}

std::optional<StorageChartsModel::DateSpan> FreeSpaceChart::domainWithoutSnapshots() const
{
    // A calendar day in local time: 23 or 25 hours across a daylight-saving change.
    const QDateTime now = m_model.now().toLocalTime();
    // At noon on Tuesday this runs from noon on Monday.
    return StorageChartsModel::DateSpan { now.addDays(-1), now };
}

void FreeSpaceChart::placeCursor()
{
    const std::optional<HistorySnapshot> cursor = m_model.cursorSnapshot();
    if (!cursor) {
        // The rule goes at once, while the tooltip keeps its last lines and fades out.
        m_rule->hide();
        m_tooltip->setShown(false);
        return;
    }
    const QRectF plot = plotArea();
    const double x = plotX(cursor->ts);
    m_rule->setLine(x, plot.top(), x, plot.bottom());
    // Just the rule depends on this: with the cursor's time outside the plot, the read-out below
    // still shows.
    m_rule->setVisible(insidePlot(x));

    const DateTimeFormatter &format
        = Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Short);
    // The order paint() indexes: date first, then name and value for each disk.
    m_tooltip->setLines({ format.string(cursor->ts),
        u"Internal"_s,
        StorageChartTexts::tooltipInternal(cursor->internalFreeGB),
        u"NVMe"_s,
        StorageChartTexts::tooltipNvme(cursor->nvmeFreeGB, cursor->nvmeTotalGB) });
    const QRectF area = chart()->rect();
    // Set in the chart's coordinates, the tooltip being its child, and worked out anew on each
    // call so that it follows a resize. A chart 600 wide puts the left edge at 600 - 8 - 180 =
    // 412.
    m_tooltip->setPos(area.right() - kTooltipInset - kTooltipWidth, area.top() + kTooltipInset);
    m_tooltip->setShown(true);
}
