#pragma once

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the rules pane, built with the preferences model, until it is built; its construction is recorded in NeighbourCallLog.
class RulesPaneFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RulesPaneFake)

public:
    explicit RulesPaneFake(QWidget *parent = nullptr);
};
