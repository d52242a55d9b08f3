#pragma once

#include <QString>

// The cloud-provider optimiser: runs the cloud helper's optimise command for one folder and
// streams its output into its own state. Main thread only.
class ICloudOptimiser
{
public:
    virtual ~ICloudOptimiser() = default;
    virtual void run(const QString &path) = 0;
    virtual bool isRunning() const = 0;

    static ICloudOptimiser &shared();
};
