#pragma once

#include <QRectF>
#include <QSizeF>

// Where the Learning Center panel opens under its button, in the simple window's design
// coordinates (the content is 1120 points wide before scaling).
struct LearningCenterPlacement {
    static constexpr double kPanelWidth = 420;
    static constexpr double kEdgeMargin = 12;
    static constexpr double kMinimumHeight = 200;

    double x = 0;
    double y = 0;
    // Where the panel's pointer meets the button, from the panel's left edge.
    double beakOffset = 0;
    double maximumHeight = 0;

    // The panel centred under `button`, kept 12 points inside both edges of `content`.
    static LearningCenterPlacement place(const QRectF &button, const QSizeF &content);
};
