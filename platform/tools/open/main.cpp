// open stand-in: `open [-n] [-a] <bundle>` starts the bundle's executable detached
// (passing -n on as "new instance") and records the launch as the bundle's last use in the
// metadata store that mdls reads; `open <path|URL>` hands over to xdg-open.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "metadata/MetadataStore.h"
#include "plist/PlistReader.h"
#include "StandInLine.h"

namespace
{

constexpr int kExitFailed = 1;

int fail(const std::string &reason)
{
    std::fprintf(stderr, "open: %s\n", oneLine(reason).c_str());
    return kExitFailed;
}

int notAvailable(const std::string &what)
{
    return fail(what + " is not available on this system");
}

bool isDirectory(const std::string &path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// stat() follows links, so a link whose target is gone counts as missing.
bool exists(const std::string &path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0;
}

// "/Apps/Foo.app//" becomes "/Apps/Foo.app", while "/" alone is kept. isBundle() and
// executableOf() look at the last characters of the path, so main trims it before calling them.
std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The suffix test is case-sensitive and needs at least one character before ".app". A folder with
// the suffix but no Contents folder is not a bundle, and main then treats it as an ordinary path.
bool isBundle(const std::string &path)
{
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".app") == 0 && isDirectory(path + "/Contents");
}

// scheme:rest, the scheme being a letter followed by letters, digits, + - or .
bool isUrl(const std::string &text)
{
    const std::size_t colon = text.find(':');
    // A colon at index 0 or 1 is refused, so "c:notes" is not a URL, while "mailto:x" is, with its
    // colon at index 6.
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// CFBundleExecutable from Info.plist, else the bundle's own name.
std::string executableOf(const std::string &bundle, std::string &error)
{
    // Stays empty when the plist cannot be read, or when the key is missing or not a string; the
    // fallback below then applies.
    std::string name;
    const PlistReadResult info = PlistReader::readFile(bundle + "/Contents/Info.plist");
    if (info.ok()) {
        const PlistValue *executable = info.value->find("CFBundleExecutable");
        if (executable && executable->is(PlistValue::Kind::String))
            name = executable->text();
    }
    if (name.empty()) {
        const std::size_t slash = bundle.rfind('/');
        name = bundle.substr(slash == std::string::npos ? 0 : slash + 1);
        // Drops ".app", which isBundle() has already found at the end: "/Apps/Foo.app" gives
        // "Foo". A folder named just ".app" gives an empty name, which the next check refuses.
        name.resize(name.size() - 4);
    }
    // The name is joined to Contents/MacOS below, so a slash or a dot name is refused to keep it
    // from pointing at another folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        error = bundle + ": the bundle names no valid executable";
        return {};
    }
    const std::string path = bundle + "/Contents/MacOS/" + name;
    // Reports a missing or non-executable file before anything is forked. An exec that fails later
    // is still reported, through the pipe in launchBundle().
    if (::access(path.c_str(), X_OK) != 0) {
        error = bundle + ": cannot start " + path + ": " + std::strerror(errno);
        return {};
    }
    return path;
}

// The application started; a store that cannot be written costs the date, not the launch.
void recordLaunch(const std::string &bundle)
{
    const std::optional<std::string> real = resolvedPath(bundle);
    std::string error;
    const std::optional<MetadataStore> store = MetadataStore::open(error);
    // Both of these cases end without a message; only a failed update prints one. Nothing is
    // returned, so the exit code of the launch is not affected.
    if (!real || !store)
        return;
    const std::string now = MetadataStore::formatDate(std::time(nullptr));
    if (!store->update(*real, [&now](MetadataItem &item) { item.lastUsedDate = now; }, error))
        std::fprintf(stderr, "open: could not record the launch: %s\n", oneLine(error).c_str());
}

// Forks, and learns through a pipe whether exec worked. Both ends are close-on-exec, so a
// successful exec closes the child's end and the parent reads end of file, while a failed exec
// sends its errno first. The parent does not wait for the application to finish.
int launchBundle(const std::string &bundle, bool newInstance)
{
    std::string error;
    const std::string executable = executableOf(bundle, error);
    if (executable.empty())
        return fail(error);
    int report[2] = { -1, -1 };
    if (::pipe2(report, O_CLOEXEC) != 0)
        return fail(std::string("cannot start the application: ") + std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0)
        return fail(std::string("cannot start the application: ") + std::strerror(errno));
    if (child == 0) {
        // Detached as a launched application is: its own session, no terminal, no
        // pipes of whoever ran open, started in /.
        ::close(report[0]);
        ::setsid();
        if (::chdir("/") != 0) {}
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // Moves the report pipe to descriptor 3 so that one call can close everything from 4 up.
        // dup2() clears close-on-exec, so the flag is set again; without it the started
        // application would hold the pipe open and the parent's read would block until the
        // application exits.
        const int keep = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
        ::dup2(keep, 3);
        ::fcntl(3, F_SETFD, FD_CLOEXEC);
        ::syscall(SYS_close_range, 4U, ~0U, 0U);
        // execv() takes pointers to writable characters, so the strings live in locals that last
        // until the call. The program's own path becomes its argv[0].
        std::string program = executable;
        std::string flag = "-n";
        std::vector<char *> argv = { program.data() };
        if (newInstance)
            argv.push_back(flag.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // Saved before write(), which could change errno. _exit() then ends the child without
        // running the exit handlers or flushing the stdio buffers it shares with the parent by
        // copy.
        const int error = errno;
        if (::write(3, &error, sizeof error) < 0) {}
        ::_exit(127);
    }
    ::close(report[1]);
    // The parent has to close its own write end before reading, or end of file would never come. A
    // read of 0 bytes means exec succeeded; a full int is the child's errno. A read cut short by a
    // signal is tried again.
    int childError = 0;
    ssize_t n = 0;
    while ((n = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {}
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof childError))
        return fail(bundle + ": cannot start " + executable + ": " + std::strerror(childError));
    // Reached only when no errno came back, so a failed start does not change the last-used date.
    recordLaunch(bundle);
    return 0;
}

int openWithDesktop(const std::string &target)
{
    std::string program = "xdg-open";
    std::string argument = target;
    char *argv[] = { program.data(), argument.data(), nullptr };
    ::execvp(program.c_str(), argv);
    // A successful execvp() replaces this process and does not return, so the exit code is then
    // xdg-open's own. This line runs only when xdg-open could not be started.
    return fail("cannot run xdg-open: " + std::string(std::strerror(errno)));
}

} // namespace

int main(int argc, char **argv)
{
    bool newInstance = false;
    bool withApplication = false;
    std::string application;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-n") {
            newInstance = true;
        } else if (arg == "-a") {
            if (i + 1 >= argc)
                return fail("-a needs an application");
            withApplication = true;
            // Takes the next word even if it starts with a dash. If -a is repeated, the last
            // application wins.
            application = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return notAvailable("open " + arg);
        } else {
            operands.push_back(arg);
        }
    }
    if (withApplication) {
        if (!operands.empty())
            return notAvailable("opening documents with an application");
        // A slash is what tells a path from a name here: "Foo.app" is refused, "/Apps/Foo.app"
        // goes on to the bundle check.
        if (application.find('/') == std::string::npos)
            return notAvailable("finding an application by name");
        application = withoutTrailingSlashes(application);
        if (!isBundle(application))
            return fail(application + " is not an application bundle");
        return launchBundle(application, newInstance);
    }
    if (operands.empty())
        return fail("usage: open [-n] [-a] <bundle> | open <path|URL>");
    if (operands.size() > 1)
        return notAvailable("opening more than one item");
    const std::string target = withoutTrailingSlashes(operands.front());
    if (isBundle(target))
        return launchBundle(target, newInstance);
    if (newInstance)
        return notAvailable("open -n of a document");
    // The URL test comes first because a URL is not expected to exist as a file.
    if (!isUrl(target) && !exists(target))
        return fail("The file " + target + " does not exist.");
    // Passes on the operand as typed. The trimmed copy served only for the checks, and a trailing
    // slash in a URL can be significant.
    return openWithDesktop(operands.front());
}
