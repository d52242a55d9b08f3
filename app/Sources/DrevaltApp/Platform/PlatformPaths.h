#pragma once

#include <QString>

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

// Where applications are installed: /Applications, or in test builds the folder that
// VELMORA_TEST_APPLICATIONS_ROOT names.
QString applicationsRoot();

// For programs that run outside a bundle (tests, velmora-tool): use this bundle instead.
void setBundlePath(const QString &path);

} // namespace PlatformPaths
