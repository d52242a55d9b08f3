/*
 * Works out the panel's position, pointer offset and height limit from the button's rectangle and
 * the content size.
 */
#include "SimpleRoot/LearningCenterPlacement.h"

#include <algorithm>

namespace
{

constexpr double kGapBelowButton = 3;
constexpr double kRoomBelowPanel = 60;

} // namespace

LearningCenterPlacement LearningCenterPlacement::place(const QRectF &button, const QSizeF &content)
{
    LearningCenterPlacement placement;
    const double centre = button.center().x();
    // With content 1120 wide and a button centred at 1000, 790 is cut to 688 and the beak moves to
    // 312. Content too narrow gives the left margin.
    placement.x = std::min(std::max(centre - kPanelWidth / 2, kEdgeMargin),
        std::max(content.width() - kPanelWidth - kEdgeMargin, kEdgeMargin));
    placement.y = button.bottom() + kGapBelowButton;
    placement.beakOffset = centre - placement.x;
    placement.maximumHeight = std::max(content.height() - button.bottom() - kRoomBelowPanel, kMinimumHeight);
    return placement;
}
