#pragma once

#include "Setup/LegalAcceptance.h"

// Stands in until the subsystem is built: the shared instance, not accepted until a test or
// the legal view fake says so.
class LegalAcceptanceFake final : public LegalAcceptance
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LegalAcceptanceFake)

public:
    LegalAcceptanceFake() = default;

    static LegalAcceptanceFake &sharedFake();

    bool hasAcceptedCurrent() const override;
    void setAcceptedCurrent(bool accepted);

private:
    bool m_accepted = false;
};
