/*
 * Hands the base a view's name and signature, and moves the caller's callback into Done.
 */
#include "Space/Views/ICloudOptimiserViewFake.h"

using namespace Qt::StringLiterals;

ICloudOptimiserViewFake::ICloudOptimiserViewFake(std::function<void()> done, QWidget *parent)
    : NeighbourViewFake(u"ICloudOptimiserView"_s, u"ICloudOptimiserView(optimiser:)"_s, parent)
{
    addButton(u"Done"_s, std::move(done));
}
