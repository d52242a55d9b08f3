#include "ruzoda-core/Protocols/WebDav/DavFileSystem.h"

#include <cerrno>

namespace ruzoda::webdav
{

namespace
{

template <typename T> using Out = DavFileSystem::Out<T>;

template <typename T = void> Out<T> failCode(int code)
{
    return Out<T>::failure(std::error_code(code, std::generic_category()));
}

FileEntry folderEntry(const std::string &name)
{
    return FileEntry { name, 0, true, 0 };
}

} // namespace

DavFileSystem::DavFileSystem(std::vector<SharedFolder> shares)
    : m_shares(std::move(shares))
{
}

TreeRoute DavFileSystem::route(const std::string &path) const
{
    return routeDavPath(m_shares, path);
}

bool DavFileSystem::writable(const std::string &path) const
{
    const auto r = route(path);
    return r.kind == TreeRoute::Kind::Folder && r.share->readWrite;
}

TreeRoute::Kind DavFileSystem::where(const std::string &path) const
{
    return route(path).kind;
}

Out<FileEntry> DavFileSystem::stat(const std::string &path) const
{
    const auto r = route(path);
    switch (r.kind) {
    case TreeRoute::Kind::Root:
        return folderEntry("/");
    case TreeRoute::Kind::Missing:
        return failCode<FileEntry>(ENOENT);
    case TreeRoute::Kind::Folder:
        break;
    }
    if (r.rel.empty())
        return folderEntry(r.share->name);
    auto json = newOSSource(r.share->path)->stat(r.rel);
    if (!json)
        return Out<FileEntry>::failure(json.error());
    return decodeEntry(json.value());
}

Out<std::vector<FileEntry>> DavFileSystem::readdir(const std::string &path) const
{
    const auto r = route(path);
    if (r.kind == TreeRoute::Kind::Root) {
        std::vector<FileEntry> out;
        for (const auto &share : m_shares)
            out.push_back(folderEntry(share.name));
        return out;
    }
    if (r.kind == TreeRoute::Kind::Missing)
        return failCode<std::vector<FileEntry>>(ENOENT);
    auto json = newOSSource(r.share->path)->list(r.rel);
    if (!json)
        return Out<std::vector<FileEntry>>::failure(json.error());
    return decodeEntries(json.value());
}

Out<std::unique_ptr<OpenedFile>> DavFileSystem::openRead(const std::string &path) const
{
    const auto r = route(path);
    if (r.kind == TreeRoute::Kind::Root)
        return failCode<std::unique_ptr<OpenedFile>>(EISDIR);
    if (r.kind == TreeRoute::Kind::Missing)
        return failCode<std::unique_ptr<OpenedFile>>(ENOENT);
    return newOSSource(r.share->path)->openRead(r.rel);
}

Out<std::size_t> DavFileSystem::write(const std::string &path, std::int64_t offset, p2p::BytesView data) const
{
    const auto r = route(path);
    if (r.kind == TreeRoute::Kind::Missing)
        return failCode<std::size_t>(ENOENT);
    if (r.kind == TreeRoute::Kind::Root || !r.share->readWrite)
        return failCode<std::size_t>(EACCES);
    return newOSSource(r.share->path)->write(r.rel, offset, data);
}

Out<void> DavFileSystem::openForWrite(const std::string &path, bool truncate) const
{
    const auto r = route(path);
    if (r.kind == TreeRoute::Kind::Missing)
        return failCode(ENOENT);
    if (r.kind == TreeRoute::Kind::Root || !r.share->readWrite)
        return failCode(EACCES);
    auto source = newOSSource(r.share->path);
    if (truncate) {
        if (auto emptied = source->truncate(r.rel); !emptied)
            return emptied;
    }
    // Creates a missing file now, so an empty upload leaves an empty file.
    auto made = source->write(r.rel, 0, {});
    if (!made)
        return Out<void>::failure(made.error());
    return {};
}

Out<void> DavFileSystem::mkdir(const std::string &path) const
{
    const auto r = route(path);
    if (r.kind != TreeRoute::Kind::Folder || !r.share->readWrite)
        return failCode(EACCES);
    return newOSSource(r.share->path)->mkdir(r.rel);
}

Out<void> DavFileSystem::removeAll(const std::string &path) const
{
    const auto r = route(path);
    if (r.kind != TreeRoute::Kind::Folder || !r.share->readWrite)
        return failCode(EACCES);
    return newOSSource(r.share->path)->remove(r.rel);
}

Out<void> DavFileSystem::rename(const std::string &from, const std::string &to) const
{
    const auto a = route(from);
    const auto b = route(to);
    if (a.kind != TreeRoute::Kind::Folder || !a.share->readWrite || b.kind != TreeRoute::Kind::Folder
        || b.share->name != a.share->name)
        return failCode(EACCES);
    return newOSSource(a.share->path)->rename(a.rel, b.rel);
}

} // namespace ruzoda::webdav
