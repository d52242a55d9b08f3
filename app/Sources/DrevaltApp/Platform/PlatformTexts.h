#pragma once

#include <QString>

// Texts that name the operating system, so what the user and the service read is true of
// the machine the program runs on.
namespace PlatformTexts
{

// The platform in the service User-Agent: "macOS" there, "Linux" here.
QString userAgentPlatform();
// The About view's "Requires" value: "macOS 13 or later" there, "Debian 12 or later" here.
QString systemRequirement();

// The command that installs `package` from the system's package manager: "brew install
// rsync" there, "sudo apt install rsync" here.
QString installCommand(const QString &package);
// What leads into installCommand() in a hint: "Install it with Homebrew:" there, "Install it
// with apt:" here.
QString installWithText();
// The same lead-in without "it", where a sentence names the program just before: "Install
// with Homebrew:" there, "Install with apt:" here.
QString installWithShortText();
// The second line of the two-pane window's banner shown while no GNU rsync is found.
QString rsyncBannerDetailText();
// A move refused because no GNU rsync was found.
QString rsyncRequiredText();
// A copy that could not start because GNU rsync went missing after the move was accepted.
QString rsyncUnavailableText();
// An app relocator job that found no GNU rsync when its copy was to start.
QString appRelocationRsyncRequiredText();
// An account or transfer operation that found no rclone: "rclone is not installed. Install
// with: brew install rclone" there, the apt command here.
QString rcloneInstallText();
// The remotes window's banner while no rclone is found: where to get it, then Re-check
// (Homebrew there, apt here).
QString rcloneBannerText();
// The hint of a refused SSH dial to this machine: how to turn its own SSH server on (Remote
// Login in System Settings there; the openssh-server package here). Inline Markdown.
QString localSshServerHintText();
// The permissions health row without Full Disk Access: where the user grants it (System
// Settings → Privacy & Security there; here the home folder's own permissions decide).
QString fullDiskAccessMissingText();
// The note under the launch-at-login switch: where else the same entry is edited (Login
// Items there; the desktop's startup applications here).
QString loginItemsNoteText();
// The bridge's device details, for a peer that is another computer running this application:
// the system's own clipboard hand-over may sync copies too, and where to turn it off. Empty
// here, where no such hand-over exists, so no tip is shown.
QString handoffTipText();

} // namespace PlatformTexts
