#pragma once

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the updates and support pane, until it is built; its construction is recorded in NeighbourCallLog.
class UpdatesSupportPaneFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdatesSupportPaneFake)

public:
    explicit UpdatesSupportPaneFake(QWidget *parent = nullptr);
};
