/*
 * Covers the card with one NeighbourViewFake carrying the view's name and its construction call;
 * the screen argument is left unused by this constructor.
 */
#include "SimpleHome/Views/DriveSetupCardFake.h"

#include <QVBoxLayout>

#include "Platform/Views/NeighbourViewFake.h"

using namespace Qt::StringLiterals;

DriveSetupCardFake::DriveSetupCardFake(HomeScreen &, QWidget *parent)
    : DriveSetupCard(parent)
{
    setObjectName(u"DriveSetupCard"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NeighbourViewFake(u"DriveSetupCard"_s, u"DriveSetupCard(screen)"_s, this));
}
