/*
 * Plots the cumulative saved bytes as a line with a filled area, and marks the model's cursor
 * snapshot on it. The constructor creates the series and cursor items once; after that, rebuild()
 * swaps in new samples and the value scale, and placeCursor() moves or hides the cursor items.
 * Both divide by the divisor of the same savedScale(), so the point lands on the line.
 * placeCursor() also reads the value axis limits, so the axis range has to be in place before it
 * runs.
 */
#include "Charts/Views/SavedChart.h"

#include <algorithm>
#include <cmath>

#include <QAreaSeries>
#include <QDateTimeAxis>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QLineSeries>
#include <QLinearGradient>
#include <QPainter>
#include <QValueAxis>

#include "Charts/StorageChartTexts.h"
#include "Charts/StorageChartsModel.h"
#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/ValueAxisLabels.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kPointRadius = 3.5;
constexpr double kAnnotationGap = 4;

} // namespace

namespace TimeChartItems
{

// The cursor value above its point: semibold on a small plate of the window colour with a
// faint shadow.
class Annotation final : public QGraphicsItem
{
public:
    Annotation(const QWidget &style, QGraphicsItem *parent)
        : QGraphicsItem(parent)
        , m_font(ChartsPalette::font(style, 11, QFont::DemiBold))
        , m_plate(style.palette().color(QPalette::Window))
        , m_text(ChartsPalette::primary(style))
    {
        // Above the rule (10) and the point (11), so the plate covers both where they meet.
        setZValue(20);
        hide();
    }

    void setText(const QString &text)
    {
        // The bounding rectangle follows from the text, so the scene must be told before m_value
        // changes; otherwise remains of the old plate could stay on screen.
        prepareGeometryChange();
        m_value = text;
    }
    const QString &text() const { return m_value; }

    // Centred on x, its bottom at y.
    QRectF plate() const
    {
        const QFontMetricsF metrics(m_font);
        const double width = metrics.horizontalAdvance(m_value) + 2 * kPadX;
        const double height = metrics.height() + 2 * kPadY;
        return QRectF(-width / 2, -height, width, height);
    }

    // Three units of margin hold the shadow, which reaches 2 units beyond the plate, plus its
    // antialiased edge.
    QRectF boundingRect() const override { return plate().adjusted(-3, -3, 3, 3); }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QRectF box = plate();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // Shadow: black at a third, radius 2, no offset.
        for (int ring = 2; ring >= 1; --ring) {
            // The inner ring is painted over the outer one, so the alphas build up: 30/255, about
            // 12 %, at the outside and 1 - (1 - 30/255) * (1 - 54/255), about 30 %, next to the
            // plate.
            painter->setBrush(QColor(0, 0, 0, ring == 2 ? 30 : 54));
            painter->drawRoundedRect(box.adjusted(-ring, -ring, ring, ring), 5 + ring, 5 + ring);
        }
        painter->setBrush(m_plate);
        painter->drawRoundedRect(box, 5, 5);
        painter->setPen(m_text);
        painter->setFont(m_font);
        painter->drawText(box, Qt::AlignCenter, m_value);
    }

private:
    static constexpr double kPadX = 6;
    static constexpr double kPadY = 2;

    QFont m_font;
    QColor m_plate;
    QColor m_text;
    QString m_value;
};

} // namespace TimeChartItems

SavedChart::SavedChart(StorageChartsModel &model, QWidget *parent)
    : StorageTimeChart(model, kHeight, parent)
{
    setObjectName(u"SavedChart"_s);
    const QColor green = ChartsPalette::green();
    // An area series does not own its two edge series, and these are not added to the chart as
    // series, so the chart is made their parent to free them.
    m_upper = new QLineSeries(chart());
    m_lower = new QLineSeries(chart());
    m_area = new QAreaSeries(m_upper, m_lower);
    QLinearGradient fill(0, 0, 0, 1);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, ChartsPalette::withOpacity(green.lighter(115), 0.15));
    fill.setColorAt(1, ChartsPalette::withOpacity(green.darker(110), 0.15));
    m_area->setBrush(fill);
    m_area->setPen(Qt::NoPen);
    chart()->addSeries(m_area);
    m_line = new QLineSeries();
    m_line->setPen(gradientPen(green));
    chart()->addSeries(m_line);
    // A series can be attached to an axis once both belong to the chart, so this follows the
    // addSeries() calls.
    for (QAbstractSeries *series : { static_cast<QAbstractSeries *>(m_area), static_cast<QAbstractSeries *>(m_line) }) {
        series->attachAxis(dateAxis());
        series->attachAxis(valueAxis());
    }

    m_rule = new QGraphicsLineItem(chart());
    m_rule->setPen(QPen(ChartsPalette::withOpacity(ChartsPalette::primary(*this), 0.18), 1));
    m_rule->setZValue(10);
    m_rule->hide();
    m_point = new QGraphicsEllipseItem(-kPointRadius, -kPointRadius, 2 * kPointRadius, 2 * kPointRadius, chart());
    m_point->setPen(Qt::NoPen);
    m_point->setBrush(green);
    m_point->setZValue(11);
    m_point->hide();
    m_annotation = new TimeChartItems::Annotation(*this, chart());
    // Comes last because rebuild() and placeCursor() use the series and items created above
    // without null checks.
    redrawAll();
}

SavedChart::~SavedChart() = default;

QLineSeries *SavedChart::line() const
{
    return m_line;
}

QAreaSeries *SavedChart::area() const
{
    return m_area;
}

std::optional<double> SavedChart::cursorX() const
{
    if (!m_rule->isVisible())
        return std::nullopt;
    // The rule is a child of the chart, so its end point goes from chart to scene to view
    // coordinates.
    return mapFromScene(chart()->mapToScene(m_rule->line().p1())).x();
}

QString SavedChart::annotation() const
{
    return m_annotation->isVisible() ? m_annotation->text() : QString();
}

void SavedChart::rebuild()
{
    const StorageChartsModel::SavedScale scale = m_model.savedScale();
    QList<QPointF> samples;
    for (const HistorySnapshot &s : m_model.filteredSnapshots())
        samples.append(QPointF(double(s.ts.toMSecsSinceEpoch()), double(s.cumulativeSavedBytes) / scale.divisor));
    const QList<QPointF> line = curve(samples);
    m_line->replace(line);
    // The area's upper edge takes the same curve as the line, so the fill ends exactly under the
    // stroke.
    m_upper->replace(line);
    // front() and back() need at least one point. Two points are enough for the flat lower edge,
    // which lies at the scale's lower end so that the fill reaches down to it.
    if (line.isEmpty())
        m_lower->clear();
    else
        m_lower->replace({ QPointF(line.front().x(), scale.lower), QPointF(line.back().x(), scale.lower) });

    QList<ValueAxisLabels::Label> labels;
    for (const double tick : valueLabels().setRange(scale.lower, scale.upper)) {
        // Ticks that are infinite or not a number get no label.
        if (std::isfinite(tick))
            labels.append({ tick, StorageChartTexts::savedValue(tick, scale.inGB) });
    }
    valueLabels().setLabels(labels, ChartsPalette::secondary(*this));
}

void SavedChart::placeCursor()
{
    const std::optional<HistorySnapshot> cursor = m_model.cursorSnapshot();
    if (!cursor) {
        m_rule->hide();
        m_point->hide();
        m_annotation->hide();
        return;
    }
    const StorageChartsModel::SavedScale scale = m_model.savedScale();
    const double value = double(cursor->cumulativeSavedBytes) / scale.divisor;
    const QRectF plot = plotArea();
    const double x = plotX(cursor->ts);
    const double range = valueAxis()->max() - valueAxis()->min();
    // Scene y grows downwards, so the share of the range is taken off the bottom. With an axis of
    // 0 to 10, a plot 100 high and its bottom at 110, the value 4 lands at 110 - 0.4 * 100 = 70.
    const double y = plot.bottom() - (value - valueAxis()->min()) / range * plot.height();
    m_rule->setLine(x, plot.top(), x, plot.bottom());
    m_point->setPos(x, y);
    m_annotation->setText(StorageChartTexts::savedValue(value, scale.inGB));
    // Above the point, kept inside the view so the plate is never cut.
    const QRectF plate = m_annotation->plate();
    const QRectF area = chart()->rect();
    // The plate's left is minus half its width: in a chart from 0 to 300, a plate 60 wide keeps
    // its centre within 30 to 270. The inner max keeps the upper limit from falling below the
    // lower one in a narrow chart, which std::clamp does not allow.
    const double ax = std::clamp(x, area.left() - plate.left(), std::max(area.left() - plate.left(), area.right() - plate.right()));
    m_annotation->setPos(ax, std::max(y - kPointRadius - kAnnotationGap, area.top() + plate.height()));
    const bool inside = insidePlot(x);
    m_rule->setVisible(inside);
    m_point->setVisible(inside);
    m_annotation->setVisible(inside);
}
