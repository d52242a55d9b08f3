#pragma once

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the quiet hours pane, built with the preferences model, until it is built; its construction is recorded in NeighbourCallLog.
class QuietHoursPaneFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuietHoursPaneFake)

public:
    explicit QuietHoursPaneFake(QWidget *parent = nullptr);
};
