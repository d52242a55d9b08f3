#include "Charts/Views/ValueAxisLabels.h"

#include <algorithm>
#include <cmath>

#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QValueAxis>

#include "Charts/AxisTicks.h"

namespace
{

constexpr int kLabelGap = 5;
constexpr int kTicks = 5;

QStringList textsOf(const QList<QGraphicsSimpleTextItem *> &items)
{
    QStringList texts;
    for (const QGraphicsSimpleTextItem *item : items)
        texts.append(item->text());
    return texts;
}

} // namespace

ValueAxisLabels::ValueAxisLabels(QChart &chart, QValueAxis &axis, const QFont &font)
    : m_chart(chart)
    , m_axis(axis)
    , m_font(font)
{
    m_axis.setLabelsVisible(false);
    m_axis.setTickType(QValueAxis::TicksDynamic);
}

ValueAxisLabels::~ValueAxisLabels() = default;

QList<double> ValueAxisLabels::setRange(double lower, double upper)
{
    const auto [low, high] = AxisTicks::widened(lower, upper);
    const double step = AxisTicks::step(low, high, kTicks);
    // The axis makes a tick item per interval on every change: while the range moves, the
    // interval spans both ranges, so that neither the old interval over the new range nor the
    // new one over the old range asks for millions of them.
    m_axis.setTickInterval(std::max({ m_axis.max() - m_axis.min(), high - low, step }));
    m_axis.setRange(low, high);
    m_axis.setTickInterval(step);
    m_axis.setTickAnchor(std::ceil(low / step - 1e-9) * step);
    return AxisTicks::values(low, high, kTicks);
}

void ValueAxisLabels::setLabels(
    const QList<Label> &left, const QColor &leftColour, const QList<Label> &right, const QColor &rightColour)
{
    const auto make = [this](QList<QGraphicsSimpleTextItem *> &items, const QList<Label> &labels, const QColor &colour) {
        qDeleteAll(items);
        items.clear();
        for (const Label &label : labels) {
            if (label.text.isEmpty())
                continue;
            auto *item = new QGraphicsSimpleTextItem(label.text, &m_chart);
            item->setFont(m_font);
            item->setBrush(colour);
            item->setData(0, label.value);
            items.append(item);
        }
    };
    make(m_left, left, leftColour);
    make(m_right, right, rightColour);
    place();
}

void ValueAxisLabels::place()
{
    const QRectF plot = m_chart.plotArea();
    const double low = m_axis.min();
    const double span = m_axis.max() - low;
    const auto yOf = [&](double value) { return plot.bottom() - (value - low) / span * plot.height(); };
    for (QGraphicsSimpleTextItem *item : std::as_const(m_left)) {
        const QRectF box = item->boundingRect();
        item->setPos(plot.left() - kLabelGap - box.width(), yOf(item->data(0).toDouble()) - box.height() / 2);
        item->setVisible(plot.height() > 0 && span > 0);
    }
    for (QGraphicsSimpleTextItem *item : std::as_const(m_right)) {
        const QRectF box = item->boundingRect();
        item->setPos(plot.right() + kLabelGap, yOf(item->data(0).toDouble()) - box.height() / 2);
        item->setVisible(plot.height() > 0 && span > 0);
    }
}

QStringList ValueAxisLabels::left() const
{
    return textsOf(m_left);
}

QStringList ValueAxisLabels::right() const
{
    return textsOf(m_right);
}

QList<double> ValueAxisLabels::rightValues() const
{
    QList<double> values;
    for (const QGraphicsSimpleTextItem *item : m_right)
        values.append(item->data(0).toDouble());
    return values;
}
