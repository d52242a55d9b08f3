/*
 * Counts questions and taps in memory and mirrors them to a JSON file. The constructor loads the
 * file and decides whether an unreadable one must be moved aside before anything is written. Each
 * recorded event changes the record under the lock and queues a full copy, which the single worker
 * encodes and writes in order. The hint is worked out from a copy of the counts, so neither the
 * disk nor the sorting holds up a recording thread.
 */
#include "Assistant/AssistantMemory.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <vector>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "Platform/AtomicFile.h"
#include "Platform/InternetDate.h"
#include "Foundation/StateFiles.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kFileName = u"assistant-memory.json";
// The record holds a few counters; a file far larger is not one of ours.
constexpr qint64 kMaxFileSize = 1024 * 1024;
// With fewer questions than this, personalizationHint() gives nothing, however many taps were
// counted.
constexpr std::int64_t kMinAsksForHint = 3;

using Counts = std::map<QString, std::int64_t>;

// All or nothing: one value that is not a whole number rejects the map, and with it the record, so
// the file is set aside rather than loaded in part.
std::optional<Counts> decodeCounts(const nlohmann::json &value)
{
    if (!value.is_object())
        return std::nullopt;
    Counts counts;
    for (const auto &[key, count] : value.items()) {
        if (!count.is_number_integer())
            return std::nullopt;
        // The parser stores large positive numbers as unsigned; one above INT64_MAX would not fit
        // the signed count and could turn negative.
        if (count.is_number_unsigned() && count.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        counts[QString::fromStdString(key)] = count.get<std::int64_t>();
    }
    return counts;
}

// Absent for a missing or null member; failure (an empty outer optional) for anything but
// an internet date-time text.
std::optional<std::optional<QDateTime>> decodeTime(const nlohmann::json &object, const char *key)
{
    const auto member = object.find(key);
    // The outer optional is filled and the inner one empty, which the caller reads as a valid
    // record without this time.
    if (member == object.end() || member->is_null())
        return std::optional<QDateTime>();
    if (!member->is_string())
        return std::nullopt;
    const std::optional<QDateTime> time = InternetDate::parse(QString::fromStdString(member->get<std::string>()));
    if (!time)
        return std::nullopt;
    return time;
}

nlohmann::json encodeCounts(const Counts &counts)
{
    // Starting from an object makes an empty map come out as {}; a null here would be refused by
    // decodeCounts() at the next launch.
    nlohmann::json object = nlohmann::json::object();
    for (const auto &[key, count] : counts)
        object[key.toStdString()] = count;
    return object;
}

void increment(Counts &counts, SimpleActionID action)
{
    // A keyword not yet in the map is created at zero first, so its first event gives 1.
    ++counts[rawKeyword(action)];
}

QString hintPhrase(SimpleActionID action)
{
    // There is no default case, so compilers that check switches can point out an action added
    // without a phrase. The last action leaves the switch and takes the final return.
    switch (action) {
    case SimpleActionID::FreeUpSpace:
    case SimpleActionID::AllGood:
        return u"run quick clean-ups"_s;
    case SimpleActionID::ReviewApps:
        return u"move large apps to the fast drive"_s;
    case SimpleActionID::ManageDrive:
        return u"manage their external drive"_s;
    case SimpleActionID::BackUp:
        return u"back up to another drive"_s;
    case SimpleActionID::ReclaimSnapshots:
        return u"reclaim old local backups"_s;
    case SimpleActionID::OptimizeCloud:
        return u"keep cloud files online-only"_s;
    case SimpleActionID::BrowseTier:
        return u"browse both drives together"_s;
    case SimpleActionID::WhatsUsingSpace:
        return u"look at what's using space"_s;
    case SimpleActionID::CloudTransfers:
        return u"work with cloud accounts"_s;
    case SimpleActionID::UsageHistory:
        return u"check their storage history"_s;
    case SimpleActionID::ViewActivity:
        return u"keep an eye on background activity"_s;
    case SimpleActionID::EditRules:
        return u"tune their automatic-move rules"_s;
    case SimpleActionID::ConnectDevice:
        break;
    }
    return u"connect another device with Ruzoda"_s;
}

// Runs on the worker. The flag is the memory object's own, passed by reference, so clearing it
// here holds for all later writes.
void writeSnapshot(const AssistantMemory::Record &snapshot, const QString &path, bool &setAsideFirst)
{
    const QByteArray data = snapshot.encode();
    // An empty encoding stops here, before the existing file is moved or replaced.
    if (data.isEmpty())
        return;
    // A failure here leaves the write to report its own.
    AtomicFile::createFolders(QFileInfo(path).path());
    if (setAsideFirst) {
        // Until the unreadable file is safely aside, nothing may replace it.
        if (!AtomicFile::setAsideUnreadable(path))
            return;
        // Cleared only after the move succeeded; after a failure the next queued write tries the
        // move again.
        setAsideFirst = false;
    }
    AtomicFile::write(path, data);
}

} // namespace

std::optional<AssistantMemory::Record> AssistantMemory::Record::decode(const QByteArray &bytes)
{
    // The last argument turns exceptions off, so broken JSON comes back as a discarded value and
    // is handled as an ordinary failure.
    const nlohmann::json root = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    const auto suggested = root.find("suggested");
    const auto tapped = root.find("tapped");
    const auto totalAsks = root.find("totalAsks");
    if (suggested == root.end() || tapped == root.end() || totalAsks == root.end())
        return std::nullopt;
    if (!totalAsks->is_number_integer()
        || (totalAsks->is_number_unsigned() && totalAsks->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        return std::nullopt;
    Record record;
    std::optional<Counts> suggestedCounts = decodeCounts(*suggested);
    std::optional<Counts> tappedCounts = decodeCounts(*tapped);
    const std::optional<std::optional<QDateTime>> lastAskedAt = decodeTime(root, "lastAskedAt");
    const std::optional<std::optional<QDateTime>> updatedAt = decodeTime(root, "updatedAt");
    // The record is filled only after every part has decoded.
    if (!suggestedCounts || !tappedCounts || !lastAskedAt || !updatedAt)
        return std::nullopt;
    record.suggested = std::move(*suggestedCounts);
    record.tapped = std::move(*tappedCounts);
    record.totalAsks = totalAsks->get<std::int64_t>();
    record.lastAskedAt = *lastAskedAt;
    record.updatedAt = *updatedAt;
    return record;
}

QByteArray AssistantMemory::Record::encode() const
{
    nlohmann::json root = nlohmann::json::object();
    root["suggested"] = encodeCounts(suggested);
    root["tapped"] = encodeCounts(tapped);
    root["totalAsks"] = totalAsks;
    if (lastAskedAt)
        root["lastAskedAt"] = InternetDate::format(*lastAskedAt).toStdString();
    if (updatedAt)
        root["updatedAt"] = InternetDate::format(*updatedAt).toStdString();
    // dump() throws on text that is not valid UTF-8; the empty result tells writeSnapshot() to
    // leave the file as it is.
    try {
        return QByteArray::fromStdString(root.dump(2));
    } catch (const nlohmann::json::exception &) {
        return {};
    }
}

AssistantMemory &AssistantMemory::shared()
{
    static AssistantMemory memory(stateURL(QString::fromUtf16(kFileName)));
    return memory;
}

AssistantMemory::AssistantMemory(const QString &filePath)
    : m_filePath(filePath)
{
    // One thread makes the writes run in the order they were queued, so an older snapshot cannot
    // land on top of a newer one.
    m_io.setMaxThreadCount(1);
    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly)) {
        // Reading one byte past the limit reveals an oversized file without loading all of it:
        // 1048576 bytes are accepted, 1048577 are not.
        const QByteArray bytes = file.read(kMaxFileSize + 1);
        const std::optional<Record> loaded =
            bytes.size() > kMaxFileSize || file.error() != QFileDevice::NoError ? std::nullopt : Record::decode(bytes);
        if (loaded)
            m_record = *loaded;
        else
            m_setAsideBeforeWrite = true;
    } else {
        // A file that is there but cannot be read is kept aside as well; only a missing one
        // starts the record without a trace.
        struct stat facts {
        };
        // lstat() looks at the entry itself, so a link whose target is gone still counts as
        // something to keep.
        m_setAsideBeforeWrite = ::lstat(QFile::encodeName(filePath).constData(), &facts) == 0;
    }
}

AssistantMemory::~AssistantMemory()
{
    // Queued writes use this object's path and flag, so they must finish before its members go.
    m_io.waitForDone();
}

void AssistantMemory::recordAsk(std::optional<SimpleActionID> suggested)
{
    const std::lock_guard guard(m_lock);
    // One reading of the clock serves both times, so they are equal after a question; a later tap
    // moves only updatedAt.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ++m_record.totalAsks;
    m_record.lastAskedAt = now;
    if (suggested)
        increment(m_record.suggested, *suggested);
    m_record.updatedAt = now;
    queueWrite(m_record);
}

// Leaves totalAsks alone, so taps by themselves do not bring the hint any nearer.
void AssistantMemory::recordTap(SimpleActionID action)
{
    const std::lock_guard guard(m_lock);
    increment(m_record.tapped, action);
    m_record.updatedAt = QDateTime::currentDateTimeUtc();
    queueWrite(m_record);
}

std::optional<QString> AssistantMemory::personalizationHint() const
{
    std::int64_t totalAsks = 0;
    Counts tapped;
    {
        // The lock is held just for the copy; ranking and phrasing then work on values no other
        // thread can change.
        const std::lock_guard guard(m_lock);
        totalAsks = m_record.totalAsks;
        tapped = m_record.tapped;
    }
    if (totalAsks < kMinAsksForHint)
        return std::nullopt;
    std::vector<std::pair<QString, std::int64_t>> ranked(tapped.begin(), tapped.end());
    // The map hands over its entries in keyword order and a stable sort keeps that order for ties.
    // Counts of 5, 2 and 5 therefore pick the first and third entries, the first one leading.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList phrases;
    for (std::size_t i = 0; i < std::min<std::size_t>(2, ranked.size()); ++i) {
        // Stored keywords may name no known action; such an entry yields no phrase but still uses
        // one of the two places.
        if (const std::optional<SimpleActionID> action = simpleActionFromKeyword(ranked[i].first))
            phrases << hintPhrase(*action);
    }
    if (phrases.isEmpty())
        return std::nullopt;
    return u"Context about this person: they tend to "_s + phrases.join(u" and "_s)
        + u". Lean toward that when it's relevant, but always answer the actual question."_s;
}

AssistantMemory::Record AssistantMemory::record() const
{
    const std::lock_guard guard(m_lock);
    return m_record;
}

QString AssistantMemory::filePath() const
{
    return m_filePath;
}

void AssistantMemory::waitForWrites()
{
    m_io.waitForDone();
}

void AssistantMemory::queueWrite(const Record &snapshot)
{
    // The lambda holds its own copy of the record, so changes made after queuing do not reach this
    // write.
    m_io.start([this, snapshot] { writeSnapshot(snapshot, m_filePath, m_setAsideBeforeWrite); });
}
