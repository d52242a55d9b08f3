/*
 * Builds the bubble as one closed path, clockwise from the left end of the top edge. The tip's
 * position is settled first, because the beak's base extends half its width to either side and has
 * to stay on the straight part of that edge.
 */
#include "Engagement/Views/LearningBubbleShape.h"

#include <algorithm>

// With a rectangle from 0 to 420, radius 16 and a beak 22 wide, the tip stays within 27 to 393: an
// arrowX of 5 gives 27.
double LearningBubbleShape::tipX(const QRectF &rect) const
{
    const double half = arrowWidth / 2;
    const double raised = std::max(rect.left() + arrowX, rect.left() + cornerRadius + half);
    return std::min(raised, rect.right() - cornerRadius - half);
}

QPainterPath LearningBubbleShape::path(const QRectF &rect) const
{
    const double r = cornerRadius;
    const double half = arrowWidth / 2;
    const double top = rect.top() + arrowHeight;
    const double tip = tipX(rect);
    // QPainterPath's angles run counter-clockwise with y growing downwards, so the quarter
    // arcs below go clockwise on screen with negative sweeps.
    QPainterPath path;
    path.moveTo(rect.left() + r, top);
    path.lineTo(tip - half, top);
    path.lineTo(tip, rect.top());
    path.lineTo(tip + half, top);
    path.lineTo(rect.right() - r, top);
    path.arcTo(QRectF(rect.right() - 2 * r, top, 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - r);
    path.arcTo(QRectF(rect.right() - 2 * r, rect.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(rect.left() + r, rect.bottom());
    path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
    path.lineTo(rect.left(), top + r);
    path.arcTo(QRectF(rect.left(), top, 2 * r, 2 * r), 180, -90);
    path.closeSubpath();
    return path;
}
