#pragma once

#include <string>
#include <sys/types.h>

#include "JobTable.h"

// Each job runs under a supervisor: this program again, in a session of its own,
// which starts the job in its own process group, records its pid and exit status
// in the job table and stops the group when asked.
namespace Supervisor
{

// The hidden subcommand the supervisor runs as.
inline constexpr const char *kSubcommand = "__supervise";

enum class StartOutcome { Started, Superseded, Failed };

// Starts a supervisor for the record's generation and waits until it has started
// the job (call without the table lock).
StartOutcome start(const std::string &label, const std::string &generation, std::string &error);

// Asks a running job to stop (call under the table lock, with the record as read).
// Returns the job's process group to wait for, or 0.
pid_t requestStop(const JobRecord &record);

// Waits until a process group is gone, at most the stop wait (5 s).
void waitForGroup(pid_t group);

// Entry point of the supervisor process.
int run(const std::string &label, const std::string &generation);

} // namespace Supervisor
