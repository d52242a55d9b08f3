/*
 * Fills the card with a single NeighbourViewFake that gets the view's name and a text of its
 * construction call; the HomeScreen argument goes unused.
 */
#include "SimpleHome/Views/CareCardContentFake.h"

#include <QVBoxLayout>

#include "Platform/Views/NeighbourViewFake.h"

using namespace Qt::StringLiterals;

CareCardContentFake::CareCardContentFake(HomeScreen &, QWidget *parent)
    : CareCardContent(parent)
{
    setObjectName(u"CareCardContent"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NeighbourViewFake(u"CareCardContent"_s, u"CareCardContent(screen)"_s, this));
}
