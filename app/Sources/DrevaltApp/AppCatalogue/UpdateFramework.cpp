/*
 * Describes each kind of app updater: its raw text, the name shown to the user and, where there is
 * one, a warning about moving the app. These facts sit in one table. Lookups by kind share one row
 * finder that falls back to the last row, while the lookup by raw text walks the table itself and
 * may find nothing.
 */
#include "AppCatalogue/UpdateFramework.h"

using namespace Qt::StringLiterals;

namespace
{

// The texts point at string literals, which last for the whole run, so a row can be handed out by
// reference and owns nothing.
struct Row {
    UpdateFramework framework;
    const char16_t *raw;
    const char16_t *displayName;
    const char16_t *warning; // null: none
};

// Shared by Sparkle 1 and Sparkle 2 in app mode. Package mode has a text of its own, because its
// updates go to a fixed place and not to the running bundle.
constexpr const char16_t *kSparkleWarning =
    u"Uses Sparkle for auto-updates. Updates write to the running bundle's location, so updates after relocation "
    u"land on NVMe correctly.";

// Raw texts must differ from one another, since the lookup by text returns the first match. The
// order of the rows does not matter except that Unknown has to stay last, where rowOf() finds its
// fallback.
constexpr Row kRows[] = {
    { UpdateFramework::None, u"none", u"No updater", nullptr },
    { UpdateFramework::Sparkle1, u"sparkle1", u"Sparkle 1.x", kSparkleWarning },
    { UpdateFramework::Sparkle2App, u"sparkle2App", u"Sparkle 2 (app mode)", kSparkleWarning },
    { UpdateFramework::Sparkle2Package,
        u"sparkle2Package",
        u"Sparkle 2 (package mode)",
        u"Uses Sparkle 2 in package-install mode. Updates use a .pkg installer with a fixed /Applications target — a "
        u"future update will likely reinstall to /Applications and orphan the NVMe copy. Velmora will detect this and "
        u"offer to re-apply the relocation." },
    { UpdateFramework::AdobeCCM,
        u"adobeCCM",
        u"Adobe Creative Cloud",
        u"Adobe Creative Cloud periodically reinstalls component apps to /Applications. The relocation may be silently "
        u"undone by Adobe Updater. Velmora detects vendor reinstalls and offers three remediation options." },
    { UpdateFramework::MicrosoftMAU,
        u"microsoftMAU",
        u"Microsoft AutoUpdate",
        u"Microsoft AutoUpdate uses pkg installers with hardcoded install locations. Updates may reinstall to "
        u"/Applications. Velmora detects vendor reinstalls and offers three remediation options." },
    { UpdateFramework::Mas,
        u"mas",
        u"Mac App Store",
        u"Mac App Store updates target the bundle by Adam ID + install path. App Store-pushed updates may reinstall to "
        u"/Applications. Velmora detects vendor reinstalls and offers three remediation options." },
    { UpdateFramework::Setapp,
        u"setapp",
        u"Setapp",
        u"Setapp manages this app's lifecycle via its own subscription daemon. Setapp will silently re-download the "
        u"app "
        u"if it sees it as missing. Velmora refuses to relocate Setapp-managed apps." },
    { UpdateFramework::BrewCask,
        u"brewCask",
        u"Homebrew Cask",
        u"Installed via Homebrew Cask. `brew upgrade --cask` reinstalls to /Applications, but Velmora detects this and "
        u"re-applies the symlink. Optionally install a brew post-merge hook for instant re-application." },
    { UpdateFramework::CustomSparkle,
        u"customSparkle",
        u"Custom Sparkle-style",
        u"Uses a custom Sparkle-style updater (SUFeedURL in Info.plist, no Sparkle.framework). The updater's path "
        u"semantics are unknown — relocation may or may not survive future updates." },
    { UpdateFramework::SquirrelShipIt,
        u"squirrelShipIt",
        u"Squirrel / ShipIt (Electron)",
        u"Updates itself with Squirrel/ShipIt (the Electron updater used by apps like VS Code). Its installer swaps "
        u"the "
        u"whole app in place and can't move it across drives — after relocation, a future update can fail partway and "
        u"damage the app on the external drive. Velmora keeps a safety copy and checks the app after updates, but "
        u"relocating this app is not recommended unless you keep the external drive connected during updates." },
    { UpdateFramework::Unknown,
        u"unknown",
        u"Unknown updater",
        u"Velmora couldn't determine how this app is updated. Relocate with caution." },
};

// Always gives a row, so the callers need no check of their own.
const Row &rowOf(UpdateFramework framework)
{
    for (const Row &row : kRows) {
        if (row.framework == framework)
            return row;
    }
    // With twelve rows this is index 11, Unknown. A row appended after it would become the
    // fallback without any error, and kinds that have no row would take on its name and warning.
    return kRows[std::size(kRows) - 1];
}

} // namespace

namespace UpdateFrameworks
{

// Kept by hand apart from the table, so a new kind has to be added in both places and the size
// raised in the declaration as well. The array is static, which keeps the returned reference valid
// after the call.
const std::array<UpdateFramework, 12> &allCases()
{
    static constexpr std::array<UpdateFramework, 12> kAll = { UpdateFramework::None,
        UpdateFramework::Sparkle1,
        UpdateFramework::Sparkle2App,
        UpdateFramework::Sparkle2Package,
        UpdateFramework::AdobeCCM,
        UpdateFramework::MicrosoftMAU,
        UpdateFramework::Mas,
        UpdateFramework::Setapp,
        UpdateFramework::BrewCask,
        UpdateFramework::CustomSparkle,
        UpdateFramework::SquirrelShipIt,
        UpdateFramework::Unknown };
    return kAll;
}

// A kind without a row comes out as "unknown", so reading that text back gives Unknown and not the
// kind passed in.
QString rawValue(UpdateFramework framework)
{
    return QString::fromUtf16(rowOf(framework).raw);
}

// Has no fallback, unlike rowOf(): "unknown" gives Unknown, but "Sparkle1" with a capital gives
// none, and the caller decides what that means.
std::optional<UpdateFramework> fromRawValue(const QString &raw)
{
    for (const Row &row : kRows) {
        if (raw == QStringView(row.raw))
            return row.framework;
    }
    return std::nullopt;
}

QString displayName(UpdateFramework framework)
{
    return QString::fromUtf16(rowOf(framework).displayName);
}

// Of the kinds in the table only None has no warning. Unknown has one, and so does a kind without
// a row, by way of the fallback.
std::optional<QString> relocationWarning(UpdateFramework framework)
{
    const Row &row = rowOf(framework);
    // Checked before the conversion because fromUtf16() would turn the null pointer into an empty
    // string, and the caller would see a warning without words.
    if (!row.warning)
        return std::nullopt;
    return QString::fromUtf16(row.warning);
}

} // namespace UpdateFrameworks
