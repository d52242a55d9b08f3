/*
 * Keeps one failure record per source path and derives from it which files are held back.
 * recordFinishedJobs folds a job list into the records and uses the time in each record as a mark,
 * so passing the same list again counts nothing twice. A change restarts a single-shot timer,
 * which encodes the records on the object's thread and writes the bytes on a pool thread. blocked
 * and reportRepeatedFailures only read the records.
 */
#include "Relocation/AutoSyncFailureMemory.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include "Platform/AtomicFile.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace
{

constexpr qint64 kMaximumFileSize = 16 << 20;

// Later than `since`; an invalid `since` (no record yet) is before everything.
bool isAfter(const QDateTime &time, const QDateTime &since)
{
    // The comparison is strict, so the job whose time became the record's own is not counted
    // again.
    return !since.isValid() || time > since;
}

// The added slash keeps siblings out: for the folder /a/Doc, /a/Doc/x matches, but /a/Docs/x and
// /a/Doc itself do not.
bool isUnder(const QString &path, const QString &folder)
{
    return path.startsWith(folder + u'/');
}

} // namespace

AutoSyncFailureMemory::AutoSyncFailureMemory(QString file, QObject *parent)
    : QObject(parent)
    , m_file(file.isEmpty() ? stateURL(u"autosync-failures.json"_s) : std::move(file))
{
    if (const auto bytes = StoreFileReader::read(m_file, kMaximumFileSize)) {
        if (auto records = decode(bytes.value()))
            m_records = std::move(*records);
    }
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        // Encoding happens here, before the pool task starts. The task gets its own copies of the
        // bytes and the path and never touches m_records.
        const QByteArray bytes = encode(m_records);
        const QString target = m_file;
        QPointer<AutoSyncFailureMemory> self(this);
        QThreadPool::globalInstance()->start([self, bytes, target] {
            // encode returns no bytes when a path cannot be encoded. The file is then left as it
            // is, and saved() is emitted all the same.
            if (!bytes.isEmpty() && AtomicFile::write(target, bytes, { .mode = 0600 }))
                ::chmod(target.toLocal8Bit().constData(), 0600);
            // The pointer is tested back on the application's thread, where the object is used,
            // and not on the pool thread, where it could vanish between the test and the signal.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                if (self)
                    Q_EMIT self->saved();
            });
        });
    });
}

QStringList AutoSyncFailureMemory::recordFinishedJobs(const std::vector<MoveJob> &jobs)
{
    // Per source, in list order, its finished auto-sync jobs.
    std::map<QString, std::vector<const MoveManifest *>> groups;
    // The groups hold pointers into `jobs`, so they are valid only during this call.
    for (const MoveJob &job : jobs) {
        const MoveManifest &m = job.manifest;
        if (m.triggerSource == MoveTriggerSource::AutoSync && isTerminal(m.phase))
            groups[m.src].push_back(&m);
    }
    QStringList capped;
    bool changed = false;
    for (const auto &[path, group] : groups) {
        // A group is created by adding its first job, so it is never empty here.
        const MoveManifest *latest = group.front();
        for (const MoveManifest *m : group) {
            if (m->updatedAt > latest->updatedAt)
                latest = m;
        }
        const auto found = m_records.find(path);
        const QDateTime since = found == m_records.end() ? QDateTime() : found->second.lastFailAt;
        if (!isAfter(latest->updatedAt, since))
            continue;
        // The newest outcome decides. Two failures followed by a completed move drop the record,
        // and the failures are not counted.
        if (latest->phase == MovePhase::Done) {
            if (found != m_records.end()) {
                m_records.erase(found);
                changed = true;
            }
            continue;
        }
        const auto failures = std::count_if(group.begin(), group.end(), [&](const MoveManifest *m) {
            return m->phase == MovePhase::Failed && isAfter(m->updatedAt, since);
        });
        if (failures == 0)
            continue;
        FailureRecord &record = m_records.try_emplace(path, FailureRecord {}).first->second;
        const int previous = record.count;
        record.count += int(failures);
        // The time of the newest job covers all the jobs just counted, so the next call looks only
        // at later ones.
        record.lastFailAt = latest->updatedAt;
        changed = true;
        // Reports only the crossing of the cap of 3: a count going from 2 to 4 is reported, one
        // going from 4 to 5 is not.
        if (previous < kRetryCap && record.count >= kRetryCap)
            capped.push_back(path);
    }
    if (changed)
        saveFailureMemory();
    return capped;
}

// A capped path is held for 21,600 seconds after its last failure: at 21,599 it is still in the
// set, at 21,600 it is not. The count is kept, so one more failure blocks it again at once.
QSet<QString> AutoSyncFailureMemory::blocked(const QDateTime &now) const
{
    QSet<QString> paths;
    for (const auto &[path, record] : m_records) {
        if (record.count >= kRetryCap && record.lastFailAt.secsTo(now) < kBackoffWindowSeconds)
            paths.insert(path);
    }
    return paths;
}

QString AutoSyncFailureMemory::repeatedFailureMessage(const QString &folderName, int cappedFiles)
{
    const QString count = cappedFiles < 2 ? u"some files"_s : QString::number(cappedFiles) + u" files"_s;
    return u"Auto-sync keeps failing to copy "_s + count + u" from \u201c"_s + folderName
        + u"\u201d because they change while they're in use. They're being skipped for now \u2014 your originals are safe. If this keeps happening, you may want to turn off auto-sync for this folder."_s;
}

void AutoSyncFailureMemory::reportRepeatedFailures(
    const QStringList &paths, const std::vector<AutoSyncPolicy> &policies) const
{
    QSet<QString> notified;
    for (const QString &path : paths) {
        // The first policy in list order wins when one folder lies inside another.
        const auto policy = std::find_if(policies.begin(), policies.end(),
            [&](const AutoSyncPolicy &p) { return isUnder(path, p.internalPath); });
        if (policy == policies.end() || notified.contains(policy->internalPath))
            continue;
        const QString folder = policy->internalPath;
        notified.insert(folder);
        // Counts all capped records under the folder, not only the paths passed in, so earlier
        // ones are part of the number.
        const int capped = int(std::count_if(m_records.begin(), m_records.end(), [&](const auto &entry) {
            return isUnder(entry.first, folder) && entry.second.count >= kRetryCap;
        }));
        const QString name = folder.section(u'/', -1, -1, QString::SectionSkipEmpty);
        BackgroundJobsStore::shared().recordIssue(
            JobKind::AutoSync, repeatedFailureMessage(name, capped), folder, u"inuse:"_s + folder);
    }
}

void AutoSyncFailureMemory::saveFailureMemory()
{
    // A restart drops the pending write; the one that fires writes the state of that moment.
    m_saveTimer.start();
}

QByteArray AutoSyncFailureMemory::encode(const Records &records)
{
    json object = json::object();
    for (const auto &[path, record] : records) {
        // Text with a lone surrogate has no exact UTF-8 form. The whole encoding is given up
        // rather than storing a record under an altered path.
        if (!path.isValidUtf16())
            return {};
        object[path.toStdString()] = { { "count", record.count },
            { "lastFailAt", InternetDate::format(record.lastFailAt).toStdString() } };
    }
    return QByteArray::fromStdString(object.dump());
}

std::optional<AutoSyncFailureMemory::Records> AutoSyncFailureMemory::decode(const QByteArray &bytes)
{
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    const json object = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    Records records;
    for (const auto &[key, value] : object.items()) {
        const std::optional<qint64> count = RecordJson::int64(value, "count");
        const std::optional<QDateTime> lastFailAt = RecordJson::date(value, "lastFailAt");
        // One bad entry rejects the whole file instead of loading part of it. The upper bound
        // keeps the cast to int below from losing digits.
        if (!count || !lastFailAt || *count < 0 || *count > std::numeric_limits<int>::max())
            return std::nullopt;
        records[QString::fromStdString(key)] = { int(*count), lastFailAt->toUTC() };
    }
    return records;
}
