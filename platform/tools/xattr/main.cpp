// xattr stand-in: `-w <name> <value> <file>...`, `-p <name> <file>...` and
// `-d <name> <file>...`, each with `-r` to walk folders too. An attribute <name> is stored
// as user.<name>; the named files are followed when they are links, links met in a walk are
// left alone (Linux keeps no user attributes on links). A file system without user
// attributes (vfat, exFAT, older tmpfs) gives its error and exit status 1. `-r -d` passes
// over entries that never had the attribute.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

namespace
{

constexpr int kExitFailed = 1;

enum class Action { None, Write, Print, Delete };

struct Request {
    Action action = Action::None;
    bool recursive = false;
    std::string name;
    std::string value;
    std::vector<std::string> files;
};

int usage(const std::string &reason)
{
    std::fprintf(stderr, "xattr: %s\n", reason.c_str());
    return kExitFailed;
}

// Set by each file's work; the exit status is 1 when any file failed.
bool s_failed = false;
const Request *s_request = nullptr;

void report(const std::string &file, const std::string &what)
{
    std::fprintf(stderr, "xattr: %s: %s\n", file.c_str(), what.c_str());
    s_failed = true;
}

// The named files reach here through their links; walked links never do.
void act(const std::string &file)
{
    const Request &request = *s_request;
    const std::string key = "user." + request.name;
    switch (request.action) {
    case Action::Write:
        if (::setxattr(file.c_str(), key.c_str(), request.value.data(), request.value.size(), 0) != 0)
            report(file, std::strerror(errno));
        return;
    case Action::Delete:
        // A walk clears what it finds; only a named file must have had the attribute.
        if (::removexattr(file.c_str(), key.c_str()) != 0 && !(errno == ENODATA && request.recursive))
            report(file, errno == ENODATA ? "No such xattr: " + request.name : std::string(std::strerror(errno)));
        return;
    case Action::Print: {
        const ssize_t size = ::getxattr(file.c_str(), key.c_str(), nullptr, 0);
        std::string value(size > 0 ? std::size_t(size) : 0, '\0');
        if (size < 0 || (size > 0 && ::getxattr(file.c_str(), key.c_str(), value.data(), value.size()) != size)) {
            report(file, errno == ENODATA ? "No such xattr: " + request.name : std::string(std::strerror(errno)));
            return;
        }
        if (request.files.size() > 1 || request.recursive)
            std::printf("%s: %s\n", file.c_str(), value.c_str());
        else
            std::printf("%s\n", value.c_str());
        return;
    }
    case Action::None:
        break;
    }
}

int visit(const char *path, const struct stat *, int type, struct FTW *where)
{
    // The top was handled as named; links in the tree are not followed or changed.
    if (where->level == 0 || type == FTW_SL || type == FTW_SLN)
        return 0;
    if (type == FTW_DNR || type == FTW_NS) {
        report(path, std::strerror(EACCES));
        return 0;
    }
    act(path);
    return 0;
}

bool parse(int argc, char **argv, Request &request, std::string &reason)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        const std::string flags = argv[i];
        if (flags == "--") {
            ++i;
            break;
        }
        for (std::size_t k = 1; k < flags.size(); ++k) {
            const char flag = flags[k];
            const Action action = flag == 'w' ? Action::Write
                : flag == 'p'                 ? Action::Print
                : flag == 'd'                 ? Action::Delete
                                              : Action::None;
            if (flag == 'r') {
                request.recursive = true;
            } else if (action != Action::None && request.action == Action::None) {
                request.action = action;
            } else if (action != Action::None) {
                reason = "only one of -w, -p and -d";
                return false;
            } else {
                reason = std::string("-") + flag + " is not available on this system";
                return false;
            }
        }
    }
    if (request.action == Action::None) {
        reason = "listing attributes is not available on this system";
        return false;
    }
    const int needed = request.action == Action::Write ? 3 : 2;
    if (argc - i < needed) {
        reason = "usage: xattr -w [-r] <name> <value> <file>... | -p [-r] <name> <file>... | -d [-r] <name> <file>...";
        return false;
    }
    request.name = argv[i++];
    if (request.name.empty()) {
        reason = "an attribute needs a name";
        return false;
    }
    if (request.action == Action::Write)
        request.value = argv[i++];
    for (; i < argc; ++i)
        request.files.emplace_back(argv[i]);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Request request;
    std::string reason;
    if (!parse(argc, argv, request, reason))
        return usage(reason);
    s_request = &request;
    for (const std::string &file : request.files) {
        struct stat info {
        };
        if (::stat(file.c_str(), &info) != 0) {
            report(file, std::strerror(errno));
            continue;
        }
        act(file);
        if (request.recursive && S_ISDIR(info.st_mode))
            ::nftw(file.c_str(), visit, 32, FTW_PHYS);
    }
    return s_failed ? kExitFailed : 0;
}
