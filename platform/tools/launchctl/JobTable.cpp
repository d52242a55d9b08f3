/*
 * Keeps job records as JSON files in a private runtime folder and supplies the lock that
 * serialises changes to them. A table comes from open, which checks the folders first; find turns
 * a file back into a record, and store replaces it through a temporary file and a rename. None of
 * these takes the lock, so a caller that reads, changes and writes back must hold a TableLock
 * across the whole sequence. A missing, unreadable or malformed record looks the same to callers:
 * find returns nothing.
 */
#include "JobTable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace
{

// A private folder of ours: made 0700 when missing, refused when it is a link or
// belongs to someone else.
bool ensurePrivateFolder(const std::string &path, std::string &error)
{
    // An existing entry is no failure here; it still has to pass the checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {
    };
    // lstat does not follow a link at the end of the path, so a link fails the S_ISDIR test even
    // when it points to a folder.
    if (::lstat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = path + " is not a folder of this user";
        return false;
    }
    // The mask includes the setuid, setgid and sticky bits, so a folder with mode 02700 is reset
    // just like one with 0755.
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The keys must stay in step with fromJson, which rejects a record that lacks one of them.
nlohmann::json toJson(const JobRecord &record)
{
    const AgentDefinition &d = record.definition;
    nlohmann::json json = {
        { "label", d.label },
        { "plist", d.plistPath },
        { "program_arguments", d.programArguments },
        { "environment", d.environment },
        { "stdout", d.standardOutPath },
        { "stderr", d.standardErrorPath },
        { "run_at_load", d.runAtLoad },
        { "generation", record.generation },
        { "supervisor", record.supervisor },
        { "pid", record.pid },
    };
    // The key is written as null when there is no exit code, because fromJson looks it up with
    // at(), which throws on a missing key.
    json["last_exit_code"] = record.lastExitCode ? nlohmann::json(*record.lastExitCode) : nlohmann::json(nullptr);
    return json;
}

// All or nothing: a missing key or a wrong type throws inside the block and yields no record
// rather than a half-filled one.
std::optional<JobRecord> fromJson(const nlohmann::json &json)
{
    if (!json.is_object())
        return std::nullopt;
    JobRecord record;
    AgentDefinition &d = record.definition;
    try {
        d.label = json.at("label").get<std::string>();
        d.plistPath = json.at("plist").get<std::string>();
        d.programArguments = json.at("program_arguments").get<std::vector<std::string>>();
        d.environment = json.at("environment").get<std::map<std::string, std::string>>();
        d.standardOutPath = json.at("stdout").get<std::string>();
        d.standardErrorPath = json.at("stderr").get<std::string>();
        d.runAtLoad = json.at("run_at_load").get<bool>();
        record.generation = json.at("generation").get<std::string>();
        record.supervisor = json.at("supervisor").get<pid_t>();
        record.pid = json.at("pid").get<pid_t>();
        if (!json.at("last_exit_code").is_null())
            record.lastExitCode = json.at("last_exit_code").get<int>();
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
    return record;
}

} // namespace

std::optional<JobTable> JobTable::open(std::string &error)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') {
        error = "XDG_RUNTIME_DIR is not set to an absolute path";
        return std::nullopt;
    }
    const std::string velmora = std::string(runtime) + "/velmora";
    const std::string folder = velmora + "/launchd";
    // The parent comes first because mkdir creates one level at a time.
    if (!ensurePrivateFolder(velmora, error) || !ensurePrivateFolder(folder, error))
        return std::nullopt;
    return JobTable(folder);
}

std::string JobTable::recordPath(const std::string &label) const
{
    // The label goes into the path unchanged. find validates it first; store and remove expect a
    // valid one from their callers.
    return m_folder + "/" + label + ".json";
}

std::optional<JobRecord> JobTable::find(const std::string &label) const
{
    if (!isValidLabel(label))
        return std::nullopt;
    FILE *file = std::fopen(recordPath(label).c_str(), "re");
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    // With false as the last argument, malformed text gives a discarded value instead of an
    // exception.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    std::optional<JobRecord> record = fromJson(json);
    // A file whose content names another label counts as absent, so no caller acts on the wrong
    // job.
    if (record && record->definition.label != label)
        return std::nullopt;
    return record;
}

bool JobTable::store(const JobRecord &record, std::string &error) const
{
    const std::string path = recordPath(record.definition.label);
    // The temporary name is fixed per label, so two writers without the lock would overwrite each
    // other's text.
    const std::string temporary = path + ".tmp";
    const std::string text = toJson(record).dump(1, '\t') + "\n";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take fewer bytes than offered; the next round continues after those already
        // written.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = temporary + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Readers take no lock: the rename makes each record appear whole.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void JobTable::remove(const std::string &label) const
{
    ::unlink(recordPath(label).c_str());
}

std::string JobTable::newGeneration()
{
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Still enough to tell one supervisor from the next.
        const unsigned long long fallback = (static_cast<unsigned long long>(::time(nullptr)) << 22) ^ ::getpid();
        // The time sits above the low 22 bits, which leaves those to the process id.
        std::memcpy(bytes, &fallback, sizeof bytes);
    }
    // Sixteen digits and a terminator. Each round's terminator is overwritten by the next; the
    // last round writes digits at 14 and 15 and the terminator at 16.
    char text[17] = {};
    for (int i = 0; i < 8; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

TableLock::TableLock(const JobTable &table)
{
    // Records end in .json, so even a label called "lock" cannot collide with this file.
    const std::string path = table.folder() + "/lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return;
    // Blocks until the current holder lets go. A failure other than an interrupted call leaves
    // m_fd at -1, which locked() reports.
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

// Closing drops the flock once no forked copy of the descriptor remains open.
TableLock::~TableLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
