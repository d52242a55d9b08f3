#pragma once

#include <functional>
#include <chrono>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "FPError.h"
#include "FileProviderExtension.h"
#include "Platform/Result.h"

// Serves the extension as a FUSE file system: lookups and listings go to the server on every
// call (the kernel keeps attributes and entries for a second), an open file lives in the private
// temporary folder while it is open and goes back to the server when it is flushed or closed.
class FuseAdapter final
{
public:
    using ExtensionMaker = std::function<std::unique_ptr<FileProviderExtension>()>;
    // The extension is made once the mount stands, so that a failed mount says only why.
    explicit FuseAdapter(ExtensionMaker makeExtension);
    FuseAdapter(const FuseAdapter &) = delete;
    FuseAdapter &operator=(const FuseAdapter &) = delete;

    // Mounts at `mountPoint` and serves in the foreground until SIGTERM, SIGINT, SIGHUP or an
    // unmount; 0 then, 1 after a one-line reason on standard error when the mount fails.
    int serve(const std::string &mountPoint);

    // The errno value a failure of the extension becomes.
    static int errnoFor(const FPError &error);

    struct OpenFile;

    // The operations, called by the static entry points with the adapter that serves the mount.
    int getattr(const std::string &path, struct stat &info, OpenFile *open);
    // The direct members with valid names, with their attributes.
    int readdir(const std::string &path, std::vector<std::pair<std::string, struct stat>> &members);
    int open(const std::string &path, int flags, OpenFile *&opened);
    int create(const std::string &path, OpenFile *&opened);
    int read(OpenFile &file, char *buffer, size_t size, off_t offset);
    int write(OpenFile &file, const char *buffer, size_t size, off_t offset);
    int flush(OpenFile &file);
    void release(OpenFile *file);
    int truncate(const std::string &path, off_t size, OpenFile *open);
    int mkdir(const std::string &path);
    int unlink(const std::string &path);
    int rmdir(const std::string &path);
    int rename(const std::string &from, const std::string &to, unsigned flags);
    // Around every write: what listings reported before it no longer stands.
    void forgetListings();

private:
    Result<FPItem, int> lookup(const std::string &path);
    Result<std::vector<FPItem>, int> listing(const std::string &path);
    // Uploads the local file through modifyItem; 0 or the errno value.
    int upload(const std::string &path, const std::string &localFile);
    Result<std::string, int> fetch(const std::string &path);
    // A new private file: empty, or the server's contents of `path`.
    Result<std::string, int> localCopy(const std::string &path, bool empty);
    OpenFile *track(std::string path, std::string local, int fd, bool writable, bool dirty);

    std::optional<FPItem> remembered(const std::string &path);
    void remember(const std::string &folder, const std::vector<std::pair<std::string, FPItem>> &members);

    ExtensionMaker m_makeExtension;
    std::unique_ptr<FileProviderExtension> m_owned;
    FileProviderExtension *m_extension = nullptr;
    std::mutex m_lock;
    // Files open for writing, by server path: their local size is the one to show.
    std::multimap<std::string, OpenFile *> m_writers;
    // Every handle the kernel has not released yet: releases come after close() returns, so an
    // unmount can come first, and their local files go when serving ends.
    std::set<OpenFile *> m_open;
    // The items a listing just reported, for the lookups that follow it within the kernel's
    // attribute time (ls -l asks for every member right after the listing).
    struct Listed {
        FPItem item;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex m_listedLock;
    std::unordered_map<std::string, Listed> m_listed;
};
