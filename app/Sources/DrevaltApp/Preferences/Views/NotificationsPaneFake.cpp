#include "Preferences/Views/NotificationsPaneFake.h"

using namespace Qt::StringLiterals;

NotificationsPaneFake::NotificationsPaneFake(QWidget *parent)
    : NeighbourViewFake(u"NotificationsPane"_s, u"NotificationsPane()"_s, parent)
{
}
