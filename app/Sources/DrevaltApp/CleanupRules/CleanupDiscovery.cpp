#include "CleanupRules/CleanupDiscovery.h"

#include <algorithm>

#include <QDir>

#include "Platform/WellKnownFolders.h"

using namespace Qt::StringLiterals;

namespace CleanupDiscovery
{

namespace
{

constexpr qint64 kMinimumRuleBytes = 52428800;
constexpr qint64 kMinimumAgeDays = 7;
constexpr qint64 kDefaultAgeDays = 30;
constexpr qint64 kUserFolderAgeDays = 90;

const QString kLeftAlone = u"On an external or system location — left alone."_s;
const QString kAppCache = u"App cache — your apps rebuild it automatically, so it's safe to clear."_s;
const QString kDevCacheReview = u"Developer cache — usually safe, but surfaced for your review first."_s;
const QString kDevData =
    u"Large developer data — moved to your external drive and linked back, so your tools keep working."_s;
const QString kDevCacheSafe = u"Developer cache that rebuilds on demand — safe to clear."_s;
const QString kCache = u"Cache folder — apps rebuild it as needed. Safe to clear; surfaced for your review."_s;
const QString kUserFolder =
    u"Holds your personal files — only ever archived (moved), never deleted, and only if you approve."_s;
const QString kClutter = u"Regenerable system clutter — safe to clear after it ages."_s;
const QString kUnknown = u"Couldn't categorize this — surfaced for your review, never auto-applied."_s;

DevCacheDef deleteRow(const QString &suffix, const QString &label, qint64 days, bool review = false)
{
    return DevCacheDef { suffix, label, u"delete_old"_s, u"_N/A"_s, days, review };
}

DevCacheDef archiveRow(const QString &suffix, const QString &label, const QString &dest, qint64 days)
{
    return DevCacheDef { suffix, label, u"archive_old"_s, dest, days, true };
}

// A folder inside the home as a path relative to it; any other folder as it is.
QString relativeToHome(const QString &folder, const QString &home)
{
    return folder.startsWith(home + u'/') ? folder.mid(home.size() + 1) : folder;
}

} // namespace

const QList<DevCacheDef> &devCacheTable()
{
    static const QList<DevCacheDef> kTable {
        deleteRow(u".npm/_cacache"_s, u"npm cache"_s, 30),
        deleteRow(u".pnpm-store"_s, u"pnpm store"_s, 30),
        deleteRow(u".cargo/registry/cache"_s, u"Cargo registry cache"_s, 30),
        deleteRow(u"Library/Caches/Homebrew"_s, u"Homebrew cache"_s, 14),
        deleteRow(u"Library/Caches/pip"_s, u"pip cache"_s, 30),
        deleteRow(u"Library/Caches/Yarn"_s, u"Yarn cache"_s, 30),
        deleteRow(u"Library/Caches/CocoaPods"_s, u"CocoaPods cache"_s, 30),
        deleteRow(u"Library/Developer/Xcode/DerivedData"_s, u"Xcode build cache"_s, 14),
        deleteRow(u"Library/Caches/go-build"_s, u"Go build cache"_s, 30),
        deleteRow(u"go/pkg/mod/cache"_s, u"Go module cache"_s, 30),
        deleteRow(u".m2/repository"_s, u"Maven repository"_s, 45, true),
        deleteRow(u".cache/puppeteer"_s, u"Puppeteer browsers"_s, 30),
        deleteRow(u"Library/Caches/ms-playwright"_s, u"Playwright browsers"_s, 30),
        deleteRow(u".cache/Homebrew"_s, u"Homebrew cache"_s, 14),
        deleteRow(u".bun/install/cache"_s, u"Bun cache"_s, 30),
        deleteRow(u"Library/Caches/deno"_s, u"Deno cache"_s, 30),
        deleteRow(u".nuget/packages"_s, u"NuGet packages"_s, 45, true),
        deleteRow(u".composer/cache"_s, u"Composer cache"_s, 30),
        deleteRow(u".cache/pip"_s, u"pip cache"_s, 30),
        deleteRow(u".gradle/caches"_s, u"Gradle cache"_s, 30, true),
        deleteRow(u"Library/Developer/CoreSimulator/Caches"_s, u"Simulator caches"_s, 30, true),
        archiveRow(u"Library/Android/sdk/system-images"_s, u"Android system images"_s, u"Android-SysImages"_s, 60),
        archiveRow(u"Library/Developer/Xcode/Archives"_s, u"Xcode archives"_s, u"Xcode-Archives"_s, 365),
        archiveRow(u"Library/Developer/Xcode/iOS DeviceSupport"_s, u"Xcode iOS support"_s, u"iOS-DeviceSupport"_s, 30),
        archiveRow(u"Library/Developer/CoreSimulator/Devices"_s, u"iOS simulators"_s, u"CoreSim-Devices"_s, 30),
        archiveRow(u"Library/Containers/com.docker.docker/Data"_s, u"Docker data"_s, u"Docker-Data"_s, 7),
    };
    return kTable;
}

QList<DevCacheDef> effectiveDevCacheTable(const QString &home)
{
    QList<DevCacheDef> table;
    QSet<QString> folders;
    for (const DevCacheDef &row : devCacheTable()) {
        const std::optional<QString> folder = WellKnownFolders::path(row.suffix, home);
        if (!folder || folders.contains(*folder))
            continue;
        folders.insert(*folder);
        DevCacheDef translated = row;
        translated.suffix = relativeToHome(*folder, home);
        table << translated;
    }
    return table;
}

QStringList legacyRuleSuffixes(const Context &context)
{
    QStringList suffixes;
    for (const DevCacheDef &row : context.table)
        suffixes << row.suffix;
    for (const QString &browser : { u"Library/Caches/Google/Chrome"_s,
             u"Library/Caches/Firefox"_s,
             u"Library/Caches/BraveSoftware"_s,
             u"Library/Caches/Microsoft Edge"_s }) {
        if (const std::optional<QString> folder = WellKnownFolders::path(browser, context.home))
            suffixes << relativeToHome(*folder, context.home);
    }
    return suffixes;
}

QString withHomeReference(const QString &path, const QString &home)
{
    if (home.isEmpty() || !path.startsWith(home))
        return path;
    if (path.size() != home.size() && path[home.size()] != u'/')
        return path;
    return u"$HOME"_s + path.mid(home.size());
}

Context Context::current()
{
    const QString home = qEnvironmentVariable("HOME", QDir::homePath());
    return Context { home, effectiveDevCacheTable(home), [] {
                        return QDateTime::currentDateTimeUtc();
                    } };
}

std::optional<DevCacheDef> devCacheDef(const QString &path, const Context &context)
{
    const auto found = std::find_if(context.table.begin(), context.table.end(), [&path](const DevCacheDef &row) {
        return path.endsWith(row.suffix);
    });
    if (found == context.table.end())
        return std::nullopt;
    return *found;
}

std::pair<CleanupTier, QString> classify(const CleanupSource &source, const Context &context)
{
    if (source.category == CleanupCategory::ExternalVolume || !source.path.startsWith(context.home))
        return { CleanupTier::Four, kLeftAlone };
    switch (source.category) {
    case CleanupCategory::AppCache:
        return { CleanupTier::One, kAppCache };
    case CleanupCategory::DevCache: {
        const std::optional<DevCacheDef> row = devCacheDef(source.path, context);
        if (!row)
            return { CleanupTier::Two, kDevCacheReview };
        if (row->action == u"archive_old"_s)
            return { row->needsReview ? CleanupTier::Two : CleanupTier::One, kDevData };
        if (row->needsReview)
            return { CleanupTier::Two, kDevCacheReview };
        return { CleanupTier::One, kDevCacheSafe };
    }
    case CleanupCategory::Cache:
        return { CleanupTier::Two, kCache };
    case CleanupCategory::UserFolder:
        return { CleanupTier::Three, kUserFolder };
    case CleanupCategory::Trash:
    case CleanupCategory::Logs:
        return { CleanupTier::Two, kClutter };
    case CleanupCategory::ExternalVolume:
    case CleanupCategory::Unknown:
        break;
    }
    return { CleanupTier::Three, kUnknown };
}

std::optional<GeneratedRule> makeRule(const CleanupSource &source,
    CleanupTier tier,
    const QString &reason,
    const QSet<QString> &existingSources,
    bool proposeOnly,
    const Context &context)
{
    if (tier == CleanupTier::Four || source.bytes < kMinimumRuleBytes)
        return std::nullopt;
    for (const QString &covered : existingSources) {
        if (source.path == covered || source.path.startsWith(covered + u'/'))
            return std::nullopt;
    }
    RuleSpec spec { {}, withHomeReference(source.path, context.home), {}, 0, {} };
    switch (source.category) {
    case CleanupCategory::AppCache:
    case CleanupCategory::ExternalVolume:
    case CleanupCategory::Unknown:
        return std::nullopt;
    case CleanupCategory::DevCache:
    case CleanupCategory::Cache:
    case CleanupCategory::Trash:
    case CleanupCategory::Logs:
        if (const std::optional<DevCacheDef> row = devCacheDef(source.path, context)) {
            spec.action = row->action;
            spec.dest = row->dest;
            spec.ageDays = std::max(row->ageDays, kMinimumAgeDays);
        } else {
            spec.action = u"delete_old"_s;
            spec.dest = u"_N/A"_s;
            spec.ageDays = kDefaultAgeDays;
        }
        break;
    case CleanupCategory::UserFolder:
        spec.action = u"archive_old"_s;
        spec.dest = source.path.section(u'/', -1) + u"-Archive"_s;
        spec.ageDays = kUserFolderAgeDays;
        break;
    }
    const GeneratedRuleStatus status =
        tier == CleanupTier::One && !proposeOnly ? GeneratedRuleStatus::Auto : GeneratedRuleStatus::Proposed;
    const QDateTime now = context.clock ? context.clock() : QDateTime::currentDateTimeUtc();
    return GeneratedRule { source.path, spec, tier, reason, status, source.bytes, now, std::nullopt, std::nullopt };
}

} // namespace CleanupDiscovery
