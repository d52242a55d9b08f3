/*
 * Lays one NeighbourViewFake edge to edge in the panel, naming the view and its construction call;
 * the screen passed in is not read here.
 */
#include "SimpleHome/Views/ConversationPanelFake.h"

#include <QVBoxLayout>

#include "Platform/Views/NeighbourViewFake.h"

using namespace Qt::StringLiterals;

ConversationPanelFake::ConversationPanelFake(HomeScreen &, QWidget *parent)
    : ConversationPanel(parent)
{
    setObjectName(u"ConversationPanel"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NeighbourViewFake(u"ConversationPanel"_s, u"ConversationPanel(screen)"_s, this));
}
