/*
 * Keeps a plain column of rows in step with the notification centre. The constructor sets up the
 * column, connects the centre's changed signal and fills the rows once; after that each signal
 * empties the column and builds it anew from the centre's current items. An action's button hands
 * its action to the screen.
 */
#include "SimpleHome/Views/NotificationBubbleFake.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Notifications/NotificationCenterStore.h"
#include "Platform/Views/NeighbourViewFake.h"
#include "SimpleHome/HomeScreen.h"

using namespace Qt::StringLiterals;

NotificationBubbleFake::NotificationBubbleFake(HomeScreen &screen, int maximumHeight, QWidget *parent)
    : NotificationBubble(parent)
    , m_screen(screen)
{
    setObjectName(u"NotificationBubble"_s);
    setAutoFillBackground(true);
    setMaximumHeight(maximumHeight);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new NeighbourViewFake(u"NotificationBubble"_s, u"NotificationBubble(screen)"_s, this));
    m_rows = new QWidget(this);
    // Installs itself as the layout of m_rows, where rebuild() looks it up; it has to exist before
    // the first call.
    new QVBoxLayout(m_rows);
    layout->addWidget(m_rows);
    connect(&screen.notifications(), &NotificationCenterStore::changed, this, &NotificationBubbleFake::rebuild);
    rebuild();
}

void NotificationBubbleFake::rebuild()
{
    QLayout *rows = m_rows->layout();
    while (QLayoutItem *item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const AppNotification &item : m_screen.notifications().items()) {
        auto *row = new QWidget(m_rows);
        auto *line = new QHBoxLayout(row);
        // Titles can come from a remote nudge: never read as markup.
        auto *title = new QLabel(row);
        title->setTextFormat(Qt::PlainText);
        title->setText(item.title);
        line->addWidget(title, 1);
        if (item.action) {
            auto *button = new QPushButton(item.action->title(), row);
            // The button can be found by its action's title, as that is its object name too.
            button->setObjectName(item.action->title());
            line->addWidget(button);
            HomeScreen *home = &m_screen;
            // The action is captured by value, since the item it comes from may be gone from the
            // centre by the time of the click.
            connect(button, &QPushButton::clicked, this, [home, action = *item.action] { home->perform(action); });
        }
        rows->addWidget(row);
    }
}
