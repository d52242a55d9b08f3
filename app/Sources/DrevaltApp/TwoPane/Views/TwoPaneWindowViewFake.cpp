/*
 * Offers a button that opens the delegate's transfers window; the delegate is captured by
 * reference, so it must outlive this view.
 */
#include "TwoPane/Views/TwoPaneWindowViewFake.h"

#include "AppShell/AppDelegate.h"

using namespace Qt::StringLiterals;

TwoPaneWindowViewFake::TwoPaneWindowViewFake(AppDelegate &delegate, QWidget *parent)
    : NeighbourViewFake(u"TwoPaneWindowView"_s, u"TwoPaneWindowView(AppDelegate)"_s, parent)
{
    addButton(u"Transfers"_s, [&delegate] { delegate.openTransfersWindow(); });
}
