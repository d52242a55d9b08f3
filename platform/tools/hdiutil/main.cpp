// hdiutil stand-in: `attach [-nobrowse] [-noautoopen] <image>` mounts a squashfs image
// through squashfuse at $XDG_RUNTIME_DIR/velmora/Volumes/<stem> and prints
// "<image>\tsquashfs\t<mount point>"; `detach <mount point> [-force]` unmounts it with
// fusermount3. An image may carry a signature after the file system (our signing tool
// appends one); only the file system's own bytes are read.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kExitFailed = 1;
constexpr const char *kSquashfuse = "/usr/bin/squashfuse";
constexpr const char *kFusermount = "/usr/bin/fusermount3";
// "hsqs": a little-endian squashfs superblock.
constexpr std::uint32_t kSquashfsMagic = 0x73717368;
constexpr std::size_t kSuperblockSize = 96;
// The eight bytes from here (40 to 47) hold the file system's length and lie inside the 96 bytes
// that are read.
constexpr std::size_t kBytesUsedOffset = 40;

int fail(const std::string &reason)
{
    std::fprintf(stderr, "hdiutil: %s\n", reason.c_str());
    return kExitFailed;
}

int notAvailable(const std::string &what)
{
    return fail(what + " is not available on this system");
}

// Uses lstat, so a link that leads to a folder does not count as one. makeFolder relies on this.
bool isDirectory(const std::string &path)
{
    struct stat info {
    };
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Starts at the highest byte and shifts down to the first, whatever the machine's own byte order.
// The bytes 68 73 71 73 become 0x73, 0x7371, 0x737173 and at last 0x73717368. A count above 8
// would push the top bytes out of the result.
std::uint64_t littleEndian(const unsigned char *bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// A whole squashfs file system at the start of the file: the magic, and no more bytes
// claimed than the file holds (a truncated download fails here, not half-way through a copy).
bool isSquashfsImage(const std::string &path, std::string &reason)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char superblock[kSuperblockSize] {};
    struct stat info {
    };
    const ssize_t read = ::pread(fd, superblock, sizeof superblock, 0);
    // Both results are kept before the descriptor is closed, so the one close serves every way out
    // below.
    const bool statted = ::fstat(fd, &info) == 0;
    ::close(fd);
    // A file shorter than 96 bytes gives a short read and ends here, before its length field is
    // looked at.
    if (!statted || !S_ISREG(info.st_mode) || read != ssize_t(sizeof superblock)
        || littleEndian(superblock, 4) != kSquashfsMagic) {
        reason = "attach failed - image not recognized";
        return false;
    }
    // Only a claim larger than the file fails, since bytes may follow the file system: 4096
    // claimed in a file of 5000 passes, 5000 claimed in a file of 4096 does not.
    if (littleEndian(superblock + kBytesUsedOffset, 8) > std::uint64_t(info.st_size)) {
        reason = "attach failed - image is truncated";
        return false;
    }
    return true;
}

// Runs a program with these arguments, its output on ours; its exit status, -1 when it
// could not run.
int run(const std::vector<std::string> &args)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The pointers lead into the strings of args, which the child holds in its own copy until
        // exec replaces it. execv needs the null pointer at the end to find where the list stops.
        std::vector<char *> argv;
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        // Nothing of ours is for the mount helper to read.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        // Reached only when exec failed. _Exit leaves the stdio buffers copied from the parent
        // unflushed, so pending output is not written twice. The caller sees 127 here; -1 stands
        // for a failed fork or a child ended by a signal.
        std::_Exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Undoes the octal escapes of a mountinfo field (\040 for a blank and so on).
std::string unescape(const std::string &field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash, otherwise it is kept as it stands. In
        // "/My\040Disk" the digits 040 are octal for 32, a blank; i then moves to the last digit
        // and the loop's own step passes it.
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += char(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool isMountPoint(const std::string &given)
{
    // The table names the resolved path.
    char *resolved = ::realpath(given.c_str(), nullptr);
    // realpath fails for a path that does not exist, which therefore counts as not mounted.
    if (!resolved)
        return false;
    const std::string path = resolved;
    std::free(resolved);
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        // id parent major:minor root mount-point ...
        std::istringstream fields(line);
        std::string field;
        // Each pass overwrites field, so after five it holds the mount point. Blanks inside a path
        // are escaped in the table, so splitting at white space cannot cut one in two. A shorter
        // line leaves fields in a failed state and is passed over.
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        if (fields && unescape(field) == path)
            return true;
    }
    return false;
}

// Tries mkdir first and accepts EEXIST only for a real folder, so a file or a link in that place
// is refused. The mode applies to a new folder only; one that exists keeps its own.
bool makeFolder(const std::string &path, mode_t mode)
{
    return ::mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && isDirectory(path));
}

std::string volumesRoot(std::string &reason)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') {
        reason = "XDG_RUNTIME_DIR is not set";
        return {};
    }
    const std::string velmora = std::string(runtime) + "/velmora";
    const std::string volumes = velmora + "/Volumes";
    // mkdir makes a single level, so the parent has to come first.
    if (!makeFolder(velmora, 0700) || !makeFolder(volumes, 0700)) {
        reason = volumes + ": " + std::strerror(errno);
        return {};
    }
    return volumes;
}

std::string stemOf(const std::string &path)
{
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name. "/tmp/App.1.2.img"
    // gives "App.1.2", while ".img" stays whole because its only dot is at position 0.
    std::string name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name.empty() ? std::string("Volume") : name;
}

int attach(const std::vector<std::string> &args)
{
    std::string image;
    for (const std::string &arg : args) {
        if (arg == "-nobrowse" || arg == "-noautoopen")
            continue;
        if (!arg.empty() && arg[0] == '-')
            return notAvailable("attach " + arg);
        if (!image.empty())
            return fail("attach takes one image");
        image = arg;
    }
    if (image.empty())
        return fail("attach needs an image");
    std::string reason;
    // The image is checked before any folder is made, so a rejected one leaves nothing behind.
    if (!isSquashfsImage(image, reason))
        return fail(reason);
    const std::string root = volumesRoot(reason);
    // A usable root starts with a slash, so an empty string can stand for failure, with the cause
    // in reason.
    if (root.empty())
        return fail(reason);

    // A free name: "<stem>", then "<stem> 1", "<stem> 2", ...
    const std::string stem = stemOf(image);
    std::string mountPoint;
    for (int n = 0; n < 100 && mountPoint.empty(); ++n) {
        // mkdir both tests and claims the name in one step, so two attaches running at once cannot
        // take the same folder. A name in use or left over fails and the next is tried, up to
        // "<stem> 99".
        const std::string candidate = root + '/' + stem + (n == 0 ? std::string() : ' ' + std::to_string(n));
        if (::mkdir(candidate.c_str(), 0700) == 0)
            mountPoint = candidate;
    }
    if (mountPoint.empty())
        return fail("attach failed - no free mount point for " + stem);
    // Exit status 0 alone is not enough: the mount must also show in the kernel's table before its
    // path is printed. On failure the folder claimed above is removed again, so its name is free
    // for the next attach.
    if (run({ kSquashfuse, image, mountPoint }) != 0 || !isMountPoint(mountPoint)) {
        ::rmdir(mountPoint.c_str());
        return fail("attach failed - could not mount " + image);
    }
    std::printf("%s\tsquashfs\t%s\n", image.c_str(), mountPoint.c_str());
    return 0;
}

int detach(const std::vector<std::string> &args)
{
    std::string mountPoint;
    bool force = false;
    for (const std::string &arg : args) {
        if (arg == "-force") {
            force = true;
            continue;
        }
        if (!arg.empty() && arg[0] == '-')
            return notAvailable("detach " + arg);
        if (!mountPoint.empty())
            return fail("detach takes one mount point");
        mountPoint = arg;
    }
    // Trailing slashes go, so "/a/Volumes/App//" becomes "/a/Volumes/App" for the commands and
    // messages below. The size test keeps "/" from shrinking to nothing.
    while (mountPoint.size() > 1 && mountPoint.back() == '/')
        mountPoint.pop_back();
    if (mountPoint.empty())
        return fail("detach needs a mount point");
    // Asked ahead of the unmount because every failure of fusermount3 below is reported as busy.
    if (!isMountPoint(mountPoint))
        return fail("detach failed - " + mountPoint + " is not mounted");
    // With -z the mount leaves the folder tree at once, even while files on it are open, and ends
    // when the last of them is closed.
    const std::vector<std::string> command = force ? std::vector<std::string> { kFusermount, "-u", "-z", mountPoint }
                                                   : std::vector<std::string> { kFusermount, "-u", mountPoint };
    if (run(command) != 0)
        return fail("detach failed - " + mountPoint + " is busy");
    ::rmdir(mountPoint.c_str());
    // The result of rmdir does not count, as the volume is already out. A folder that stays merely
    // makes attach pick the next number.
    std::printf("\"%s\" ejected.\n", mountPoint.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return fail("usage: hdiutil attach [-nobrowse] [-noautoopen] <image> | hdiutil detach <mount point> [-force]");
    const std::string verb = argv[1];
    // Needs argc to be at least 2, which the test above ensures; with exactly 2 the list is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (verb == "attach")
        return attach(args);
    if (verb == "detach")
        return detach(args);
    return notAvailable(verb);
}
