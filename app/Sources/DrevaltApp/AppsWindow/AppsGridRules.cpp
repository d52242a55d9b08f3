/*
 * Holds the grid's column and highlight arithmetic and builds the texts of its footer and filter
 * bars. The column count feeds the highlight movement, where one row up or down is a jump of that
 * many places in a flat list. Byte totals are summed first and only then worded, through the same
 * size formatter the rows use. Nothing is stored between calls.
 */
#include "AppsWindow/AppsGridRules.h"

#include <algorithm>

#include "AppsWindow/AppRowRules.h"

using namespace Qt::StringLiterals;

namespace AppsGridRules
{

int gridColumns(int width)
{
    const int cell = kTileMinWidth + kColumnSpacing;
    // The last column needs no gap after it, so one spacing is added before dividing. A width of
    // 800 leaves 756, and 774 / 122 gives 6 columns; a width of 0 gives 18 / 122, which the outer
    // max raises to 1.
    return std::max(1, (std::max(width - 2 * kHorizontalPadding, 0) + kColumnSpacing) / cell);
}

std::optional<int> movedHighlight(int index, Direction direction, int columns, int count)
{
    if (count <= 0)
        return std::nullopt;
    // Wide arithmetic: a stale index far outside the list must not overflow before the clamp.
    qint64 next = index;
    switch (direction) {
    case Direction::Up:
        next -= columns;
        break;
    case Direction::Down:
        next += columns;
        break;
    case Direction::Left:
        next -= 1;
        break;
    case Direction::Right:
        next += 1;
        break;
    case Direction::Other:
        break;
    }
    // With 10 apps in 4 columns, Down from 8 aims at 12 and lands on 9, and Up from 2 aims at -2
    // and lands on 0. Other moves nothing but still pulls a stale index into the list.
    return int(std::clamp<qint64>(next, 0, count - 1));
}

int clampedHighlight(int index, int count)
{
    return std::min(std::max(index, 0), std::max(count - 1, 0));
}

std::optional<QString> highlightedAppID(
    const std::vector<AppEntry> &grid, int index, bool gridHasFocus, const QString &searchText)
{
    // The test for a negative index must come before the cast to an unsigned type, which would
    // turn it into a huge position.
    if (gridHasFocus && index >= 0 && index < int(grid.size()))
        return grid[std::size_t(index)].id;
    if (!searchText.isEmpty() && !grid.empty())
        return grid.front().id;
    return std::nullopt;
}

qint64 driveAppsBytes(const std::vector<RelocatedAppEntry> &moved, const std::vector<OffloadRecord> &records)
{
    qint64 total = 0;
    for (const RelocatedAppEntry &entry : moved)
        total += entry.sizeKB * 1024;
    for (const OffloadRecord &record : records) {
        for (const OffloadRecord::Archived &item : record.items)
            total += item.sizeBytes;
    }
    return total;
}

FooterTexts footerTexts(qint64 internalAppsBytes, std::optional<qint64> cachesTotalBytes, qint64 driveAppsBytes)
{
    using AppRowRules::sizeText;
    FooterTexts texts;
    // Caches not yet summed count as 0 here, so this figure can grow later, while the total below
    // is withheld until they are known.
    texts.onThisMac = u"On this Mac · "_s + sizeText(internalAppsBytes + cachesTotalBytes.value_or(0));
    texts.fastDrive = u"Fast drive · "_s + sizeText(driveAppsBytes);
    texts.total = cachesTotalBytes
        ? u"· "_s + sizeText(internalAppsBytes + *cachesTotalBytes + driveAppsBytes) + u" total (apps + caches)"_s
        : u"(summing caches…)"_s;
    texts.hint = u"Tab to the grid, arrow keys to choose, Return to open"_s;
    return texts;
}

HiddenCounts hiddenInternalCounts(const AppListSnapshot &state)
{
    HiddenCounts counts;
    for (const AppEntry &app : AppListRules::unmovedApps(state)) {
        if (state.hideRunning && app.isRunning) {
            ++counts.running;
            // A hidden running app is counted once: skipping the age test keeps it out of the
            // newer count.
            continue;
        }
        if (state.olderThanDays >= 1) {
            const std::optional<int> days = app.daysSinceLastUse(state.now);
            // With a threshold of 30, an app used 29 days ago is counted and one used 30 days ago
            // is not. An app without a known last use is never counted as newer.
            if (days && *days < state.olderThanDays)
                ++counts.newer;
        }
    }
    return counts;
}

QString hiddenSummary(int running, int newer, int olderThanDays)
{
    QStringList parts;
    if (running >= 1)
        parts << QString::number(running) + u" running"_s;
    if (newer >= 1)
        parts << QString::number(newer) + u" newer than "_s + QString::number(olderThanDays) + u"d"_s;
    if (parts.isEmpty())
        return {};
    return parts.join(u", "_s) + u" hidden"_s;
}

QString compactCount(int count)
{
    return QString::number(count) + u" app"_s + (count == 1 ? u""_s : u"s"_s);
}

QString stepperLabel(int days)
{
    // Zero and negative values both read "Any age", whereas the chip texts treat only 0 as no
    // limit.
    return days > 0 ? QString::number(days) + u" days"_s : u"Any age"_s;
}

QString chipTitle(int days)
{
    return days == 0 ? u"All"_s : QString::number(days) + u"d"_s;
}

QString chipHelp(int days)
{
    return days == 0 ? u"Show every app regardless of when it was last used"_s
                     : u"Show only apps not opened in at least "_s + QString::number(days) + u" days"_s;
}

} // namespace AppsGridRules
