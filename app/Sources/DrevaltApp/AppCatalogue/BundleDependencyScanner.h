#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

// One library path found in one binary of a bundle. Read from and written to JSON: the
// app-move manifest keeps the problem ones.
struct BundleLoadCommand {
    // Raw values relativeOK, systemAbsolute, hardcodedAppPath, unsupportedAbsolute, unknown.
    // The scanner never produces Unknown; decoding gives it for a kind written by a newer version.
    enum class Kind { RelativeOK, SystemAbsolute, HardcodedAppPath, UnsupportedAbsolute, Unknown };

    // Relative to the bundle: "Contents/MacOS/<name>" for the main executable.
    QString binaryRelativePath;
    // The install name as stored (invalid UTF-8 repaired).
    QString loadPath;
    Kind kind = Kind::Unknown;

    static QString rawValue(Kind kind);
    // None for anything but the five raw values.
    static std::optional<Kind> kindFromRawValue(const QString &raw);

    friend bool operator==(const BundleLoadCommand &, const BundleLoadCommand &) = default;
};

size_t qHash(const BundleLoadCommand &command, size_t seed = 0) noexcept;

void to_json(nlohmann::json &json, const BundleLoadCommand &command);
// Throws nlohmann's errors for a missing key or a value that is not text.
void from_json(const nlohmann::json &json, BundleLoadCommand &command);

// The result of one scan.
struct BundleDependencyReport {
    // Every library path of every readable binary: binaries in scan order, paths in command order.
    std::vector<BundleLoadCommand> loadCommands;
    // Binaries that could not be read or are not Mach-O files, in scan order.
    QStringList unreadableBinaries;

    bool hasHardcodedAppPath() const;
    bool hasUnsupportedAbsolutePath() const;
    // The HardcodedAppPath and UnsupportedAbsolute commands, order kept.
    std::vector<BundleLoadCommand> problematicLoadCommands() const;

    friend bool operator==(const BundleDependencyReport &, const BundleDependencyReport &) = default;
};

// Whether a bundle's executables name libraries by absolute paths into the bundle's present
// place, which break or load the wrong library once the bundle lives behind a link. Reads the
// files itself, mapped, within fixed limits; never fails: what it cannot read it lists.
namespace BundleDependencyScanner
{

inline constexpr int kMaxBinaries = 50;

struct ScannableBinary {
    // Relative to the bundle, invalid UTF-8 in a file name repaired.
    QString relativePath;
    // The file's path as the file system spells it.
    QByteArray nativePath;

    friend bool operator==(const ScannableBinary &, const ScannableBinary &) = default;
};

// The binaries to read: the entries of Contents/MacOS that are not folders, then the binary of
// each Contents/Frameworks/<X>.framework that exists and each <Y>.dylib there, in listing
// order; at most kMaxBinaries, and no frameworks once Contents/MacOS alone fills the list.
std::vector<ScannableBinary> scannableBinaries(const QString &bundlePath);

// The load commands of every scannable binary, classified against `bundlePath` as given.
BundleDependencyReport scan(const QString &bundlePath);

// How one install name fares once the bundle at `bundlePath` lives elsewhere.
BundleLoadCommand::Kind classify(const QString &loadPath, const QString &bundlePath);

// The install names of one file; none when it cannot be read, is empty or not Mach-O.
std::optional<std::vector<QString>> readInstallNames(const QByteArray &nativePath);

} // namespace BundleDependencyScanner
