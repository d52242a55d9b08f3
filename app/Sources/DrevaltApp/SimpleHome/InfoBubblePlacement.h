#pragma once

#include <QRectF>
#include <QSizeF>

// Where a suggestion card's information bubble goes in the Home tab's overlay of `overlay`
// size, above `anchor` (the card's info button): 250 points wide, centred on the anchor but
// kept 12 points inside both sides, its bottom edge (the tail's tip) 8 points above the
// anchor and never less than 90 points from the top.
struct InfoBubblePlacement {
    static constexpr double kWidth = 250;
    static constexpr double kSideInset = 12;
    static constexpr double kGap = 8;
    static constexpr double kLowestBottom = 90;

    double x = 0;
    double bottom = 0;
    // The tail's position from the bubble's leading edge: the anchor's centre.
    double tailX = 0;

    bool operator==(const InfoBubblePlacement &) const = default;

    static InfoBubblePlacement place(const QRectF &anchor, const QSizeF &overlay);
};
