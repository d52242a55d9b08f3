/*
 * Hands the view's name and the call's text to one NeighbourViewFake child; the unnamed screen
 * argument goes unread here.
 */
#include "SimpleHome/Views/CardInfoBubbleFake.h"

#include <QVBoxLayout>

#include "Platform/Views/NeighbourViewFake.h"

using namespace Qt::StringLiterals;

CardInfoBubbleFake::CardInfoBubbleFake(HomeScreen &, QWidget *parent)
    : CardInfoBubble(parent)
{
    setObjectName(u"CardInfoBubble"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NeighbourViewFake(u"CardInfoBubble"_s, u"CardInfoBubble(screen)"_s, this));
}
