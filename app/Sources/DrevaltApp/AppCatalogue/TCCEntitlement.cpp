/*
 * Finds the permissions an application declares in two places: the keys of its Info.plist and the
 * entitlements codesign prints for its signature. Each finder walks its own fixed table, so
 * results come in table order and keys outside the table are passed over. The finders do not merge
 * their results; a caller that joins them can drop repeats with the deduplicating step. The JSON
 * functions store the source as text, and the summary reduces a list to its distinct display
 * names.
 */
#include "AppCatalogue/TCCEntitlement.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include "Foundation/RawValueTable.h"
#include "Platform/BundleInfo.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/PropertyList.h"

using namespace Qt::StringLiterals;

namespace
{

// Links a key, spelled as in the property list, to the name shown to the user. Several keys may
// share one name: the four location usage keys all give "Location", so one app can yield several
// entries that read the same.
struct Row {
    const char16_t *key;
    const char16_t *displayName;
};

// Info.plist keys whose presence alone says the app asks for the permission.
constexpr Row kUsageDescriptionTable[] = {
    { u"NSAccessibilityUsageDescription", u"Accessibility" },
    { u"NSAppleEventsUsageDescription", u"Automation (Apple Events)" },
    { u"NSBluetoothAlwaysUsageDescription", u"Bluetooth" },
    { u"NSCalendarsUsageDescription", u"Calendars" },
    { u"NSCameraUsageDescription", u"Camera" },
    { u"NSContactsUsageDescription", u"Contacts" },
    { u"NSDesktopFolderUsageDescription", u"Desktop folder" },
    { u"NSDocumentsFolderUsageDescription", u"Documents folder" },
    { u"NSDownloadsFolderUsageDescription", u"Downloads folder" },
    { u"NSFileProviderDomainUsageDescription", u"File Provider" },
    { u"NSFileProviderPresenceUsageDescription", u"File Provider" },
    { u"NSFocusStatusUsageDescription", u"Focus status" },
    { u"NSLocalNetworkUsageDescription", u"Local network" },
    { u"NSLocationAlwaysUsageDescription", u"Location" },
    { u"NSLocationAlwaysAndWhenInUseUsageDescription", u"Location" },
    { u"NSLocationUsageDescription", u"Location" },
    { u"NSLocationWhenInUseUsageDescription", u"Location" },
    { u"NSMicrophoneUsageDescription", u"Microphone" },
    { u"NSNetworkVolumesUsageDescription", u"Network volumes" },
    { u"NSPhotoLibraryUsageDescription", u"Photos library" },
    { u"NSPhotoLibraryAddUsageDescription", u"Photos library (add only)" },
    { u"NSRemindersUsageDescription", u"Reminders" },
    { u"NSRemovableVolumesUsageDescription", u"Removable volumes" },
    { u"NSScreenCaptureUsageDescription", u"Screen Recording" },
    { u"NSSpeechRecognitionUsageDescription", u"Speech Recognition" },
    { u"NSSystemAdministrationUsageDescription", u"System Administration" },
    { u"NSSystemExtensionUsageDescription", u"System extension" },
};

// Signature entitlements; a Boolean one counts only when true.
constexpr Row kEntitlementTable[] = {
    { u"com.apple.security.device.camera", u"Camera" },
    { u"com.apple.security.device.microphone", u"Microphone" },
    { u"com.apple.security.device.audio-input", u"Microphone" },
    { u"com.apple.security.personal-information.location", u"Location" },
    { u"com.apple.security.personal-information.calendars", u"Calendars" },
    { u"com.apple.security.personal-information.contacts", u"Contacts" },
    { u"com.apple.security.personal-information.photos-library", u"Photos library" },
    { u"com.apple.security.network.client", u"Network (outbound)" },
    { u"com.apple.security.network.server", u"Network (inbound)" },
    { u"com.apple.security.app-sandbox", u"Sandbox (sandboxed app)" },
    { u"com.apple.security.cs.allow-jit", u"JIT (just-in-time compilation)" },
    { u"com.apple.security.cs.allow-unsigned-executable-memory", u"Unsigned executable memory" },
    { u"com.apple.security.cs.disable-library-validation", u"Library validation disabled" },
    { u"com.apple.security.cs.debugger", u"Debugger" },
    { u"com.apple.security.automation.apple-events", u"Automation (Apple Events)" },
    { u"com.apple.security.files.user-selected.read-only", u"User-selected files (read)" },
    { u"com.apple.security.files.user-selected.read-write", u"User-selected files (read/write)" },
    { u"com.apple.security.files.bookmarks.app-scope", u"User-selected files (persistent)" },
    { u"com.apple.security.files.downloads.read-only", u"Downloads folder (read)" },
    { u"com.apple.security.files.downloads.read-write", u"Downloads folder (read/write)" },
};

// These texts go into stored JSON. If one is changed, entries saved under the old text decode as
// Unknown.
constexpr RawValueRow<TCCEntitlement::Source> kSourceNames[] = {
    { TCCEntitlement::Source::InfoPlistUsageDescription, u"infoPlistUsageDescription" },
    { TCCEntitlement::Source::CodesignEntitlement, u"codesignEntitlement" },
    { TCCEntitlement::Source::Unknown, u"unknown" },
};

// Throws nlohmann's type error when the value is not text; from_json() lets it through to its
// caller.
QString toQString(const nlohmann::json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

QString TCCEntitlement::rawValue(Source source)
{
    return rawValueOf<TCCEntitlement::Source>(kSourceNames, source);
}

std::optional<TCCEntitlement::Source> TCCEntitlement::sourceFromRawValue(const QString &raw)
{
    return caseOfRawValue<TCCEntitlement::Source>(kSourceNames, raw);
}

// An empty list has two meanings that the caller cannot tell apart: the bundle could not be read,
// or it declares none of the keys in the table.
std::vector<TCCEntitlement> TCCEntitlement::fromInfoPlist(const QString &bundlePath)
{
    const BundleInfo bundle(bundlePath);
    std::vector<TCCEntitlement> found;
    if (!bundle.isValid())
        return found;
    const QVariantMap &info = bundle.infoDictionary();
    for (const Row &row : kUsageDescriptionTable) {
        const QString key = QString::fromUtf16(row.key);
        if (info.contains(key))
            found.push_back({ key, QString::fromUtf16(row.displayName), Source::InfoPlistUsageDescription });
    }
    return found;
}

// Works in three stages: run codesign, parse what it printed as a property list, then keep the
// entitlements that have a row in the table. A failure in either of the first two ends with an
// empty list.
std::vector<TCCEntitlement> TCCEntitlement::fromCodesign(const QString &bundlePath)
{
    // Through the engine, which drains standard output while codesign runs: a large
    // entitlements list cannot fill the pipe and stall it until the time limit.
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Codesign);
    // The dash sends the entitlements to standard output, and --xml asks for a property list, the
    // form the parser below reads.
    request.args = { u"-d"_s, u"--entitlements"_s, u"-"_s, u"--xml"_s, bundlePath };
    request.timeoutSeconds = kCodesignTimeoutSeconds;
    request.killGraceSeconds = kCodesignKillGraceSeconds;
    // codesign writes messages of its own to standard error; mixed into the output they would
    // spoil the property list.
    request.mergeStderr = false;
    request.discardStderr = true;
    const ProcessEngine::Finished run = ProcessEngine::shared().runToEnd(std::move(request));
    std::vector<TCCEntitlement> found;
    // Output alone is not enough to go on: a run stopped at the time limit may have printed only
    // part of its list. An unsigned bundle ends here too, as codesign reports failure for it.
    if (!run.launched || run.timedOut || run.status != 0 || run.output.isEmpty())
        return found;
    const auto parsed = PropertyList::parse(run.output);
    // A valid property list may also have an array or a plain value at its root, which has no keys
    // to look up.
    if (!parsed.ok() || parsed.value().typeId() != QMetaType::QVariantMap)
        return found;
    const QVariantMap entitlements = parsed.value().toMap();
    for (const Row &row : kEntitlementTable) {
        const QString key = QString::fromUtf16(row.key);
        const auto it = entitlements.constFind(key);
        if (it == entitlements.cend())
            continue;
        // Only a Boolean can be switched off: a network client entry set to false is skipped. An
        // entry of another type, such as an array or a text, counts by being present, whatever it
        // holds.
        if (it->typeId() == QMetaType::Bool && !it->toBool())
            continue;
        found.push_back({ key, QString::fromUtf16(row.displayName), Source::CodesignEntitlement });
    }
    return found;
}

// The display name plays no part in the comparison. Microphone declared both in Info.plist and in
// the signature stays listed twice, because the sources differ.
std::vector<TCCEntitlement> TCCEntitlement::deduplicated(const std::vector<TCCEntitlement> &entitlements)
{
    std::vector<TCCEntitlement> kept;
    QSet<QString> seen;
    for (const TCCEntitlement &entitlement : entitlements) {
        // No source's raw text contains a colon, so the first colon always ends the source and two
        // different pairs cannot give the same identity.
        const QString identity = rawValue(entitlement.source) + u':' + entitlement.key;
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        kept.push_back(entitlement);
    }
    return kept;
}

// Covers the same three fields that equality compares, so equal values hash alike. A field may be
// left out here at the cost of more collisions, but one that equality ignores must not be added.
size_t qHash(const TCCEntitlement &entitlement, size_t seed) noexcept
{
    return qHashMulti(seed, entitlement.key, entitlement.displayName, static_cast<int>(entitlement.source));
}

void to_json(nlohmann::json &json, const TCCEntitlement &entitlement)
{
    json = nlohmann::json { { "key", entitlement.key.toStdString() },
        { "displayName", entitlement.displayName.toStdString() },
        { "source", TCCEntitlement::rawValue(entitlement.source).toStdString() } };
}

// The fields are filled one after another, so an error at a later key leaves the earlier ones
// already overwritten. A caller that catches it should not use the object.
void from_json(const nlohmann::json &json, TCCEntitlement &entitlement)
{
    entitlement.key = toQString(json.at("key"));
    entitlement.displayName = toQString(json.at("displayName"));
    // A text without a row becomes Unknown instead of an error, so the entry still loads. Its
    // original text is lost: writing the entry again stores "unknown".
    entitlement.source =
        TCCEntitlement::sourceFromRawValue(toQString(json.at("source"))).value_or(TCCEntitlement::Source::Unknown);
}

// Names are compared, not keys, so Microphone, Camera, Microphone gives "Camera, Microphone" even
// when the two microphone entries have different keys or sources.
QString TCCEntitlementSummary::joinedDisplayNames() const
{
    QStringList names;
    for (const TCCEntitlement &entitlement : entitlements) {
        if (!names.contains(entitlement.displayName))
            names << entitlement.displayName;
    }
    // Sorts by character value with case counting, not by the rules of the user's language.
    names.sort();
    return names.join(u", "_s);
}
