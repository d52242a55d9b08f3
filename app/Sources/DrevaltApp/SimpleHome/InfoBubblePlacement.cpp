/*
 * Clamps the bubble's left edge first, then measures the tail from it, so the tail follows an
 * off-centre anchor.
 */
#include "SimpleHome/InfoBubblePlacement.h"

#include <algorithm>

InfoBubblePlacement InfoBubblePlacement::place(const QRectF &anchor, const QSizeF &overlay)
{
    const double midX = anchor.center().x();
    const double x =
        std::min(std::max(overlay.width() - kWidth - kSideInset, kSideInset), std::max(midX - kWidth / 2, kSideInset));
    return { x, std::max(anchor.top() - kGap, kLowestBottom), midX - x };
}
