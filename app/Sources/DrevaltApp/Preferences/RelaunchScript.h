#pragma once

#include <QByteArray>
#include <QString>

// The notifications pane's restart: a bash script in our temporary folder outlives this
// process, waits a second, records the restart in its own log, opens the bundle again and
// removes itself. Separate from Relauncher, which keeps no log.
namespace RelaunchScript
{

inline constexpr int kKeptLogLines = 200;

// ~/.velmora/state/relaunch.log of the current HOME.
QString logPath();

// The script text; every path reaches bash single-quoted, so nothing in one is expanded or run.
QByteArray text(const QString &bundlePath, const QString &logPath, const QString &scriptPath, const QString &openPath);

} // namespace RelaunchScript

// Writes the script (exclusive creation, 0700) into PlatformPaths::temporaryFolder(), starts it
// detached and asks the shell to quit 0.1 s later. When the script cannot be written or
// started, opens the bundle and asks the quit at once. Main thread.
void relaunchApplication();
