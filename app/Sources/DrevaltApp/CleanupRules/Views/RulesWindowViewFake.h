#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the rules and configuration view, built with the status model until it is built; records its inputs in
// NeighbourCallLog.
class RulesWindowViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RulesWindowViewFake)

public:
    explicit RulesWindowViewFake(QObject *statusModel, QWidget *parent = nullptr);
};
