/*
 * Builds a placeholder whose base class receives a fixed type name and a description containing
 * the item's id, then adds a Close button that runs the given callback.
 */
#include "JunkWindow/Views/JunkLightboxStandaloneViewFake.h"

using namespace Qt::StringLiterals;

JunkLightboxStandaloneViewFake::JunkLightboxStandaloneViewFake(
    const QString &itemID, std::function<void()> close, QWidget *parent)
    : NeighbourViewFake(
        u"JunkLightboxStandaloneView"_s, u"JunkLightboxStandaloneView(itemID: "_s + itemID + u")"_s, parent)
    , m_itemID(itemID)
{
    addButton(u"Close"_s, std::move(close));
}

QString JunkLightboxStandaloneViewFake::itemID() const
{
    return m_itemID;
}
