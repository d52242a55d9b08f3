/*
 * Shows a series of free-space points as a smoothed line over a filled area, with a title row, a
 * hover read-out and a drag band. The constructor builds all items once; redraw() then derives
 * m_visible from m_points and the window, refills the series, sets both axes and ends in
 * placeHoverItems(). The interaction layer's callbacks drive the hover, zoom and drag methods. The
 * zooming methods do not redraw: they write to the ChartWindowBinding, whose changed signal runs
 * redraw(). Without a binding the default window is drawn and zoom gestures change nothing.
 */
#include "Charts/Views/SimpleMiniTrend.h"

#include <algorithm>
#include <cmath>

#include <QAreaSeries>
#include <QDateTimeAxis>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QValueAxis>

#include "Charts/MonotoneCurve.h"
#include "Charts/Views/BareChart.h"
#include "Charts/Views/ChartInteractionLayer.h"
#include "Charts/Views/ChartWindowBinding.h"
#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/DateAxisMarks.h"
#include "Platform/Views/PaintedPixmap.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kTitleRowHeight = 16;
constexpr int kRowSpacing = 4;
constexpr int kDateTicks = 4;
constexpr int kValueTicks = 3;
// Curve points drawn per series at most, spread over its segments.
constexpr int kCurvePointBudget = 2400;
constexpr int kMaxStepsPerSegment = 12;
constexpr double kDotRadius = 4;
constexpr double kCalloutGap = 5;
constexpr qint64 kMillisecondsPerDay = 86'400'000;
constexpr qint64 kMillisecondsPerHour = 3'600'000;
constexpr qint64 kMillisecondsPerMinute = 60'000;

// The smallest round step (1, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a power of ten) at or above
// `value` (> 0): the value axis's middle mark.
double niceCeiling(double value)
{
    // Splits the value into a power of ten and a factor from 1 up to 10: 37 gives 10 and 3.7, the
    // first step that holds 3.7 is 4, and the result is 40. Zero or a negative value has no
    // logarithm, hence the precondition.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    const double scaled = value / power;
    for (const double step : { 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0 }) {
        // The tolerance absorbs rounding in the division, so a value that lies on a step is not
        // pushed to the next one.
        if (scaled <= step * (1 + 1e-12))
            return step * power;
    }
    // Reached for factors above 8: 93 becomes 100.
    return 10 * power;
}

// Marks as short as their spacing allows and never two alike: months with their year across
// most of a year, days a day apart or more, hours with the weekday past a day, hours, minutes,
// seconds.
const QList<DateAxisMarks::Format> &miniTrendDateFormats()
{
    // Built on first use and kept for the rest of the run, so the returned reference stays valid.
    // The entries go from coarse to fine, and the last one has a threshold of 0.
    static const QList<DateAxisMarks::Format> formats {
        { u"MMM yyyy"_s, 0, 300 * kMillisecondsPerDay },
        { u"MMM d"_s, kMillisecondsPerDay },
        { u"ddd h AP"_s, 0, kMillisecondsPerDay },
        { u"h AP"_s, kMillisecondsPerHour },
        { u"h:mm AP"_s, kMillisecondsPerMinute },
        { u"h:mm:ss AP"_s, 0 },
    };
    return formats;
}

} // namespace

QStringList SimpleMiniTrend::dateMarks() const
{
    return DateAxisMarks::texts(*m_xAxis, chart()->locale());
}

namespace MiniTrendItems
{

// The hover read-out: the value and the sample's time on a rounded, shadowed plate.
class Callout final : public QGraphicsItem
{
public:
    Callout(const QFont &valueFont,
        const QFont &dateFont,
        const QColor &plate,
        const QColor &primary,
        const QColor &secondary)
        : m_valueFont(valueFont)
        , m_dateFont(dateFont)
        , m_plate(plate)
        , m_primary(primary)
        , m_secondary(secondary)
    {
        // Above the rule (10) and the dot (11), so the text stays readable where they overlap.
        setZValue(12);
    }

    void setLines(const QString &value, const QString &date)
    {
        // Both lines decide the plate's size, so the scene has to be warned before either of them
        // changes.
        prepareGeometryChange();
        m_value = value;
        m_date = date;
    }
    QStringList lines() const { return { m_value, m_date }; }

    QSizeF plateSize() const
    {
        const QFontMetricsF value(m_valueFont);
        const QFontMetricsF date(m_dateFont);
        const double width = std::max(value.horizontalAdvance(m_value), date.horizontalAdvance(m_date));
        return { width + 2 * kPadX, value.height() + 1 + date.height() + 2 * kPadY };
    }

    QRectF boundingRect() const override
    {
        const QSizeF size = plateSize();
        // The item's origin is the middle of the plate's bottom edge, so setPos() takes the spot
        // the plate stands on. The margin of 3 leaves room for the shadow, which paint() draws up
        // to 2 units outside the plate.
        return QRectF(-size.width() / 2, -size.height(), size.width(), size.height()).adjusted(-3, -3, 3, 3);
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QSizeF size = plateSize();
        const QRectF plate(-size.width() / 2, -size.height(), size.width(), size.height());
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // A soft shadow of radius 2 around the plate: black at 33 %, fading out.
        for (int ring = 2; ring >= 1; --ring) {
            // The larger, fainter ring comes first and the smaller one lies over it, so the shadow
            // darkens towards the plate.
            painter->setBrush(QColor(0, 0, 0, ring == 2 ? 30 : 54));
            painter->drawRoundedRect(plate.adjusted(-ring, -ring, ring, ring), 6 + ring, 6 + ring);
        }
        painter->setBrush(m_plate);
        painter->drawRoundedRect(plate, 6, 6);
        const QFontMetricsF valueMetrics(m_valueFont);
        painter->setPen(m_primary);
        painter->setFont(m_valueFont);
        const QRectF valueBox(plate.left(), plate.top() + kPadY, plate.width(), valueMetrics.height());
        painter->drawText(valueBox, Qt::AlignHCenter | Qt::AlignVCenter, m_value);
        painter->setPen(m_secondary);
        painter->setFont(m_dateFont);
        // Starts 1 unit below the value's box, the same gap that plateSize() counts; the two have
        // to change together.
        const QRectF dateBox(plate.left(), valueBox.bottom() + 1, plate.width(), QFontMetricsF(m_dateFont).height());
        painter->drawText(dateBox, Qt::AlignHCenter | Qt::AlignVCenter, m_date);
    }

private:
    static constexpr double kPadX = 7;
    static constexpr double kPadY = 3;

    QFont m_valueFont;
    QFont m_dateFont;
    QColor m_plate;
    QColor m_primary;
    QColor m_secondary;
    QString m_value;
    QString m_date;
};

// The stretch being dragged, over the whole chart; it never takes input.
class DragBand final : public QWidget
{
public:
    DragBand(const QColor &tint, QWidget *parent)
        : QWidget(parent)
        , m_tint(tint)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The band is a widget on top of the chart, so it must not paint a background of its own
        // over the plot.
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void setRange(std::optional<std::pair<double, double>> range)
    {
        // The ends are fractions of the widget's width, so a range stays right after a resize. An
        // empty range clears the band.
        m_range = range;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_range)
            return;
        const double w = width();
        // A drag to the left has its start after its end. At a width of 400, a drag from 0.7 to
        // 0.2 covers 80 to 280.
        const double left = std::min(m_range->first, m_range->second) * w;
        const double right = std::max(m_range->first, m_range->second) * w;
        const QRectF band(left, 0, std::max(0.0, right - left), height());
        QPainter painter(this);
        painter.fillRect(band, ChartsPalette::withOpacity(m_tint, 0.14));
        painter.setPen(QPen(ChartsPalette::withOpacity(m_tint, 0.5), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the 1 pixel outline on whole pixels inside the band.
        painter.drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QColor m_tint;
    std::optional<std::pair<double, double>> m_range;
};

} // namespace MiniTrendItems

SimpleMiniTrend::SimpleMiniTrend(const QString &title,
    const QColor &tint,
    const QString &caption,
    const QList<Point> &points,
    double chartHeight,
    ChartWindowBinding *window,
    QWidget *parent)
    : QChartView(parent)
    , m_title(title)
    , m_tint(tint)
    , m_points(points)
    , m_window(window)
{
    setObjectName(u"SimpleMiniTrend"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_titleRow = new QWidget(this);
    m_titleRow->setObjectName(u"TitleRow"_s);
    auto *row = new QHBoxLayout(m_titleRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *dot = new QLabel(m_titleRow);
    dot->setPixmap(PaintedPixmap::draw(QSize(7, 7), 2, [this](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tint);
        painter.drawEllipse(QRectF(0, 0, 7, 7));
    }));
    dot->setFixedSize(7, 7);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    m_titleLabel = new QLabel(m_title, m_titleRow);
    m_titleLabel->setObjectName(u"Title"_s);
    m_titleLabel->setFont(ChartsPalette::font(*this, 12, QFont::Medium));
    row->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_captionLabel = new QLabel(caption, m_titleRow);
    m_captionLabel->setObjectName(u"Caption"_s);
    QFont captionFont = ChartsPalette::font(*this, 11);
    captionFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    m_captionLabel->setFont(captionFont);
    QPalette captionPalette = m_captionLabel->palette();
    captionPalette.setColor(QPalette::WindowText, ChartsPalette::secondary(*this));
    m_captionLabel->setPalette(captionPalette);
    row->addWidget(m_captionLabel, 0, Qt::AlignVCenter);

    // The title row lies over the top of the view (a view's chart always fills the whole view).
    QChart *chart = BareChart::install(*this, QMargins(0, kTitleRowHeight + kRowSpacing + 4, 4, 0));

    // The area series refers to its edges without owning them, so the chart is given as their
    // parent to free them.
    m_areaUpper = new QLineSeries(chart);
    m_areaLower = new QLineSeries(chart);
    m_area = new QAreaSeries(m_areaUpper, m_areaLower);
    QLinearGradient fill(0, 0, 0, 1);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, ChartsPalette::withOpacity(m_tint, 0.32));
    fill.setColorAt(1, ChartsPalette::withOpacity(m_tint, 0.02));
    m_area->setBrush(fill);
    m_area->setPen(Qt::NoPen);
    chart->addSeries(m_area);
    // Added after the area, so the line is drawn over the fill.
    m_line = new QLineSeries();
    m_line->setPen(QPen(m_tint, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    chart->addSeries(m_line);

    const QFont axisFont = ChartsPalette::font(*this, 9);
    const QColor axisText = ChartsPalette::secondary(*this);
    const QColor grid = ChartsPalette::withOpacity(palette().color(QPalette::WindowText), 0.08);
    m_xAxis = new QDateTimeAxis(chart);
    m_xAxis->setTickCount(kDateTicks);
    m_yAxis = new QValueAxis(chart);
    m_yAxis->setTickCount(kValueTicks);
    // Up to six significant digits without trailing zeros, so a middle mark reads 1.5 or 400 and
    // not 400.000.
    m_yAxis->setLabelFormat(u"%.6g"_s);
    for (QAbstractAxis *axis : { static_cast<QAbstractAxis *>(m_xAxis), static_cast<QAbstractAxis *>(m_yAxis) }) {
        axis->setLabelsFont(axisFont);
        axis->setLabelsColor(axisText);
        axis->setGridLineColor(grid);
        axis->setLinePenColor(grid);
    }
    chart->addAxis(m_xAxis, Qt::AlignBottom);
    chart->addAxis(m_yAxis, Qt::AlignLeft);
    // Series and axes have to be in the chart before they can be attached to one another.
    for (QAbstractSeries *series : { static_cast<QAbstractSeries *>(m_area), static_cast<QAbstractSeries *>(m_line) }) {
        series->attachAxis(m_xAxis);
        series->attachAxis(m_yAxis);
    }

    // The rule, dot and callout go straight into the scene, not under the chart. placeHoverItems()
    // gives them chart coordinates, which holds as long as the chart sits at the scene's origin.
    m_rule = new QGraphicsLineItem();
    m_rule->setPen(QPen(ChartsPalette::withOpacity(palette().color(QPalette::WindowText), 0.18), 1));
    m_rule->setZValue(10);
    m_rule->hide();
    scene()->addItem(m_rule);
    m_dot = new QGraphicsEllipseItem(-kDotRadius, -kDotRadius, 2 * kDotRadius, 2 * kDotRadius);
    m_dot->setPen(QPen(palette().color(QPalette::Base), 1.5));
    m_dot->setBrush(m_tint);
    m_dot->setZValue(11);
    m_dot->hide();
    scene()->addItem(m_dot);
    m_callout = new MiniTrendItems::Callout(ChartsPalette::font(*this, 11, QFont::DemiBold),
        ChartsPalette::font(*this, 9),
        palette().color(QPalette::Window),
        palette().color(QPalette::WindowText),
        ChartsPalette::secondary(*this));
    m_callout->hide();
    scene()->addItem(m_callout);
    // A resize, or axis labels of another width, moves the plot area, and the hover items hold
    // positions worked out from the old one.
    connect(chart, &QChart::plotAreaChanged, this, [this] { placeHoverItems(); });

    m_band = new MiniTrendItems::DragBand(m_tint, this);
    m_band->setObjectName(u"DragBand"_s);
    m_layer = new ChartInteractionLayer(this);
    m_layer->setObjectName(u"ChartInteractionLayer"_s);
    // The callbacks are matched by position. Scroll and magnify have the same signature, as do the
    // two drag handlers, so swapping a pair would still compile.
    m_layer->setCallbacks({
        [this](std::optional<double> x) { hover(x); },
        [this](double dx) { scroll(dx); },
        [this](double m) { magnify(m); },
        [this] { resetZoom(); },
        [this](double a, double b) { dragChanged(a, b); },
        [this](double a, double b) { dragEnded(a, b); },
    });
    // The binding is optional. It belongs to the caller, and the QPointer turns null if it is
    // destroyed first, so each use tests it again.
    if (m_window)
        connect(m_window, &ChartWindowBinding::changed, this, [this] { redraw(); });

    setChartHeight(chartHeight);
    // Last, because redraw() uses the series, the axes and the hover items without null checks.
    redraw();
}

SimpleMiniTrend::~SimpleMiniTrend() = default;

void SimpleMiniTrend::setCaption(const QString &caption)
{
    m_captionLabel->setText(caption);
}

void SimpleMiniTrend::setPoints(const QList<Point> &points)
{
    m_points = points;
    redraw();
}

void SimpleMiniTrend::setChartHeight(double height)
{
    m_chartHeight = height;
    // The title row is added to the chart's height and fractions are rounded up: 120.5 asks for
    // 121 + 16 + 4 = 141. It is a minimum, so a layout may still make the view taller.
    setMinimumHeight(int(std::ceil(height)) + kTitleRowHeight + kRowSpacing);
}

QString SimpleMiniTrend::title() const
{
    return m_title;
}

QString SimpleMiniTrend::caption() const
{
    return m_captionLabel->text();
}

const QList<SimpleMiniTrend::Point> &SimpleMiniTrend::points() const
{
    return m_points;
}

const QList<SimpleMiniTrend::Point> &SimpleMiniTrend::visiblePoints() const
{
    return m_visible;
}

const std::optional<SimpleMiniTrend::Point> &SimpleMiniTrend::hoveredPoint() const
{
    return m_hoveredPoint;
}

const std::optional<std::pair<double, double>> &SimpleMiniTrend::dragRange() const
{
    return m_dragRange;
}

ChartInteractionLayer *SimpleMiniTrend::interactionLayer() const
{
    return m_layer;
}

QRect SimpleMiniTrend::chartRect() const
{
    const int top = kTitleRowHeight + kRowSpacing;
    // A view lower than the title row gets an empty rectangle and not a negative height.
    return QRect(0, top, width(), std::max(0, height() - top));
}

QStringList SimpleMiniTrend::calloutLines() const
{
    return m_callout->isVisible() ? m_callout->lines() : QStringList();
}

void SimpleMiniTrend::hover(std::optional<double> x)
{
    const std::optional<qsizetype> at = ChartZoom::hover(x, m_visible.size());
    // The point itself is copied, not its index, because redraw() replaces m_visible and an index
    // would then mean another point.
    if (at)
        m_hoveredPoint = m_visible.at(*at);
    else
        m_hoveredPoint.reset();
    placeHoverItems();
}

void SimpleMiniTrend::scroll(double dx)
{
    // No redraw here: the new window comes back through the binding's changed signal, which also
    // reaches the other charts bound to it.
    if (m_window)
        m_window->set(ChartZoom::scroll(m_window->window(), dx));
}

void SimpleMiniTrend::magnify(double magnification)
{
    if (m_window)
        m_window->set(ChartZoom::magnify(m_window->window(), magnification));
}

void SimpleMiniTrend::resetZoom()
{
    if (m_window)
        m_window->animateTo(ChartZoom::reset(), kResetMilliseconds);
}

void SimpleMiniTrend::dragChanged(double from, double to)
{
    // The read-out is taken away during a drag, so that it does not cover the band.
    m_hoveredPoint.reset();
    placeHoverItems();
    m_dragRange = std::pair { from, to };
    m_band->setRange(m_dragRange);
}

void SimpleMiniTrend::dragEnded(double from, double to)
{
    // Cleared before the binding is tested, so the band goes away even in a chart that cannot
    // zoom.
    m_dragRange.reset();
    m_band->setRange(m_dragRange);
    if (!m_window)
        return;
    // ChartZoom::zoom() may return no window for the dragged stretch; the current one is then
    // kept.
    if (const std::optional<ChartWindow> zoomed = ChartZoom::zoom(m_window->window(), from, to))
        m_window->animateTo(*zoomed, kZoomMilliseconds);
}

void SimpleMiniTrend::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    placeOverlays();
}

void SimpleMiniTrend::placeOverlays()
{
    m_titleRow->setGeometry(0, 0, width(), kTitleRowHeight);
    const QRect chartArea = chartRect();
    m_band->setGeometry(chartArea);
    m_layer->setGeometry(chartArea);
    // The order matters: the layer is raised last and so lies over the band and the chart, where
    // it receives the pointer.
    m_band->raise();
    m_layer->raise();
}

void SimpleMiniTrend::redraw()
{
    m_visible = ChartZoom::visiblePoints(m_points, m_window ? m_window->window() : ChartWindow {});
    QList<QPointF> samples;
    samples.reserve(m_visible.size());
    for (const Point &point : m_visible)
        samples.append(QPointF(double(point.date.toMSecsSinceEpoch()), double(point.freeGB)));

    // No point or a single one would give 0 or fewer segments, and the next line divides by this
    // number.
    const int segments = std::max<int>(1, int(samples.size()) - 1);
    // 101 points make 100 segments, and 2400 / 100 = 24 is cut to 12; 601 points get 2400 / 600 =
    // 4 steps. For 3001 points the division gives 0, which is raised to 2.
    const int steps = std::clamp(kCurvePointBudget / segments, 2, kMaxStepsPerSegment);
    const QList<QPointF> curve = MonotoneCurve::densified(samples, steps);
    m_line->replace(curve);
    m_areaUpper->replace(curve);
    // An empty curve has no front or back. Otherwise two points at zero make the flat lower edge
    // of the fill.
    if (curve.isEmpty())
        m_areaLower->clear();
    else
        m_areaLower->replace({ QPointF(curve.front().x(), 0), QPointF(curve.back().x(), 0) });

    // The dates of the visible points; one date, or none, is widened by a second.
    QDateTime first = m_visible.isEmpty() ? QDateTime::currentDateTimeUtc() : m_visible.front().date;
    QDateTime last = m_visible.isEmpty() ? first : m_visible.back().date;
    if (last <= first)
        last = first.addSecs(1);
    // At least a second between marks, so no two can read alike.
    last = std::max(last, first.addSecs(kDateTicks - 1));
    // Four marks leave three gaps, so the range spans at least 3 seconds: a single point at
    // 12:00:00 is drawn on an axis that ends at 12:00:03.
    m_xAxis->setRange(first, last);
    DateAxisMarks::fit(*m_xAxis, kDateTicks, kDateTicks, miniTrendDateFormats(), chart()->locale());

    // The value scale always holds zero, as the area reaches down to it.
    double low = 0;
    double high = 0;
    for (const QPointF &sample : samples) {
        low = std::min(low, sample.y());
        high = std::max(high, sample.y());
    }
    // Half the maximum is rounded up and doubled, so that the middle of the three marks is a round
    // number too: 700 gives 350, then 400, and marks at 0, 400 and 800. niceCeiling() needs a
    // positive value, so a maximum of zero is handled apart: the top is 0 when there are negative
    // values, and 1 otherwise, which keeps the range from being empty.
    high = high > 0 ? 2 * niceCeiling(high / 2) : (low < 0 ? 0 : 1);
    // The same rounding mirrored below zero: -50 gives 25, which is a step already, and so a lower
    // end of -50.
    if (low < 0)
        low = -2 * niceCeiling(-low / 2);
    m_yAxis->setRange(low, high);

    // A hovered point that has been panned or zoomed out of the window, or is gone from the data,
    // loses its read-out. It is recognised by id, as its index may have changed.
    if (m_hoveredPoint) {
        const bool stillShown = std::any_of(
            m_visible.cbegin(), m_visible.cend(), [this](const Point &p) { return p.id == m_hoveredPoint->id; });
        if (!stillShown)
            m_hoveredPoint.reset();
    }
    // Has to follow setRange() on both axes, since the pixel position of the hovered point is
    // worked out from them.
    placeHoverItems();
}

void SimpleMiniTrend::placeHoverItems()
{
    if (!m_hoveredPoint) {
        m_rule->hide();
        m_dot->hide();
        m_callout->hide();
        return;
    }
    const QRectF plot = chart()->plotArea();
    // Mapped through m_line, so the axes attached to the line turn date and value into a position.
    // The date is given in milliseconds since the epoch, like the samples in redraw().
    const QPointF at = chart()->mapToPosition(
        QPointF(double(m_hoveredPoint->date.toMSecsSinceEpoch()), double(m_hoveredPoint->freeGB)), m_line);
    m_rule->setLine(at.x(), plot.top(), at.x(), plot.bottom());
    m_dot->setPos(at);
    const QLocale locale;
    m_callout->setLines(QString::asprintf("%lld", static_cast<long long>(m_hoveredPoint->freeGB)) + u" GB free"_s,
        locale.toString(m_hoveredPoint->date.toLocalTime(), u"MMM d, h AP"_s));
    // Centred above the point, kept inside the chart so the plate is never cut.
    const QSizeF plate = m_callout->plateSize();
    // The title row covers the top 20 units of the view, so the callout has to stay below it.
    const QRectF bounds = chart()->rect().adjusted(0, kTitleRowHeight + kRowSpacing, 0, 0);
    // In bounds from 0 to 200 a plate 60 wide keeps its centre within 30 to 170, so a point at 190
    // puts it at 170. The inner max keeps the limits in order when the plate is wider than the
    // chart, as std::clamp requires.
    const double x = std::clamp(at.x(), bounds.left() + plate.width() / 2, std::max(bounds.left() + plate.width() / 2, bounds.right() - plate.width() / 2));
    // The plate's bottom lies 4 + 5 = 9 above the point's centre. For a point near the top the
    // second value wins, and the plate may then cover the dot.
    const double y = std::max(at.y() - kDotRadius - kCalloutGap, bounds.top() + plate.height());
    m_callout->setPos(x, y);
    m_rule->show();
    m_dot->show();
    m_callout->show();
}
