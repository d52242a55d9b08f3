#define FUSE_USE_VERSION 35

#include "FuseAdapter.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <unistd.h>

#include <fuse.h>

#include "FPLog.h"
#include "MimeTypes.h"
#include "Nfc.h"
#include "ServerPath.h"
#include "TerminationWatch.h"
#include "WebDAVClient.h"

struct FuseAdapter::OpenFile {
    std::string path; // server path; follows a rename while open
    std::string local; // the private copy
    int fd = -1;
    bool writable = false;
    std::atomic<bool> dirty { false };
    // Made by this handle's create, and no upload of it has reached the server yet: all the
    // server holds under its name is the empty placeholder or what a failed upload left.
    bool createdHere = false;
    bool uploaded = false;
    std::mutex uploadLock;
};

namespace
{

// As long as the kernel keeps an attribute.
constexpr auto kListingLife = std::chrono::seconds(1);

FuseAdapter &adapter()
{
    return *static_cast<FuseAdapter *>(fuse_get_context()->private_data);
}

FuseAdapter::OpenFile *openFile(struct fuse_file_info *fi)
{
    return fi ? reinterpret_cast<FuseAdapter::OpenFile *>(fi->fh) : nullptr;
}

std::string identifierFor(const std::string &path)
{
    return path == "/" ? std::string(FPItem::kRootContainerIdentifier) : path;
}

ItemTemplate templateFor(const std::string &path, std::optional<std::string> contentType)
{
    const std::string parent = ServerPath::parent(path);
    return { identifierFor(path), identifierFor(parent), ServerPath::lastComponent(path), std::move(contentType) };
}

void fillStat(const FPItem &item, struct stat &info)
{
    info = {};
    const bool locked = FPItem::isHomeProtected(item.idPath());
    info.st_mode = item.isDir() ? (S_IFDIR | (locked ? 0555 : 0755)) : (S_IFREG | (locked ? 0444 : 0644));
    info.st_nlink = item.isDir() ? 2 : 1;
    info.st_uid = ::getuid();
    info.st_gid = ::getgid();
    info.st_size = item.isDir() ? 0 : item.size();
    info.st_blksize = 4096;
    info.st_blocks = (info.st_size + 511) / 512;
    if (item.modified()) {
        const auto ms = item.modified()->time_since_epoch().count();
        info.st_mtim.tv_sec = ms / 1000;
        info.st_mtim.tv_nsec = (ms % 1000) * 1000000;
    }
    info.st_atim = info.st_mtim;
    info.st_ctim = info.st_mtim;
}

// Runs one extension call and waits for its single completion.
template<typename T, typename Start> T waitFor(Start start)
{
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    start(promise);
    return future.get();
}

class ListingObserver final : public EnumerationObserver
{
public:
    void didEnumerateItems(std::vector<FPItem> items) override
    {
        m_items = std::move(items);
    }
    void finishEnumeratingUpToPage(std::optional<std::string>) override
    {
        m_done.set_value(Result<std::vector<FPItem>, FPError>(std::move(m_items)));
    }
    void finishEnumeratingWithError(FPError error) override
    {
        m_done.set_value(Result<std::vector<FPItem>, FPError>::failure(std::move(error)));
    }
    std::future<Result<std::vector<FPItem>, FPError>> result()
    {
        return m_done.get_future();
    }

private:
    std::vector<FPItem> m_items;
    std::promise<Result<std::vector<FPItem>, FPError>> m_done;
};

// --- entry points -------------------------------------------------------------------------------

int opGetattr(const char *path, struct stat *info, struct fuse_file_info *fi)
{
    return adapter().getattr(path, *info, openFile(fi));
}

int opReaddir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info *, enum fuse_readdir_flags flags)
{
    std::vector<std::pair<std::string, struct stat>> members;
    if (const int error = adapter().readdir(path, members))
        return error;
    const auto plus = (flags & FUSE_READDIR_PLUS) ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags(0);
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (const auto &[name, info] : members) {
        if (fill(buffer, name.c_str(), &info, 0, plus))
            break;
    }
    return 0;
}

int opOpen(const char *path, struct fuse_file_info *fi)
{
    FuseAdapter::OpenFile *opened = nullptr;
    const int error = adapter().open(path, fi->flags, opened);
    fi->fh = reinterpret_cast<uint64_t>(opened);
    return error;
}

int opCreate(const char *path, mode_t, struct fuse_file_info *fi)
{
    FuseAdapter::OpenFile *opened = nullptr;
    const int error = adapter().create(path, opened);
    adapter().forgetListings();
    fi->fh = reinterpret_cast<uint64_t>(opened);
    return error;
}

int opRead(const char *, char *buffer, size_t size, off_t offset, struct fuse_file_info *fi)
{
    return adapter().read(*openFile(fi), buffer, size, offset);
}

int opWrite(const char *, const char *buffer, size_t size, off_t offset, struct fuse_file_info *fi)
{
    return adapter().write(*openFile(fi), buffer, size, offset);
}

int opFlush(const char *, struct fuse_file_info *fi)
{
    const int error = adapter().flush(*openFile(fi));
    adapter().forgetListings();
    return error;
}

int opFsync(const char *, int, struct fuse_file_info *fi)
{
    return adapter().flush(*openFile(fi));
}

int opRelease(const char *, struct fuse_file_info *fi)
{
    adapter().release(openFile(fi));
    adapter().forgetListings();
    return 0;
}

int opTruncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    const int error = adapter().truncate(path, size, openFile(fi));
    adapter().forgetListings();
    return error;
}

int opMkdir(const char *path, mode_t)
{
    const int error = adapter().mkdir(path);
    adapter().forgetListings();
    return error;
}

int opUnlink(const char *path)
{
    const int error = adapter().unlink(path);
    adapter().forgetListings();
    return error;
}

int opRmdir(const char *path)
{
    const int error = adapter().rmdir(path);
    adapter().forgetListings();
    return error;
}

int opRename(const char *from, const char *to, unsigned int flags)
{
    const int error = adapter().rename(from, to, flags);
    adapter().forgetListings();
    return error;
}

// Times, modes and owners are not kept by the server: accepted, not applied.
int opUtimens(const char *, const struct timespec[2], struct fuse_file_info *)
{
    return 0;
}

int opChmod(const char *, mode_t, struct fuse_file_info *)
{
    return 0;
}

int opChown(const char *, uid_t, gid_t, struct fuse_file_info *)
{
    return 0;
}

int opSetxattr(const char *, const char *, const char *, size_t, int)
{
    return -ENOTSUP;
}

int opGetxattr(const char *, const char *, char *, size_t)
{
    return -ENODATA;
}

int opListxattr(const char *, char *, size_t)
{
    return 0;
}

int opRemovexattr(const char *, const char *)
{
    return -ENOTSUP;
}

void *opInit(struct fuse_conn_info *, struct fuse_config *config)
{
    config->attr_timeout = 1.0;
    config->entry_timeout = 1.0;
    config->negative_timeout = 0.0;
    return fuse_get_context()->private_data;
}

fuse_operations makeOperations()
{
    fuse_operations ops {};
    ops.getattr = opGetattr;
    ops.readdir = opReaddir;
    ops.open = opOpen;
    ops.create = opCreate;
    ops.read = opRead;
    ops.write = opWrite;
    ops.flush = opFlush;
    ops.fsync = opFsync;
    ops.release = opRelease;
    ops.truncate = opTruncate;
    ops.mkdir = opMkdir;
    ops.unlink = opUnlink;
    ops.rmdir = opRmdir;
    ops.rename = opRename;
    ops.utimens = opUtimens;
    ops.chmod = opChmod;
    ops.chown = opChown;
    ops.setxattr = opSetxattr;
    ops.getxattr = opGetxattr;
    ops.listxattr = opListxattr;
    ops.removexattr = opRemovexattr;
    ops.init = opInit;
    return ops;
}

// libfuse's own messages: the last one before a failed mount is its reason.
std::mutex s_logLock;
std::string s_lastFuseMessage;
bool s_mounted = false;

void captureFuseLog(enum fuse_log_level, const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::lock_guard lock(s_logLock);
    if (s_mounted)
        std::fprintf(stderr, "%s\n", line.c_str());
    else
        s_lastFuseMessage = line;
}

} // namespace

FuseAdapter::FuseAdapter(ExtensionMaker makeExtension)
    : m_makeExtension(std::move(makeExtension))
{
}

int FuseAdapter::errnoFor(const FPError &error)
{
    switch (error.domain) {
    case FPError::Domain::FileProvider:
        switch (error.code) {
        case FPError::kNotAuthenticated:
            return EACCES;
        case FPError::kNoSuchItem:
            return ENOENT;
        default:
            break;
        }
        switch (error.httpStatus) {
        case 404:
        case 409:
            return ENOENT;
        case 403:
            return EACCES;
        case 507:
            return ENOSPC;
        default:
            return EIO;
        }
    case FPError::Domain::Posix:
        return error.code > 0 ? error.code : EIO;
    case FPError::Domain::Cocoa:
        return error.code == FPError::kFileExists ? EEXIST : EIO;
    case FPError::Domain::Transport:
        return EIO;
    }
    return EIO;
}

Result<FPItem, int> FuseAdapter::lookup(const std::string &path)
{
    return waitFor<Result<FPItem, int>>([&](auto promise) {
        m_extension->item(identifierFor(path), [promise](std::optional<FPItem> item, std::optional<FPError> error) {
            if (item)
                promise->set_value(std::move(*item));
            else
                promise->set_value(Result<FPItem, int>::failure(errnoFor(error.value_or(FPError::transport(0, "")))));
        });
    });
}

Result<std::vector<FPItem>, int> FuseAdapter::listing(const std::string &path)
{
    auto observer = std::make_shared<ListingObserver>();
    auto result = observer->result();
    m_extension->enumerator(identifierFor(path))->enumerateItems(observer);
    auto listed = result.get();
    if (!listed)
        return Result<std::vector<FPItem>, int>::failure(errnoFor(listed.error()));
    return std::move(listed).value();
}

Result<std::string, int> FuseAdapter::localCopy(const std::string &path, bool empty)
{
    if (!empty)
        return fetch(path);
    if (auto made = FileProviderExtension::emptyTempFile())
        return std::move(*made);
    return Result<std::string, int>::failure(EIO);
}

Result<std::string, int> FuseAdapter::fetch(const std::string &path)
{
    return waitFor<Result<std::string, int>>([&](auto promise) {
        m_extension->fetchContents(identifierFor(path),
            [promise](std::optional<std::string> file, std::optional<FPItem>, std::optional<FPError> error) {
                if (file)
                    promise->set_value(std::move(*file));
                else
                    promise->set_value(Result<std::string, int>::failure(errnoFor(error.value_or(FPError::transport(0, "")))));
            });
    });
}

int FuseAdapter::upload(const std::string &path, const std::string &localFile)
{
    forgetListings();
    return waitFor<int>([&](auto promise) {
        m_extension->modifyItem(templateFor(path, std::nullopt), ItemField::Contents, localFile, 0,
            [promise](WriteResult result) { promise->set_value(result.error ? errnoFor(*result.error) : 0); });
    });
}

FuseAdapter::OpenFile *FuseAdapter::track(std::string path, std::string local, int fd, bool writable, bool dirty)
{
    auto *file = new OpenFile;
    file->path = std::move(path);
    file->local = std::move(local);
    file->fd = fd;
    file->writable = writable;
    file->dirty = dirty;
    std::lock_guard lock(m_lock);
    m_open.insert(file);
    if (writable)
        m_writers.emplace(file->path, file);
    return file;
}

std::optional<FPItem> FuseAdapter::remembered(const std::string &path)
{
    std::lock_guard lock(m_listedLock);
    const auto it = m_listed.find(path);
    if (it == m_listed.end() || std::chrono::steady_clock::now() - it->second.at > kListingLife)
        return std::nullopt;
    return it->second.item;
}

void FuseAdapter::remember(const std::string &folder, const std::vector<std::pair<std::string, FPItem>> &members)
{
    const auto now = std::chrono::steady_clock::now();
    const std::string base = folder == "/" ? std::string() : folder;
    std::lock_guard lock(m_listedLock);
    std::erase_if(m_listed, [&](const auto &entry) { return now - entry.second.at > kListingLife; });
    for (const auto &[name, item] : members)
        m_listed.insert_or_assign(base + "/" + name, Listed { item, now });
}

void FuseAdapter::forgetListings()
{
    std::lock_guard lock(m_listedLock);
    m_listed.clear();
}

int FuseAdapter::getattr(const std::string &path, struct stat &info, OpenFile *open)
{
    if (auto item = remembered(path)) {
        fillStat(*item, info);
    } else {
        auto found = lookup(path);
        if (!found)
            return -found.error();
        fillStat(found.value(), info);
    }
    // While a file is being written, its size is the local copy's.
    int localFd = open && open->writable ? open->fd : -1;
    if (localFd < 0) {
        std::lock_guard lock(m_lock);
        if (const auto it = m_writers.find(path); it != m_writers.end())
            localFd = it->second->fd;
    }
    if (struct stat local {}; localFd >= 0 && ::fstat(localFd, &local) == 0) {
        info.st_size = local.st_size;
        info.st_blocks = local.st_blocks;
        info.st_mtim = local.st_mtim;
    }
    return 0;
}

int FuseAdapter::readdir(const std::string &path, std::vector<std::pair<std::string, struct stat>> &members)
{
    auto listed = listing(path);
    if (!listed)
        return -listed.error();
    const std::string folder = Nfc::normalized(path);
    std::vector<std::pair<std::string, FPItem>> shown;
    for (const FPItem &item : listed.value()) {
        // What the server names outside this folder, or by a name no directory can hold, stays out.
        const std::string name = item.filename();
        if (!FileProviderExtension::validName(name) || Nfc::normalized(ServerPath::parent(item.idPath())) != folder)
            continue;
        struct stat info {};
        fillStat(item, info);
        members.emplace_back(name, info);
        shown.emplace_back(name, item);
    }
    remember(path, shown);
    return 0;
}

int FuseAdapter::open(const std::string &path, int flags, OpenFile *&opened)
{
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (writing && FPItem::isHomeProtected(path))
        return -EPERM;
    if (writing)
        forgetListings();
    auto copy = localCopy(path, writing && (flags & O_TRUNC));
    if (!copy)
        return -copy.error();
    std::string local = std::move(copy).value();
    const int fd = ::open(local.c_str(), (writing ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        ::unlink(local.c_str());
        return -error;
    }
    opened = track(path, std::move(local), fd, writing, writing && (flags & O_TRUNC));
    return 0;
}

int FuseAdapter::create(const std::string &path, OpenFile *&opened)
{
    forgetListings();
    const int error = waitFor<int>([&](auto promise) {
        m_extension->createItem(templateFor(path, std::nullopt), std::nullopt,
            [promise](WriteResult result) { promise->set_value(result.error ? errnoFor(*result.error) : 0); });
    });
    if (error)
        return -error;
    auto empty = FileProviderExtension::emptyTempFile();
    if (!empty)
        return -EIO;
    const int fd = ::open(empty->c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int failed = errno;
        ::unlink(empty->c_str());
        return -failed;
    }
    opened = track(path, std::move(*empty), fd, true, false);
    opened->createdHere = true;
    return 0;
}

int FuseAdapter::read(OpenFile &file, char *buffer, size_t size, off_t offset)
{
    const ssize_t got = ::pread(file.fd, buffer, size, offset);
    return got < 0 ? -errno : int(got);
}

int FuseAdapter::write(OpenFile &file, const char *buffer, size_t size, off_t offset)
{
    if (!file.writable)
        return -EBADF;
    const ssize_t put = ::pwrite(file.fd, buffer, size, offset);
    if (put < 0)
        return -errno;
    file.dirty = true;
    return int(put);
}

int FuseAdapter::flush(OpenFile &file)
{
    if (!file.writable)
        return 0;
    std::lock_guard lock(file.uploadLock);
    if (!file.dirty.exchange(false))
        return 0;
    std::string path;
    {
        std::lock_guard paths(m_lock);
        path = file.path;
    }
    const int error = upload(path, file.local);
    if (error)
        file.dirty = true;
    else
        file.uploaded = true;
    return -error;
}

void FuseAdapter::release(OpenFile *file)
{
    if (!file)
        return;
    if (file->writable) {
        // Whatever the last flush could not send gets one more try; its failure is logged by the
        // extension, and nobody is left to tell.
        const int error = flush(*file);
        // A new file whose contents never arrived is no file: the placeholder, or the partial a
        // failed upload left (a server out of room keeps one), goes, so the folder shows what
        // the writer was told. An earlier upload that reached the server is kept.
        if (error && file->createdHere && !file->uploaded) {
            std::string path;
            {
                std::lock_guard paths(m_lock);
                path = file->path;
            }
            if (const int left = unlink(path))
                fpLog("removing the unfinished " + path + " failed: " + std::strerror(-left));
        }
        std::lock_guard lock(m_lock);
        for (auto it = m_writers.begin(); it != m_writers.end(); ++it) {
            if (it->second == file) {
                m_writers.erase(it);
                break;
            }
        }
    }
    {
        std::lock_guard lock(m_lock);
        m_open.erase(file);
    }
    ::close(file->fd);
    ::unlink(file->local.c_str());
    delete file;
}

int FuseAdapter::truncate(const std::string &path, off_t size, OpenFile *open)
{
    if (FPItem::isHomeProtected(path))
        return -EPERM;
    if (!open) {
        std::lock_guard lock(m_lock);
        if (const auto it = m_writers.find(path); it != m_writers.end())
            open = it->second;
    }
    forgetListings();
    if (open && open->writable) {
        if (::ftruncate(open->fd, size) != 0)
            return -errno;
        open->dirty = true;
        return 0;
    }
    auto copy = localCopy(path, size == 0);
    if (!copy)
        return -copy.error();
    const std::string local = std::move(copy).value();
    if (size != 0 && ::truncate(local.c_str(), size) != 0) {
        const int error = errno;
        ::unlink(local.c_str());
        return -error;
    }
    const int error = upload(path, local);
    ::unlink(local.c_str());
    return -error;
}

int FuseAdapter::mkdir(const std::string &path)
{
    forgetListings();
    return -waitFor<int>([&](auto promise) {
        m_extension->createItem(templateFor(path, std::string(MimeTypes::kFolder)), std::nullopt,
            [promise](WriteResult result) { promise->set_value(result.error ? errnoFor(*result.error) : 0); });
    });
}

int FuseAdapter::unlink(const std::string &path)
{
    forgetListings();
    return -waitFor<int>([&](auto promise) {
        m_extension->deleteItem(identifierFor(path),
            [promise](std::optional<FPError> error) { promise->set_value(error ? errnoFor(*error) : 0); });
    });
}

int FuseAdapter::rmdir(const std::string &path)
{
    // A server DELETE takes a folder with all it holds; here contents go only one by one.
    auto listed = listing(path);
    if (!listed)
        return -listed.error();
    if (!listed.value().empty())
        return -ENOTEMPTY;
    return unlink(path);
}

int FuseAdapter::rename(const std::string &from, const std::string &to, unsigned flags)
{
    if (flags & RENAME_EXCHANGE)
        return -EINVAL;
    forgetListings();
    auto source = lookup(from);
    if (!source)
        return -source.error();
    const bool folder = source.value().isDir();
    unsigned options = 0;
    if (!(flags & RENAME_NOREPLACE)) {
        auto target = lookup(to);
        if (target) {
            if (folder != target.value().isDir())
                return folder ? -ENOTDIR : -EISDIR;
            if (target.value().isDir()) {
                auto listed = listing(to);
                if (!listed)
                    return -listed.error();
                if (!listed.value().empty())
                    return -ENOTEMPTY;
            }
            options = ModifyOption::ReplaceExisting;
        } else if (target.error() != ENOENT) {
            return -target.error();
        }
    }
    ItemTemplate moved = templateFor(to, source.value().contentType());
    moved.itemIdentifier = identifierFor(from);
    const int error = waitFor<int>([&](auto promise) {
        m_extension->modifyItem(moved, ItemField::Filename | ItemField::ParentItemIdentifier, std::nullopt, options,
            [promise](WriteResult result) { promise->set_value(result.error ? errnoFor(*result.error) : 0); });
    });
    if (error)
        return -error;
    std::lock_guard lock(m_lock);
    for (auto it = m_writers.begin(); it != m_writers.end();) {
        if (it->first == from) {
            OpenFile *file = it->second;
            file->path = to;
            it = m_writers.erase(it);
            m_writers.emplace(to, file);
        } else {
            ++it;
        }
    }
    return 0;
}

int FuseAdapter::serve(const std::string &mountPoint)
{
    // Before the first thread: every thread after it leaves the termination signals to the watch.
    TerminationWatch termination;
    fuse_set_log_func(captureFuseLog);
    const char *argv[] = { "VelmoraFileProvider", "-o", "fsname=VelmoraDrive,subtype=velmora,default_permissions" };
    struct fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
    static const fuse_operations operations = makeOperations();
    struct fuse *fuse = fuse_new(&args, &operations, sizeof operations, this);
    if (!fuse) {
        std::fprintf(stderr, "cannot mount %s: %s\n", mountPoint.c_str(), s_lastFuseMessage.c_str());
        return 1;
    }
    // Watched first: a SIGTERM that comes as soon as the mount shows still ends the loop cleanly.
    struct fuse_session *session = fuse_get_session(fuse);
    termination.watch(session);
    if (fuse_mount(fuse, mountPoint.c_str()) != 0) {
        std::string reason;
        {
            std::lock_guard lock(s_logLock);
            reason = s_lastFuseMessage.empty() ? "the mount was refused" : s_lastFuseMessage;
        }
        std::fprintf(stderr, "cannot mount %s: %s\n", mountPoint.c_str(), reason.c_str());
        termination.loopEnded();
        fuse_destroy(fuse);
        return 1;
    }
    {
        std::lock_guard lock(s_logLock);
        s_mounted = true;
    }
    m_owned = m_makeExtension();
    m_extension = m_owned.get();
    struct fuse_loop_config loop {};
    loop.clone_fd = 0;
    loop.max_idle_threads = 16;
    termination.loopStarting();
    const int served = fuse_loop_mt(fuse, &loop);
    termination.loopEnded();
    fuse_unmount(fuse);
    fuse_destroy(fuse);
    m_extension = nullptr;
    m_owned.reset();
    // Handles whose release never came: their local copies are nobody's now.
    for (OpenFile *file : m_open) {
        ::close(file->fd);
        ::unlink(file->local.c_str());
        delete file;
    }
    m_open.clear();
    m_writers.clear();
    if (served < 0) {
        std::fprintf(stderr, "serving %s failed: %s\n", mountPoint.c_str(), std::strerror(-served));
        return 1;
    }
    return 0;
}
