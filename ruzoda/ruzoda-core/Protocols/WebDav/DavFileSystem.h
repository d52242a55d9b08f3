#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Result.h"
#include "p2p/Core/Bytes.h"
#include "ruzoda-core/FileSource.h"
#include "ruzoda-core/NodeControl.h"
#include "ruzoda-core/VirtualTree.h"

namespace ruzoda::webdav
{

// The WebDAV view of one device's shared folders (the list as it was when the stream was accepted):
// the root lists the folders, read-only folders refuse every change, changes on the root or in a folder
// that is not shared are permission errors, and every path inside goes through the folder's own file
// source, made afresh for each operation.
class DavFileSystem
{
public:
    template <typename T> using Out = Result<T, std::error_code>;

    explicit DavFileSystem(std::vector<SharedFolder> shares);

    Out<FileEntry> stat(const std::string &path) const;
    // Every entry: on the root one folder per share (size 0, the epoch), else the folder's listing.
    Out<std::vector<FileEntry>> readdir(const std::string &path) const;
    // The file opened for reading, so a transfer serves the one version it opened; EISDIR on the root
    // and on folders.
    Out<std::unique_ptr<OpenedFile>> openRead(const std::string &path) const;
    Out<std::size_t> write(const std::string &path, std::int64_t offset, p2p::BytesView data) const;
    // Opening for writing: in a read-write folder an existing file is emptied when `truncate` asks.
    Out<void> openForWrite(const std::string &path, bool truncate) const;
    Out<void> mkdir(const std::string &path) const;
    Out<void> removeAll(const std::string &path) const;
    // Within one folder only; any other target is a permission error.
    Out<void> rename(const std::string &from, const std::string &to) const;
    // Whether changes below this path are allowed at all (a read-write folder, not the root).
    bool writable(const std::string &path) const;
    TreeRoute::Kind where(const std::string &path) const;

private:
    TreeRoute route(const std::string &path) const;
    std::vector<SharedFolder> m_shares;
};

} // namespace ruzoda::webdav
