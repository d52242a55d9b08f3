#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the Junk window's view until it is built; records its inputs in NeighbourCallLog.
class JunkWindowViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkWindowViewFake)

public:
    explicit JunkWindowViewFake(int argument, QWidget *parent = nullptr);
};
