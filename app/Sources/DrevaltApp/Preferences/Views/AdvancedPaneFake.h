#pragma once

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the advanced pane, until it is built; its construction is recorded in NeighbourCallLog.
class AdvancedPaneFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdvancedPaneFake)

public:
    explicit AdvancedPaneFake(QWidget *parent = nullptr);
};
