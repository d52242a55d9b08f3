#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

#include "AgentDefinition.h"

// One loaded job: its definition as read at load time and what its supervisor
// last recorded.
struct JobRecord {
    AgentDefinition definition;
    // Only the supervisor started for this generation may run or record the job;
    // a kick-start or unload makes a new one, so older supervisors stay silent.
    std::string generation;
    pid_t supervisor = 0;
    pid_t pid = 0; // the job's process, leader of its own process group, while it runs
    std::optional<int> lastExitCode;
};

// The job table: one JSON file per label in the private folder
// $XDG_RUNTIME_DIR/velmora/launchd, changed only under its lock file.
class JobTable
{
public:
    static std::optional<JobTable> open(std::string &error);

    std::optional<JobRecord> find(const std::string &label) const;
    bool store(const JobRecord &record, std::string &error) const;
    void remove(const std::string &label) const;
    const std::string &folder() const
    {
        return m_folder;
    }

    static std::string newGeneration();

private:
    explicit JobTable(std::string folder)
        : m_folder(std::move(folder))
    {
    }
    std::string recordPath(const std::string &label) const;

    std::string m_folder;
};

// Holds the table's lock (flock on <folder>/lock) for its lifetime.
class TableLock
{
public:
    explicit TableLock(const JobTable &table);
    ~TableLock();
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;

    bool locked() const
    {
        return m_fd >= 0;
    }

private:
    int m_fd = -1;
};
