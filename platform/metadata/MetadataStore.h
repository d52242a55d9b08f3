#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>

// What Spotlight and Launch Services know about applications, kept by our stand-ins in one
// file, $XDG_DATA_HOME/Velmora/metadata.json (0600, its folder 0700):
//
//   { "format": 1,
//     "items": { "/real/path/Notes.app": { "lastUsedDate":   "2024-05-01 12:00:00 +0000",
//                                          "importedDate":   "…", "registeredDate": "…" } } }
//
// Items are keyed by their path with every link resolved, so a launch through a link and a
// query through another reach one item. Dates are UTC in the form mdls prints, and any field
// may be missing; tests seed the file in this form. Every change is a whole read, change and
// atomic replace under an exclusive flock of "metadata.lock" beside it, so concurrent runs lose
// no entry. A file that is not this JSON is set aside as "metadata.json.damaged-<time>" and
// the store starts empty; it is never deleted.
struct MetadataItem {
    std::optional<std::string> lastUsedDate;
    std::optional<std::string> importedDate;
    std::optional<std::string> registeredDate;
};

class MetadataStore
{
public:
    // The store of this user's environment; none (with `error`) when no home is known.
    static std::optional<MetadataStore> open(std::string &error);

    const std::string &path() const
    {
        return m_path;
    }

    // The item of an already resolved path; none when the store has nothing for it.
    std::optional<MetadataItem> find(const std::string &realPath, std::string &error) const;
    // Changes the item of `realPath` (made when missing) under the lock.
    bool update(
        const std::string &realPath, const std::function<void(MetadataItem &)> &change, std::string &error) const;

    // A time in mdls's form: "2024-05-01 12:00:00 +0000".
    static std::string formatDate(std::time_t when);

private:
    explicit MetadataStore(std::string folder);

    using Items = std::map<std::string, MetadataItem>;
    bool load(Items &items, std::string &error) const;
    bool save(const Items &items, std::string &error) const;

    std::string m_folder;
    std::string m_path;
    std::string m_lockPath;
};

// The path with every link resolved (realpath); none when something on the way is missing.
std::optional<std::string> resolvedPath(const std::string &path);
