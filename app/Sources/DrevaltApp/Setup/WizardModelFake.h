#pragma once

#include "Setup/WizardModel.h"

// Stands in until the subsystem is built: a model with no steps.
class WizardModelFake final : public WizardModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WizardModelFake)

public:
    explicit WizardModelFake(QObject *parent = nullptr);
};
