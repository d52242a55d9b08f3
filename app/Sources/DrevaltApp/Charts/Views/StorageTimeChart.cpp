/*
 * Sets up the axes, drag band and input layer that the time charts share, and converts between
 * overlay fractions, dates and drawing positions. Input goes to the model's handlers through the
 * layer's callbacks; the model's signals then redraw the whole chart, move the cursor marks or
 * update the band. Subclasses supply rebuild() and placeCursor(), so construction only wires these
 * paths and draws no marks. The date axis must have its range from applyDomain() before positions
 * are read from it.
 */
#include "Charts/Views/StorageTimeChart.h"

#include <algorithm>
#include <cmath>

#include <QDateTimeAxis>
#include <QLinearGradient>
#include <QPainter>
#include <QValueAxis>

#include "Charts/MonotoneCurve.h"
#include "Charts/StorageChartsModel.h"
#include "Charts/Views/BareChart.h"
#include "Charts/Views/ChartInteractionLayer.h"
#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/DateAxisMarks.h"
#include "Charts/Views/ValueAxisLabels.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kDateTicks = 6;
// Three day marks read better than six that name the hour too.
constexpr int kFewestDateTicks = 3;
// Milliseconds added on each side of a domain without width, so a single instant gets an axis of
// two minutes.
constexpr qint64 kZeroSpanWidening = 60'000;
// Curve points drawn per series at most, spread over its segments.
constexpr int kCurvePointBudget = 2400;
constexpr int kMaxStepsPerSegment = 12;

} // namespace

namespace TimeChartItems
{

// The stretch being dragged: the accent colour over the overlay's full height. It never takes
// input, so the layer above it keeps the drag.
class DragBand final : public QWidget
{
public:
    explicit DragBand(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(u"DragBand"_s);
    }

    // Takes the edges in either order; an empty value removes the band at the next paint.
    void setRange(std::optional<std::pair<double, double>> range)
    {
        m_range = range;
        update();
    }
    const std::optional<std::pair<double, double>> &range() const { return m_range; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_range)
            return;
        // A drag to the left ends at a smaller x than it began, so the edges are sorted before the
        // width is taken.
        const double lo = std::min(m_range->first, m_range->second);
        const double hi = std::max(m_range->first, m_range->second);
        const QRectF band(lo, 0, hi - lo, height());
        QPainter painter(this);
        const QColor accent = ChartsPalette::accent(*this);
        painter.fillRect(band, ChartsPalette::withOpacity(accent, 0.12));
        painter.setPen(QPen(ChartsPalette::withOpacity(accent, 0.45), 1));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so insetting by half a unit keeps the one-unit outline
        // within the filled band.
        painter.drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    std::optional<std::pair<double, double>> m_range;
};

} // namespace TimeChartItems

StorageTimeChart::StorageTimeChart(StorageChartsModel &model, int chartHeight, QWidget *parent)
    : QChartView(parent)
    , m_model(model)
{
    setFixedHeight(chartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QChart *chart = BareChart::install(*this, QMargins(ValueAxisLabels::kGutter, 6, ValueAxisLabels::kGutter, 0));

    const QColor grid = ChartsPalette::withOpacity(ChartsPalette::primary(*this), 0.1);
    m_dateAxis = new QDateTimeAxis(chart);
    m_dateAxis->setTickCount(kDateTicks);
    m_dateAxis->setFormat(u"MMM d"_s);
    m_dateAxis->setLabelsFont(captionFont());
    m_dateAxis->setLabelsColor(ChartsPalette::secondary(*this));
    m_valueAxis = new QValueAxis(chart);
    m_labels = std::make_unique<ValueAxisLabels>(*chart, *m_valueAxis, captionFont());
    for (QAbstractAxis *axis : { static_cast<QAbstractAxis *>(m_dateAxis), static_cast<QAbstractAxis *>(m_valueAxis) }) {
        axis->setGridLineColor(grid);
        axis->setLinePenColor(grid);
    }
    chart->addAxis(m_dateAxis, Qt::AlignBottom);
    chart->addAxis(m_valueAxis, Qt::AlignLeft);
    // The lambda uses m_labels, which therefore has to exist by now. It also calls placeCursor(),
    // pure virtual at this level, so nothing later in this constructor may change the plot area.
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        m_labels->place();
        placeCursor();
    });

    m_band = new TimeChartItems::DragBand(this);
    m_layer = new ChartInteractionLayer(this);
    m_layer->setObjectName(u"ChartInteractionLayer"_s);
    const auto dateAtFraction = [this](double f) { return dateAt(f); };
    // The six callbacks are matched by position: hover, pan, magnify, reset, drag changed, drag
    // ended. Hover and drag end also pass dateAtFraction, so the model resolves dates against the
    // axis as it stands at that moment.
    m_layer->setCallbacks({
        [this, dateAtFraction](std::optional<double> f) { m_model.handleHover(f, dateAtFraction); },
        [this](double dx) { m_model.handlePan(dx); },
        [this](double m) { m_model.handleMagnify(m); },
        [this] { m_model.resetZoomAnimated(); },
        [this](double s, double c) { m_model.handleDragChanged(s, c, m_layer->width()); },
        [this, dateAtFraction](double s, double e) { m_model.handleDragEnded(s, e, dateAtFraction); },
    });

    connect(&m_model, &StorageChartsModel::changed, this, &StorageTimeChart::redrawAll);
    connect(&m_model, &StorageChartsModel::cursorChanged, this, [this] { placeCursor(); });
    connect(&m_model, &StorageChartsModel::dragSelectionChanged, this, [this] {
        m_band->setRange(m_model.dragSelection());
    });
}

// Defined here because the header only forward declares ValueAxisLabels, and the unique_ptr needs
// the full type to delete it.
StorageTimeChart::~StorageTimeChart() = default;

ChartInteractionLayer *StorageTimeChart::interactionLayer() const
{
    return m_layer;
}

std::optional<QDateTime> StorageTimeChart::dateAt(double fraction) const
{
    const QRectF plot = plotArea();
    const QDateTime min = m_dateAxis->min();
    const QDateTime max = m_dateAxis->max();
    // Written as a negated comparison so that a NaN width is refused as well as zero or a negative
    // one.
    if (!(plot.width() > 0) || !min.isValid() || !max.isValid() || !std::isfinite(fraction))
        return std::nullopt;
    // With an overlay 500 wide and a plot from 50 to 450, fraction 0.25 gives 125 - 50 = 75, or
    // 0.1875 of the plot; on a ten-day axis that is 1.875 days after its start. Nothing is
    // clamped: fraction 0 gives -50, a date before the axis minimum.
    const double x = fraction * m_layer->width() - plot.left();
    const double span = double(min.msecsTo(max));
    const double at = double(min.toMSecsSinceEpoch()) + x / plot.width() * span;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(at)), Qt::UTC);
}

// Divides by the axis span, so it relies on applyDomain() never leaving that at zero. Dates beyond
// the axis give an x beyond the plot, which insidePlot() can tell apart.
double StorageTimeChart::plotX(const QDateTime &date) const
{
    const QRectF plot = plotArea();
    const double span = double(m_dateAxis->min().msecsTo(m_dateAxis->max()));
    return plot.left() + double(m_dateAxis->min().msecsTo(date)) / span * plot.width();
}

bool StorageTimeChart::insidePlot(double x) const
{
    const QRectF plot = plotArea();
    // The half-unit tolerance keeps a mark on the very edge from being lost to rounding: a plot
    // from 50 to 450 accepts 49.5 to 450.5.
    return x >= plot.left() - 0.5 && x <= plot.right() + 0.5;
}

QPointF StorageTimeChart::positionOf(const QDateTime &date, double value) const
{
    const QRectF plot = plotArea();
    const double x = plotX(date);
    const double range = m_valueAxis->max() - m_valueAxis->min();
    // Chart y grows downwards, so the height is taken off the bottom: on an axis from 0 to 200,
    // with the bottom at 180 and a height of 160, value 50 lands at 140.
    const double y = plot.bottom() - (value - m_valueAxis->min()) / range * plot.height();
    return mapFromScene(chart()->mapToScene(QPointF(x, y)));
}

QRectF StorageTimeChart::plotArea() const
{
    return chart()->plotArea();
}

QDateTimeAxis *StorageTimeChart::dateAxis() const
{
    return m_dateAxis;
}

QValueAxis *StorageTimeChart::valueAxis() const
{
    return m_valueAxis;
}

QStringList StorageTimeChart::leftLabels() const
{
    return m_labels->left();
}

QStringList StorageTimeChart::rightLabels() const
{
    return m_labels->right();
}

QList<double> StorageTimeChart::rightLabelValues() const
{
    return m_labels->rightValues();
}

std::optional<std::pair<double, double>> StorageTimeChart::band() const
{
    return m_band->range();
}

ValueAxisLabels &StorageTimeChart::valueLabels() const
{
    return *m_labels;
}

std::optional<StorageChartsModel::DateSpan> StorageTimeChart::domainWithoutSnapshots() const
{
    return std::nullopt;
}

void StorageTimeChart::applyDomain()
{
    std::optional<StorageChartsModel::DateSpan> domain = m_model.shownDomain();
    if (!domain)
        domain = domainWithoutSnapshots();
    QDateTime lower = domain ? domain->lower : QDateTime::currentDateTimeUtc();
    QDateTime upper = domain ? domain->upper : lower;
    // Catches a reversed domain as well as an empty one. The upper edge is counted from the lower
    // one already moved, so 12:00 becomes 11:59 to 12:01.
    if (lower.msecsTo(upper) <= 0) {
        lower = lower.addMSecs(-kZeroSpanWidening);
        upper = lower.addMSecs(2 * kZeroSpanWidening);
    }
    // Local time changes how the bounds are expressed, not the instants, so the millisecond
    // arithmetic in dateAt() and plotX() is unaffected.
    m_dateAxis->setRange(lower.toLocalTime(), upper.toLocalTime());
    DateAxisMarks::fit(*m_dateAxis, kDateTicks, kFewestDateTicks, DateAxisMarks::daysFirst(), chart()->locale());
}

QFont StorageTimeChart::captionFont() const
{
    QFont font = ChartsPalette::font(*this, 10);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return font;
}

QList<QPointF> StorageTimeChart::curve(const QList<QPointF> &samples)
{
    // No samples or a single one would give zero segments or fewer; at least one keeps the
    // division below valid.
    const int segments = std::max<int>(1, int(samples.size()) - 1);
    // 101 samples make 100 segments, and 2400 / 100 = 24 is cut to 12 steps each; 401 samples get
    // 6. Beyond 1200 segments the minimum of 2 takes precedence over the budget.
    return MonotoneCurve::densified(samples, std::clamp(kCurvePointBudget / segments, 2, kMaxStepsPerSegment));
}

QPen StorageTimeChart::gradientPen(const QColor &colour, double width)
{
    QLinearGradient gradient(0, 0, 0, 1);
    // Stretches the 0 to 1 coordinates over the bounding box of whatever is stroked, so one pen
    // runs from light at the top to dark at the bottom at any size.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, colour.lighter(115));
    gradient.setColorAt(1, colour.darker(110));
    return QPen(QBrush(gradient), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void StorageTimeChart::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    placeOverlay();
}

// Both widgets cover the whole view, so stacking decides who gets the mouse: the layer is raised
// last to lie above the band.
void StorageTimeChart::placeOverlay()
{
    m_band->setGeometry(rect());
    m_layer->setGeometry(rect());
    m_band->raise();
    m_layer->raise();
}

// The domain comes first because plotX() and positionOf() read the axis range it sets; the cursor
// comes last, once the marks and scale are up to date.
void StorageTimeChart::redrawAll()
{
    applyDomain();
    rebuild();
    placeCursor();
}
