#include "ruzoda-core/Protocols/Sftp/SftpSession.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "ruzoda-core/VirtualTree.h"

namespace ruzoda::sftp
{

namespace
{

constexpr std::uint32_t kMaxRead = 256 * 1024 - 64;

std::string status(std::uint32_t id, Status code, std::string_view message = {})
{
    if (message.empty()) {
        switch (code) {
        case Status::Ok:
            message = "Success";
            break;
        case Status::Eof:
            message = "End of file";
            break;
        case Status::NoSuchFile:
            message = "No such file";
            break;
        case Status::PermissionDenied:
            message = "Permission denied";
            break;
        case Status::BadMessage:
            message = "Bad message";
            break;
        case Status::OpUnsupported:
            message = "Operation unsupported";
            break;
        default:
            message = "Failure";
        }
    }
    return Writer(Type::Status).u32(id).u32(static_cast<std::uint32_t>(code)).string(message).string("").finish();
}

std::string statusOf(std::uint32_t id, const std::error_code &error)
{
    switch (error.value()) {
    case ENOENT:
        return status(id, Status::NoSuchFile);
    case EACCES:
    case EPERM:
    case EROFS:
        return status(id, Status::PermissionDenied);
    default:
        return status(id, Status::Failure, std::strerror(error.value()));
    }
}

FileEntry folderEntry(const std::string &name)
{
    return FileEntry { name, 0, true, 0 };
}

// The client's path made absolute and cleaned, as REALPATH answers it.
std::string cleanedAbsolute(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return cleanTreePath("/" + path);
}

} // namespace

SftpSession::SftpSession(p2p::ByteStream &stream, std::vector<SharedFolder> shares)
    : m_stream(stream)
    , m_shares(std::move(shares))
{
}

asio::awaitable<void> SftpSession::run()
{
    std::string in;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        while (in.size() >= 4) {
            const std::uint32_t length = (static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[0])) << 24)
                | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[1])) << 16)
                | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[2])) << 8)
                | static_cast<std::uint8_t>(in[3]);
            if (length == 0 || length > kMaxPacket) {
                m_stream.reset();
                co_return;
            }
            if (in.size() < 4 + static_cast<std::size_t>(length))
                break;
            const p2p::Bytes reply = p2p::toBytes(answer(std::string_view(in).substr(4, length)));
            in.erase(0, 4 + static_cast<std::size_t>(length));
            if (reply.empty())
                continue;
            const auto wrote = co_await m_stream.write(reply);
            if (!wrote)
                co_return;
        }
        auto got = co_await m_stream.readSome(buffer);
        if (!got)
            co_return; // the client's end (or a cut-off packet with it)
        in.append(reinterpret_cast<const char *>(buffer), got.value());
    }
}

std::string SftpSession::answer(std::string_view payload)
{
    Reader in(payload);
    const auto type = static_cast<Type>(in.byte());
    if (type == Type::Init) {
        in.u32();
        return Writer(Type::Version).u32(3).finish();
    }
    const std::uint32_t id = in.u32();
    if (in.truncated())
        return status(0, Status::BadMessage);
    const auto bad = [&] { return status(id, Status::BadMessage); };
    const auto handleOf = [&](const std::string &h) -> Handle * {
        auto it = m_handles.find(h);
        return it == m_handles.end() ? nullptr : &it->second;
    };
    switch (type) {
    case Type::Open:
        return open(id, in);
    case Type::Close: {
        const auto h = in.string();
        if (in.truncated())
            return bad();
        return m_handles.erase(h) ? status(id, Status::Ok) : status(id, Status::Failure, "Invalid handle");
    }
    case Type::Read: {
        const auto h = in.string();
        const auto offset = in.u64();
        const auto length = in.u32();
        if (in.truncated())
            return bad();
        auto *handle = handleOf(h);
        if (!handle || handle->dir)
            return status(id, Status::Failure, "Invalid handle");
        return read(id, *handle, offset, length);
    }
    case Type::Write: {
        const auto h = in.string();
        const auto offset = in.u64();
        const auto data = in.string();
        if (in.truncated())
            return bad();
        auto *handle = handleOf(h);
        if (!handle || handle->dir)
            return status(id, Status::Failure, "Invalid handle");
        return write(id, *handle, offset, data);
    }
    case Type::Lstat:
    case Type::Stat: {
        const auto path = in.string();
        if (in.truncated())
            return bad();
        return stat(id, path);
    }
    case Type::Fstat: {
        const auto h = in.string();
        if (in.truncated())
            return bad();
        auto *handle = handleOf(h);
        if (!handle)
            return status(id, Status::Failure, "Invalid handle");
        if (handle->file) {
            auto entry = handle->file->stat();
            if (!entry)
                return statusOf(id, entry.error());
            return Writer(Type::Attrs).u32(id).attrs(entry.value()).finish();
        }
        return stat(id, handle->path);
    }
    case Type::Setstat:
    case Type::Fsetstat: {
        std::string path = in.string();
        const auto wanted = in.attrs();
        if (in.truncated())
            return bad();
        if (type == Type::Fsetstat) {
            auto *handle = handleOf(path);
            if (!handle)
                return status(id, Status::Failure, "Invalid handle");
            path = handle->path;
        }
        return setstat(id, path, wanted);
    }
    case Type::Opendir: {
        const auto path = in.string();
        if (in.truncated())
            return bad();
        return opendir(id, path);
    }
    case Type::Readdir: {
        const auto h = in.string();
        if (in.truncated())
            return bad();
        auto *handle = handleOf(h);
        if (!handle || !handle->dir)
            return status(id, Status::Failure, "Invalid handle");
        return readdir(id, *handle);
    }
    case Type::Remove:
    case Type::Mkdir:
    case Type::Rmdir: {
        const auto path = in.string();
        if (type == Type::Mkdir)
            in.skipAttrs();
        if (in.truncated())
            return bad();
        return command(id, type, path, {});
    }
    case Type::Rename: {
        const auto from = in.string();
        const auto to = in.string();
        if (in.truncated())
            return bad();
        return command(id, type, from, to);
    }
    case Type::Realpath: {
        const auto path = in.string();
        if (in.truncated())
            return bad();
        const std::string cleaned = cleanedAbsolute(path);
        return Writer(Type::Name)
            .u32(id)
            .u32(1)
            .string(cleaned)
            .string(cleaned)
            .attrs(folderEntry(cleaned))
            .finish();
    }
    default:
        // READLINK, SYMLINK, extensions and anything unknown.
        return status(id, Status::OpUnsupported);
    }
}

std::string SftpSession::newHandle(Handle handle)
{
    std::string name = std::to_string(m_nextHandle++);
    m_handles.emplace(name, std::move(handle));
    return name;
}

std::string SftpSession::open(std::uint32_t id, Reader &in)
{
    const auto path = in.string();
    const auto flags = in.u32();
    in.skipAttrs();
    if (in.truncated())
        return status(id, Status::BadMessage);
    if (m_handles.size() >= kMaxHandles)
        return status(id, Status::Failure, "Too many open handles");
    const auto route = routeSftpPath(m_shares, path);
    if (route.kind == TreeRoute::Kind::Missing)
        return status(id, Status::NoSuchFile);
    const bool writing = (flags & (kOpenWrite | kOpenAppend | kOpenCreate | kOpenTruncate)) != 0;
    if (route.kind == TreeRoute::Kind::Root || (writing && !route.share->readWrite))
        return status(id, Status::PermissionDenied);
    if (writing) {
        auto source = newOSSource(route.share->path);
        if (flags & kOpenTruncate) {
            if (auto emptied = source->truncate(route.rel); !emptied)
                return statusOf(id, emptied.error());
        }
        if (flags & kOpenCreate) {
            if (auto made = source->write(route.rel, 0, {}); !made)
                return statusOf(id, made.error());
        }
    }
    Handle handle { path, false, writing };
    if (!writing) {
        const auto open = std::count_if(m_handles.begin(), m_handles.end(), [](const auto &h) { return bool(h.second.file); });
        if (static_cast<std::size_t>(open) >= kMaxOpenFiles)
            return status(id, Status::Failure, "Too many open files");
        // Opened now and read through this one descriptor, so a get spanning a rename-over or a
        // rewrite of the name still reads one file whole.
        auto opened = newOSSource(route.share->path)->openRead(route.rel);
        if (!opened)
            return statusOf(id, opened.error());
        handle.file = std::move(opened).value();
    }
    return Writer(Type::Handle).u32(id).string(newHandle(std::move(handle))).finish();
}

std::string SftpSession::opendir(std::uint32_t id, const std::string &path)
{
    if (m_handles.size() >= kMaxHandles)
        return status(id, Status::Failure, "Too many open handles");
    const auto route = routeSftpPath(m_shares, path);
    if (route.kind == TreeRoute::Kind::Missing)
        return status(id, Status::NoSuchFile);
    Handle handle { path, true, false };
    return Writer(Type::Handle).u32(id).string(newHandle(std::move(handle))).finish();
}

std::string SftpSession::readdir(std::uint32_t id, Handle &handle)
{
    if (!handle.listed) {
        const auto route = routeSftpPath(m_shares, handle.path);
        if (route.kind == TreeRoute::Kind::Missing)
            return status(id, Status::NoSuchFile);
        if (route.kind == TreeRoute::Kind::Root) {
            for (const auto &share : m_shares)
                handle.entries.push_back(folderEntry(share.name));
        } else {
            auto json = newOSSource(route.share->path)->list(route.rel);
            if (!json)
                return statusOf(id, json.error());
            auto entries = decodeEntries(json.value());
            if (!entries)
                return statusOf(id, entries.error());
            handle.entries = std::move(entries.value());
        }
        handle.listed = true;
    }
    if (handle.next >= handle.entries.size())
        return status(id, Status::Eof);
    constexpr std::size_t kPage = 100;
    const std::size_t count = std::min(kPage, handle.entries.size() - handle.next);
    Writer out(Type::Name);
    out.u32(id).u32(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const auto &e = handle.entries[handle.next++];
        out.string(e.name).string(longName(e)).attrs(e);
    }
    return out.finish();
}

std::string SftpSession::read(std::uint32_t id, Handle &handle, std::uint64_t offset, std::uint32_t length)
{
    const auto route = routeSftpPath(m_shares, handle.path);
    if (route.kind != TreeRoute::Kind::Folder)
        return status(id, Status::PermissionDenied);
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return status(id, Status::Eof);
    const auto at = static_cast<std::int64_t>(offset);
    auto got = handle.file ? handle.file->read(at, std::min(length, kMaxRead))
                           : newOSSource(route.share->path)->read(route.rel, at, std::min(length, kMaxRead));
    if (!got)
        return statusOf(id, got.error());
    if (got.value().empty())
        return status(id, Status::Eof);
    return Writer(Type::Data).u32(id).string(p2p::toString(got.value())).finish();
}

std::string SftpSession::write(std::uint32_t id, Handle &handle, std::uint64_t offset, const std::string &data)
{
    if (!handle.write)
        return status(id, Status::PermissionDenied);
    const auto route = routeSftpPath(m_shares, handle.path);
    if (route.kind != TreeRoute::Kind::Folder || !route.share->readWrite)
        return status(id, Status::PermissionDenied);
    if (offset > static_cast<std::uint64_t>(INT64_MAX))
        return status(id, Status::Failure, "Offset too large");
    auto wrote = newOSSource(route.share->path)
                     ->write(route.rel, static_cast<std::int64_t>(offset),
                         p2p::BytesView(reinterpret_cast<const std::uint8_t *>(data.data()), data.size()));
    if (!wrote)
        return statusOf(id, wrote.error());
    return status(id, Status::Ok);
}

std::string SftpSession::stat(std::uint32_t id, const std::string &path)
{
    const auto route = routeSftpPath(m_shares, path);
    if (route.kind == TreeRoute::Kind::Missing)
        return status(id, Status::NoSuchFile);
    FileEntry entry = folderEntry("/");
    if (route.kind == TreeRoute::Kind::Folder) {
        auto json = newOSSource(route.share->path)->stat(route.rel);
        if (!json)
            return statusOf(id, json.error());
        auto decoded = decodeEntry(json.value());
        if (!decoded)
            return statusOf(id, decoded.error());
        entry = decoded.value();
    }
    return Writer(Type::Attrs).u32(id).attrs(entry).finish();
}

std::string SftpSession::setstat(std::uint32_t id, const std::string &path, const Reader::SetAttrs &wanted)
{
    const auto route = routeSftpPath(m_shares, path);
    if (route.kind == TreeRoute::Kind::Missing)
        return status(id, Status::NoSuchFile);
    if (route.kind == TreeRoute::Kind::Root || !route.share->readWrite)
        return status(id, Status::PermissionDenied);
    // Owners are never changed on a peer's word: refused, and nothing else of the request is applied.
    if (wanted.owners)
        return status(id, Status::PermissionDenied);
    // A size, permissions (without set-id and sticky bits) and times are applied within the folder; the
    // size first, while the file is surely writable.
    auto source = newOSSource(route.share->path);
    if (wanted.size) {
        if (auto resized = source->resize(route.rel, *wanted.size); !resized)
            return statusOf(id, resized.error());
    }
    if (wanted.permissions) {
        if (auto changed = source->chmod(route.rel, *wanted.permissions); !changed)
            return statusOf(id, changed.error());
    }
    if (wanted.times) {
        if (auto changed = source->setTimes(route.rel, wanted.times->first, wanted.times->second); !changed)
            return statusOf(id, changed.error());
    }
    return status(id, Status::Ok);
}

std::string SftpSession::command(std::uint32_t id, Type type, const std::string &path, const std::string &target)
{
    const auto route = routeSftpPath(m_shares, path);
    if (route.kind == TreeRoute::Kind::Missing)
        return status(id, Status::NoSuchFile);
    if (route.kind == TreeRoute::Kind::Root || !route.share->readWrite)
        return status(id, Status::PermissionDenied);
    auto source = newOSSource(route.share->path);
    FileSource::Out<void> done;
    switch (type) {
    case Type::Mkdir:
        done = source->mkdir(route.rel);
        break;
    case Type::Rmdir:
    case Type::Remove:
        done = source->remove(route.rel);
        break;
    case Type::Rename: {
        const auto to = routeSftpPath(m_shares, target);
        if (to.kind == TreeRoute::Kind::Missing)
            return status(id, Status::NoSuchFile);
        if (to.kind != TreeRoute::Kind::Folder || to.share->name != route.share->name)
            return status(id, Status::PermissionDenied);
        done = source->rename(route.rel, to.rel);
        break;
    }
    default:
        return status(id, Status::OpUnsupported);
    }
    if (!done)
        return statusOf(id, done.error());
    return status(id, Status::Ok);
}

} // namespace ruzoda::sftp
