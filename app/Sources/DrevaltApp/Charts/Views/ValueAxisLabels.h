#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

class QChart;
class QGraphicsSimpleTextItem;
class QValueAxis;

// The labels of a chart's value axis, written by the chart itself so that each can say what
// the format of its card asks (or nothing): text items at the values of round ticks, left of
// the plot, right of it, or both. The axis draws only its grid and ticks.
class ValueAxisLabels
{
public:
    struct Label {
        double value = 0;
        QString text;
    };

    // Room on each side of the plot for the labels.
    static constexpr int kGutter = 46;

    ValueAxisLabels(QChart &chart, QValueAxis &axis, const QFont &font);
    ~ValueAxisLabels();
    ValueAxisLabels(const ValueAxisLabels &) = delete;
    ValueAxisLabels &operator=(const ValueAxisLabels &) = delete;

    // The axis over [lower, upper] (a zero span widened) with round ticks; returns the ticks.
    QList<double> setRange(double lower, double upper);
    // The labels on either side; an empty text leaves its tick bare.
    void setLabels(const QList<Label> &left, const QColor &leftColour, const QList<Label> &right = {},
        const QColor &rightColour = {});
    // Follows the plot area.
    void place();

    QStringList left() const;
    QStringList right() const;
    // The axis values the right labels stand at, in their order.
    QList<double> rightValues() const;

private:
    QChart &m_chart;
    QValueAxis &m_axis;
    QFont m_font;
    QList<QGraphicsSimpleTextItem *> m_left;
    QList<QGraphicsSimpleTextItem *> m_right;
};
