#pragma once

#include <QPainterPath>
#include <QRectF>

#include "SimpleHome/CardGeometry.h"

// The information bubble's outline: a rounded body ending `tailHeight` above the rectangle's
// bottom and a tail below it whose tip, on the bottom edge, points at `tailX` from the leading
// edge as far as the straight part of the body allows.
struct CardBubbleShape {
    double tailX = 0;
    double tailWidth = CardGeometry::kTailWidth;
    double tailHeight = CardGeometry::kTailHeight;
    double cornerRadius = CardGeometry::kInfoCornerRadius;

    QPainterPath path(const QRectF &rect) const;
};
