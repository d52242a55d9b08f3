/*
 * Notes its construction in the neighbour call log and does nothing else.
 */
#include "Setup/WizardModelFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

WizardModelFake::WizardModelFake(QObject *parent)
    : WizardModel(parent)
{
    NeighbourCallLog::record(u"WizardModel()"_s);
}
