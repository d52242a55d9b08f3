#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the automatic rules view, built with the generated-rules store, the cleanup coordinator and the
// "CleanupProposeOnly" flag until it is built; records its inputs in NeighbourCallLog.
class AutoRulesViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoRulesViewFake)

public:
    explicit AutoRulesViewFake(bool proposeOnly, QWidget *parent = nullptr);
};
