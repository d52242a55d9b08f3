/*
 * Holds sync jobs and their progress in memory and turns them to and from JSON. Fixed tables pair
 * modes, states and actions with their stored texts, and both directions go through them.
 * SyncJob::fromJson reads in three steps of falling strictness: required keys, optional keys that
 * may be absent but not of the wrong type, and settings that fall back to a default. State,
 * progress and log change through methods that store first and then emit, so a listener already
 * reads the new value.
 */
#include "Cloud/SyncJob.h"

#include <array>

#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;

namespace
{

template<typename E>
struct RawName {
    E value;
    const char16_t *raw;
};

// These texts go into saved jobs: if one is changed, a job saved with the old text has an unknown
// mode and fromJson drops it. The state texts below carry the same weight.
constexpr RawName<JobMode> kModes[] = {
    { JobMode::Copy, u"copy" },
    { JobMode::Move, u"move" },
    { JobMode::SyncOneWay, u"sync_one_way" },
    { JobMode::Bisync, u"bisync" },
};

constexpr RawName<JobState> kStates[] = {
    { JobState::Queued, u"queued" },
    { JobState::Preparing, u"preparing" },
    { JobState::Running, u"running" },
    { JobState::Paused, u"paused" },
    { JobState::Completed, u"completed" },
    { JobState::Failed, u"failed" },
    { JobState::Canceled, u"canceled" },
    { JobState::WaitingForDrive, u"waiting_for_drive" },
};

constexpr RawName<SyncJob::PostSuccessAction> kActions[] = {
    { SyncJob::PostSuccessAction::None, u"none" },
    { SyncJob::PostSuccessAction::PurgeSource, u"purgeSource" },
};

// Gives an empty text for a value without a row, so a new enumerator needs a row in its table
// before it can be saved and read back.
template<typename E, std::size_t N>
QString rawOf(const RawName<E> (&table)[N], E value)
{
    for (const RawName<E> &name : table) {
        if (name.value == value)
            return QString::fromUtf16(name.raw);
    }
    return {};
}

template<typename E, std::size_t N>
std::optional<E> valueOf(const RawName<E> (&table)[N], const QString &raw)
{
    // The match is exact, case included: "Copy" is not "copy" and gives none.
    for (const RawName<E> &name : table) {
        if (raw == QStringView(name.raw))
            return name.value;
    }
    return std::nullopt;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A key that may be missing or null; present with another type it is a fault.
struct Optional {
    bool ok = true;
    // Borrowed from the parsed object, so it must not outlive it; null stands for both a missing
    // key and a JSON null.
    const nlohmann::json *value = nullptr;
};

Optional optionalField(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = RecordJson::field(object, key);
    if (!value || value->is_null())
        return {};
    return { true, value };
}

// Reads an optional text; false when present with another type.
bool readOptionalString(const nlohmann::json &object, const char *key, std::optional<QString> &out)
{
    const Optional field = optionalField(object, key);
    // `out` is left as it was, so the caller's unset value stands.
    if (!field.value)
        return true;
    if (!field.value->is_string())
        return false;
    out = QString::fromStdString(field.value->get<std::string>());
    return true;
}

bool readOptionalDate(const nlohmann::json &object, const char *key, std::optional<QDateTime> &out)
{
    const Optional field = optionalField(object, key);
    if (!field.value)
        return true;
    if (!field.value->is_string())
        return false;
    // Text that is no valid date fails too, so true means either that nothing was there or that
    // `out` holds a date.
    out = InternetDate::parse(QString::fromStdString(field.value->get<std::string>()));
    return out.has_value();
}

bool readOptionalInt(const nlohmann::json &object, const char *key, std::optional<qint64> &out)
{
    const Optional field = optionalField(object, key);
    if (!field.value)
        return true;
    // Reads the key again through int64, so optional numbers follow the same integer rule as
    // required ones.
    out = RecordJson::int64(object, key);
    return out.has_value();
}

// Takes true and false only; 1 or "true" gives none. The caller decides what that means: it drops
// a job at dryRun but counts as false for the other flags.
std::optional<bool> boolean(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = RecordJson::field(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

} // namespace

QString rawValue(JobMode mode)
{
    return rawOf(kModes, mode);
}

std::optional<JobMode> jobModeFromRaw(const QString &raw)
{
    return valueOf(kModes, raw);
}

const std::array<JobMode, 4> &allJobModes()
{
    // Listed by hand beside kModes, so a new mode has to be added to both. The array is built
    // once, and callers share a reference to it.
    static const std::array<JobMode, 4> modes = { JobMode::Copy, JobMode::Move, JobMode::SyncOneWay, JobMode::Bisync };
    return modes;
}

QString rawValue(JobState state)
{
    return rawOf(kStates, state);
}

std::optional<JobState> jobStateFromRaw(const QString &raw)
{
    return valueOf(kStates, raw);
}

const std::set<JobState> &inFlightStates()
{
    // Paused and WaitingForDrive count as in flight, since such a job has not ended; Completed,
    // Failed and Canceled are left out.
    static const std::set<JobState> states
        = { JobState::Queued, JobState::Preparing, JobState::Running, JobState::Paused, JobState::WaitingForDrive };
    return states;
}

QString rawValue(SyncJob::PostSuccessAction action)
{
    return rawOf(kActions, action);
}

std::optional<SyncJob::PostSuccessAction> postSuccessActionFromRaw(const QString &raw)
{
    return valueOf(kActions, raw);
}

nlohmann::ordered_json JobProgress::toJson() const
{
    nlohmann::ordered_json object;
    object["bytesTransferred"] = bytesTransferred;
    object["bytesTotal"] = bytesTotal;
    object["filesTransferred"] = filesTransferred;
    object["filesTotal"] = filesTotal;
    object["speedBytesPerSec"] = speedBytesPerSec;
    if (etaSeconds)
        object["etaSeconds"] = *etaSeconds;
    if (currentFile)
        object["currentFile"] = utf8(*currentFile);
    object["errors"] = errors;
    return object;
}

std::optional<JobProgress> JobProgress::fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    JobProgress progress;
    const auto bytes = RecordJson::int64(object, "bytesTransferred");
    const auto total = RecordJson::int64(object, "bytesTotal");
    const auto files = RecordJson::int64(object, "filesTransferred");
    const auto filesTotal = RecordJson::int64(object, "filesTotal");
    const auto errors = RecordJson::int64(object, "errors");
    // Speed is taken as any JSON number, so both 0 and 1536.5 pass, while the counts must be
    // integers.
    const nlohmann::json *speed = RecordJson::field(object, "speedBytesPerSec");
    if (!bytes || !total || !files || !filesTotal || !errors || !speed || !speed->is_number())
        return std::nullopt;
    progress.bytesTransferred = *bytes;
    progress.bytesTotal = *total;
    progress.filesTransferred = *files;
    progress.filesTotal = *filesTotal;
    progress.errors = *errors;
    progress.speedBytesPerSec = speed->get<double>();
    // A wrong type here rejects the whole progress, and with it the job that holds it.
    if (!readOptionalInt(object, "etaSeconds", progress.etaSeconds)
        || !readOptionalString(object, "currentFile", progress.currentFile))
        return std::nullopt;
    return progress;
}

// A new job gets a random id; fromJson replaces it with the saved one.
SyncJob::SyncJob(JobMode mode, QString source, QString destination, QDateTime createdAt)
    : id(QUuid::createUuid())
    , createdAt(std::move(createdAt))
    , mode(mode)
    , source(std::move(source))
    , destination(std::move(destination))
{
}

std::shared_ptr<SyncJob> SyncJob::fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return nullptr;
    // Required.
    const std::optional<QString> idText = RecordJson::string(object, "id");
    // A missing id and a malformed one both end as the null QUuid, so one isNull test below
    // catches either.
    const QUuid id = idText ? QUuid::fromString(*idText) : QUuid();
    const std::optional<QDateTime> createdAt = RecordJson::date(object, "createdAt");
    const std::optional<JobMode> mode = jobModeFromRaw(RecordJson::string(object, "mode").value_or(QString()));
    const std::optional<QString> source = RecordJson::string(object, "source");
    const std::optional<QString> destination = RecordJson::string(object, "destination");
    const std::optional<qint64> transfers = RecordJson::int64(object, "transfers");
    const std::optional<qint64> checkers = RecordJson::int64(object, "checkers");
    const std::optional<bool> dryRun = boolean(object, "dryRun");
    const std::optional<JobState> state = jobStateFromRaw(RecordJson::string(object, "state").value_or(QString()));
    const nlohmann::json *progressValue = RecordJson::field(object, "progress");
    const std::optional<JobProgress> progress
        = progressValue ? JobProgress::fromJson(*progressValue) : std::nullopt;
    // The job is rejected as a whole before anything is built; a guessed mode, path or dryRun
    // could change what a run does to the user's files.
    if (id.isNull() || !createdAt || !mode || !source || !destination || !transfers || !checkers || !dryRun || !state
        || !progress)
        return nullptr;

    auto job = std::make_shared<SyncJob>(*mode, *source, *destination, *createdAt);
    job->id = id;
    job->transfers = *transfers;
    job->checkers = *checkers;
    job->dryRun = *dryRun;
    // State and progress are set directly, not through the setters, so loading emits no signals.
    job->m_state = *state;
    job->m_progress = *progress;
    // Optional: absent or null leaves them unset, another type drops the job.
    if (!readOptionalString(object, "bandwidthLimit", job->bandwidthLimit)
        || !readOptionalString(object, "errorMessage", job->errorMessage)
        || !readOptionalDate(object, "startedAt", job->startedAt)
        || !readOptionalDate(object, "completedAt", job->completedAt)
        || !readOptionalDate(object, "lastScheduledRun", job->lastScheduledRun))
        return nullptr;
    // Tolerant: whatever is wrong keeps the default.
    job->bisyncResync = boolean(object, "bisyncResync").value_or(false);
    // A damaged schedule costs the repetition, not the job, which then loads with none.
    if (const nlohmann::json *schedule = RecordJson::field(object, "schedule"))
        job->schedule = Schedule::fromJson(*schedule).value_or(Schedule::none());
    job->isScheduledInstance = boolean(object, "isScheduledInstance").value_or(false);
    // Text that is missing or unknown gives None, so a damaged value cannot turn into PurgeSource.
    job->postSuccessAction
        = postSuccessActionFromRaw(RecordJson::string(object, "postSuccessAction").value_or(QString()))
              .value_or(PostSuccessAction::None);
    job->isFileItem = boolean(object, "isFileItem").value_or(false);
    job->resumesStoppedRun = boolean(object, "resumesStoppedRun").value_or(false);
    job->overwritesSameNames = boolean(object, "overwritesSameNames").value_or(false);
    job->removesEmptiedSourceFolders = boolean(object, "removesEmptiedSourceFolders").value_or(false);
    return job;
}

// The log is not part of the saved form, so a job read back starts with an empty one.
nlohmann::ordered_json SyncJob::toJson() const
{
    nlohmann::ordered_json object;
    // Case and braces do not matter on the way back, since QUuid::fromString accepts either form.
    object["id"] = utf8(id.toString(QUuid::WithoutBraces).toUpper());
    object["createdAt"] = utf8(InternetDate::format(createdAt));
    object["mode"] = utf8(rawValue(mode));
    object["source"] = utf8(source);
    object["destination"] = utf8(destination);
    if (bandwidthLimit)
        object["bandwidthLimit"] = utf8(*bandwidthLimit);
    object["transfers"] = transfers;
    object["checkers"] = checkers;
    object["dryRun"] = dryRun;
    object["bisyncResync"] = bisyncResync;
    object["state"] = utf8(rawValue(m_state));
    object["progress"] = m_progress.toJson();
    if (startedAt)
        object["startedAt"] = utf8(InternetDate::format(*startedAt));
    if (completedAt)
        object["completedAt"] = utf8(InternetDate::format(*completedAt));
    if (errorMessage)
        object["errorMessage"] = utf8(*errorMessage);
    object["schedule"] = schedule.toJson();
    if (lastScheduledRun)
        object["lastScheduledRun"] = utf8(InternetDate::format(*lastScheduledRun));
    object["isScheduledInstance"] = isScheduledInstance;
    object["postSuccessAction"] = utf8(rawValue(postSuccessAction));
    // This flag and the three after it are written only when true; fromJson reads the missing key
    // as false, so nothing is lost.
    if (isFileItem)
        object["isFileItem"] = true;
    if (resumesStoppedRun)
        object["resumesStoppedRun"] = true;
    if (overwritesSameNames)
        object["overwritesSameNames"] = true;
    if (removesEmptiedSourceFolders)
        object["removesEmptiedSourceFolders"] = true;
    return object;
}

JobState SyncJob::state() const
{
    return m_state;
}

void SyncJob::setState(JobState state)
{
    // Setting the same state again emits nothing, so listeners hear of real changes only.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

const JobProgress &SyncJob::progress() const
{
    return m_progress;
}

void SyncJob::setProgress(const JobProgress &progress)
{
    // Unlike setState, this emits even when the new values equal the old ones.
    m_progress = progress;
    Q_EMIT progressChanged();
}

const QStringList &SyncJob::log() const
{
    return m_log;
}

void SyncJob::appendLog(const QString &line, int cap)
{
    m_log.append(line);
    // Drops the oldest lines: with a cap of 3 and 4 lines after the append, the first is removed.
    // With a cap of 0 the log ends empty, yet lineAppended still carries the line.
    if (m_log.size() > cap)
        m_log.erase(m_log.begin(), m_log.begin() + (m_log.size() - cap));
    Q_EMIT logChanged();
    Q_EMIT lineAppended(line);
}

void SyncJob::clearLog()
{
    m_log.clear();
    // Emitted even when the log was already empty. A listener that gathers lines from lineAppended
    // must also watch this signal to notice the clearing.
    Q_EMIT logChanged();
}
