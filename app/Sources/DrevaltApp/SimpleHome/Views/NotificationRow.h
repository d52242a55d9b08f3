#pragma once

#include <functional>

#include <QDateTime>
#include <QWidget>

#include "Foundation/AppNotification.h"

// One notification in the bubble: its tile, title with the time since it arrived and a remove
// button, its body and, when it has one, its action's button; tinted when it is the one the
// centre flashes, with a bar on the leading edge when it needs the user's attention.
class NotificationRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationRow)

public:
    NotificationRow(const AppNotification &item, bool flashed, const QDateTime &now, std::function<void()> onRemove,
        std::function<void()> onAction, QWidget *parent = nullptr);

    const AppNotification &item() const;
    bool isFlashed() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppNotification m_item;
    bool m_flashed = false;
};
