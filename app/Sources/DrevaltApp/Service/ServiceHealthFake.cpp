/*
 * Logs whether a model was set or cleared, and keeps no pointer.
 */
#include "Service/ServiceHealthFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void ServiceHealth::setStatusModel(QObject *model)
{
    NeighbourCallLog::record(model ? u"ServiceHealth.statusModel = model"_s : u"ServiceHealth.statusModel = nil"_s);
}
