#include "SimpleHome/SuggestionGridLayout.h"

#include <algorithm>
#include <cmath>

int SuggestionGridLayout::columnCount(double width)
{
    if (!(width > 0))
        return 1;
    return std::max(1, int(std::floor((width + kSpacing) / (kMinimumColumn + kSpacing))));
}

double SuggestionGridLayout::columnWidth(double width)
{
    const int columns = columnCount(width);
    return std::max(0.0, (width - kSpacing * (columns - 1)) / columns);
}

QList<QRectF> SuggestionGridLayout::cells(double width, const QList<double> &heights)
{
    const int columns = columnCount(width);
    const double column = columnWidth(width);
    QList<QRectF> cells;
    cells.reserve(heights.size());
    double top = 0;
    for (qsizetype rowStart = 0; rowStart < heights.size(); rowStart += columns) {
        const qsizetype rowEnd = std::min<qsizetype>(heights.size(), rowStart + columns);
        const double rowHeight = *std::max_element(heights.begin() + rowStart, heights.begin() + rowEnd);
        for (qsizetype i = rowStart; i < rowEnd; ++i)
            cells << QRectF((column + kSpacing) * double(i - rowStart), top, column, rowHeight);
        top += rowHeight + kSpacing;
    }
    return cells;
}

double SuggestionGridLayout::height(double width, const QList<double> &heights)
{
    const QList<QRectF> laid = cells(width, heights);
    return laid.isEmpty() ? 0 : laid.constLast().bottom();
}
