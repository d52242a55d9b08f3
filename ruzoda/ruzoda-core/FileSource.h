#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Result.h"
#include "p2p/Core/Bytes.h"

namespace ruzoda
{

// One file or folder as a file source reports it.
struct FileEntry {
    std::string name;
    std::int64_t size = 0;
    bool isDir = false;
    std::int64_t modUnix = 0; // whole seconds
    // The permission bits (07777 of the mode) the file holds; none for a place of the share's own making.
    std::optional<std::uint32_t> mode;
};

void to_json(nlohmann::json &j, const FileEntry &e);
void from_json(const nlohmann::json &j, FileEntry &e);
// The JSON texts `list` and `stat` give, read back; a text that does not decode is EIO.
Result<std::vector<FileEntry>, std::error_code> decodeEntries(const std::string &json);
Result<FileEntry, std::error_code> decodeEntry(const std::string &json);

// One file opened for reading. It keeps serving the file it opened, whatever replaces or renames its
// name meanwhile, so a transfer that reads it piece by piece gets one version whole.
class OpenedFile
{
public:
    template <typename T> using Out = Result<T, std::error_code>;
    virtual ~OpenedFile() = default;
    // The opened file as it is now; its name is the path's last element.
    virtual Out<FileEntry> stat() const = 0;
    // Up to n bytes from the offset; fewer (or none) at the end of the file.
    virtual Out<p2p::Bytes> read(std::int64_t offset, std::size_t n) const = 0;
};

// The file operations over one shared folder. Paths are relative to the folder with "/" between
// elements; "" or "/" is the folder itself. Errors are system error codes (generic category): EACCES for
// every path that leads out of the folder, the system's own code otherwise.
class FileSource
{
public:
    template <typename T> using Out = Result<T, std::error_code>;
    virtual ~FileSource() = default;
    // A JSON array of FileEntry, sorted by name; links reported as themselves.
    virtual Out<std::string> list(const std::string &rel) = 0;
    // One FileEntry as JSON, links followed; its name is the path's last element.
    virtual Out<std::string> stat(const std::string &rel) = 0;
    // Up to n bytes from the offset; fewer (or none) at the end of the file.
    virtual Out<p2p::Bytes> read(const std::string &rel, std::int64_t offset, std::size_t n) = 0;
    // A regular file opened for reading (links followed while they stay inside); EISDIR for a folder,
    // EACCES for anything else that is not a regular file.
    virtual Out<std::unique_ptr<OpenedFile>> openRead(const std::string &rel) = 0;
    // Creates the file (0644) when missing, never truncates; returns the count written.
    virtual Out<std::size_t> write(const std::string &rel, std::int64_t offset, p2p::BytesView data) = 0;
    // Empties an existing file; a missing one is left missing.
    virtual Out<void> truncate(const std::string &rel) = 0;
    // Cuts or extends an existing regular file inside to `size` bytes; ENOENT when it is missing.
    virtual Out<void> resize(const std::string &rel, std::uint64_t size) = 0;
    // Creates the folder and its missing parents (0755).
    virtual Out<void> mkdir(const std::string &rel) = 0;
    // One file or one empty folder.
    virtual Out<void> remove(const std::string &rel) = 0;
    // Replaces an existing file at the target.
    virtual Out<void> rename(const std::string &from, const std::string &to) = 0;
    // Sets the permission bits (0777 of them) of a file or folder inside; EACCES for anything else and
    // for the shared folder itself.
    virtual Out<void> chmod(const std::string &rel, std::uint32_t mode) = 0;
    // Sets the access and modification times (whole seconds) of a file or folder inside, as chmod reaches it.
    virtual Out<void> setTimes(const std::string &rel, std::int64_t accessUnix, std::int64_t modUnix) = 0;
};

// The file source on a local folder: its root is the folder with links resolved (the path as given,
// cleaned, when that fails). Every operation opens the root anew and resolves beneath it.
std::unique_ptr<FileSource> newOSSource(const std::string &root);

} // namespace ruzoda
