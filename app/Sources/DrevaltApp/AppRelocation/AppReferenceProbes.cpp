/*
 * Collects references to installed apps from the Dock's preferences and from launchd job files,
 * returning identifiers from the first and bundle paths from the second. Both go through one
 * dictionary reader and check each value's type before using it, so malformed data is passed over
 * instead of being converted. Results are sets, so an app referred to several times appears once.
 */
#include "AppRelocation/AppReferenceProbes.h"

#include <QDir>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "AppCatalogue/HelperToolScanner.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PropertyList.h"

using namespace Qt::StringLiterals;

namespace
{

std::optional<QVariantMap> readDictionary(const QString &path)
{
    const auto read = PropertyList::readFileQuietly(path);
    if (!read.ok() || read.value().typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return read.value().toMap();
}

// The bundle a program path under /Applications/ lies in, as "/Applications/" + the path up to
// and including its first ".app"; the prefix is the system root's /Applications.
void addBundleOf(const QVariant &program, QSet<QString> &paths)
{
    if (program.typeId() != QMetaType::QString)
        return;
    const QString prefix = PlatformPaths::applicationsFolder() + u'/';
    const QString text = program.toString();
    if (!text.startsWith(prefix))
        return;
    const QString rest = text.mid(prefix.size());
    // "/Applications/Foo.app/Contents/MacOS/Foo" leaves "Foo.app/Contents/MacOS/Foo"; ".app" is
    // found at 3, and 3 + 4 characters give "/Applications/Foo.app". For an app nested inside
    // another, the first match yields the outer bundle.
    const qsizetype app = rest.indexOf(u".app"_s, 0, Qt::CaseSensitive);
    if (app >= 0)
        paths.insert(prefix + rest.left(app + 4));
}

} // namespace

namespace AppReferenceProbes
{

QSet<QString> dockPinnedBundleIdentifiers()
{
    QSet<QString> identifiers;
    const std::optional<QVariantMap> dock = readDictionary(PlatformPaths::dockPlistPath());
    if (!dock)
        return identifiers;
    const QVariant apps = dock->value(u"persistent-apps"_s);
    if (apps.typeId() != QMetaType::QVariantList)
        return identifiers;
    const QVariantList tiles = apps.toList();
    // One tile that is no dictionary discards the whole list, whereas a bad field inside a tile,
    // below, skips just that tile.
    const bool allDictionaries = std::all_of(
        tiles.cbegin(), tiles.cend(), [](const QVariant &tile) { return tile.typeId() == QMetaType::QVariantMap; });
    if (!allDictionaries)
        return identifiers;
    for (const QVariant &tile : tiles) {
        const QVariant data = tile.toMap().value(u"tile-data"_s);
        if (data.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant identifier = data.toMap().value(u"bundle-identifier"_s);
        if (identifier.typeId() == QMetaType::QString)
            identifiers.insert(identifier.toString());
    }
    return identifiers;
}

QSet<QString> launchdReferencedAppPaths()
{
    QSet<QString> paths;
    const QStringList folders { QDir::homePath() + u"/Library/LaunchAgents"_s,
        PlatformPaths::launchAgentsFolder(),
        PlatformPaths::launchDaemonsFolder() };
    for (const QString &folder : folders) {
        for (const QString &file : HelperToolScanner::plistFiles(folder)) {
            const std::optional<QVariantMap> plist = readDictionary(file);
            if (!plist)
                continue;
            // Added before the arguments are looked at, so a job without a usable ProgramArguments
            // still counts through its Program.
            addBundleOf(plist->value(u"Program"_s), paths);
            const QVariant arguments = plist->value(u"ProgramArguments"_s);
            if (arguments.typeId() != QMetaType::QVariantList)
                continue;
            const QVariantList list = arguments.toList();
            const bool allText = std::all_of(
                list.cbegin(), list.cend(), [](const QVariant &v) { return v.typeId() == QMetaType::QString; });
            // The emptiness check is needed because all_of is true for an empty list, on which
            // first() must not be called.
            if (allText && !list.isEmpty())
                addBundleOf(list.first(), paths);
        }
    }
    return paths;
}

} // namespace AppReferenceProbes
