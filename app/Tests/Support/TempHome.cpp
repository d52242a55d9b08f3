#include "TempHome.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QProcess>

#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

// Folders deeper than this are left to chmod itself, as is any folder that cannot be opened
// for want of descriptors or for a path too long.
constexpr int kMaxOpenDepth = 128;

// What `chmod -R u+rwX` does to the entry `name` of the folder `parent` and everything in it,
// without a process of its own (every test that has a home pays it): the owner may read and
// write it, enter it when it is a folder or runnable by anyone. Links are neither changed nor
// followed. False when some folder could not be walked here.
bool openUp(int parent, const char *name, int depth)
{
    struct stat status {};
    if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(status.st_mode))
        return true;
    const bool folder = S_ISDIR(status.st_mode);
    mode_t mode = status.st_mode | S_IRUSR | S_IWUSR;
    if (folder || (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        mode |= S_IXUSR;
    if (mode != status.st_mode)
        ::fchmodat(parent, name, mode & 07777, 0);
    if (!folder)
        return true;
    if (depth >= kMaxOpenDepth)
        return false;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno != EMFILE && errno != ENFILE && errno != ENAMETOOLONG;
    DIR *entries = ::fdopendir(fd);
    if (entries == nullptr) {
        ::close(fd);
        return false;
    }
    bool walked = true;
    while (const dirent *entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            walked = openUp(::dirfd(entries), entry->d_name, depth + 1) && walked;
    }
    ::closedir(entries);
    return walked;
}

} // namespace

TempHome::TempHome()
    : m_dir(QDir::tempPath() + u"/velmora-home-XXXXXX"_s)
{
    // Without its folder (a full disk, say) the home would be "" and HOME empty, which the
    // application reads as "/": it would make its folders there and tighten the root itself.
    if (!m_dir.isValid())
        qFatal("could not make a temporary home in %s: %s", qPrintable(QDir::tempPath()), qPrintable(m_dir.errorString()));
    for (const auto &[name, value] : layOut(m_dir.path()))
        m_environment.set(name, value);
    UserDefaults::shared().relocate();
}

std::vector<std::pair<const char *, QString>> TempHome::layOut(const QString &home)
{
    ::chmod(QFile::encodeName(home).constData(), 0700);
    const QString runtime = home + u"/.run"_s;
    for (const QString &sub : { u".config"_s, u".local/share"_s, u".cache"_s, u".run"_s })
        QDir(home).mkpath(sub);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    return {
        { "HOME", home },
        { "XDG_CONFIG_HOME", home + u"/.config"_s },
        { "XDG_DATA_HOME", home + u"/.local/share"_s },
        { "XDG_CACHE_HOME", home + u"/.cache"_s },
        { "XDG_RUNTIME_DIR", runtime },
        // The quit paths ask pkill to end this user's cloud servers, which would reach every
        // other test's: here it does nothing unless a test puts a pkill of its own.
        { "VELMORA_TEST_PKILL", u"/bin/true"_s },
    };
}

TempHome::~TempHome()
{
    m_environment.restore();
    UserDefaults::shared().relocate();
    // Children may have made read-only folders; make everything removable first.
    const QByteArray home = QFile::encodeName(m_dir.path());
    if (QDir(m_dir.path()).exists() && !openUp(AT_FDCWD, home.constData(), 0))
        QProcess::execute(u"chmod"_s, { u"-R"_s, u"u+rwX"_s, m_dir.path() });
}

QString TempHome::path() const
{
    return m_dir.path();
}

QString TempHome::file(const QString &relative) const
{
    return m_dir.path() + u'/' + relative;
}
