#pragma once

#include <set>

#include <QList>
#include <QString>

#include "Junk/JunkFilter.h"
#include "Junk/JunkItem.h"

using JunkFilterSet = std::set<JunkFilter>;

// What the curtain's filter bar offers and how its two filter sets narrow the strip.
namespace CurtainFilters
{

enum class State { Off, ShowingOnly, Hiding };

// The filters with a button, in their order: every filter but `All`.
const QList<JunkFilter> &offered();
QString symbolOf(JunkFilter filter);
QString labelOf(JunkFilter filter);

// Showing only wins when the filter is in both sets.
State stateOf(JunkFilter filter, const JunkFilterSet &only, const JunkFilterSet &hidden);
// A click: off → showing only → hiding → off. Leaves the other filters alone.
void cycle(JunkFilter filter, JunkFilterSet &only, JunkFilterSet &hidden);
qsizetype count(JunkFilter filter, const QList<JunkItem> &items);
QString tooltip(JunkFilter filter, State state, qsizetype count);

// The scraps that pass: those matching any of `only` (all when empty), less those matching any
// of `hidden`; in the order given.
QList<JunkItem> filtered(const QList<JunkItem> &items, const JunkFilterSet &only, const JunkFilterSet &hidden);

} // namespace CurtainFilters
