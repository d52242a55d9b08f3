#include "Platform/PlatformTools.h"

#include <map>
#include <mutex>

#include <QFile>

#include "Platform/PlatformPaths.h"

using namespace Qt::StringLiterals;

namespace {

// One tool's program on both platforms. Both columns are compiled in everywhere, and path() picks
// one of them.
struct Row {
    Tool tool;
    const char16_t *macPath;
    // Linux: a stand-in name inside the bundle's tools folder, or an absolute path.
    const char16_t *linuxPath;
    // Tells path() how to read linuxPath: true puts the bundle's tools folder in front, false
    // takes the path as it stands.
    bool standIn;
};

// A tool needs a row here to have a path, as path() gives an empty string without one. The order
// of the rows has no effect as long as no tool appears twice, because the first match wins.
constexpr Row kTools[] = {
    {Tool::Launchctl, u"/bin/launchctl", u"launchctl", true},
    // Debian's /usr/bin/open is openvt: never that one.
    {Tool::Open, u"/usr/bin/open", u"open", true},
    {Tool::Sh, u"/bin/sh", u"/bin/sh", false},
    {Tool::Bash, u"/bin/bash", u"/bin/bash", false},
    {Tool::Kill, u"/bin/kill", u"/bin/kill", false},
    {Tool::Lsof, u"/usr/sbin/lsof", u"/usr/bin/lsof", false},
    {Tool::Diskutil, u"/usr/sbin/diskutil", u"diskutil", true},
    {Tool::Scutil, u"/usr/sbin/scutil", u"scutil", true},
    {Tool::Ioreg, u"/usr/sbin/ioreg", u"ioreg", true},
    {Tool::Pmset, u"/usr/bin/pmset", u"pmset", true},
    {Tool::Osascript, u"/usr/bin/osascript", u"osascript", true},
    {Tool::Du, u"/usr/bin/du", u"/usr/bin/du", false},
    {Tool::Rm, u"/bin/rm", u"/bin/rm", false},
    {Tool::Pkexec, u"/usr/bin/pkexec", u"/usr/bin/pkexec", false},
    {Tool::Sudo, u"/usr/bin/sudo", u"/usr/bin/sudo", false},
    // Our password prompt for sudo -A.
    {Tool::Askpass, u"velmora-askpass", u"velmora-askpass", true},
    {Tool::Cp, u"/bin/cp", u"/bin/cp", false},
    {Tool::Sed, u"/usr/bin/sed", u"/bin/sed", false},
    {Tool::Tmutil, u"/usr/bin/tmutil", u"tmutil", true},
    {Tool::Df, u"/bin/df", u"/bin/df", false},
    {Tool::Pactl, u"/usr/bin/pactl", u"/usr/bin/pactl", false},
    {Tool::Env, u"/usr/bin/env", u"/usr/bin/env", false},
    {Tool::Codesign, u"/usr/bin/codesign", u"codesign", true},
    {Tool::Ditto, u"/usr/bin/ditto", u"ditto", true},
    {Tool::Hdiutil, u"/usr/bin/hdiutil", u"hdiutil", true},
    // Only `killall Dock`: the stand-in refreshes the desktop's application entries and ends no
    // process; the system's killall would end any process of the user named Dock.
    {Tool::Killall, u"/usr/bin/killall", u"killall", true},
    {Tool::Lsregister, u"/System/Library/Frameworks/CoreServices.framework/Versions/A/Frameworks/LaunchServices.framework/Versions/A/Support/lsregister", u"lsregister", true},
    {Tool::Mdimport, u"/usr/bin/mdimport", u"mdimport", true},
    {Tool::Mdls, u"/usr/bin/mdls", u"mdls", true},
    {Tool::Mdutil, u"/usr/bin/mdutil", u"mdutil", true},
    {Tool::Spctl, u"/usr/sbin/spctl", u"spctl", true},
    {Tool::Ln, u"/bin/ln", u"/bin/ln", false},
    {Tool::Xattr, u"/usr/bin/xattr", u"xattr", true},
    {Tool::XdgSettings, u"/usr/bin/xdg-settings", u"/usr/bin/xdg-settings", false},
    {Tool::Mount, u"/sbin/mount", u"/usr/bin/mount", false},
    {Tool::Umount, u"/sbin/umount", u"/usr/bin/umount", false},
    {Tool::Fusermount3, u"/usr/local/bin/fusermount3", u"/usr/bin/fusermount3", false},
    {Tool::Pkill, u"/usr/bin/pkill", u"/usr/bin/pkill", false},
    {Tool::Openssl, u"/usr/bin/openssl", u"/usr/bin/openssl", false},
    {Tool::SshKeyscan, u"/usr/bin/ssh-keyscan", u"/usr/bin/ssh-keyscan", false},
};

#ifdef Q_OS_MACOS
// The system's own /usr/bin/rsync is openrsync or 2.6.9: never a candidate.
constexpr const char16_t *kRsyncCandidates[] = { u"/opt/homebrew/bin/rsync", u"/usr/local/bin/rsync" };
#else
constexpr const char16_t *kRsyncCandidates[] = { u"/usr/local/bin/rsync", u"/usr/bin/rsync" };
#endif

// One list serves both platforms. A folder that does not exist on one of them is just a candidate
// that leads nowhere.
constexpr const char16_t *kRcloneCandidates[] = { u"/opt/homebrew/bin/rclone", u"/usr/local/bin/rclone", u"/usr/bin/rclone" };

constexpr auto kFstab = u"/etc/fstab";

// What only the Mac offers: the legacy fstab clean-up and the System Settings panes.
#ifdef Q_OS_MACOS
constexpr bool kMacOnly = true;
#else
constexpr bool kMacOnly = false;
#endif

#ifdef VELMORA_TEST_BUILD
// Guards the fstab path and both yes-or-no overrides below; the tool map and the rclone list have
// mutexes of their own.
std::mutex s_fstabMutex;
std::optional<QString> s_fstabOverride;
std::optional<bool> s_legacyFstabOverride;
std::optional<bool> s_settingsPanesOverride;
std::mutex s_toolMutex;
std::map<Tool, QString> s_toolOverrides;
std::mutex s_rcloneMutex;
std::optional<QStringList> s_rcloneOverride;
#endif

} // namespace

namespace PlatformTools {

QString path(Tool tool)
{
#ifdef VELMORA_TEST_BUILD
    {
        // The inner block ends the lock before the table is searched. The override is copied into
        // the return value while the lock is still held.
        std::lock_guard lock(s_toolMutex);
        if (const auto found = s_toolOverrides.find(tool); found != s_toolOverrides.end())
            return found->second;
    }
    // Test builds only: a child program (velmora-tool) told which pkill to run, so that a test's
    // quit reaches no other test's processes.
    if (tool == Tool::Pkill && qEnvironmentVariable("VELMORA_TEST_PKILL").startsWith(u'/'))
        return qEnvironmentVariable("VELMORA_TEST_PKILL");
#endif
    for (const Row &row : kTools) {
        if (row.tool != tool)
            continue;
#ifdef Q_OS_MACOS
        return QString::fromUtf16(row.macPath);
#else
        // On Linux, Tool::Ditto becomes the tools folder plus "/ditto", while Tool::Lsof stays
        // "/usr/bin/lsof".
        if (row.standIn)
            return PlatformPaths::toolsPath() + u'/' + QString::fromUtf16(row.linuxPath);
        return QString::fromUtf16(row.linuxPath);
#endif
    }
    return {};
}

QMap<QString, QString> scriptEnvironment()
{
#ifdef Q_OS_MACOS
    return {};
#else
    const QString path = qEnvironmentVariable("PATH");
    // The colon is added only when there is a PATH to follow it. A trailing colon would leave an
    // empty entry, which a search path reads as the current folder.
    return { { u"PATH"_s, PlatformPaths::toolsPath() + (path.isEmpty() ? QString() : u':' + path) } };
#endif
}

void putToolsOnPath()
{
#ifndef Q_OS_MACOS
    const QString tools = PlatformPaths::toolsPath();
    QStringList entries = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    if (!entries.isEmpty() && entries.constFirst() == tools)
        return;
    // An entry further back is taken out first, so the folder is not listed twice: with T as the
    // tools folder, "/usr/bin:T:/bin" becomes "T:/usr/bin:/bin".
    entries.removeAll(tools);
    entries.prepend(tools);
    // Changes this process's own environment. ProcessEngine copies the environment at each
    // request, so programs started after this call get the new PATH.
    qputenv("PATH", QFile::encodeName(entries.join(u':')));
#endif
}

QStringList rsyncCandidates()
{
    QStringList paths;
    for (const char16_t *candidate : kRsyncCandidates)
        paths.append(QString::fromUtf16(candidate));
    return paths;
}

QStringList rcloneCandidates()
{
#ifdef VELMORA_TEST_BUILD
    {
        std::lock_guard lock(s_rcloneMutex);
        // An override replaces the whole list, even with an empty one, which lets a test act as if
        // rclone had no system place.
        if (s_rcloneOverride)
            return *s_rcloneOverride;
    }
#endif
    QStringList paths;
    for (const char16_t *candidate : kRcloneCandidates)
        paths.append(QString::fromUtf16(candidate));
    return paths;
}

QString fstabPath()
{
#ifdef VELMORA_TEST_BUILD
    std::lock_guard lock(s_fstabMutex);
    if (s_fstabOverride)
        return *s_fstabOverride;
#endif
    return QString::fromUtf16(kFstab);
}

bool offersLegacyFstabRemoval()
{
#ifdef VELMORA_TEST_BUILD
    std::lock_guard lock(s_fstabMutex);
    // An override of false counts as set, so a test can switch the offer off on a Mac as well as
    // on elsewhere.
    return s_legacyFstabOverride.value_or(kMacOnly);
#else
    return kMacOnly;
#endif
}

bool opensSystemSettingsPanes()
{
#ifdef VELMORA_TEST_BUILD
    std::lock_guard lock(s_fstabMutex);
    return s_settingsPanesOverride.value_or(kMacOnly);
#else
    return kMacOnly;
#endif
}

QString sedInPlaceOption()
{
#ifdef Q_OS_MACOS
    // These are two shell words, so the text must go into a shell line. Passed as one argument,
    // the quotes would reach sed as part of a suffix.
    return u"-i ''"_s;
#else
    return u"-i"_s;
#endif
}

QString symlinkReplaceOption()
{
#ifdef Q_OS_MACOS
    return u"-sfh"_s;
#else
    return u"-sfn"_s;
#endif
}

#ifdef VELMORA_TEST_BUILD
void setFstabPathForTesting(const std::optional<QString> &path)
{
    std::lock_guard lock(s_fstabMutex);
    s_fstabOverride = path;
}

void setOffersLegacyFstabRemovalForTesting(std::optional<bool> offered)
{
    std::lock_guard lock(s_fstabMutex);
    s_legacyFstabOverride = offered;
}

void setOpensSystemSettingsPanesForTesting(std::optional<bool> opens)
{
    std::lock_guard lock(s_fstabMutex);
    s_settingsPanesOverride = opens;
}

void setToolPathForTesting(Tool tool, const std::optional<QString> &path)
{
    std::lock_guard lock(s_toolMutex);
    // None removes the entry rather than storing an empty path, so path() goes back to the table.
    if (path)
        s_toolOverrides[tool] = *path;
    else
        s_toolOverrides.erase(tool);
}

void setRcloneCandidatesForTesting(const std::optional<QStringList> &paths)
{
    std::lock_guard lock(s_rcloneMutex);
    s_rcloneOverride = paths;
}
#endif

} // namespace PlatformTools
