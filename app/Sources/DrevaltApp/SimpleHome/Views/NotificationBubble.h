#pragma once

#include <QWidget>

// The notification centre's bubble under the bell: its items, each with its action button.
class NotificationBubble : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationBubble)

public:
    using QWidget::QWidget;
    ~NotificationBubble() override = default;
};
