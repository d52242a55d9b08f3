#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the uninstaller's view, built with a new uninstall model and a finish action until it is built; records
// its inputs in NeighbourCallLog.
class UninstallWizardViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallWizardViewFake)

public:
    explicit UninstallWizardViewFake(std::function<void()> finish, QWidget *parent = nullptr);
};
