#pragma once

#include "RestorePoints/DaemonRelocationImporter.h"

// Stands in until the subsystem is built: records each import in NeighbourCallLog, imports
// nothing and reports back at once.
class DaemonRelocationImporterFake final : public DaemonRelocationImporter
{
public:
    // The instance DaemonRelocationImporter::shared() hands out.
    static DaemonRelocationImporterFake &instance();

    void importDaemonActions(RestoreTrigger trigger,
        const QDateTime &from,
        const std::optional<QDateTime> &until,
        QObject *context,
        std::function<void()> done) override;
};
