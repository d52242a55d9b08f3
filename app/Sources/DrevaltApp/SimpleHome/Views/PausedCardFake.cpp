/*
 * Fills the card's place with a single placeholder without margins, under the object name
 * PausedCard, and makes no use of the screen it is given.
 */
#include "SimpleHome/Views/PausedCardFake.h"

#include <QVBoxLayout>

#include "Platform/Views/NeighbourViewFake.h"

using namespace Qt::StringLiterals;

PausedCardFake::PausedCardFake(HomeScreen &, QWidget *parent)
    : PausedCard(parent)
{
    setObjectName(u"PausedCard"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NeighbourViewFake(u"PausedCard"_s, u"PausedCard(screen)"_s, this));
}
