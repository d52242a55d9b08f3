/*
 * Supplies CloudRoots::shared() for tests: callers get the fake, whose refresh() only records the
 * call while roots() returns what the test stored.
 */
#include "Cloud/CloudRootsFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

CloudRoots &CloudRoots::shared()
{
    return CloudRootsFake::instance();
}

CloudRootsFake &CloudRootsFake::instance()
{
    static CloudRootsFake roots;
    return roots;
}

std::vector<CloudRoot> CloudRootsFake::roots() const
{
    return publishedRoots;
}

void CloudRootsFake::refresh()
{
    NeighbourCallLog::record(u"CloudRoots.refresh()"_s);
}
