/*
 * Finds which libraries a bundle's binaries ask for and sorts each path by what a move of the
 * bundle would do to it. scan drives the work: scannableBinaries picks the files, readInstallNames
 * maps each one and hands its bytes to MachOReader, and classify judges each name against the
 * bundle path. The results gather in a report whose queries filter by kind. Nothing is kept
 * between scans, and a binary that yields no list of names is recorded as unreadable while the
 * scan goes on. The JSON functions store a load command with its kind as text.
 */
#include "AppCatalogue/BundleDependencyScanner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>

#include "AppCatalogue/MachOReader.h"
#include "Foundation/RawValueTable.h"
#include "Platform/UniqueFd.h"

#include <dirent.h>

using namespace Qt::StringLiterals;

namespace
{

// These texts are what to_json stores and from_json looks up, so changing one makes entries
// already stored with the old text decode as Unknown.
constexpr RawValueRow<BundleLoadCommand::Kind> kKindNames[] = {
    { BundleLoadCommand::Kind::RelativeOK, u"relativeOK" },
    { BundleLoadCommand::Kind::SystemAbsolute, u"systemAbsolute" },
    { BundleLoadCommand::Kind::HardcodedAppPath, u"hardcodedAppPath" },
    { BundleLoadCommand::Kind::UnsupportedAbsolute, u"unsupportedAbsolute" },
    { BundleLoadCommand::Kind::Unknown, u"unknown" },
};

constexpr const char16_t *kLoaderRelative[] = { u"@executable_path", u"@rpath", u"@loader_path" };
// The leading slash ties each prefix to the system root: /Library/Frameworks/X matches, while
// /Users/me/Library/Frameworks/X does not.
constexpr const char16_t *kSystemPrefixes[] = { u"/System/", u"/Library/", u"/usr/lib/", u"/usr/local/" };

// The names of a folder's own entries, raw, in the order the file system gives them; none
// when it cannot be listed.
std::vector<QByteArray> listFolder(const QByteArray &folder)
{
    std::vector<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        // The name is copied at once because the next readdir may overwrite the entry it came
        // from.
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// What stat (links followed) says of `path`; none when nothing is there.
std::optional<struct stat> statOf(const QByteArray &path)
{
    struct stat facts {
    };
    if (::stat(path.constData(), &facts) != 0)
        return std::nullopt;
    return facts;
}

// The file is mapped for the reader and unmapped when this goes.
class MappedFile
{
public:
    // Leaves the object unmapped on failure, which callers learn from isMapped. The descriptor
    // closes when the constructor returns; the mapping stays valid without it.
    explicit MappedFile(const QByteArray &path)
    {
        // Non-blocking, so a FIFO planted in the bundle cannot hold the scan.
        const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat facts {
        };
        // The facts come from the open descriptor, not the path, so they describe the very file
        // that gets mapped. Size zero is turned away here because mmap refuses an empty length.
        if (!fd.valid() || ::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size <= 0)
            return;
        void *mapped = ::mmap(nullptr, static_cast<size_t>(facts.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (mapped == MAP_FAILED)
            return;
        m_data = static_cast<const std::uint8_t *>(mapped);
        m_size = static_cast<std::size_t>(facts.st_size);
    }
    ~MappedFile()
    {
        if (m_data)
            ::munmap(const_cast<std::uint8_t *>(m_data), m_size);
    }
    // A copy would hold the same address and unmap it a second time.
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    bool isMapped() const
    {
        return m_data != nullptr;
    }
    // The span points into the mapping and must not outlive this object.
    std::span<const std::uint8_t> bytes() const
    {
        return { m_data, m_size };
    }

private:
    const std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace

QString BundleLoadCommand::rawValue(Kind kind)
{
    return rawValueOf<BundleLoadCommand::Kind>(kKindNames, kind);
}

std::optional<BundleLoadCommand::Kind> BundleLoadCommand::kindFromRawValue(const QString &raw)
{
    return caseOfRawValue<BundleLoadCommand::Kind>(kKindNames, raw);
}

size_t qHash(const BundleLoadCommand &command, size_t seed) noexcept
{
    // Covers the same three fields that the defaulted equality compares, so equal commands hash
    // alike.
    return qHashMulti(seed, command.binaryRelativePath, command.loadPath, static_cast<int>(command.kind));
}

void to_json(nlohmann::json &json, const BundleLoadCommand &command)
{
    json = nlohmann::json { { "binaryRelativePath", command.binaryRelativePath.toStdString() },
        { "loadPath", command.loadPath.toStdString() },
        { "kind", BundleLoadCommand::rawValue(command.kind).toStdString() } };
}

void from_json(const nlohmann::json &json, BundleLoadCommand &command)
{
    command.binaryRelativePath = QString::fromStdString(json.at("binaryRelativePath").get<std::string>());
    command.loadPath = QString::fromStdString(json.at("loadPath").get<std::string>());
    // An unrecognised kind becomes Unknown instead of an error, so one new kind does not make the
    // whole stored list unreadable.
    command.kind = BundleLoadCommand::kindFromRawValue(QString::fromStdString(json.at("kind").get<std::string>()))
                       .value_or(BundleLoadCommand::Kind::Unknown);
}

bool BundleDependencyReport::hasHardcodedAppPath() const
{
    return std::any_of(loadCommands.cbegin(), loadCommands.cend(), [](const BundleLoadCommand &c) {
        return c.kind == BundleLoadCommand::Kind::HardcodedAppPath;
    });
}

bool BundleDependencyReport::hasUnsupportedAbsolutePath() const
{
    return std::any_of(loadCommands.cbegin(), loadCommands.cend(), [](const BundleLoadCommand &c) {
        return c.kind == BundleLoadCommand::Kind::UnsupportedAbsolute;
    });
}

std::vector<BundleLoadCommand> BundleDependencyReport::problematicLoadCommands() const
{
    std::vector<BundleLoadCommand> problems;
    for (const BundleLoadCommand &command : loadCommands) {
        if (command.kind == BundleLoadCommand::Kind::HardcodedAppPath
            || command.kind == BundleLoadCommand::Kind::UnsupportedAbsolute)
            problems.push_back(command);
    }
    return problems;
}

namespace BundleDependencyScanner
{

std::vector<ScannableBinary> scannableBinaries(const QString &bundlePath)
{
    std::vector<ScannableBinary> binaries;
    const QByteArray bundle = QFile::encodeName(bundlePath);
    const QByteArray macOS = bundle + "/Contents/MacOS";
    for (const QByteArray &name : listFolder(macOS)) {
        // stat follows links, so a link to a folder is skipped like a folder, and a dangling link
        // is skipped as missing.
        const std::optional<struct stat> facts = statOf(macOS + '/' + name);
        if (!facts || S_ISDIR(facts->st_mode))
            continue;
        binaries.push_back({ u"Contents/MacOS/"_s + QString::fromUtf8(name), macOS + '/' + name });
        // Entries are added one at a time with this test after each, so equality is enough to
        // catch the limit.
        if (binaries.size() == kMaxBinaries)
            return binaries;
    }
    const QByteArray frameworks = bundle + "/Contents/Frameworks";
    for (const QByteArray &name : listFolder(frameworks)) {
        if (name.endsWith(".framework")) {
            // sizeof counts the terminating zero, hence the minus one: 11 - 1 = 10 characters go,
            // and "Foo.framework" leaves "Foo", the name of the binary expected inside.
            const QByteArray stem = name.chopped(int(sizeof ".framework") - 1);
            const QByteArray path = frameworks + '/' + name + '/' + stem;
            if (!statOf(path))
                continue;
            binaries.push_back(
                { u"Contents/Frameworks/"_s + QString::fromUtf8(name) + u'/' + QString::fromUtf8(stem), path });
        } else if (name.endsWith(".dylib")) {
            // Not checked for existence here: a dangling link or a folder with this ending is
            // still listed, and scan then reports it as unreadable.
            binaries.push_back({ u"Contents/Frameworks/"_s + QString::fromUtf8(name), frameworks + '/' + name });
        } else {
            continue;
        }
        if (binaries.size() == kMaxBinaries)
            return binaries;
    }
    return binaries;
}

// The order of the tests decides the answer. The bundle test must precede the system prefixes: for
// a bundle at /Library/Foo.app, the path /Library/Foo.app/Contents/Frameworks/libA.dylib would
// otherwise pass as SystemAbsolute and the hardcoded path would go unnoticed.
BundleLoadCommand::Kind classify(const QString &loadPath, const QString &bundlePath)
{
    for (const char16_t *token : kLoaderRelative) {
        if (loadPath.startsWith(QStringView(token)))
            return BundleLoadCommand::Kind::RelativeOK;
    }
    // The added slash keeps neighbours apart: /Applications/Foo.app must not claim
    // /Applications/Foo.app2/libA.dylib. The comparison is plain text and case-sensitive, so
    // another spelling of the same folder does not match.
    if (loadPath.startsWith(bundlePath + u'/'))
        return BundleLoadCommand::Kind::HardcodedAppPath;
    for (const char16_t *prefix : kSystemPrefixes) {
        if (loadPath.startsWith(QStringView(prefix)))
            return BundleLoadCommand::Kind::SystemAbsolute;
    }
    // Takes whatever no test above claimed, for example /opt/lib/libA.dylib.
    return BundleLoadCommand::Kind::UnsupportedAbsolute;
}

std::optional<std::vector<QString>> readInstallNames(const QByteArray &nativePath)
{
    // Must stay alive until the names are extracted, since the reader works directly on the mapped
    // bytes.
    const MappedFile file(nativePath);
    if (!file.isMapped())
        return std::nullopt;
    const std::optional<std::vector<std::string>> names = MachOReader::installNames(file.bytes());
    if (!names)
        return std::nullopt;
    std::vector<QString> repaired;
    repaired.reserve(names->size());
    // The explicit length spares a search for a terminator, and fromUtf8 puts replacement
    // characters where the bytes are not valid UTF-8.
    for (const std::string &name : *names)
        repaired.push_back(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    return repaired;
}

BundleDependencyReport scan(const QString &bundlePath)
{
    BundleDependencyReport report;
    for (const ScannableBinary &binary : scannableBinaries(bundlePath)) {
        const std::optional<std::vector<QString>> names = readInstallNames(binary.nativePath);
        // No value means unreadable; an empty list means a valid binary without library names,
        // which adds nothing to either list of the report.
        if (!names) {
            report.unreadableBinaries << binary.relativePath;
            continue;
        }
        for (const QString &name : *names)
            report.loadCommands.push_back({ binary.relativePath, name, classify(name, bundlePath) });
    }
    return report;
}

} // namespace BundleDependencyScanner
