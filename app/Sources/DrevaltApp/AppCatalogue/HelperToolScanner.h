#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>
#include <QVariantMap>

// One launchd registration or privileged helper whose program lies inside an application
// bundle. Read from and written to JSON: the app-move manifest keeps the list.
struct HelperToolReference {
    // Raw values privilegedHelper, launchDaemon, launchAgentSystem, launchAgentUser, unknown.
    // The scanner never produces Unknown; decoding gives it for a kind written by a newer version.
    enum class Kind { PrivilegedHelper, LaunchDaemon, LaunchAgentSystem, LaunchAgentUser, Unknown };

    // The folder, "/", the file name.
    QString plistPath;
    // The list's Label, or "(no label)".
    QString label;
    // The program path that matched.
    QString programPath;
    Kind kind = Kind::Unknown;

    static QString rawValue(Kind kind);
    // None for anything but the five raw values.
    static std::optional<Kind> kindFromRawValue(const QString &raw);

    friend bool operator==(const HelperToolReference &, const HelperToolReference &) = default;
};

size_t qHash(const HelperToolReference &reference, size_t seed = 0) noexcept;

void to_json(nlohmann::json &json, const HelperToolReference &reference);
// Throws nlohmann's errors for a missing key or a value that is not text.
void from_json(const nlohmann::json &json, HelperToolReference &reference);

struct HelperScanReport {
    // In source order, and within a source in the order of the folder listing.
    std::vector<HelperToolReference> references;

    bool hasPrivilegedHelper() const;

    friend bool operator==(const HelperScanReport &, const HelperScanReport &) = default;
};

// The launchd jobs and privileged helpers that point into an application bundle: such a job
// may not start at boot before the drive is mounted once the bundle is relocated, and a
// helper's trust may break on the next reinstall. Reads the property lists of the four
// launchd folders afresh on every scan; never fails.
namespace HelperToolScanner
{

struct PlistSource {
    QString folderPath;
    HelperToolReference::Kind kind;
};

// /Library/PrivilegedHelperTools, /Library/LaunchDaemons, /Library/LaunchAgents (all under
// the system root) and the user's ~/Library/LaunchAgents, in that order.
std::vector<PlistSource> sources();

// One reference per property list of the sources whose first candidate program path lies
// inside `appPath` (taken as given: not standardised, links not resolved).
HelperScanReport scan(const QString &appPath);

// The full paths of the folder's entries whose names end in ".plist" exactly, one level deep,
// in listing order; none when it cannot be listed.
QStringList plistFiles(const QString &folder);

// Program when it is non-empty text, then the first element of ProgramArguments when that is
// a list of text whose first element is not empty.
QStringList programPaths(const QVariantMap &plist);

} // namespace HelperToolScanner
