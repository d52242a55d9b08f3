#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "AppCatalogue/OffloadRecord.h"
#include "AppCatalogue/RelocatedAppEntry.h"
#include "AppsWindow/AppListRules.h"

// The All Apps grid's arithmetic, its footer's and its bars' texts, worked out from values
// alone.
namespace AppsGridRules
{

// Tiles are 104 to 132 points wide, 18 apart, inside 22 points of padding on either side.
inline constexpr int kTileMinWidth = 104;
inline constexpr int kTileMaxWidth = 132;
inline constexpr int kColumnSpacing = 18;
inline constexpr int kRowSpacing = 22;
inline constexpr int kHorizontalPadding = 22;
inline constexpr int kVerticalPadding = 20;

// max(1, floor((max(width − 44, 0) + 18) / 122)).
int gridColumns(int width);

enum class Direction { Up, Down, Left, Right, Other };
// The highlight after an arrow key, clamped into the list; none for an empty list.
std::optional<int> movedHighlight(int index, Direction direction, int columns, int count);
// The highlight Tab hands to the grid: clamped into the list, 0 for an empty one.
int clampedHighlight(int index, int count);
// The highlighted tile: the one at the index while the grid has the focus and the index is in
// the list, else the first while a search is typed, else none.
std::optional<QString> highlightedAppID(
    const std::vector<AppEntry> &grid, int index, bool gridHasFocus, const QString &searchText);

// Registry moves at their recorded kilobytes × 1,024, plus every archived item of the
// offload records.
qint64 driveAppsBytes(const std::vector<RelocatedAppEntry> &moved, const std::vector<OffloadRecord> &records);

struct FooterTexts {
    QString onThisMac;
    QString fastDrive;
    QString total;
    QString hint;
    friend bool operator==(const FooterTexts &, const FooterTexts &) = default;
};
FooterTexts footerTexts(qint64 internalAppsBytes, std::optional<qint64> cachesTotalBytes, qint64 driveAppsBytes);

// Unmoved apps hidden from the Internal list for running (while "Hide running" is on) and for
// being opened more recently than the threshold; the category filter plays no part.
struct HiddenCounts {
    int running = 0;
    int newer = 0;
    friend bool operator==(const HiddenCounts &, const HiddenCounts &) = default;
};
HiddenCounts hiddenInternalCounts(const AppListSnapshot &state);
// "2 running, 14 newer than 30d hidden"; empty when neither applies.
QString hiddenSummary(int running, int newer, int olderThanDays);

// "12 apps", "1 app", "0 apps".
QString compactCount(int count);
// "30 days", "1 days", "Any age" at 0.
QString stepperLabel(int days);
// The day chips after "All".
inline constexpr int kChipDays[] = { 30, 60, 90, 180, 365 };
QString chipTitle(int days); // "All" for 0
QString chipHelp(int days);

} // namespace AppsGridRules
