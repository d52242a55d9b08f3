/*
 * Holds the fixed texts of the background job kinds and converts job records to and from JSON. One
 * table, read by enumerator position, serves the raw names, the display texts and the feature
 * given to new issues. A record is written with its issues nested inside, and is read back
 * strictly: one bad field or issue rejects the whole record. The raw names are what saved records
 * contain, so changing one makes older records of that kind unreadable.
 */
#include "Foundation/BackgroundJob.h"

#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"

namespace
{

struct KindTexts {
    const char *raw;
    const char *title;
    const char *symbol;
    TransferService feature;
    const char *detail;
    const char *cadence;
};

// The rows must stay in the order of JobKind, because textsOf uses the enumerator as the index:
// FileMoves is 1 and finds "file_moves". A new kind needs an enumerator, a row here and an entry
// in kAllJobKinds, all at the same place.
const std::array<KindTexts, 13> kKinds { {
    { "auto_sync",
        "Auto-sync",
        "arrow.triangle.2.circlepath",
        TransferService::AutoSync,
        "Watches your chosen folders and copies new files to your fast drive automatically.",
        "Checks every minute" },
    { "file_moves",
        "File moves",
        "arrow.left.arrow.right",
        TransferService::Tier,
        "Carries out the file moves you've queued between your drives.",
        "Runs when there are files to move" },
    { "apps_relocator",
        "Apps relocator",
        "app.badge",
        TransferService::AppsRelocator,
        "Moves large apps to your fast drive and keeps them working in place.",
        "Runs when you move an app, and watches for reinstalls" },
    { "cloud_transfers",
        "Transfers",
        "cloud",
        TransferService::CloudSync,
        "Uploads and downloads files between this Mac and your cloud accounts.",
        "Runs when a transfer is scheduled or queued" },
    { "free_up_space",
        "Free Up Space",
        "sparkles",
        TransferService::FreeUpSpace,
        "Clears caches and moves rarely-used files to free up room on your startup disk.",
        "Runs when you ask it to" },
    { "optimise_cloud",
        "Optimise Cloud Storage",
        "cloud.bolt",
        TransferService::CloudSync,
        "Frees local space by keeping cloud files online-only until you need them.",
        "Runs when you ask it to" },
    { "local_snapshots",
        "Local snapshots",
        "clock.arrow.circlepath",
        TransferService::Unknown,
        "Tidies old APFS restore points so freed space comes back to your startup disk.",
        "Runs after moves and on demand" },
    { "usage_history",
        "Storage history",
        "chart.xyaxis.line",
        TransferService::Unknown,
        "Records how much space you're using each hour to draw the Storage charts.",
        "Records once an hour" },
    { "storage_watch",
        "Storage watch",
        "gauge.with.dots.needle.bottom.50percent",
        TransferService::Unknown,
        "Keeps an eye on free space and warns you before your disk fills up.",
        "Checks every half-minute" },
    { "drive_transfer",
        "Drive transfer",
        "arrow.left.arrow.right.square",
        TransferService::Unknown,
        "Copies everything to another drive — and, for a transfer, switches over to it once verified.",
        "Runs when you transfer or back up to another drive" },
    { "time_machine",
        "Restore points",
        "clock.arrow.2.circlepath",
        TransferService::Unknown,
        "Quietly records each batch of moves so you can roll the last one back, then tidies old records away.",
        "Records after each batch of moves; tidies up automatically" },
    { "cleanup_discovery",
        "Cleanup rules",
        "wand.and.stars",
        TransferService::Unknown,
        "Finds caches and clutter on your Mac and suggests safe cleanup rules — applying the safest automatically.",
        "Reviews daily and on demand" },
    { "collab_sync",
        "Collab Sync",
        "arrow.triangle.2.circlepath.circle",
        TransferService::Unknown,
        "Keeps a shared folder mirrored with another paired Mac — newest version wins, no cloud in between.",
        "Mirrors the moment a file changes, and when the other Mac reconnects" },
} };

// In the order of JobOutcome, which is used as the index one way and rebuilt from the index the
// other way.
constexpr std::array<const char *, 4> kOutcomeRaw { "ok", "partial", "failed", "skipped" };

// The index is not checked, so the kind must be one of the declared enumerators.
const KindTexts &textsOf(JobKind kind)
{
    return kKinds[size_t(kind)];
}

} // namespace

QString rawValue(JobKind kind)
{
    return QString::fromLatin1(textsOf(kind).raw);
}

// An exact, case-sensitive match over kAllJobKinds: "auto_sync" gives AutoSync, "Auto_Sync" gives
// nothing. A kind left out of that list could be written but not read back.
std::optional<JobKind> jobKindFromRaw(const QString &raw)
{
    for (const JobKind kind : kAllJobKinds) {
        if (raw == QLatin1String(textsOf(kind).raw))
            return kind;
    }
    return std::nullopt;
}

QString title(JobKind kind)
{
    return QString::fromUtf8(textsOf(kind).title);
}

QString symbolName(JobKind kind)
{
    return QString::fromUtf8(textsOf(kind).symbol);
}

QString detail(JobKind kind)
{
    // Read as UTF-8 because some of these texts contain a long dash, which Latin-1 decoding would
    // garble.
    return QString::fromUtf8(textsOf(kind).detail);
}

QString cadence(JobKind kind)
{
    return QString::fromUtf8(textsOf(kind).cadence);
}

// Several kinds share a feature, so the kind cannot be worked out from it: CloudTransfers and
// OptimiseCloud both give CloudSync, and many kinds give Unknown.
TransferService issueFeature(JobKind kind)
{
    return textsOf(kind).feature;
}

QString rawValue(JobOutcome outcome)
{
    return QString::fromLatin1(kOutcomeRaw[size_t(outcome)]);
}

std::optional<JobOutcome> jobOutcomeFromRaw(const QString &raw)
{
    for (size_t i = 0; i < kOutcomeRaw.size(); ++i) {
        if (raw == QLatin1String(kOutcomeRaw[i]))
            return JobOutcome(i);
    }
    return std::nullopt;
}

BackgroundJob BackgroundJob::fresh(JobKind kind)
{
    BackgroundJob job;
    job.kind = kind;
    return job;
}

// The ordered JSON type keeps the keys in the order they are added here, so equal records give the
// same text.
nlohmann::ordered_json BackgroundJob::toJson() const
{
    nlohmann::ordered_json json;
    json["kind"] = rawValue(kind).toStdString();
    if (lastRunAt)
        json["lastRunAt"] = InternetDate::format(*lastRunAt).toStdString();
    if (lastOutcome)
        json["lastOutcome"] = rawValue(*lastOutcome).toStdString();
    if (lastSummary)
        json["lastSummary"] = lastSummary->toStdString();
    json["totalRuns"] = totalRuns;
    json["succeeded"] = succeeded;
    json["failed"] = failed;
    json["itemsHandled"] = itemsHandled;
    json["bytesHandled"] = bytesHandled;
    // Written even when there are no issues, as an empty array, because fromJson rejects a record
    // without the key.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const BackgroundIssue &issue : issues)
        list.push_back(issue.toJson());
    json["issues"] = std::move(list);
    return json;
}

std::optional<BackgroundJob> BackgroundJob::fromJson(const nlohmann::json &json)
{
    const auto kindText = RecordJson::string(json, "kind");
    // The kind is settled first: without a known one there is no record to fill.
    const auto kind = kindText ? jobKindFromRaw(*kindText) : std::nullopt;
    if (!kind)
        return std::nullopt;
    BackgroundJob job = fresh(*kind);

    // The optional fields: absent or null is absent; anything else must be valid.
    const auto present = [&](const char *key) {
        const nlohmann::json *value = RecordJson::field(json, key);
        return value && !value->is_null();
    };
    if (present("lastRunAt")) {
        // The reader gives nothing for an invalid date. As the key is known to be present, an
        // empty result here means bad content, not absence, and the record is rejected.
        job.lastRunAt = RecordJson::date(json, "lastRunAt");
        if (!job.lastRunAt)
            return std::nullopt;
    }
    if (present("lastOutcome")) {
        const auto outcome = RecordJson::string(json, "lastOutcome");
        // Text of the wrong type and an unknown outcome name both end as no outcome, and so reject
        // the record.
        job.lastOutcome = outcome ? jobOutcomeFromRaw(*outcome) : std::nullopt;
        if (!job.lastOutcome)
            return std::nullopt;
    }
    if (present("lastSummary")) {
        job.lastSummary = RecordJson::string(json, "lastSummary");
        if (!job.lastSummary)
            return std::nullopt;
    }

    // Pairs each key with the field it fills, so one loop can apply the same rule to the five
    // counters. The pointers refer to the local record and are not used after the loop.
    const std::array<std::pair<const char *, qint64 *>, 5> counters { {
        { "totalRuns", &job.totalRuns },
        { "succeeded", &job.succeeded },
        { "failed", &job.failed },
        { "itemsHandled", &job.itemsHandled },
        { "bytesHandled", &job.bytesHandled },
    } };
    for (const auto &[key, target] : counters) {
        const auto value = RecordJson::int64(json, key);
        // A missing counter is an error and not zero, since toJson writes the five of them even
        // when they are zero.
        if (!value)
            return std::nullopt;
        *target = *value;
    }

    const nlohmann::json *issues = RecordJson::field(json, "issues");
    if (!issues || !issues->is_array())
        return std::nullopt;
    for (const nlohmann::json &element : *issues) {
        auto issue = BackgroundIssue::fromJson(element);
        // Dropping only the bad issue would lose it silently at the next save; rejecting the
        // record lets the caller see that the line was unreadable.
        if (!issue)
            return std::nullopt;
        job.issues.append(std::move(*issue));
    }
    return job;
}

std::optional<BackgroundJob> BackgroundJob::fromLine(const QByteArray &line)
{
    return fromJson(RecordJson::parse(line));
}
