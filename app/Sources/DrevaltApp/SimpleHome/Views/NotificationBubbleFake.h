#pragma once

#include "SimpleHome/Views/NotificationBubble.h"

class HomeScreen;

// Stands in for the notification bubble until it is built: a row per item of the centre with
// its title and its action's button, which the screen performs; rebuilt on the centre's change.
class NotificationBubbleFake final : public NotificationBubble
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationBubbleFake)

public:
    NotificationBubbleFake(HomeScreen &screen, int maximumHeight, QWidget *parent = nullptr);

private:
    void rebuild();

    HomeScreen &m_screen;
    QWidget *m_rows = nullptr;
};
