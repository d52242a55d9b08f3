#pragma once

#include <QPainterPath>
#include <QRectF>

// The outline of the Learning Center's speech bubble: a rounded rectangle whose top edge lies
// arrowHeight below the rectangle's, with a beak rising from it to the top. The beak's tip is
// held clear of the corners; when the rectangle is too narrow for both bounds the right one wins.
struct LearningBubbleShape {
    double arrowX = 0;
    double arrowWidth = 0;
    double arrowHeight = 0;
    double cornerRadius = 0;

    // Where the tip falls for `rect`.
    double tipX(const QRectF &rect) const;
    QPainterPath path(const QRectF &rect) const;
};
