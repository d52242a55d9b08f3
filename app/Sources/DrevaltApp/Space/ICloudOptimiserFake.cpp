/*
 * Makes ICloudOptimiser::shared() hand out the fake, whose run() only logs the call and whose
 * isRunning() answers from the public flag a test sets.
 */
#include "Space/ICloudOptimiserFake.h"

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

ICloudOptimiser &ICloudOptimiser::shared()
{
    return ICloudOptimiserFake::instance();
}

ICloudOptimiserFake &ICloudOptimiserFake::instance()
{
    static ICloudOptimiserFake optimiser;
    return optimiser;
}

void ICloudOptimiserFake::run(const QString &path)
{
    NeighbourCallLog::record(u"ICloudOptimiser.run(%1)"_s.arg(path));
}

bool ICloudOptimiserFake::isRunning() const
{
    return running;
}
