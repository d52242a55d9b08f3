/*
 * Reads the axis marks back from the chart view's scene: keeps the visible, non-empty text items
 * that start at the plot's bottom edge or lower, and returns their texts by horizontal position.
 */
#include "Support/DrawnDateMarks.h"

#include <algorithm>

#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QList>

QStringList drawnDateMarks(const QChartView &view)
{
    const QChart *chart = view.chart();
    if (!chart || !view.scene())
        return {};
    // Brought into scene coordinates, the ones the items' rectangles are compared in.
    const QRectF plot = chart->mapRectToScene(chart->plotArea());
    QList<const QGraphicsTextItem *> labels;
    for (const QGraphicsItem *item : view.scene()->items()) {
        const auto *text = qgraphicsitem_cast<const QGraphicsTextItem *>(item);
        // One unit of slack: with the plot's bottom at 200, a label whose top is at 199 still
        // counts.
        if (text && text->isVisible() && !text->toPlainText().isEmpty()
            && text->sceneBoundingRect().top() >= plot.bottom() - 1)
            labels.append(text);
    }
    // The scene lists items by stacking order, which says nothing of their place on the axis.
    std::ranges::sort(labels, [](const QGraphicsTextItem *a, const QGraphicsTextItem *b) {
        return a->sceneBoundingRect().left() < b->sceneBoundingRect().left();
    });
    QStringList marks;
    for (const QGraphicsTextItem *label : labels)
        marks.append(label->toPlainText());
    return marks;
}
