/*
 * Words a direction told from side A for the machine showing it, swapping the two one-way
 * sentences when that machine is side B: AToB with localIsSideA false gives "Other Mac → this
 * Mac".
 */
#include "CollabSync/SyncDirectionLabel.h"

using namespace Qt::StringLiterals;

QString directionLabel(SyncDirection direction, bool localIsSideA)
{
    const QString sends = u"This Mac → other Mac"_s;
    const QString receives = u"Other Mac → this Mac"_s;
    switch (direction) {
    case SyncDirection::AToB:
        return localIsSideA ? sends : receives;
    case SyncDirection::BToA:
        return localIsSideA ? receives : sends;
    case SyncDirection::TwoWay:
        break;
    }
    return u"Both ways"_s;
}
