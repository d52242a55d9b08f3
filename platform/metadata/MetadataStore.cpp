/*
 * Keeps a few dates per path in one JSON file in the user's data folder, shared between processes.
 * Each lookup or change takes a lock on a separate file, reads the whole store into a map and, for
 * a change, writes the whole map back before the lock goes. A store that cannot be read or
 * understood is renamed aside and treated as empty, so damage does not block later use. Opening
 * only works out the paths; folders are made on the first change.
 */
#include "metadata/MetadataStore.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "plist/WholeFile.h"

namespace
{

// save() writes this number and load() demands it, so a store with another number is set aside as
// damaged, records and all.
constexpr int kFormat = 1;
// The store holds one small record per application; anything larger is not ours.
constexpr off_t kMaxSize = 32 * 1024 * 1024;

std::string errnoText(const std::string &path, int error)
{
    return path + ": " + std::strerror(error);
}

bool makeFolder(const std::string &path)
{
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Holds an flock on a file for its lifetime.
class FileLock
{
public:
    FileLock(const std::string &path, int operation)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return;
        // flock() blocks until the lock is free and may be interrupted by a signal, after which it
        // is simply tried again.
        while (::flock(m_fd, operation) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                // Marks the lock as not held, for locked() and so that the destructor does not
                // close the descriptor again.
                m_fd = -1;
                return;
            }
        }
    }
    // Closing the descriptor releases the lock. The file stays: if it were deleted, two processes
    // could each hold a lock on a different file of the same name.
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool locked() const
    {
        return m_fd >= 0;
    }

private:
    int m_fd = -1;
};

// A value of another type counts as absent, so one odd field does not cost the record its other
// dates.
std::optional<std::string> optionalText(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

std::optional<std::string> resolvedPath(const std::string &path)
{
    // With a null buffer realpath() allocates the result, which must be freed here. It fails for a
    // path that does not exist.
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string text(resolved);
    std::free(resolved);
    return text;
}

std::optional<MetadataStore> MetadataStore::open(std::string &error)
{
    std::string data;
    // Only absolute values count; a relative or empty XDG_DATA_HOME falls through to HOME. With
    // HOME at /home/x the store's folder is /home/x/.local/share/Velmora.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        data = xdg;
    } else if (const char *home = std::getenv("HOME"); home && home[0] == '/') {
        data = std::string(home) + "/.local/share";
    } else {
        error = "no home folder is set";
        return std::nullopt;
    }
    return MetadataStore(data + "/Velmora");
}

// The lock has its own file because load() may rename metadata.json, and a lock on that would move
// away with it. Both paths are built from m_folder, so that member must be declared first.
MetadataStore::MetadataStore(std::string folder)
    : m_folder(std::move(folder))
    , m_path(m_folder + "/metadata.json")
    , m_lockPath(m_folder + "/metadata.lock")
{
}

// The "+0000" is fixed text and holds because gmtime_r() gives UTC: a `when` of 3600 reads
// 01:00:00 in any time zone.
std::string MetadataStore::formatDate(std::time_t when)
{
    std::tm parts {};
    ::gmtime_r(&when, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

// The caller must hold the lock, since a damaged store is renamed here. True with no items means a
// missing, empty or set-aside store; false means that the file could not be opened or moved, with
// the reason in `error`.
bool MetadataStore::load(Items &items, std::string &error) const
{
    items.clear();
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        error = errnoText(m_path, errno);
        return false;
    }
    struct stat info {
    };
    std::string bytes;
    // Checked before reading, so that a device or an oversized file is not read. The size is
    // checked again in the loop in case the file grows meanwhile.
    bool readable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxSize;
    char buffer[65536];
    while (readable) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and leaves the bytes usable; a negative count is a read
        // error and sends the store down the damaged path.
        if (n <= 0) {
            readable = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        readable = bytes.size() <= static_cast<std::size_t>(kMaxSize);
    }
    ::close(fd);
    bool valid = false;
    if (readable) {
        // With exceptions off, a syntax error gives a discarded value, for which is_object() is
        // false.
        const nlohmann::json json = nlohmann::json::parse(bytes, nullptr, false);
        if (json.is_object() && json.value("format", 0) == kFormat && json.contains("items")
            && json["items"].is_object()) {
            valid = true;
            for (const auto &[key, value] : json["items"].items()) {
                // A damaged record is skipped; the others stay.
                if (!value.is_object() || key.empty() || key[0] != '/')
                    continue;
                items[key] = MetadataItem { optionalText(value, "lastUsedDate"),
                    optionalText(value, "importedDate"),
                    optionalText(value, "registeredDate") };
            }
        }
    }
    if (!valid) {
        // Set aside for whoever wants to look at it; the store starts again empty.
        const std::string aside = m_path + ".damaged-" + std::to_string(std::time(nullptr));
        if (::rename(m_path.c_str(), aside.c_str()) != 0) {
            error = errnoText(m_path, errno);
            return false;
        }
        items.clear();
    }
    return true;
}

bool MetadataStore::save(const Items &items, std::string &error) const
{
    nlohmann::json records = nlohmann::json::object();
    for (const auto &[key, item] : items) {
        nlohmann::json record = nlohmann::json::object();
        // Dates that are not set get no key, which load() turns back into empty ones.
        if (item.lastUsedDate)
            record["lastUsedDate"] = *item.lastUsedDate;
        if (item.importedDate)
            record["importedDate"] = *item.importedDate;
        if (item.registeredDate)
            record["registeredDate"] = *item.registeredDate;
        records[key] = std::move(record);
    }
    // Paths are bytes; invalid UTF-8 is written replaced rather than failing the whole store.
    const std::string text = nlohmann::json { { "format", kFormat }, { "items", records } }.dump(
                                 2, ' ', false, nlohmann::json::error_handler_t::replace)
        + "\n";
    return WholeFile::write(m_path, text, 0600, error);
}

std::optional<MetadataItem> MetadataStore::find(const std::string &realPath, std::string &error) const
{
    // Without the folder there is no store, so this is "no record" and not an error; the lock file
    // could not be created there anyway.
    if (::access(m_folder.c_str(), F_OK) != 0)
        return std::nullopt;
    // Exclusive even for a lookup, because load() may rename the file.
    FileLock lock(m_lockPath, LOCK_EX);
    if (!lock.locked()) {
        error = errnoText(m_lockPath, errno);
        return std::nullopt;
    }
    // An empty result means "no record" if `error` was left alone, and a failure if it was set.
    Items items;
    if (!load(items, error))
        return std::nullopt;
    const auto found = items.find(realPath);
    if (found == items.end())
        return std::nullopt;
    return found->second;
}

// Reads, changes and writes under one lock, so that changes by two processes do not overwrite each
// other. `realPath` should be absolute, since load() skips keys that do not begin with a slash.
bool MetadataStore::update(
    const std::string &realPath, const std::function<void(MetadataItem &)> &change, std::string &error) const
{
    // Every missing folder above the store, as on a home where nothing made ~/.local yet.
    for (std::size_t at = m_folder.find('/', 1); at != std::string::npos; at = m_folder.find('/', at + 1))
        ::mkdir(m_folder.substr(0, at).c_str(), 0755);
    // Failures to make the parents are not checked one by one: if one is missing, this call fails
    // and reports it. The store's own folder is made for the user alone, unlike its parents.
    if (!makeFolder(m_folder)) {
        error = errnoText(m_folder, errno);
        return false;
    }
    FileLock lock(m_lockPath, LOCK_EX);
    if (!lock.locked()) {
        error = errnoText(m_lockPath, errno);
        return false;
    }
    Items items;
    if (!load(items, error))
        return false;
    // A path without a record gets an empty one here, so `change` sees either the stored dates or
    // none.
    change(items[realPath]);
    return save(items, error);
}
