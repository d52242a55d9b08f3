#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the configuration check's view, built with the shared VerifyConfigurationModel and a flag until it is
// built; records its inputs in NeighbourCallLog.
class VerifyConfigurationViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VerifyConfigurationViewFake)

public:
    // The shared model's weak status-model reference, which the delegate sets before showing the view.
    static void setStatusModel(QObject *statusModel);
    static QObject *statusModel();
    explicit VerifyConfigurationViewFake(bool flag, QWidget *parent = nullptr);
};
