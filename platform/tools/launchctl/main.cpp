// launchctl stand-in: load, unload, kickstart -k, list <label> and print of LaunchAgents
// in the user's gui domain, each job supervised as a background process of this user.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "AgentDefinition.h"
#include "JobTable.h"
#include "Supervisor.h"

namespace
{

// Failures to open or write the job table or to start a job also end with 1, so that status alone
// does not mean an unsupported command.
constexpr int kExitNotAvailable = 1;
constexpr int kExitBadPlist = 5;
constexpr int kExitAlreadyLoaded = 37;
constexpr int kExitUsage = 64;
constexpr int kExitNoSuchService = 113;

// Hands the status back so that callers can print the reason and return in one statement.
int fail(int status, const std::string &reason)
{
    std::fprintf(stderr, "launchctl: %s\n", reason.c_str());
    return status;
}

int notAvailable(const std::string &what)
{
    return fail(kExitNotAvailable, what + " is not available on this system");
}

// status is set only on failure, and the reason has been printed by then, so callers just return
// it.
std::optional<JobTable> openTable(int &status)
{
    std::string error;
    std::optional<JobTable> table = JobTable::open(error);
    if (!table)
        status = fail(1, error);
    return table;
}

// gui/<uid>/<label> for this user; anything else is a one-line refusal.
std::optional<std::string> labelOfTarget(const std::string &target, int &status)
{
    // "gui/1000/com.example.a" has its slashes at 3 and 8, which gives uid "1000" and label
    // "com.example.a". Without a slash the whole text becomes the domain.
    const std::size_t first = target.find('/');
    const std::string domain = target.substr(0, first);
    if (domain != "gui") {
        status = domain == "system" || domain == "user" || domain == "login" || domain == "pid"
            ? notAvailable("the " + domain + " domain")
            : fail(kExitUsage, "bad target \"" + target + "\": expected gui/<uid>/<label>");
        return std::nullopt;
    }
    // Without this test, adding 1 to npos would wrap to 0 and search from the start again.
    const std::size_t second = first == std::string::npos ? first : target.find('/', first + 1);
    if (second == std::string::npos) {
        status = fail(kExitUsage, "bad target \"" + target + "\": expected gui/<uid>/<label>");
        return std::nullopt;
    }
    const std::string uid = target.substr(first + 1, second - first - 1);
    const std::string label = target.substr(second + 1);
    // The order matters: stoul throws on text without digits and on numbers out of range, so both
    // are ruled out before it runs. Ten digits fit a 64-bit unsigned long.
    if (uid.empty() || uid.find_first_not_of("0123456789") != std::string::npos || uid.size() > 10
        || std::stoul(uid) != ::getuid()) {
        status = fail(kExitUsage, "bad target \"" + target + "\": not this user's gui domain");
        return std::nullopt;
    }
    // The label is everything after the second slash, so further slashes end up in it and are left
    // to this check.
    if (!isValidLabel(label)) {
        status = fail(kExitUsage, "bad target \"" + target + "\": not a valid label");
        return std::nullopt;
    }
    return label;
}

int noSuchService(const std::string &label)
{
    return fail(
        kExitNoSuchService, "could not find service \"" + label + "\" in domain gui/" + std::to_string(::getuid()));
}

// Starts the job of a loaded label: a new generation under the lock, then its supervisor.
int startJob(const JobTable &table, const std::string &label)
{
    std::string generation = JobTable::newGeneration();
    {
        TableLock lock(table);
        // The record is read and written back under one lock, so the last exit code and the
        // definition carry over into the new generation.
        std::optional<JobRecord> record = table.find(label);
        if (!lock.locked() || !record)
            return noSuchService(label);
        // A concurrent kick-start got there first: that job is the one asked for.
        if (record->pid > 0)
            return 0;
        // From the moment this is stored, a supervisor started for an earlier generation can
        // neither launch the job nor record its end.
        record->generation = generation;
        record->supervisor = 0;
        record->pid = 0;
        std::string error;
        if (!table.store(*record, error))
            return fail(1, error);
    }
    // The lock must be released by now: the new supervisor takes it before it answers, and holding
    // it here would use up the start wait. Superseded counts as success.
    std::string error;
    if (Supervisor::start(label, generation, error) == Supervisor::StartOutcome::Failed)
        return fail(1, error);
    return 0;
}

// launchd keeps the full path of a loaded list.
std::string absolute(const std::string &path)
{
    // Joins without tidying up: "../a.plist" in /home/u becomes "/home/u/../a.plist". An empty
    // path, or a failing getcwd, returns the text as given.
    if (path.empty() || path.front() == '/')
        return path;
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) + "/" + path : path;
}

// The agent a property list defines, and the job table, or the status to end with.
struct LoadedPlist {
    // Set only when the table is open as well, so callers test this one field before using both.
    // status matters when it is empty.
    std::optional<AgentDefinition> definition;
    std::optional<JobTable> table;
    int status = 0;
};

LoadedPlist readPlistAndTable(const std::string &path)
{
    LoadedPlist loaded;
    // The property list is read before the table is opened, so a bad one is reported even when
    // there is no usable runtime folder.
    AgentReadResult read = readAgentDefinition(absolute(path));
    if (!read.definition) {
        loaded.status = fail(kExitBadPlist, read.error);
        return loaded;
    }
    loaded.table = openTable(loaded.status);
    if (loaded.table)
        loaded.definition = std::move(read.definition);
    return loaded;
}

int load(const std::string &path)
{
    const LoadedPlist loaded = readPlistAndTable(path);
    if (!loaded.definition)
        return loaded.status;
    const std::optional<JobTable> &table = loaded.table;
    const AgentDefinition &definition = *loaded.definition;
    {
        TableLock lock(*table);
        if (!lock.locked())
            return fail(1, "cannot lock the job table in " + table->folder());
        // The lookup and the store share one lock, so two loads of the same label cannot both
        // succeed. A damaged record is not found here and gets replaced.
        if (table->find(definition.label))
            return fail(kExitAlreadyLoaded, path + ": service \"" + definition.label + "\" is already loaded");
        // supervisor and pid stay 0, which means loaded but not running.
        JobRecord record;
        record.definition = definition;
        record.generation = JobTable::newGeneration();
        std::string error;
        if (!table->store(record, error))
            return fail(1, error);
    }
    // startJob takes the lock itself, so the block above has to end first. flock treats a second
    // open of the file as another holder, even within one process, and would wait forever.
    return definition.runAtLoad ? startJob(*table, definition.label) : 0;
}

// The label comes from the property list, so the file must still exist and be readable at unload.
// The process to stop comes from the stored record.
int unload(const std::string &path)
{
    const LoadedPlist loaded = readPlistAndTable(path);
    if (!loaded.definition)
        return loaded.status;
    const std::optional<JobTable> &table = loaded.table;
    const std::string &label = loaded.definition->label;
    pid_t group = 0;
    {
        TableLock lock(*table);
        const std::optional<JobRecord> record = table->find(label);
        if (!lock.locked() || !record)
            return noSuchService(label);
        // Signalling and removal happen under one lock. The supervisor needs that lock to record
        // the exit, and by then it finds no record, so nothing is written back.
        group = Supervisor::requestStop(*record);
        table->remove(label);
    }
    // Waits without the lock, so the supervisor can take it and finish.
    Supervisor::waitForGroup(group);
    return 0;
}

int kickstart(const std::vector<std::string> &args)
{
    bool kill = false;
    std::vector<std::string> targets;
    // Starts at 1 because args[0] is the command name. -k is accepted before or after the target.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-k")
            kill = true;
        else if (!args[i].empty() && args[i][0] == '-')
            return notAvailable("kickstart " + args[i]);
        else
            targets.push_back(args[i]);
    }
    if (targets.size() != 1)
        return fail(kExitUsage, "usage: launchctl kickstart -k gui/<uid>/<label>");
    if (!kill)
        return notAvailable("kickstart without -k");
    int status = 0;
    const std::optional<std::string> label = labelOfTarget(targets.front(), status);
    if (!label)
        return status;
    const std::optional<JobTable> table = openTable(status);
    if (!table)
        return status;
    pid_t group = 0;
    {
        TableLock lock(*table);
        std::optional<JobRecord> record = table->find(*label);
        if (!lock.locked() || !record)
            return noSuchService(*label);
        // 0 means there was nothing to stop. The record is then left alone, and startJob gives it
        // a new generation.
        group = Supervisor::requestStop(*record);
        if (group > 0) {
            // The old supervisor must not record the death it is about to cause.
            record->generation = JobTable::newGeneration();
            // startJob takes a pid above 0 as a job already started and returns without doing
            // anything, so the old one has to be cleared here.
            record->supervisor = 0;
            record->pid = 0;
            std::string error;
            if (!table->store(*record, error))
                return fail(1, error);
        }
    }
    Supervisor::waitForGroup(group);
    // The wait above is bounded, so a job that is slow to react to SIGTERM may still be ending
    // when the new one starts.
    return startJob(*table, *label);
}

// Escapes quotes and backslashes: a"b becomes "a\"b". Other characters, line breaks included, pass
// through unchanged.
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

int list(const std::vector<std::string> &args)
{
    if (args.size() != 2)
        return notAvailable(args.size() == 1 ? "list without a label" : "list with more than one label");
    int status = 0;
    const std::optional<JobTable> table = openTable(status);
    if (!table)
        return status;
    // Reads without the lock, as store swaps in complete files. An invalid label finds nothing and
    // is reported as an unknown service.
    const std::optional<JobRecord> record = table->find(args[1]);
    if (!record)
        return noSuchService(args[1]);
    const AgentDefinition &d = record->definition;
    std::string out = "{\n\t\"Label\" = " + quoted(d.label) + ";\n";
    // Left out until a first exit has been recorded, so a missing line differs from a status of 0.
    if (record->lastExitCode)
        out += "\t\"LastExitStatus\" = " + std::to_string(*record->lastExitCode) + ";\n";
    if (record->pid > 0)
        out += "\t\"PID\" = " + std::to_string(record->pid) + ";\n";
    // front() requires a record with at least one program argument.
    out += "\t\"Program\" = " + quoted(d.programArguments.front()) + ";\n\t\"ProgramArguments\" = (\n";
    for (const std::string &argument : d.programArguments)
        out += "\t\t" + quoted(argument) + ";\n";
    out += "\t);\n};\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

int print(const std::vector<std::string> &args)
{
    if (args.size() != 2)
        return fail(kExitUsage, "usage: launchctl print gui/<uid>/<label>");
    int status = 0;
    const std::optional<std::string> label = labelOfTarget(args[1], status);
    if (!label)
        return status;
    const std::optional<JobTable> table = openTable(status);
    if (!table)
        return status;
    const std::optional<JobRecord> record = table->find(*label);
    if (!record)
        return noSuchService(*label);
    const AgentDefinition &d = record->definition;
    // This is the recorded state. If a supervisor was killed before it could clear the pid, the
    // job still shows as running.
    const bool running = record->pid > 0;
    // The heading repeats the target as the caller typed it.
    std::string out = args[1] + " = {\n";
    out += std::string("\tactive count = ") + (running ? "1" : "0") + "\n";
    out += "\tpath = " + d.plistPath + "\n\ttype = LaunchAgent\n";
    out += std::string("\tstate = ") + (running ? "running" : "not running") + "\n\n";
    out += "\tprogram = " + d.programArguments.front() + "\n\targuments = {\n";
    for (const std::string &argument : d.programArguments)
        out += "\t\t" + argument + "\n";
    out += "\t}\n\n";
    if (!d.standardOutPath.empty())
        out += "\tstdout path = " + d.standardOutPath + "\n";
    if (!d.standardErrorPath.empty())
        out += "\tstderr path = " + d.standardErrorPath + "\n";
    if (running)
        out += "\tpid = " + std::to_string(record->pid) + "\n";
    // Ends caused by unload or kickstart are not recorded, so this shows the last time the job
    // ended by itself.
    out += "\tlast exit code = "
        + (record->lastExitCode ? std::to_string(*record->lastExitCode) : std::string("(never exited)")) + "\n";
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return fail(
            kExitUsage, "usage: launchctl load|unload <plist> | kickstart -k <target> | list <label> | print <target>");
    const std::string &command = args.front();
    // Only the exact form that start builds gets through; with another number of arguments it is
    // answered like an unknown command.
    if (command == Supervisor::kSubcommand && args.size() == 3)
        return Supervisor::run(args[1], args[2]);
    if (command == "load" || command == "unload") {
        // "load -w a.plist" is refused as an unavailable option, while "load a b" and a bare
        // "load" get the usage line. Indexing an empty argument is fine, as a std::string yields a
        // zero character there.
        if (args.size() != 2)
            return args.size() > 2 && args[1][0] == '-' ? notAvailable(command + " " + args[1])
                                                        : fail(kExitUsage, "usage: launchctl " + command + " <plist>");
        return command == "load" ? load(args[1]) : unload(args[1]);
    }
    if (command == "kickstart")
        return kickstart(args);
    if (command == "list")
        return list(args);
    if (command == "print")
        return print(args);
    return notAvailable(command);
}
