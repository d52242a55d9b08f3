/*
 * Fills the storage card's place with a single NeighbourViewFake, laid out without margins so that
 * it takes up the whole card.
 */
#include "Charts/Views/SimpleStorageCardFake.h"

#include <QVBoxLayout>

#include "Platform/Views/NeighbourViewFake.h"

using namespace Qt::StringLiterals;

SimpleStorageCardFake::SimpleStorageCardFake(QWidget *parent)
    : SimpleStorageCard(parent)
{
    setObjectName(u"SimpleStorageCard"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NeighbourViewFake(u"SimpleStorageCard"_s, u"SimpleStorageCard()"_s, this));
}
