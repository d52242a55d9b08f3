/*
 * Builds the sentences shown to the user and the platform name sent to the service, choosing the
 * wording when the program is compiled: Q_OS_MACOS gives the Homebrew and System Settings wording,
 * other targets the apt and Linux desktop one. The functions keep no state, so they may be called
 * in any order and from any thread. installCommand() alone spells the install command, and the
 * rsync and rclone error texts embed its result, while the banner texts name just the package
 * manager.
 */
#include "Platform/PlatformTexts.h"

using namespace Qt::StringLiterals;

namespace PlatformTexts
{

QString userAgentPlatform()
{
#ifdef Q_OS_MACOS
    return u"macOS"_s;
#else
    return u"Linux"_s;
#endif
}

QString systemRequirement()
{
#ifdef Q_OS_MACOS
    return u"macOS 13 or later"_s;
#else
    return u"Debian 12 or later"_s;
#endif
}

// The name is appended as it stands, without quoting, so pass a plain package name: "rclone" gives
// "sudo apt install rclone" on Linux. The result is text for the user to type, not a command line
// run from here.
QString installCommand(const QString &package)
{
#ifdef Q_OS_MACOS
    return u"brew install "_s + package;
#else
    return u"sudo apt install "_s + package;
#endif
}

QString installWithText()
{
#ifdef Q_OS_MACOS
    return u"Install it with Homebrew:"_s;
#else
    return u"Install it with apt:"_s;
#endif
}

QString installWithShortText()
{
#ifdef Q_OS_MACOS
    return u"Install with Homebrew:"_s;
#else
    return u"Install with apt:"_s;
#endif
}

QString rsyncBannerDetailText()
{
#ifdef Q_OS_MACOS
    return u"Move buttons are disabled until you install it via Homebrew. Apple's bundled openrsync has incomplete "
           "hard-link, xattr, and progress support — Velmora no longer accepts it."_s;
#else
    return u"Move buttons are disabled until you install it with apt. openrsync has incomplete hard-link, xattr, and "
           "progress support — Velmora no longer accepts it."_s;
#endif
}

QString rsyncRequiredText()
{
    // The marker takes the whole command, so on Linux this reads "Run `sudo apt install rsync` in
    // Terminal". The backticks are part of the text.
    return u"GNU rsync 3.x is required but not installed. Run `%1` in Terminal, then click Reload Probe on the Tier "
           "banner."_s.arg(installCommand(u"rsync"_s));
}

QString rsyncUnavailableText()
{
#ifdef Q_OS_MACOS
    const QString manager = u"Homebrew"_s;
#else
    const QString manager = u"APT"_s;
#endif
    // The two-argument arg() fills both markers in one pass, so the order counts: the manager's
    // name first, the command second.
    return u"GNU rsync 3.x not available. Install via %1 (`%2`) and retry."_s.arg(manager, installCommand(u"rsync"_s));
}

QString appRelocationRsyncRequiredText()
{
    return u"GNU rsync 3.x is required for app relocation. Run `%1` in Terminal and retry."_s.arg(
        installCommand(u"rsync"_s));
}

QString rcloneInstallText()
{
    // The command ends this sentence, so joining is enough and no marker is needed.
    return u"rclone is not installed. Install with: "_s + installCommand(u"rclone"_s);
}

QString rcloneBannerText()
{
#ifdef Q_OS_MACOS
    return u"Velmora uses rclone to talk to Google Drive, Google Photos, and other cloud services. Install it via "
           "Homebrew, then click Re-check."_s;
#else
    return u"Velmora uses rclone to talk to Google Drive, Google Photos, and other cloud services. Install it with "
           "apt, then click Re-check."_s;
#endif
}

QString localSshServerHintText()
{
#ifdef Q_OS_MACOS
    return u"**macOS native SSH?** macOS ships with the SSH server disabled by default. Enable: System Settings → "
           "General → Sharing → toggle **Remote Login** on, or run `sudo systemsetup -setremotelogin on`."_s;
#else
    return u"**Local SSH server?** Most Linux desktops don't run one by default. Install and start it with `sudo apt "
           "install openssh-server` and `sudo systemctl enable --now ssh`."_s;
#endif
}

QString fullDiskAccessMissingText()
{
#ifdef Q_OS_MACOS
    return u"Without this permission, Velmora can't read all of your files. Grant access in System Settings → Privacy & Security."_s;
#else
    return u"Without this permission, Velmora can't read all of your files. Make your home folder readable to your own user account."_s;
#endif
}

QString loginItemsNoteText()
{
#ifdef Q_OS_MACOS
    return u"You can also manage this entry in System Settings → General → Login Items — both surfaces edit the same setting."_s;
#else
    return u"You can also manage this entry in your desktop's startup applications settings — both surfaces edit the same setting."_s;
#endif
}

QString handoffTipText()
{
#ifdef Q_OS_MACOS
    return u"Tip: between two Macs on the same iCloud, copies may also sync via macOS Universal Clipboard (Handoff) — that's separate from Velmora. Turn it off in System Settings → General → AirDrop & Handoff."_s;
#else
    // A default-constructed QString is both null and empty, so either test tells a caller that
    // there is no tip.
    return {};
#endif
}

} // namespace PlatformTexts
