#pragma once

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the Zozi Zore settings pane, until it is built; its construction is recorded in NeighbourCallLog.
class JunkPaneFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkPaneFake)

public:
    explicit JunkPaneFake(QWidget *parent = nullptr);
};
