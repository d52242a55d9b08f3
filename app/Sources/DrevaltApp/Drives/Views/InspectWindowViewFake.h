#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the drive inspector's view until it is built; records its inputs in NeighbourCallLog.
class InspectWindowViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InspectWindowViewFake)

public:
    explicit InspectWindowViewFake(QWidget *parent = nullptr);
};
