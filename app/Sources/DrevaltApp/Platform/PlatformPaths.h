#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// Where the running bundle and its parts are. The executable sits in
// <bundle>/Contents/MacOS/, so the bundle is two levels above its folder.
namespace PlatformPaths {

QString bundlePath();
QString contentsPath();
QString macOSPath();
QString resourcesPath();
QString pluginsPath();
QString toolsPath();
// Helper programs (ravelind) and the scripts the bundle carries.
QString binPath();
QString scriptsPath();
QString infoPlistPath();

// The user's temporary folder, as the environment names it now: $XDG_CACHE_HOME/velmora/tmp on
// Linux (on disk, kept 0700 by whoever creates it), the system's elsewhere. Not created here.
QString temporaryFolder();

// The application's own per-user support folder: $XDG_DATA_HOME/Velmora on Linux
// (~/.local/share when unset), ~/Library/Application Support/Velmora on macOS. Not created here.
QString userSupportFolder();

// The app group's folder, which the file-provider extension reads too: on Linux
// $XDG_DATA_HOME/Velmora/group/<group>/, with its trailing "/". Not created here.
QString appGroupFolder();

// This user's per-session runtime folder, as the environment names it now:
// $XDG_RUNTIME_DIR/velmora. Its contents go with the session. Not created here.
QString runtimeFolder();

// The system places the application tools read. Each sits under the system root: "/" in a
// release, a test folder when a test build sets one, so tests lay out a whole system of
// applications and launchd files. The user's own places (~/Applications) follow HOME.
// A literal prefix test ("/Applications/") compares with these, as isInFolder does.
QString systemPath(const QString &absolute);
QString applicationsFolder(); // /Applications
QString userApplicationsFolder(); // ~/Applications
QString systemApplicationsFolder(); // /System/Applications
QString setappFolder(); // /Applications/Setapp
QString utilitiesFolder(); // /Applications/Utilities
// The folders the app catalogue scans, in its order: /Applications, ~/Applications,
// /Applications/Setapp, /Applications/Utilities.
QStringList catalogueFolders();
QString launchAgentsFolder(); // /Library/LaunchAgents
QString launchDaemonsFolder(); // /Library/LaunchDaemons
QString privilegedHelperToolsFolder(); // /Library/PrivilegedHelperTools
QString applicationSupportFolder(); // /Library/Application Support
// Homebrew's cask rooms, Apple silicon's first: /opt/homebrew/Caskroom, /usr/local/Caskroom.
QStringList caskroomFolders();
// The Dock's preferences, read only where the file is present (~/Library/Preferences/com.apple.dock.plist).
QString dockPlistPath();

// True when `path` is `folder` itself or lies inside it, compared as text with no file read.
bool isInFolder(const QString &path, const QString &folder);

// Where this app is installed: /Applications (under the system root), or in test builds the
// folder that VELMORA_TEST_APPLICATIONS_ROOT names.
QString applicationsRoot();

// For programs that run outside a bundle (tests, velmora-tool): use this bundle instead.
void setBundlePath(const QString &path);

// Test builds only: every system place lies under this folder; none restores "/".
void setSystemRootForTesting(const std::optional<QString> &root);

} // namespace PlatformPaths
