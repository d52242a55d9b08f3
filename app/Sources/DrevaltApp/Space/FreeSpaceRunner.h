#pragma once

#include "Space/ScriptRun.h"

class DaemonRelocationImporter;
class FreeSpaceResult;

// The free-space run: one `velmora.sh free-space` at a time; its end reloads the free-space
// result, is recorded with the background-job store and, for a run that moved files, has the
// service's logged moves imported as a restore point. Main thread only.
class FreeSpaceRunner final : public ScriptRun
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreeSpaceRunner)

public:
    // The result it reloads and the importer it hands moves to; the shared ones when null.
    explicit FreeSpaceRunner(
        FreeSpaceResult *result = nullptr, DaemonRelocationImporter *importer = nullptr, QObject *parent = nullptr);
    ~FreeSpaceRunner() override;

    static FreeSpaceRunner &shared();

    // Starts a run unless one is in progress; then it does nothing but drop the suppress request.
    void run();

    // Read and cleared by the next run(): when set, that run imports no restore point. A run()
    // that starts nothing clears it too, so a caller's request never outlives its own call.
    void setSuppressRestorePointImport(bool suppress)
    {
        m_suppressRestorePointImport = suppress;
    }
    bool suppressRestorePointImport() const
    {
        return m_suppressRestorePointImport;
    }

private:
    void ended(int status) override;
    FreeSpaceResult &result() const;

    FreeSpaceResult *m_result;
    DaemonRelocationImporter *m_importer;
    bool m_suppressRestorePointImport = false;
    // The run in progress: its start on the file-time clock, and whether it imports.
    qint64 m_runStartedCoarseNs = 0;
    bool m_runSuppressesImport = false;
};
