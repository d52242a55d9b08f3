/*
 * Builds the paths the application uses, from three bases. Bundle paths hang off bundlePath(),
 * which is the override if one is set and otherwise is worked out from the running executable.
 * System folders go through systemPath(), which can put another root in front, while per-user
 * folders start at the home directory or a standard location and ignore that root. Functions here
 * return strings and do not check that a path exists.
 */
#include "Platform/PlatformPaths.h"

#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "Platform/PlatformSettings.h"
#include "Platform/TestHooks.h"
#include "paths/AppGroupFolder.h"

using namespace Qt::StringLiterals;

namespace {

// Guards the two strings below, which may be set while other threads build paths.
std::mutex s_pathsMutex;
QString s_override;
QString s_systemRoot; // empty: "/"

// Follows the kernel's link to the running binary, so the working directory and the name used to
// start the program do not matter.
QString executableDirectory()
{
    return QFileInfo(QFile::symLinkTarget(u"/proc/self/exe"_s)).absolutePath();
}

} // namespace

namespace PlatformPaths {

QString bundlePath()
{
    {
        std::lock_guard lock(s_pathsMutex);
        if (!s_override.isEmpty())
            return s_override;
    }
    // Climbs two levels: an executable in /opt/V.app/Contents/MacOS gives /opt/V.app, which is the
    // layout contentsPath() and macOSPath() build downwards again.
    return QDir::cleanPath(executableDirectory() + u"/../.."_s);
}

QString contentsPath()
{
    return bundlePath() + u"/Contents"_s;
}

QString macOSPath()
{
    return contentsPath() + u"/MacOS"_s;
}

QString resourcesPath()
{
    return contentsPath() + u"/Resources"_s;
}

QString pluginsPath()
{
    return contentsPath() + u"/PlugIns"_s;
}

QString toolsPath()
{
    return resourcesPath() + u"/tools"_s;
}

QString binPath()
{
    return resourcesPath() + u"/bin"_s;
}

QString scriptsPath()
{
    return resourcesPath() + u"/Scripts"_s;
}

QString infoPlistPath()
{
    return contentsPath() + u"/Info.plist"_s;
}

QString temporaryFolder()
{
#ifdef Q_OS_MACOS
    return QDir::tempPath();
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/velmora/tmp"_s;
#endif
}

QString userSupportFolder()
{
#ifdef Q_OS_MACOS
    return QDir::homePath() + u"/Library/Application Support/Velmora"_s;
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Velmora"_s;
#endif
}

QString appGroupFolder()
{
    return QString::fromStdString(AppGroupFolder::path(PlatformSettings::kAppGroup));
}

QString runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + u"/velmora"_s;
}

// Expects a path that starts with a slash, since the root is joined as plain text: root /tmp/r and
// /Applications give /tmp/r/Applications. A root set in this file wins over the one from
// TestHooks.
QString systemPath(const QString &absolute)
{
    {
        std::lock_guard lock(s_pathsMutex);
        if (!s_systemRoot.isEmpty())
            return s_systemRoot + absolute;
    }
    const std::optional<QString> hooked = TestHooks::systemRoot();
    // A root of "/" counts as none; joining it would give //Applications.
    return hooked && *hooked != u"/"_s ? *hooked + absolute : absolute;
}

QString applicationsFolder()
{
    return systemPath(u"/Applications"_s);
}

QString userApplicationsFolder()
{
    return QDir::homePath() + u"/Applications"_s;
}

QString systemApplicationsFolder()
{
    return systemPath(u"/System/Applications"_s);
}

QString setappFolder()
{
    return systemPath(u"/Applications/Setapp"_s);
}

QString utilitiesFolder()
{
    return systemPath(u"/Applications/Utilities"_s);
}

// The Setapp and Utilities folders lie inside the first entry, so a recursive walk over this list
// would meet their contents twice.
QStringList catalogueFolders()
{
    return { applicationsFolder(), userApplicationsFolder(), setappFolder(), utilitiesFolder() };
}

QString launchAgentsFolder()
{
    return systemPath(u"/Library/LaunchAgents"_s);
}

QString launchDaemonsFolder()
{
    return systemPath(u"/Library/LaunchDaemons"_s);
}

QString privilegedHelperToolsFolder()
{
    return systemPath(u"/Library/PrivilegedHelperTools"_s);
}

QString applicationSupportFolder()
{
    return systemPath(u"/Library/Application Support"_s);
}

QStringList caskroomFolders()
{
    return { systemPath(u"/opt/homebrew/Caskroom"_s), systemPath(u"/usr/local/Caskroom"_s) };
}

QString dockPlistPath()
{
    return QDir::homePath() + u"/Library/Preferences/com.apple.dock.plist"_s;
}

// Compares text only, case-sensitively and without resolving links or "..", so both paths should
// be in clean form. The folder counts as inside itself.
bool isInFolder(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    if (path == folder)
        return true;
    // The added slash keeps /Applications2/X out of /Applications. A folder such as "/" already
    // ends in one and gets no second.
    return path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// A root from TestHooks is returned as it is, without passing through systemPath().
QString applicationsRoot()
{
    return TestHooks::applicationsRoot().value_or(applicationsFolder());
}

void setBundlePath(const QString &path)
{
    std::lock_guard lock(s_pathsMutex);
    // An empty path removes the override. It is handled apart because cleaning must not turn it
    // into a value that bundlePath() would take as set.
    s_override = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

} // namespace PlatformPaths

#ifdef VELMORA_TEST_BUILD
void PlatformPaths::setSystemRootForTesting(const std::optional<QString> &root)
{
    std::lock_guard lock(s_pathsMutex);
    // Cleaning strips a trailing slash, so /tmp/r/ joins as /tmp/r/Library and not with a double
    // slash. No value, or "/", returns systemPath() to its TestHooks fallback.
    s_systemRoot = root && *root != u"/"_s ? QDir::cleanPath(*root) : QString();
}
#endif
