#include "Transfers/MoveConflictListing.h"

#include <cstdlib>
#include <map>

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>

#include "Cloud/RcloneClient.h"
#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kSecondNs = 1000000000LL;

struct ListedFile {
    qint64 modified = 0; // nanoseconds since the epoch
    qint64 size = -1;
    std::map<QString, QString> hashes; // by hash type, only when asked for
};

using Listing = std::map<QString, ListedFile>;

// A time as rclone's listings write it (RFC 3339, up to nine fraction digits), in nanoseconds
// since the epoch.
std::optional<qint64> listedTime(const QString &text)
{
    static const QRegularExpression form(
        u"^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)(?:\\.(\\d{1,9}))?(Z|[+-]\\d\\d:\\d\\d)$"_s);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime whole = QDateTime::fromString(match.captured(1) + match.captured(3), Qt::ISODate);
    if (!whole.isValid())
        return std::nullopt;
    return whole.toSecsSinceEpoch() * kSecondNs + match.captured(2).leftJustified(9, u'0').toLongLong();
}

// The files below `location` (or the one file) by path; an empty list when the location does
// not exist yet. With `only`, just those paths, their hashes read as well.
std::optional<Listing> listedFiles(
    const QString &rclone, const QString &location, QString &problem, const std::optional<QStringList> &only = {})
{
    QStringList arguments { u"lsjson"_s, u"-R"_s, u"--files-only"_s, u"--no-mimetype"_s };
    std::optional<QByteArray> input;
    if (only) {
        // The two most backends give; every type asked for is computed over a local file.
        arguments << u"--hash-type"_s << u"md5"_s << u"--hash-type"_s << u"sha1"_s;
        if (!only->isEmpty()) {
            arguments << u"--files-from-raw"_s << u"-"_s;
            input = (only->join(u'\n') + u'\n').toUtf8();
        }
    }
    arguments << location;
    const RcloneRunResult listed = RcloneClient::runNow(rclone, arguments, input);
    Listing files;
    if (!listed.ok) {
        if (listed.standardError.contains(u"directory not found"_s)
            || listed.standardError.contains(u"object not found"_s))
            return files;
        problem = u"Couldn't list "_s + location + u" to compare it before moving: "_s + listed.output.left(300);
        return std::nullopt;
    }
    const nlohmann::json parsed = RecordJson::parse(listed.standardOutput.toUtf8());
    if (parsed.is_discarded() || !parsed.is_array()) {
        problem = u"Couldn't read the listing of "_s + location + u" to compare it before moving."_s;
        return std::nullopt;
    }
    for (const nlohmann::json &entry : parsed) {
        const std::optional<QString> path = entry.is_object() ? RecordJson::string(entry, "Path") : std::nullopt;
        const std::optional<QString> time = entry.is_object() ? RecordJson::string(entry, "ModTime") : std::nullopt;
        const std::optional<qint64> when = time ? listedTime(*time) : std::nullopt;
        if (!path || !when) {
            problem = u"Couldn't read the listing of "_s + location + u" to compare it before moving."_s;
            return std::nullopt;
        }
        ListedFile &file = files[*path];
        file.modified = *when;
        file.size = RecordJson::int64(entry, "Size").value_or(-1);
        if (const nlohmann::json *hashes = RecordJson::field(entry, "Hashes"); hashes && hashes->is_object()) {
            for (auto hash = hashes->begin(); hash != hashes->end(); ++hash) {
                if (hash->is_string() && !hash->get<std::string>().empty())
                    file.hashes[QString::fromStdString(hash.key())] = QString::fromStdString(hash->get<std::string>());
            }
        }
    }
    return files;
}

bool newer(const ListedFile &to, const ListedFile &from)
{
    return to.modified > from.modified;
}

// rclone's quick check takes such a pair as one file; backends that keep whole seconds only
// would show a copy that much older.
bool sameStamp(const ListedFile &to, const ListedFile &from)
{
    return to.size == from.size && std::llabs(to.modified - from.modified) < kSecondNs;
}

// Whether the bytes match by a hash both sides gave; none without one in common.
std::optional<bool> sameBytes(const ListedFile &to, const ListedFile &from)
{
    for (const auto &[type, value] : from.hashes) {
        if (const auto there = to.hashes.find(type); there != to.hashes.end())
            return there->second.compare(value, Qt::CaseInsensitive) == 0 && to.size == from.size;
    }
    return std::nullopt;
}

bool unsent(const ListedFile &to, const ListedFile &from)
{
    if (!newer(to, from) && !sameStamp(to, from))
        return false;
    if (const std::optional<bool> same = sameBytes(to, from))
        return !*same;
    // Without a hash only a newer copy tells: equal stamps are what every copy in place shows.
    return newer(to, from);
}

} // namespace

namespace MoveConflictListing
{

Conflicts unsentFiles(const QString &rclone, const QString &source, const QString &destination, bool file)
{
    Conflicts found;
    QString problem;
    // One file each side: its hashes come with the first listing.
    const std::optional<QStringList> hashedAtOnce = file ? std::optional<QStringList>(QStringList {}) : std::nullopt;
    std::optional<Listing> from = listedFiles(rclone, source, problem, hashedAtOnce);
    std::optional<Listing> to = from ? listedFiles(rclone, destination, problem, hashedAtOnce) : std::nullopt;
    if (!from || !to) {
        found.problem = problem;
        return found;
    }
    if (file) {
        // Under whichever names.
        if (!from->empty() && !to->empty() && unsent(to->begin()->second, from->begin()->second))
            found.paths.append(from->begin()->first);
        return found;
    }
    // Only the files that might be skipped are read for their hashes.
    QStringList candidates;
    for (const auto &[path, listed] : *from) {
        const auto there = to->find(path);
        if (there != to->end() && (newer(there->second, listed) || sameStamp(there->second, listed))
            && !path.contains(u'\n') && !path.contains(u'\r'))
            candidates.append(path);
    }
    if (!candidates.isEmpty()) {
        std::optional<Listing> hashedFrom = listedFiles(rclone, source, problem, candidates);
        std::optional<Listing> hashedTo =
            hashedFrom ? listedFiles(rclone, destination, problem, candidates) : std::nullopt;
        if (!hashedFrom || !hashedTo) {
            found.problem = problem;
            return found;
        }
        for (const auto &[path, listed] : *hashedFrom)
            (*from)[path].hashes = listed.hashes;
        for (const auto &[path, listed] : *hashedTo)
            (*to)[path].hashes = listed.hashes;
    }
    for (const auto &[path, listed] : *from) {
        if (const auto there = to->find(path); there != to->end() && unsent(there->second, listed))
            found.paths.append(path);
    }
    return found;
}

std::optional<QString> writeFilter(const QStringList &paths)
{
    QByteArray lines;
    for (const QString &path : paths) {
        if (path.contains(u'\n') || path.contains(u'\r'))
            return std::nullopt;
        // rclone trims the blanks that end a line: each one at the end is held in a class of
        // its own, which matches that one character.
        qsizetype end = path.size();
        while (end > 0 && path.at(end - 1).isSpace())
            --end;
        QString escaped;
        for (qsizetype i = 0; i < path.size(); ++i) {
            const QChar c = path.at(i);
            if (i >= end) {
                escaped += u'[' + QString(c) + u']';
                continue;
            }
            if (QStringView(u"\\*?[]{}").contains(c))
                escaped += u'\\';
            escaped += c;
        }
        lines += '/' + escaped.toUtf8() + '\n';
    }
    QTemporaryFile filter(QDir::tempPath() + u"/velmora-move-filter-XXXXXX"_s);
    filter.setAutoRemove(false);
    if (!filter.open() || filter.write(lines) != lines.size() || !filter.flush()) {
        filter.remove();
        return std::nullopt;
    }
    return filter.fileName();
}

} // namespace MoveConflictListing
