// mdutil stand-in: `mdutil -i off <path>` keeps the search indexers off the volume that holds
// the path: it writes `.metadata_never_index` and the desktop indexer's `.trackerignore` at
// the volume's root (the last folder up from the path on the same device) and prints
// "<path>:\n\tIndexing disabled.". A root it cannot write to exits 1 with the reason.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "StandInLine.h"

namespace
{

constexpr const char *kMarkers[] = { ".metadata_never_index", ".trackerignore" };

int fail(const std::string &reason)
{
    std::fprintf(stderr, "mdutil: %s\n", oneLine(reason).c_str());
    return 1;
}

int notAvailable(const std::string &what)
{
    return fail(what + " is not available on this system");
}

std::string parentOf(const std::string &path)
{
    const std::string::size_type slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The topmost folder above `real` (links resolved) on the same device as it.
std::string volumeRoot(const std::string &real, dev_t device)
{
    std::string root = real;
    while (root != "/") {
        const std::string parent = parentOf(root);
        struct stat facts {
        };
        if (::stat(parent.c_str(), &facts) != 0 || facts.st_dev != device)
            break;
        root = parent;
    }
    return root;
}

// Creates the marker when missing, never through a link or into anything but a plain file;
// an existing marker is left as it is.
bool writeMarker(int folder, const char *name, std::string &error)
{
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::string(name) + ": " + std::strerror(errno);
        return false;
    }
    struct stat facts {
    };
    const bool plain = ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode);
    ::close(fd);
    if (!plain)
        error = std::string(name) + ": not a regular file";
    return plain;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || std::strcmp(argv[1], "-i") != 0 || std::strcmp(argv[2], "off") != 0) {
        std::string what = "mdutil";
        for (int i = 1; i < argc; ++i)
            what += std::string(" ") + argv[i];
        return notAvailable(what);
    }
    const std::string path = argv[3];
    if (path.empty())
        return notAvailable("indexing of an empty path");
    if (path[0] != '/')
        return notAvailable("indexing of a relative path (" + path + ")");
    char real[PATH_MAX];
    struct stat facts {
    };
    if (::realpath(path.c_str(), real) == nullptr || ::stat(real, &facts) != 0)
        return fail(path + ": " + std::strerror(errno));
    const std::string root = volumeRoot(real, facts.st_dev);
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(root + ": " + std::strerror(errno));
    for (const char *name : kMarkers) {
        std::string error;
        if (!writeMarker(folder, name, error)) {
            ::close(folder);
            return fail(root + "/" + error);
        }
    }
    ::close(folder);
    std::printf("%s:\n\tIndexing disabled.\n", path.c_str());
    return 0;
}
