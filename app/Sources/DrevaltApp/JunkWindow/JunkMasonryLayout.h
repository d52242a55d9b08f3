#pragma once

#include <QList>

#include "Junk/JunkItem.h"

// How the Zozi Zore grid lays its scraps out.
namespace JunkMasonryLayout
{

constexpr double kColumnUnit = 230;
constexpr int kMaxColumns = 5;

// floor(width / 230), held within 1 to 5; the width includes the grid's padding.
int columnCount(double width);
// Strict round robin: the scrap at position i goes to column i modulo `count`.
QList<QList<JunkItem>> distributeIntoColumns(const QList<JunkItem> &items, int count);

} // namespace JunkMasonryLayout
