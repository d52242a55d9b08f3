/*
 * Hands the base a view's name and signature, and gives Done the caller's callback.
 */
#include "Space/Views/FreeSpaceProgressViewFake.h"

using namespace Qt::StringLiterals;

FreeSpaceProgressViewFake::FreeSpaceProgressViewFake(std::function<void()> done, QWidget *parent)
    : NeighbourViewFake(u"FreeSpaceProgressView"_s, u"FreeSpaceProgressView(runner:)"_s, parent)
{
    addButton(u"Done"_s, std::move(done));
}
