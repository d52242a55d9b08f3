/*
 * Passes the base class a fixed view name and a parameterless constructor text.
 */
#include "Charts/Views/StorageChartsViewFake.h"

using namespace Qt::StringLiterals;

StorageChartsViewFake::StorageChartsViewFake(QWidget *parent)
    : NeighbourViewFake(u"StorageChartsView"_s, u"StorageChartsView()"_s, parent)
{
}
