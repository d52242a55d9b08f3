#pragma once

#include <QList>
#include <QRectF>

// The suggestion grid's adaptive columns: as many columns of at least 195 points as fit with
// 12 points between them (always one), sharing the width equally; rows 12 points apart, each
// as tall as its tallest cell.
struct SuggestionGridLayout {
    static constexpr double kMinimumColumn = 195;
    static constexpr double kSpacing = 12;

    static int columnCount(double width);
    static double columnWidth(double width);
    // The cells of `heights` (one per cell, in order) laid out row by row in `width`.
    static QList<QRectF> cells(double width, const QList<double> &heights);
    // The height all those cells take.
    static double height(double width, const QList<double> &heights);
};
