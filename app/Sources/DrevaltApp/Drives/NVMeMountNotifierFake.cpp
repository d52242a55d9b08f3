/*
 * Sets a flag and records the call at each start; it follows no mount notices itself.
 */
#include "Drives/NVMeMountNotifierFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

bool NVMeMountNotifierFake::didStart() const
{
    return m_started;
}

void NVMeMountNotifierFake::start()
{
    m_started = true;
    NeighbourCallLog::record(u"NVMeMountNotifier.start(handleDidMount:, handleDidUnmount:)"_s);
}
