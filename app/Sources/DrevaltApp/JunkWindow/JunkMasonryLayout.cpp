/*
 * Picks a column count from the width and deals scraps across the columns in turn.
 */
#include "JunkWindow/JunkMasonryLayout.h"

#include <algorithm>
#include <cmath>

namespace JunkMasonryLayout
{

int columnCount(double width)
{
    // A NaN, infinite or negative width also gives one column; 700 gives 3.
    if (!std::isfinite(width) || width < kColumnUnit)
        return 1;
    return static_cast<int>(std::min<double>(kMaxColumns, std::floor(width / kColumnUnit)));
}

QList<QList<JunkItem>> distributeIntoColumns(const QList<JunkItem> &items, int count)
{
    QList<QList<JunkItem>> columns(std::max(1, count));
    for (qsizetype i = 0; i < items.size(); ++i)
        columns[i % columns.size()].append(items.at(i));
    return columns;
}

} // namespace JunkMasonryLayout
