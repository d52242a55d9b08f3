#pragma once

#include <string>

#include "ruzoda-core/BeneathFolder.h"
#include "ruzoda-core/FileSource.h"
#include "ruzoda-core/UniqueFd.h"

namespace ruzoda
{

// A shared folder on the local disk. Each operation opens the root and resolves its path beneath it
// (`openat2`, RESOLVE_BENEATH and no magic links), then works through *at calls on the parent's
// descriptor: a link made or swapped in the meantime, a dangling link or `..` can never lead out, and
// what is created is created with the last element not followed. Links that stay inside work.
class OsFileSource final : public FileSource
{
public:
    explicit OsFileSource(std::string root);
    const std::string &root() const
    {
        return m_root;
    }

    Out<std::string> list(const std::string &rel) override;
    Out<std::string> stat(const std::string &rel) override;
    Out<p2p::Bytes> read(const std::string &rel, std::int64_t offset, std::size_t n) override;
    Out<std::unique_ptr<OpenedFile>> openRead(const std::string &rel) override;
    Out<std::size_t> write(const std::string &rel, std::int64_t offset, p2p::BytesView data) override;
    Out<void> truncate(const std::string &rel) override;
    Out<void> resize(const std::string &rel, std::uint64_t size) override;
    Out<void> mkdir(const std::string &rel) override;
    Out<void> remove(const std::string &rel) override;
    Out<void> rename(const std::string &from, const std::string &to) override;
    Out<void> chmod(const std::string &rel, std::uint32_t mode) override;
    Out<void> setTimes(const std::string &rel, std::int64_t accessUnix, std::int64_t modUnix) override;

    // The path with one leading "/" dropped and "." and ".." folded; EACCES when it climbs out, EINVAL
    // for a NUL. "" is the folder itself.
    static Out<std::string> clean(const std::string &rel);

private:
    struct Parent {
        UniqueFd fd;
        std::string name;
    };
    struct Resolved {
        BeneathFolder root;
        std::string path; // cleaned
    };
    Out<BeneathFolder> openRoot() const;
    // The path cleaned and the root opened: where every operation starts.
    Out<Resolved> resolve(const std::string &rel) const;
    // The parent folder of a cleaned path that is not the root, opened beneath the root, and the last
    // element; EACCES for the root itself.
    static Out<Parent> parentOf(const BeneathFolder &root, const std::string &cleaned);
    // A file or folder inside (not the folder itself, not a link, FIFO or device), opened for chmod and
    // setTimes to change through its descriptor.
    Out<UniqueFd> openToChange(const std::string &rel) const;
    // truncate and resize: a regular file inside set to `size` bytes; a missing one is done or ENOENT.
    Out<void> setSize(const std::string &rel, std::uint64_t size, bool missingIsDone);

    std::string m_root;
};

} // namespace ruzoda
