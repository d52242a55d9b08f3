#pragma once

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the notifications pane, built with the preferences model, until it is built; its construction is recorded in NeighbourCallLog.
class NotificationsPaneFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationsPaneFake)

public:
    explicit NotificationsPaneFake(QWidget *parent = nullptr);
};
