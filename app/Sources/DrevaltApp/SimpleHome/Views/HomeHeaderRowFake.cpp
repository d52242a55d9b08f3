/*
 * Lays out a named placeholder that takes the spare width beside a Bell button, and forwards each
 * click of that button to the screen's notification centre, whose toggle() opens or closes the
 * bubble.
 */
#include "SimpleHome/Views/HomeHeaderRowFake.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "Notifications/NotificationCenterStore.h"
#include "Platform/Views/NeighbourViewFake.h"
#include "SimpleHome/HomeScreen.h"

using namespace Qt::StringLiterals;

HomeHeaderRowFake::HomeHeaderRowFake(HomeScreen &screen, QWidget *parent)
    : HomeHeaderRow(parent)
{
    setObjectName(u"HomeHeaderRow"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new NeighbourViewFake(u"HomeHeaderRow"_s, u"HomeHeaderRow(screen)"_s, this), 1, Qt::AlignTop);
    auto *bell = new QPushButton(u"Bell"_s, this);
    bell->setObjectName(u"Bell"_s);
    m_bell = bell;
    layout->addWidget(bell, 0, Qt::AlignTop);
    HomeScreen *home = &screen;
    connect(bell, &QPushButton::clicked, this, [home] { home->notifications().toggle(); });
}

QRect HomeHeaderRowFake::bellAnchor() const
{
    // Bell is a direct child of the row, so its geometry is already in the row's coordinates.
    return m_bell->geometry();
}
