// mdutil stand-in. A volume's indexing state is the marker `.metadata_never_index` at its root
// (the last folder up from the path on the same device), as on the Mac:
// - `mdutil -i off <path>` writes it and the desktop indexer's `.trackerignore` there and prints
//   "<path>:\n\tIndexing disabled.";
// - `mdutil -i on <path>` removes both (links as links, never what they point at) and prints
//   "<path>:\n\tIndexing enabled.";
// - `mdutil -s <path>` prints "<path>:\n\tIndexing enabled." or "…disabled." by the marker.
// A root it cannot read or write exits 1 with the reason; anything else is refused by name.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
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

// Removes the marker when there; a missing one is already gone.
bool removeMarker(int folder, const char *name, std::string &error)
{
    if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT)
        return true;
    error = std::string(name) + ": " + std::strerror(errno);
    return false;
}

int report(const std::string &path, bool enabled)
{
    std::printf("%s:\n\tIndexing %s.\n", path.c_str(), enabled ? "enabled" : "disabled");
    return 0;
}

enum class Command { Off, On, Status };

} // namespace

int main(int argc, char **argv)
{
    std::optional<Command> command;
    if (argc == 4 && std::strcmp(argv[1], "-i") == 0 && std::strcmp(argv[2], "off") == 0)
        command = Command::Off;
    else if (argc == 4 && std::strcmp(argv[1], "-i") == 0 && std::strcmp(argv[2], "on") == 0)
        command = Command::On;
    else if (argc == 3 && std::strcmp(argv[1], "-s") == 0)
        command = Command::Status;
    if (!command) {
        std::string what = "mdutil";
        for (int i = 1; i < argc; ++i)
            what += std::string(" ") + argv[i];
        return notAvailable(what);
    }
    const std::string path = argv[argc - 1];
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
    if (*command == Command::Status) {
        struct stat marker {
        };
        const bool present = ::fstatat(folder, kMarkers[0], &marker, AT_SYMLINK_NOFOLLOW) == 0;
        const int lookup = errno;
        ::close(folder);
        if (!present && lookup != ENOENT)
            return fail(root + "/" + kMarkers[0] + ": " + std::strerror(lookup));
        return report(path, !present);
    }
    for (const char *name : kMarkers) {
        std::string error;
        if (!(*command == Command::Off ? writeMarker(folder, name, error) : removeMarker(folder, name, error))) {
            ::close(folder);
            return fail(root + "/" + error);
        }
    }
    ::close(folder);
    return report(path, *command == Command::On);
}
