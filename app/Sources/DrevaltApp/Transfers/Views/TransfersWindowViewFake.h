#pragma once

#include <functional>
#include <optional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the transfers window's view, built with the shared sync and remote managers, a flag and an optional
// selected job until it is built; records its inputs in NeighbourCallLog.
class TransfersWindowViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransfersWindowViewFake)

public:
    TransfersWindowViewFake(bool flag, const std::optional<QString> &selectedJob, QWidget *parent = nullptr);
};
