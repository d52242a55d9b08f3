/*
 * Finds launchd property lists whose program lies inside a given application bundle. scan walks
 * the folders from sources, takes the candidates that plistFiles names, reads each as a property
 * list and compares the paths from programPaths with the bundle's path. A match becomes a
 * reference carrying the kind of the folder it was found in, not anything read from the list
 * itself. Files that cannot be read or are not dictionaries are passed over silently. The JSON
 * functions store references with the kind as text.
 */
#include "AppCatalogue/HelperToolScanner.h"

#include <QDir>
#include <QHash>

#include "Foundation/RawValueTable.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PropertyList.h"

using namespace Qt::StringLiterals;

namespace
{

// Stored text for each kind: renaming one makes references saved earlier decode as Unknown.
constexpr RawValueRow<HelperToolReference::Kind> kKindNames[] = {
    { HelperToolReference::Kind::PrivilegedHelper, u"privilegedHelper" },
    { HelperToolReference::Kind::LaunchDaemon, u"launchDaemon" },
    { HelperToolReference::Kind::LaunchAgentSystem, u"launchAgentSystem" },
    { HelperToolReference::Kind::LaunchAgentUser, u"launchAgentUser" },
    { HelperToolReference::Kind::Unknown, u"unknown" },
};

// Throws when the key is missing or its value is not text, which is how from_json rejects a
// damaged entry.
QString textOf(const nlohmann::json &json, const char *key)
{
    return QString::fromStdString(json.at(key).get<std::string>());
}

} // namespace

QString HelperToolReference::rawValue(Kind kind)
{
    return rawValueOf<HelperToolReference::Kind>(kKindNames, kind);
}

std::optional<HelperToolReference::Kind> HelperToolReference::kindFromRawValue(const QString &raw)
{
    return caseOfRawValue<HelperToolReference::Kind>(kKindNames, raw);
}

size_t qHash(const HelperToolReference &reference, size_t seed) noexcept
{
    return qHashMulti(
        seed, reference.plistPath, reference.label, reference.programPath, static_cast<int>(reference.kind));
}

void to_json(nlohmann::json &json, const HelperToolReference &reference)
{
    json = nlohmann::json { { "plistPath", reference.plistPath.toStdString() },
        { "label", reference.label.toStdString() },
        { "programPath", reference.programPath.toStdString() },
        { "kind", HelperToolReference::rawValue(reference.kind).toStdString() } };
}

void from_json(const nlohmann::json &json, HelperToolReference &reference)
{
    reference.plistPath = textOf(json, "plistPath");
    reference.label = textOf(json, "label");
    reference.programPath = textOf(json, "programPath");
    // Only an unfamiliar text falls back to Unknown; a missing or non-text kind still throws
    // inside textOf.
    reference.kind =
        HelperToolReference::kindFromRawValue(textOf(json, "kind")).value_or(HelperToolReference::Kind::Unknown);
}

bool HelperScanReport::hasPrivilegedHelper() const
{
    return std::any_of(references.cbegin(), references.cend(), [](const HelperToolReference &reference) {
        return reference.kind == HelperToolReference::Kind::PrivilegedHelper;
    });
}

namespace HelperToolScanner
{

// The order here becomes the order of the references in the report.
std::vector<PlistSource> sources()
{
    return {
        { PlatformPaths::privilegedHelperToolsFolder(), HelperToolReference::Kind::PrivilegedHelper },
        { PlatformPaths::launchDaemonsFolder(), HelperToolReference::Kind::LaunchDaemon },
        { PlatformPaths::launchAgentsFolder(), HelperToolReference::Kind::LaunchAgentSystem },
        { QDir::homePath() + u"/Library/LaunchAgents"_s, HelperToolReference::Kind::LaunchAgentUser },
    };
}

QStringList plistFiles(const QString &folder)
{
    QStringList files;
    const QDir dir(folder);
    // Hidden and System bring in dot files and broken links too, and Unsorted keeps the listing
    // order. Folders are included, so one named "x.plist" gets through to the read in scan.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        if (name.endsWith(u".plist"_s, Qt::CaseSensitive))
            files << folder + u'/' + name;
    }
    return files;
}

QStringList programPaths(const QVariantMap &plist)
{
    QStringList candidates;
    const QVariant program = plist.value(u"Program"_s);
    // The type is tested first because toString would also turn a number into text and offer it as
    // a path.
    if (program.typeId() == QMetaType::QString && !program.toString().isEmpty())
        candidates << program.toString();
    const QVariant arguments = plist.value(u"ProgramArguments"_s);
    if (arguments.typeId() == QMetaType::QVariantList) {
        const QVariantList list = arguments.toList();
        // One element that is not text disqualifies the whole list, even when the first is a good
        // path. all_of is true for an empty list, so the emptiness test below must come before
        // first().
        const bool allText =
            std::all_of(list.cbegin(), list.cend(), [](const QVariant &v) { return v.typeId() == QMetaType::QString; });
        if (allText && !list.isEmpty() && !list.first().toString().isEmpty())
            candidates << list.first().toString();
    }
    return candidates;
}

HelperScanReport scan(const QString &appPath)
{
    HelperScanReport report;
    // With the slash, /Applications/Foo.app does not match a program in /Applications/Foo.app2,
    // nor the bundle path itself.
    const QString prefix = appPath + u'/';
    for (const PlistSource &source : sources()) {
        for (const QString &file : plistFiles(source.folderPath)) {
            const auto read = PropertyList::readFileQuietly(file);
            if (!read.ok() || read.value().typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap plist = read.value().toMap();
            const QVariant label = plist.value(u"Label"_s);
            for (const QString &candidate : programPaths(plist)) {
                if (!candidate.startsWith(prefix))
                    continue;
                // The label is checked for text separately, so a job without a usable one is still
                // reported.
                report.references.push_back({ file,
                    label.typeId() == QMetaType::QString ? label.toString() : u"(no label)"_s,
                    candidate,
                    source.kind });
                // Stops at the first match, so a list whose Program and first argument both point
                // into the bundle gives one reference, not two.
                break;
            }
        }
    }
    return report;
}

} // namespace HelperToolScanner
