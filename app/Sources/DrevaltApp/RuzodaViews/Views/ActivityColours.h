/*
 * Gives the activity window its colours: blue and green come from the shared charts palette,
 * orange and purple are fixed here. of() turns a Tint into one of them, so the state can name a
 * tint without a QColor.
 */
#pragma once

#include <QColor>

#include "Charts/Views/ChartsPalette.h"
#include "RuzodaViews/RuzodaActivityState.h"

// The system colours the activity window names.
namespace ActivityColours
{

inline QColor blue()
{
    return ChartsPalette::blue();
}

inline QColor green()
{
    return ChartsPalette::green();
}

inline QColor orange()
{
    return QColor(255, 149, 0);
}

inline QColor purple()
{
    return QColor(175, 82, 222);
}

inline QColor of(RuzodaActivityState::Tint tint)
{
    switch (tint) {
    case RuzodaActivityState::Tint::Green:
        return green();
    case RuzodaActivityState::Tint::Orange:
        return orange();
    case RuzodaActivityState::Tint::Blue:
        // Blue leaves the switch to share the final return, which also covers values outside the
        // enumerators.
        break;
    }
    return blue();
}

} // namespace ActivityColours
