#include "AppCatalogue/AppClassifier.h"

#include <unistd.h>

#include <QFile>

#include "Platform/BundleInfo.h"
#include "Platform/PlatformPaths.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kRecentDays = 7;

const char16_t *const kOwnIdentifiers[] = { u"com.velmora.app", u"com.velmora.service", u"com.kestrune.velmora" };

QString plural(qsizetype count)
{
    return count == 1 ? QString() : u"s"_s;
}

bool isWritable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// The result of a rule decided before the probes: every probe answer empty.
AppClassificationResult early(const ClassifierInput &input, int tier, const QString &reason)
{
    AppClassificationResult result;
    result.tier = tier;
    result.reason = reason;
    result.classifiedAt = QDateTime::currentDateTime();
    result.bundleID = input.entry.bundleID;
    result.displayName = input.entry.name;
    return result;
}

} // namespace

bool isOwnBundleIdentifier(const QString &bundleID)
{
    for (const char16_t *own : kOwnIdentifiers) {
        if (bundleID == QStringView(own))
            return true;
    }
    const std::optional<QString> running = BundleInfo(PlatformPaths::bundlePath()).identifier();
    return running && *running == bundleID;
}

AppClassificationResult classifyApp(const ClassifierInput &input)
{
    const AppEntry &entry = input.entry;
    if (entry.bundleID && isOwnBundleIdentifier(*entry.bundleID))
        return early(
            input, 4, u"Velmora cannot relocate itself. Use the Uninstall wizard to remove Velmora cleanly."_s);
    if (input.bundlePath.startsWith(PlatformPaths::systemApplicationsFolder() + u'/'))
        return early(input, 4, u"System app — protected by macOS SIP and cannot be relocated."_s);
    if (entry.isSymlink)
        return early(input, 4, u"Already relocated to NVMe. Use the Moved tab to bring it back."_s);
    if (entry.isAppleSigned)
        return early(input,
            4,
            u"Apple-signed app — macOS or Mac App Store may auto-update it at the original /Applications path."_s);
    if (entry.isRunning)
        return early(input, 4, u"Currently running. Quit "_s + entry.name + u" and refresh, then try again."_s);

    AppClassificationResult result = early(input, 1, QString());
    result.updateFramework = UpdateFrameworkDetection::detect(input.bundlePath, entry.bundleID);
    std::vector<TCCEntitlement> entitlements = TCCEntitlement::fromInfoPlist(input.bundlePath);
    for (TCCEntitlement &signed_ : TCCEntitlement::fromCodesign(input.bundlePath))
        entitlements.push_back(std::move(signed_));
    result.tccEntitlements.entitlements = TCCEntitlement::deduplicated(entitlements);
    result.dependencyReport = BundleDependencyScanner::scan(input.bundlePath);
    result.helperReport = HelperToolScanner::scan(input.bundlePath);

    const auto decide = [&result](int tier, QString reason) {
        result.tier = tier;
        result.reason = std::move(reason);
        result.classifiedAt = QDateTime::currentDateTime();
        return result;
    };
    const UpdateFramework kind = result.updateFramework.framework;
    const auto warning = [kind] {
        return UpdateFrameworks::relocationWarning(kind).value_or(QString());
    };
    if (kind == UpdateFramework::Setapp)
        return decide(4, warning());
    if (!isWritable(input.bundlePath))
        return decide(3,
            u"Installed by macOS (system-owned). Moving it needs administrator access, and if it’s a Mac App Store "
            u"app, App Store updates may not follow it to your fast drive. You can override and move it anyway."_s);
    switch (kind) {
    case UpdateFramework::Sparkle2Package:
    case UpdateFramework::AdobeCCM:
    case UpdateFramework::MicrosoftMAU:
    case UpdateFramework::Mas:
    case UpdateFramework::CustomSparkle:
    case UpdateFramework::SquirrelShipIt:
        return decide(3, warning());
    default:
        break;
    }
    const BundleDependencyReport &dependencies = result.dependencyReport;
    if (dependencies.hasHardcodedAppPath()) {
        const qsizetype count = static_cast<qsizetype>(dependencies.problematicLoadCommands().size());
        return decide(3,
            u"This app has "_s + QString::number(count) + u" binary load reference"_s + plural(count)
                + u" that hardcode the /Applications path. Even with a symlink, dyld may load the wrong dylib at "
                  u"runtime."_s);
    }
    const std::vector<HelperToolReference> &references = result.helperReport.references;
    for (const HelperToolReference &reference : references) {
        if (reference.kind == HelperToolReference::Kind::PrivilegedHelper)
            return decide(3,
                u"This app uses a privileged helper (`"_s + reference.label
                    + u"`) installed under /Library/PrivilegedHelperTools. Moving the parent app may break the helper "
                      u"trust relationship on next reinstall."_s);
    }
    if (!references.empty())
        return decide(3,
            u"An installed launchd registration (`"_s + references.front().label
                + u"`) references this app's exact location. Move may work but auto-start could fail at early boot "
                  u"if the NVMe isn't mounted yet."_s);
    if (kind == UpdateFramework::BrewCask)
        return decide(2, warning());
    if (!result.tccEntitlements.entitlements.empty())
        return decide(2,
            u"After relocation, macOS may re-prompt for permissions: "_s + result.tccEntitlements.joinedDisplayNames()
                + u". Click Allow when prompted — this is normal."_s);
    if (kind == UpdateFramework::Sparkle1 || kind == UpdateFramework::Sparkle2App)
        return decide(2, warning());
    if (entry.bundleID && input.dockPinnedBundleIDs.contains(*entry.bundleID))
        return decide(2,
            u"Pinned to your Dock — the icon may briefly show a placeholder after the move while LaunchServices "
            u"reconciles."_s);
    const std::optional<int> days = entry.daysSinceLastUse(QDateTime::currentDateTime());
    if (days && *days < kRecentDays)
        return decide(2,
            u"Used "_s + QString::number(*days) + u" day"_s + plural(*days)
                + u" ago — you might still need it. Relocation is safe but the symlink overhead is more noticeable "
                  u"for frequent launches."_s);
    if (dependencies.hasUnsupportedAbsolutePath())
        return decide(2,
            u"Some binaries reference absolute non-system paths. Relocation should work but Velmora will monitor the "
            u"app for runtime issues post-move."_s);
    return decide(
        1, u"Safe to relocate. No update-framework caveats, no TCC entitlements, no hardcoded paths, no helpers."_s);
}
