/*
 * Works out which updater an application bundle carries by testing paths, identifiers and property
 * list values one after another, returning at the first match with the evidence for it. The order
 * therefore carries meaning: an app found in a Caskroom that also ships Sparkle is reported as
 * BrewCask, and Squirrel is looked for only once both are ruled out. The cask and Squirrel helpers
 * filter the identifier again themselves, so they can also be called alone.
 */
#include "AppCatalogue/UpdateFrameworkDetection.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QVariantMap>

#include "Platform/PlatformPaths.h"
#include "Platform/PropertyList.h"
#include "Platform/WellKnownFolders.h"

using namespace Qt::StringLiterals;

namespace
{

const QSet<QString> &mauBundleIDs()
{
    // Built once, on first use. Lookup is exact and case-sensitive, which is why PowerPoint
    // appears in two spellings.
    static const QSet<QString> kIDs { u"com.microsoft.Word"_s,
        u"com.microsoft.Excel"_s,
        u"com.microsoft.Powerpoint"_s,
        u"com.microsoft.PowerPoint"_s,
        u"com.microsoft.Outlook"_s,
        u"com.microsoft.onenote.mac"_s,
        u"com.microsoft.OneNote"_s,
        u"com.microsoft.teams"_s,
        u"com.microsoft.teams2"_s,
        u"com.microsoft.edgemac"_s };
    return kIDs;
}

// Any kind of item, links followed.
bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

QString presence(bool present)
{
    return present ? u"true"_s : u"false"_s;
}

// The identifier when it is given and not empty.
std::optional<QString> usable(const std::optional<QString> &bundleID)
{
    if (bundleID && !bundleID->isEmpty())
        return bundleID;
    return std::nullopt;
}

} // namespace

UpdateFrameworkDetection UpdateFrameworkDetection::detect(
    const QString &bundlePath, const std::optional<QString> &givenID)
{
    const std::optional<QString> bundleID = usable(givenID);
    const QString receipt = bundlePath + u"/Contents/_MASReceipt/receipt"_s;
    if (exists(receipt))
        return { UpdateFramework::Mas, { { u"receipt_path"_s, receipt } } };
    if (bundleID && bundleID->startsWith(u"com.macpaw."_s))
        return { UpdateFramework::Setapp, { { u"detection"_s, u"bundleid"_s } } };
    // The added slash keeps out a sibling folder whose name merely begins with the same text.
    if (bundlePath.startsWith(PlatformPaths::setappFolder() + u'/'))
        return { UpdateFramework::Setapp, { { u"detection"_s, u"path"_s } } };
    if (bundleID) {
        const QString support = PlatformPaths::applicationSupportFolder();
        // Reader is excluded by exact match and falls through to the later rules. The support
        // folder looked up here is only recorded as evidence; its absence doesn't change the
        // verdict.
        if (bundleID->startsWith(u"com.adobe."_s) && *bundleID != u"com.adobe.Reader"_s)
            return { UpdateFramework::AdobeCCM,
                { { u"detection"_s, u"bundleid"_s },
                    { u"ccm_directory_present"_s, presence(exists(support + u"/Adobe/Adobe Desktop Common"_s)) } } };
        if (mauBundleIDs().contains(*bundleID))
            return { UpdateFramework::MicrosoftMAU,
                { { u"detection"_s, u"bundleid"_s },
                    { u"mau_directory_present"_s, presence(exists(support + u"/Microsoft/MAU2.0"_s)) } } };
    }
    if (const std::optional<QString> token = caskToken(QFileInfo(bundlePath).fileName(), bundleID))
        return { UpdateFramework::BrewCask, { { u"cask_token"_s, *token } } };
    const QString sparkle = bundlePath + u"/Contents/Frameworks/Sparkle.framework"_s;
    if (exists(sparkle)) {
        // A version that can't be read becomes "unknown", which fails the "2." test and so ends as
        // Sparkle1. With the dot in the test, "2.6.0" passes but "20.1" doesn't.
        const QString version =
            plistString(sparkle + u"/Resources/Info.plist"_s, u"CFBundleShortVersionString"_s).value_or(u"unknown"_s);
        const QString installType =
            plistString(bundlePath + u"/Contents/Info.plist"_s, u"SUInstallationType"_s).value_or(u"application"_s);
        if (version.startsWith(u"2."_s)) {
            // Only the exact text "package" selects this kind; other text stays with Sparkle2App
            // and is kept in install_type.
            if (installType == u"package"_s)
                return { UpdateFramework::Sparkle2Package,
                    { { u"sparkle_version"_s, version }, { u"install_type"_s, u"package"_s } } };
            return { UpdateFramework::Sparkle2App,
                { { u"sparkle_version"_s, version }, { u"install_type"_s, installType } } };
        }
        return { UpdateFramework::Sparkle1, { { u"sparkle_version"_s, version } } };
    }
    if (std::optional<QMap<QString, QString>> evidence = squirrelEvidence(bundlePath, bundleID))
        return { UpdateFramework::SquirrelShipIt, std::move(*evidence) };
    // Reached only without a Sparkle framework in the bundle. The key holding text is enough, even
    // empty text.
    if (plistString(bundlePath + u"/Contents/Info.plist"_s, u"SUFeedURL"_s))
        return { UpdateFramework::CustomSparkle, {} };
    return { UpdateFramework::None, {} };
}

std::optional<QString> UpdateFrameworkDetection::caskToken(
    const QString &appName, const std::optional<QString> &givenID)
{
    // "Visual Studio Code.app" gives the name "visual studio code" and the hyphenated form
    // "visual-studio-code", the shape used for cask names.
    const QString name = QString(appName).remove(u".app"_s, Qt::CaseSensitive).toLower();
    const QString hyphenated = QString(name).replace(u' ', u'-');
    std::optional<QString> last;
    if (const std::optional<QString> bundleID = usable(givenID)) {
        // "org.mozilla.firefox" gives "firefox". An identifier made only of dots leaves no parts,
        // so `last` stays unset.
        const QStringList parts = bundleID->split(u'.', Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            last = parts.last().toLower();
    }
    for (const QString &folder : PlatformPaths::caskroomFolders()) {
        // Unsorted, so when several entries match, the listing order decides. A missing folder
        // lists nothing and the next one is tried.
        const QStringList entries = QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &entry : entries) {
            const QString token = entry.toLower();
            // The match is by substring, in both directions for the name: "firefox@beta" contains
            // "firefox", and "visual studio code" contains a token "code". The entry is returned
            // in its own case, not lowered.
            if (token.contains(hyphenated) || name.contains(token) || (last && token.contains(*last)))
                return entry;
        }
    }
    return std::nullopt;
}

std::optional<QMap<QString, QString>> UpdateFrameworkDetection::squirrelEvidence(
    const QString &bundlePath, const std::optional<QString> &givenID)
{
    const auto detection = [](const QString &how) {
        return QMap<QString, QString> { { u"detection"_s, how } };
    };
    const QString contents = bundlePath + u"/Contents"_s;
    if (exists(contents + u"/Frameworks/Squirrel.framework"_s))
        return detection(u"squirrel_framework"_s);
    if (exists(contents + u"/Resources/app-update.yml"_s))
        return detection(u"app_update_yml"_s);
    if (exists(contents + u"/Frameworks/ShipIt"_s) || exists(contents + u"/Library/AutoUpdate/ShipIt"_s))
        return detection(u"shipit_helper"_s);
    const std::optional<QString> bundleID = usable(givenID);
    const std::optional<QString> caches = WellKnownFolders::path(u"Library/Caches"_s);
    // The one sign outside the bundle: for "com.example.App" it is the item
    // "com.example.App.ShipIt" in the user's caches.
    if (bundleID && caches && !caches->isEmpty() && exists(*caches + u'/' + *bundleID + u".ShipIt"_s))
        return detection(u"shipit_cache"_s);
    return std::nullopt;
}

std::optional<QString> UpdateFrameworkDetection::plistString(const QString &path, const QString &key)
{
    const auto read = PropertyList::readFileQuietly(path);
    if (!read.ok() || read.value().typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant value = read.value().toMap().value(key);
    // Checked before converting, because toString() would also turn a number or a date into text.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}
