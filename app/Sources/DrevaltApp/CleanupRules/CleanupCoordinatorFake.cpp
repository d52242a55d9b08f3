#include "CleanupRules/CleanupCoordinatorFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

void CleanupCoordinatorFake::runIfDue(bool force, double minimumInterval)
{
    NeighbourCallLog::record(u"CleanupCoordinator.runIfDue(force: %1, minimumInterval: %2)"_s.arg(
        force ? u"true"_s : u"false"_s, QString::number(minimumInterval)));
}
