#pragma once

#include <QStringList>

#include "Platform/Views/NeighbourViewFake.h"

class BackgroundJobsStore;

// Stands in for the job insights view, built with the background-jobs store and two job-kind filters that start empty
// until it is built; records its inputs in NeighbourCallLog.
class JobInsightsViewFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobInsightsViewFake)

public:
    JobInsightsViewFake(BackgroundJobsStore &store,
        const QStringList &kindFilter,
        const QStringList &excludedKinds,
        QWidget *parent = nullptr);

    BackgroundJobsStore &store() const;

private:
    BackgroundJobsStore &m_store;
};
