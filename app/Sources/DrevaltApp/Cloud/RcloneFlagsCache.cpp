/*
 * Remembers on disk, as one JSON array, whether an rclone program file has the --partial-suffix
 * flag. programOf stats the program and builds the key; partialSuffix looks that key up, and
 * storePartialSuffix records an answer under it. Lookup and store both start from trustedEntries,
 * which reads the file anew each time and gives nothing unless the whole of it passes, so no state
 * lives in memory between calls.
 */
#include "Cloud/RcloneFlagsCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>

#include "Foundation/RecordFiles.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/StrictUtf8.h"

using namespace Qt::StringLiterals;

namespace
{

// Far more than kMostPrograms entries need.
constexpr qint64 kMostBytes = 64 * 1024;

struct Entry {
    RcloneFlagsCache::Program program;
    bool partialSuffix = false;
};

std::optional<Entry> entryOf(const nlohmann::json &element)
{
    if (!element.is_object())
        return std::nullopt;
    const std::optional<QString> path = RecordJson::string(element, "path");
    const std::optional<qint64> size = RecordJson::int64(element, "size");
    const std::optional<qint64> modified = RecordJson::int64(element, "modifiedNs");
    const nlohmann::json *partial = RecordJson::field(element, "partialSuffix");
    if (!path || !size || !modified || !partial || !partial->is_boolean())
        return std::nullopt;
    return Entry { { *path, *size, *modified }, partial->get<bool>() };
}

// The whole file's entries, or none at all when any part of it is not as we write it: an
// answer from a file someone else could have shaped would change every job's command line.
QList<Entry> trustedEntries()
{
    if (!RecordFiles::offMainThread("read the rclone flags cache"))
        return {};
    struct stat facts {
    };
    const Result<QByteArray, FileError> read
        = StoreFileReader::read(stateURL(QString::fromUtf16(RcloneFlagsCache::kFileName)), kMostBytes, &facts);
    // The mask covers all group and other bits: mode 0600 passes, while 0644 leaves 044 and is
    // refused. Text that is not strict UTF-8 is dropped before the parser sees it.
    if (!read || facts.st_uid != ::geteuid() || (facts.st_mode & 077) != 0 || !decodeStrictUtf8(read.value()))
        return {};
    const nlohmann::json array = RecordJson::parse(read.value());
    if (!array.is_array() || array.size() > std::size_t(RcloneFlagsCache::kMostPrograms))
        return {};
    QList<Entry> entries;
    for (const nlohmann::json &element : array) {
        const std::optional<Entry> entry = entryOf(element);
        if (!entry)
            return {};
        entries.append(*entry);
    }
    return entries;
}

} // namespace

namespace RcloneFlagsCache
{

std::optional<Program> programOf(const QString &rclone)
{
    // The absolute path lets a relative and a full spelling of one program share an entry. Links
    // stay in the path but stat follows them, so pointing a link at another file shows up as a new
    // size or time.
    const QString path = QFileInfo(rclone).absoluteFilePath();
    struct stat facts {
    };
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    const qint64 modifiedNs = qint64(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec;
    return Program { path, qint64(facts.st_size), modifiedNs };
}

std::optional<bool> partialSuffix(const Program &program)
{
    for (const Entry &entry : trustedEntries()) {
        if (entry.program == program)
            return entry.partialSuffix;
    }
    return std::nullopt;
}

void storePartialSuffix(const Program &program, bool known)
{
    QList<Entry> entries = trustedEntries();
    // Matching on the path alone drops an answer given for an earlier size or time of the same
    // program. Appending afterwards makes the new entry the last one, the order the trimming below
    // relies on: with 8 other programs stored, the ninth pushes out the first.
    entries.removeIf([&program](const Entry &entry) { return entry.program.path == program.path; });
    entries.append({ program, known });
    while (entries.size() > kMostPrograms)
        entries.removeFirst();
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Entry &entry : entries) {
        array.push_back({ { "path", entry.program.path.toStdString() },
            { "size", entry.program.size },
            { "modifiedNs", entry.program.modifiedNs },
            { "partialSuffix", entry.partialSuffix } });
    }
    saveState(RecordJson::line(array), QString::fromUtf16(kFileName), true);
}

} // namespace RcloneFlagsCache
