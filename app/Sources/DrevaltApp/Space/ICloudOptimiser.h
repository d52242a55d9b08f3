#pragma once

#include <QString>

#include "Space/ScriptRun.h"

// The cloud-provider optimiser: `velmora.sh optimize-icloud <folder>` for one folder at a
// time, each run recorded with the background-job store. Main thread only.
class ICloudOptimiser final : public ScriptRun
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ICloudOptimiser)

public:
    explicit ICloudOptimiser(QObject *parent = nullptr);
    ~ICloudOptimiser() override;

    static ICloudOptimiser &shared();

    // Starts a run for `path` unless one is in progress; then it does nothing at all.
    void run(const QString &path);
    // The folder the current or last run walks.
    const QString &targetPath() const
    {
        return m_targetPath;
    }

private:
    void ended(int status) override;

    QString m_targetPath;
};
