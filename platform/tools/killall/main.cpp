// killall stand-in: only `killall Dock`, the Dock's restart that makes it show the applications
// as they are now. The desktop's nearest thing is reading its application entries again: the
// entries' cache in $XDG_DATA_HOME/applications is rebuilt (update-desktop-database, where it is
// installed) and the folder's time is bumped, which the menus' folder watches notice. No process
// ends, whatever its name. Anything else is refused by name with status 1.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StandInLine.h"

extern char **environ;

namespace
{

constexpr const char *kDesktopDatabase = "/usr/bin/update-desktop-database";

int fail(const std::string &reason)
{
    std::fprintf(stderr, "killall: %s\n", oneLine(reason).c_str());
    return 1;
}

std::string applicationsFolder()
{
    const char *data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return std::string(data) + "/applications";
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return {};
    return std::string(home) + "/.local/share/applications";
}

// Rebuilds the folder's entry cache; a failure only leaves the old cache.
void rebuildCache(const std::string &folder)
{
    if (::access(kDesktopDatabase, X_OK) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char *const args[] = { const_cast<char *>(kDesktopDatabase), const_cast<char *>("-q"),
        const_cast<char *>(folder.c_str()), nullptr };
    pid_t child = 0;
    if (posix_spawn(&child, kDesktopDatabase, &actions, nullptr, args, environ) == 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || std::strcmp(argv[1], "Dock") != 0) {
        std::string what = "killall";
        for (int i = 1; i < argc; ++i)
            what += std::string(" ") + argv[i];
        return fail(what + " is not available on this system: this killall ends no process");
    }
    const std::string folder = applicationsFolder();
    struct stat facts {
    };
    // No folder of entries: nothing shows an application, so there is nothing to refresh.
    if (folder.empty() || ::lstat(folder.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        return 0;
    rebuildCache(folder);
    if (::utimensat(AT_FDCWD, folder.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(folder + ": " + std::strerror(errno));
    return 0;
}
