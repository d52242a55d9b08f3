#pragma once

#include <optional>

#include <QMap>
#include <QString>
#include <QStringList>

// The system tools the application runs by path. On macOS these are the
// system's own; elsewhere our stand-ins from the bundle or the distribution's.
enum class Tool {
    Launchctl,
    Open,
    Sh,
    Bash,
    Kill,
    Lsof,
    Du,
    Rm,
    // Administrator commands where there are no Authorization Services.
    Pkexec,
    Sudo,
    Askpass,
    // Also the service script's choices, in its own platform block.
    Diskutil,
    Scutil,
    Ioreg,
    Pmset,
    Osascript,
    // Backing up and editing the fstab file.
    Cp,
    Sed,
    // Local snapshots.
    Tmutil,
    // Volume sizes, GNU df on Linux.
    Df,
    // Recording streams of the sound server, for meeting detection.
    Pactl,
    // Asking the search path for a program (env which <name>).
    Env,
    // Installing an update (images, signatures, bundle copies) and application bundles
    // (signatures, copies, metadata and registration); the Dock's refresh (`killall Dock`).
    Codesign,
    Ditto,
    Hdiutil,
    Killall,
    Lsregister,
    Mdimport,
    Mdls,
    // Switching search indexing off for the drive.
    Mdutil,
    Spctl,
    // Re-pointing protected links as administrator.
    Ln,
    Xattr,
    // The desktop's default applications (the web browser's desktop entry).
    XdgSettings,
    // The combined cloud volume: the mount table and unmounting; FUSE's own unmount (Linux
    // only: the volume is a FUSE mount there); stopping a server left by an earlier run.
    Mount,
    Umount,
    Fusermount3,
    Pkill,
    // The file-provider route's loopback certificate.
    Openssl,
    // Reading an SFTP server's host keys before its account is saved.
    SshKeyscan,
};

namespace PlatformTools {

QString path(Tool tool);

// What a run of the service script or a bundle script needs laid over the application's
// environment: the script calls the system tools by name, and where those are our stand-ins
// they must come first on its PATH, as the LaunchAgent's environment puts them. Empty on macOS.
QMap<QString, QString> scriptEnvironment();
// Puts the bundle's stand-ins first on this process's own PATH, once, so that every command
// it and its children run finds them, however the application was started (a desktop's
// launcher gives the system's standard PATH). Does nothing on macOS.
void putToolsOnPath();

// The system places a usable GNU rsync may live, in the order to try them (the bundle's
// own comes before these). On Linux that includes the distribution's /usr/bin/rsync.
QStringList rsyncCandidates();

// The system places rclone may live, in the order to try them (the bundle's own comes
// before these, the search path after them).
QStringList rcloneCandidates();

// The file system table the drive's legacy mount line lives in.
QString fstabPath();
// Whether the interface offers to remove that line. Only the Mac's earlier installations
// wrote one, for an encrypted drive that cannot mount before the keychain opens; here a
// line that mounts the drive at boot is the user's own way to mount it, so nothing offers
// to remove it.
bool offersLegacyFstabRemoval();
// Whether the system has a settings application whose panes an address opens (System
// Settings' Privacy and iCloud panes); here it has none, so nothing points the user there.
bool opensSystemSettingsPanes();
// The option that makes sed edit a file in place without a backup, as shell words: BSD sed
// takes an empty suffix argument, GNU sed none.
QString sedInPlaceOption();
// The options that make ln replace an existing link, a link to a folder included, rather
// than create one inside that folder: BSD ln's -sfh, GNU ln's -sfn.
QString symlinkReplaceOption();

// Test builds only: reads and edits this file instead of the system's; none restores it.
void setFstabPathForTesting(const std::optional<QString> &path);
// Test builds only: offersLegacyFstabRemoval() gives this instead; none restores the platform's.
void setOffersLegacyFstabRemovalForTesting(std::optional<bool> offered);
// Test builds only: opensSystemSettingsPanes() gives this instead; none restores the platform's.
void setOpensSystemSettingsPanesForTesting(std::optional<bool> opens);
// Test builds only: path(tool) gives this program instead; none restores the table's.
void setToolPathForTesting(Tool tool, const std::optional<QString> &path);
// Test builds only: rcloneCandidates() gives this list instead; none restores the table's.
void setRcloneCandidatesForTesting(const std::optional<QStringList> &paths);

} // namespace PlatformTools
