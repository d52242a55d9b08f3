/*
 * Supplies the shared LegalAcceptance as a single static object whose answer is a flag held in
 * memory, changed through setAcceptedCurrent().
 */
#include "Setup/LegalAcceptanceFake.h"

LegalAcceptance &LegalAcceptance::shared()
{
    return LegalAcceptanceFake::sharedFake();
}

LegalAcceptanceFake &LegalAcceptanceFake::sharedFake()
{
    static LegalAcceptanceFake instance;
    return instance;
}

bool LegalAcceptanceFake::hasAcceptedCurrent() const
{
    return m_accepted;
}

void LegalAcceptanceFake::setAcceptedCurrent(bool accepted)
{
    m_accepted = accepted;
}
