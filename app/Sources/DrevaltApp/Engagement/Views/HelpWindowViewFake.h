#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the help and legal document view, on a document of the bundle's resources until it is built; records
// its inputs in NeighbourCallLog.
class HelpWindowViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpWindowViewFake)

public:
    HelpWindowViewFake(const QString &name, const QString &subdirectory, QWidget *parent = nullptr);
};
