#include "Foundation/PermissionAudit.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "Platform/UniqueFd.h"

#include <dirent.h>

using namespace Qt::StringLiterals;

namespace
{

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kScriptMode = 0700;
constexpr mode_t kFileMode = 0600;

#ifdef VELMORA_TEST_BUILD
std::function<void(const QString &)> s_beforeChange;
#endif

void beforeChange(const QByteArray &parent, const char *name)
{
#ifdef VELMORA_TEST_BUILD
    if (s_beforeChange)
        s_beforeChange(QFile::decodeName(parent + '/' + name));
#else
    Q_UNUSED(parent);
    Q_UNUSED(name);
#endif
}

// chmod of a name that never follows a link. The kernel's fchmodat2 does it in
// one call; older kernels get the C library's emulation (through an O_PATH
// descriptor), which is race-free too but four calls.
int chmodNoFollow(int folder, const char *name, mode_t mode)
{
    constexpr long kFchmodat2 = 452; // the same number on every architecture
    static std::atomic<bool> s_kernelLacksIt { false };
    if (!s_kernelLacksIt.load(std::memory_order_relaxed)) {
        if (::syscall(kFchmodat2, folder, name, mode, AT_SYMLINK_NOFOLLOW) == 0)
            return 0;
        if (errno == ENOSYS)
            s_kernelLacksIt.store(true, std::memory_order_relaxed);
        else if (errno != EPERM) // a filter may refuse the new call: let the emulation answer that
            return -1;
    }
    return ::fchmodat(folder, name, mode, AT_SYMLINK_NOFOLLOW);
}

bool isShellScript(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    return dot && dot != name && std::strcmp(dot + 1, "sh") == 0;
}

// `facts` is what the walk read of the item; null when that failed, which counts
// as an error. The change itself never follows a link: an item that became one
// since it was read fails instead.
void applyMode(int folder, const char *name, const struct stat *facts, mode_t mode, PermissionAudit::Counts &counts)
{
    ++counts.inspected;
    if (!facts) {
        ++counts.errors;
        return;
    }
    if ((facts->st_mode & 07777) == mode)
        return;
    if (chmodNoFollow(folder, name, mode) == 0)
        ++counts.corrected;
    else
        ++counts.errors;
}

void walk(int folder, const QByteArray &path, PermissionAudit::Counts &counts)
{
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat facts {
        };
        const bool known = ::fstatat(folder, name, &facts, AT_SYMLINK_NOFOLLOW) == 0;
        if (known && S_ISLNK(facts.st_mode))
            continue;
        beforeChange(path, name);
        if (known && S_ISDIR(facts.st_mode)) {
            applyMode(folder, name, &facts, kFolderMode, counts);
            UniqueFd child(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.valid())
                walk(child.get(), path + '/' + name, counts);
            continue;
        }
        applyMode(folder, name, known ? &facts : nullptr, isShellScript(name) ? kScriptMode : kFileMode, counts);
    }
    ::closedir(entries);
}

} // namespace

PermissionAudit::Counts PermissionAudit::run()
{
    Counts counts;
    const QByteArray root = QFile::encodeName(QDir::homePath() + u"/.velmora"_s);
    struct stat facts {
    };
    const bool known = ::lstat(root.constData(), &facts) == 0;
    if (!known && errno == ENOENT)
        return counts;
    applyMode(AT_FDCWD, root.constData(), known ? &facts : nullptr, kFolderMode, counts);
    UniqueFd folder(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.valid())
        walk(folder.get(), root, counts);
    return counts;
}

QString PermissionAudit::summary(qint64 inspected, qint64 corrected, qint64 errors)
{
    return u"PermissionAudit — inspected %1, corrected %2, errors %3"_s.arg(inspected).arg(corrected).arg(errors);
}

#ifdef VELMORA_TEST_BUILD
void PermissionAudit::setBeforeChangeHook(std::function<void(const QString &path)> hook)
{
    s_beforeChange = std::move(hook);
}
#endif
