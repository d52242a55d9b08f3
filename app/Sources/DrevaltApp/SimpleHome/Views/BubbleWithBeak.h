#pragma once

#include <QPainterPath>
#include <QRectF>

#include "SimpleHome/CardGeometry.h"

// The notification bubble's outline: a rounded card whose body starts `beakHeight` below the
// rectangle's top, with a triangular beak rising from the top edge to a tip `beakInset` left
// of the trailing edge.
struct BubbleWithBeak {
    double beakInset = CardGeometry::kBeakInset;
    double beakWidth = CardGeometry::kBeakWidth;
    double beakHeight = CardGeometry::kBeakHeight;
    double cornerRadius = CardGeometry::kBubbleCornerRadius;

    QPainterPath path(const QRectF &rect) const;
};
