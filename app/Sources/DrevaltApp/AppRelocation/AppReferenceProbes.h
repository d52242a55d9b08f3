#pragma once

#include <QSet>
#include <QString>

// How the rest of the system refers to installed applications: what the Dock pins and what
// launchd starts. Synchronous file reads, no state, any thread; never fail (a problem drops
// only the file or folder it lies in).
namespace AppReferenceProbes
{

// The bundle identifiers of the applications pinned in the Dock (persistent-apps), read from
// its preferences file when it is present; empty otherwise.
QSet<QString> dockPinnedBundleIdentifiers();

// "/Applications/…/<name>.app" for every Program and first ProgramArguments element under
// /Applications/ in the property lists of ~/Library/LaunchAgents, /Library/LaunchAgents and
// /Library/LaunchDaemons, cut after the first ".app".
QSet<QString> launchdReferencedAppPaths();

} // namespace AppReferenceProbes
