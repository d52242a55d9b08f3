/*
 * Turns an AppMoveManifest into JSON bytes and back, and builds a new one from a scanned entry and
 * its classification. encode() puts its own texts through a Writer and decode() reads through a
 * Reader; each notes failures in a flag that is checked once at the end, so the caller gets a
 * complete record or none. The enums are stored as the words in the tables below. A new field
 * needs its key in codingKeys(), encode() and decode(), as nothing here ties the three together.
 */
#include "AppCatalogue/AppMoveManifest.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include <QHashFunctions>

#include "Platform/InternetDate.h"
#include "Foundation/RawValueTable.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// These words are what the stored record holds. Changing one makes decode() refuse every record
// that still has the old word. A new phase needs a row and a larger array size; a larger size
// without a row would add an empty one.
constexpr std::array<RawValueRow<AppMovePhase>, 8> kPhases { {
    { AppMovePhase::Writing, u"writing" },
    { AppMovePhase::Copying, u"copying" },
    { AppMovePhase::Verifying, u"verifying" },
    { AppMovePhase::Linking, u"linking" },
    { AppMovePhase::Done, u"done" },
    { AppMovePhase::Cancelled, u"cancelled" },
    { AppMovePhase::Failed, u"failed" },
    { AppMovePhase::WaitingForDrive, u"waitingForDrive" },
} };

// A stored word that is missing here does not fail the record, unlike an unknown phase: probeOf()
// turns it into Unknown.
constexpr std::array<RawValueRow<HealthProbeRecord::Outcome>, 4> kOutcomes { {
    { HealthProbeRecord::Outcome::Pass, u"pass" },
    { HealthProbeRecord::Outcome::Warn, u"warn" },
    { HealthProbeRecord::Outcome::Fail, u"fail" },
    { HealthProbeRecord::Outcome::Unknown, u"unknown" },
} };

// A record keeps its kind as text, so decode() does not consult this table and a kind without a
// row still reads and writes unchanged.
constexpr std::array<RawValueRow<ExternalModification::Kind>, 8> kKinds { {
    { ExternalModification::Kind::SymlinkReplacedByFolder, u"symlink_replaced_by_folder" },
    { ExternalModification::Kind::SymlinkMissing, u"symlink_missing" },
    { ExternalModification::Kind::RerelocateBlockedTier4, u"rerelocate_blocked_tier4" },
    { ExternalModification::Kind::RerelocateNeedsEntitlementReview, u"rerelocate_needs_entitlement_review" },
    { ExternalModification::Kind::RerelocateFailed, u"rerelocate_failed" },
    { ExternalModification::Kind::NvmeBundleMissing, u"nvme_bundle_missing" },
    { ExternalModification::Kind::SymlinkRestored, u"symlink_restored" },
    { ExternalModification::Kind::BundleRestoredFromBackup, u"bundle_restored_from_backup" },
} };

// Actions are kept as text too, and a stored word that has no row survives decode() and encode().
constexpr std::array<RawValueRow<ExternalModification::Action>, 4> kActions { {
    { ExternalModification::Action::Reapplied, u"reapplied" },
    { ExternalModification::Action::KeptNew, u"kept_new" },
    { ExternalModification::Action::DeletedNvme, u"deleted_nvme" },
    { ExternalModification::Action::Forgot, u"forgot" },
} };

// Writes JSON values, noting any text that has no UTF-8 form (an unpaired surrogate from bytes
// that were not UTF-8): writing a substitute would store a path that names another file.
class Writer
{
public:
    // Returns a string even for bad text, so encode() can carry on and ask ok() once instead of
    // testing each field.
    std::string text(const QString &value)
    {
        if (!value.isValidUtf16())
            m_ok = false;
        return value.toStdString();
    }
    std::string date(const QDateTime &value)
    {
        return InternetDate::format(value).toStdString();
    }
    json map(const QMap<QString, QString> &values)
    {
        json object = json::object();
        // Keys are checked as well as values; one bad key is enough to refuse the record.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            object[text(it.key())] = text(it.value());
        return object;
    }
    void fail()
    {
        m_ok = false;
    }
    bool ok() const
    {
        return m_ok;
    }

private:
    // Nothing sets this back to true, so a Writer serves one encode() and no more.
    bool m_ok = true;
};

// Strict reading of one JSON object: the first key that is missing (when required) or of the
// wrong type marks the whole record unreadable.
class Reader
{
public:
    explicit Reader(const json &object)
        : m_object(object)
    {
    }

    bool ok() const
    {
        return m_ok;
    }

    // The value of `key`; null for an absent or null key, which fails a required one.
    const json *value(const char *key, bool required)
    {
        const auto it = m_object.find(key);
        // A null counts as absent: "bundleID": null reads as none, while "phase": null fails the
        // record because that key is required.
        if (it == m_object.end() || it->is_null()) {
            if (required)
                m_ok = false;
            return nullptr;
        }
        return &*it;
    }

    // An optional key has three outcomes. Absent or null gives none and leaves the record
    // readable; a value that converts is returned; a value that does not convert, such as
    // "bundleID": 5, gives none and clears the flag. None alone therefore does not tell a missing
    // key from a bad one, and callers have to look at ok() before using what they read.
    template <typename T, typename Convert> std::optional<T> read(const char *key, bool required, Convert convert)
    {
        const json *found = value(key, required);
        if (!found)
            return std::nullopt;
        std::optional<T> converted = convert(*found);
        if (!converted)
            m_ok = false;
        return converted;
    }

    std::optional<QString> string(const char *key, bool required = false)
    {
        return read<QString>(key, required, textOf);
    }
    std::optional<qint64> integer(const char *key, bool required = false)
    {
        return read<qint64>(key, required, integerOf);
    }
    std::optional<QDateTime> date(const char *key, bool required = false)
    {
        return read<QDateTime>(key, required, dateOf);
    }
    std::optional<bool> boolean(const char *key)
    {
        // Only true and false pass; 1 or "true" makes the record unreadable.
        return read<bool>(
            key, false, [](const json &v) { return v.is_boolean() ? std::optional(v.get<bool>()) : std::nullopt; });
    }
    std::optional<QMap<QString, QString>> map(const char *key, bool required = false)
    {
        return read<QMap<QString, QString>>(key, required, mapOf);
    }
    template <typename T>
    std::optional<std::vector<T>> list(const char *key, const std::function<std::optional<T>(const json &)> &element)
    {
        // Capturing `element` by reference holds because read() calls the lambda before it
        // returns. An empty array gives an empty list, which is not the same as none.
        return read<std::vector<T>>(key, false, [&element](const json &v) -> std::optional<std::vector<T>> {
            if (!v.is_array())
                return std::nullopt;
            std::vector<T> values;
            for (const json &item : v) {
                std::optional<T> decoded = element(item);
                // One unreadable element refuses the whole list, and through read() the record, so
                // a list never comes back shorter than it was stored.
                if (!decoded)
                    return std::nullopt;
                values.push_back(std::move(*decoded));
            }
            return values;
        });
    }

    static std::optional<QString> textOf(const json &v)
    {
        if (!v.is_string())
            return std::nullopt;
        return QString::fromStdString(v.get_ref<const std::string &>());
    }
    static std::optional<qint64> integerOf(const json &v)
    {
        // The parser keeps non-negative whole numbers as unsigned, and is_number_integer() is true
        // for those as well, so this test has to come first. Without the limit,
        // 9223372036854775808 would be converted to a negative number; here it is refused.
        if (v.is_number_unsigned()) {
            const auto value = v.get<std::uint64_t>();
            if (value > std::uint64_t(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(value);
        }
        if (v.is_number_integer())
            return v.get<std::int64_t>();
        // A number written with a fraction or an exponent is held as floating point, so 3.0 is
        // refused although its value is whole.
        return std::nullopt;
    }
    static std::optional<QDateTime> dateOf(const json &v)
    {
        const std::optional<QString> text = textOf(v);
        // Text that is no date gives none, just as a value of another type does, and so fails even
        // an optional key.
        return text ? InternetDate::parse(*text) : std::nullopt;
    }
    static std::optional<QMap<QString, QString>> mapOf(const json &v)
    {
        if (!v.is_object())
            return std::nullopt;
        QMap<QString, QString> values;
        for (auto it = v.cbegin(); it != v.cend(); ++it) {
            // Values are not converted to text: a single number or null among them refuses the
            // whole map.
            if (!it->is_string())
                return std::nullopt;
            values.insert(QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()));
        }
        return values;
    }

private:
    // A reference, not a copy: the JSON object has to outlive the Reader, and the pointers value()
    // returns lead into it.
    const json &m_object;
    // Only ever cleared, so later successful reads cannot hide an earlier failure.
    bool m_ok = true;
};

// The nested records of other subsystems read through their own from_json, which throws on a
// missing or mistyped key; here that makes the element, and so the record, unreadable.
template <typename T> std::optional<T> viaFromJson(const json &v)
{
    if (!v.is_object())
        return std::nullopt;
    // nlohmann reports a missing key or a wrong type as a json::exception. Exceptions of other
    // types are not caught here and leave decode().
    try {
        return v.get<T>();
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

std::optional<HealthProbeRecord> probeOf(const json &v)
{
    if (!v.is_object())
        return std::nullopt;
    Reader r(v);
    HealthProbeRecord probe;
    // The value_or() fillers only let the reading go on. A probe that holds one is never returned,
    // because the same failed read has cleared ok().
    probe.at = r.date("at", true).value_or(QDateTime());
    const std::optional<QString> result = r.string("result", true);
    probe.details = r.map("details", true).value_or(QMap<QString, QString>());
    // Has to come before *result below: a missing "result" leaves that optional empty, and ok() is
    // what rules this out.
    if (!r.ok())
        return std::nullopt;
    // A word without a row, say "skipped", becomes Unknown and is written back as "unknown", so
    // the original word is lost at the next encode().
    probe.result = HealthProbeRecord::outcomeFromRawValue(*result).value_or(HealthProbeRecord::Outcome::Unknown);
    return probe;
}

std::optional<ThermalPauseRecord> pauseOf(const json &v)
{
    if (!v.is_object())
        return std::nullopt;
    Reader r(v);
    ThermalPauseRecord pause;
    pause.startedAt = r.date("startedAt", true).value_or(QDateTime());
    pause.endedAt = r.date("endedAt", true).value_or(QDateTime());
    // Taken as stored; it is neither computed from the two times nor compared with them.
    pause.durationMs = r.integer("durationMs", true).value_or(0);
    return r.ok() ? std::optional(pause) : std::nullopt;
}

std::optional<ExternalModification> modificationOf(const json &v)
{
    if (!v.is_object())
        return std::nullopt;
    Reader r(v);
    ExternalModification modification;
    modification.detectedAt = r.date("detectedAt", true).value_or(QDateTime());
    // Any text is accepted and kept as it is. Code that needs the enum has to call
    // kindFromRawValue() and handle none.
    modification.kind = r.string("kind", true).value_or(QString());
    modification.actionTaken = r.string("actionTaken");
    return r.ok() ? std::optional(modification) : std::nullopt;
}

// Hyphenated hexadecimal of either case, nothing else (no braces, no other form QUuid reads).
std::optional<QUuid> uuidOf(const json &v)
{
    const std::optional<QString> text = Reader::textOf(v);
    // The plain hyphenated form has 36 characters; with braces it has 38, which
    // QUuid::fromString() would accept and this length test refuses.
    if (!text || text->size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    // fromString() reports unreadable text as a null id, so a null result counts as a failure
    // except for the one text compared here.
    if (id.isNull() && *text != u"00000000-0000-0000-0000-000000000000"_s)
        return std::nullopt;
    return id;
}

} // namespace

QString rawValue(AppMovePhase phase)
{
    return rawValueOf<AppMovePhase>(kPhases, phase);
}

std::optional<AppMovePhase> appMovePhaseFromRawValue(const QString &raw)
{
    return caseOfRawValue<AppMovePhase>(kPhases, raw);
}

QString HealthProbeRecord::rawValue(Outcome outcome)
{
    return rawValueOf<Outcome>(kOutcomes, outcome);
}

std::optional<HealthProbeRecord::Outcome> HealthProbeRecord::outcomeFromRawValue(const QString &raw)
{
    return caseOfRawValue<Outcome>(kOutcomes, raw);
}

size_t qHash(const HealthProbeRecord &record, size_t seed) noexcept
{
    size_t details = 0;
    // Pairs are folded in key order, which QMap keeps, so equal maps hash alike in whatever order
    // they were filled. The running value goes in as the seed of the next step, so each pair
    // affects the result.
    for (auto it = record.details.cbegin(); it != record.details.cend(); ++it)
        details = qHashMulti(details, it.key(), it.value());
    return qHashMulti(seed, record.at, int(record.result), details);
}

size_t qHash(const ThermalPauseRecord &record, size_t seed) noexcept
{
    return qHashMulti(seed, record.startedAt, record.endedAt, record.durationMs);
}

QString ExternalModification::rawValue(Kind kind)
{
    return rawValueOf<Kind>(kKinds, kind);
}

std::optional<ExternalModification::Kind> ExternalModification::kindFromRawValue(const QString &raw)
{
    return caseOfRawValue<Kind>(kKinds, raw);
}

QString ExternalModification::rawValue(Action action)
{
    return rawValueOf<Action>(kActions, action);
}

std::optional<ExternalModification::Action> ExternalModification::actionFromRawValue(const QString &raw)
{
    return caseOfRawValue<Action>(kActions, raw);
}

size_t qHash(const ExternalModification &modification, size_t seed) noexcept
{
    // An absent action and an empty one both hash as an empty text; has_value() goes in as well so
    // that they differ.
    return qHashMulti(seed,
        modification.detectedAt,
        modification.kind,
        modification.actionTaken.value_or(QString()),
        modification.actionTaken.has_value());
}

// Starts the record of a move. Fields not assigned here, among them `nvmePath`, `driveUUID` and
// `phase`, keep the defaults of the struct.
AppMoveManifest AppMoveManifest::fresh(const QUuid &jobID,
    const AppEntry &entry,
    const AppClassificationResult &classification,
    bool overrideAccepted,
    const QDateTime &now)
{
    AppMoveManifest m;
    m.id = jobID;
    m.originalPath = entry.path;
    m.bundleID = entry.bundleID;
    m.displayName = entry.name;
    // Whole kilobytes, rounded down: 1535 bytes give 1. Sizes that discovery measured are
    // multiples of 1024 and lose nothing; a failed measurement arrives as 0 and stays 0.
    m.srcSizeKB = entry.sizeBytes / 1024;
    // Both times come from the same `now`, so a fresh record has equal start and update times.
    m.startedAt = now;
    m.updatedAt = now;
    m.tccEntitlements = classification.tccEntitlements.entitlements;
    m.updateFramework = classification.updateFramework.framework;
    m.updateFrameworkDetails = classification.updateFramework.details;
    m.helperReferences = classification.helperReport.references;
    const BundleDependencyReport &dependencies = classification.dependencyReport;
    // The first match wins: a bundle with both problems is recorded as "hardcoded_app_path" alone.
    m.rpathScanResult = dependencies.hasHardcodedAppPath() ? u"hardcoded_app_path"_s
        : dependencies.hasUnsupportedAbsolutePath()        ? u"unsupported_path"_s
                                                           : u"ok"_s;
    m.rpathScanDetails = dependencies.problematicLoadCommands();
    m.migratedFromV1 = false;
    // Tier and reason are copied into the record, so classifying the app again later does not
    // alter them.
    m.tierAtMove = classification.tier;
    m.tierReasonAtMove = classification.reason;
    m.overrideAccepted = overrideAccepted;
    return m;
}

// The key names as encode() and decode() spell them. Their order here has no effect on the output,
// whose keys are sorted. The elements are C strings, so compare them by content and not by
// pointer.
const std::vector<const char *> &AppMoveManifest::codingKeys()
{
    static const std::vector<const char *> keys { "id",
        "version",
        "originalPath",
        "nvmePath",
        "bundleID",
        "displayName",
        "driveUUID",
        "srcSizeKB",
        "startedAt",
        "updatedAt",
        "completedAt",
        "phase",
        "lastError",
        "statusMessage",
        "fractionAtLastWrite",
        "srcContentHash",
        "dstContentHash",
        "tccEntitlements",
        "updateFramework",
        "updateFrameworkDetails",
        "selfUpdaterBackupPath",
        "helperReferences",
        "hadQuarantineXattr",
        "caseSensitivitySource",
        "caseSensitivityDest",
        "rpathScanResult",
        "rpathScanDetails",
        "externalModifications",
        "thermalPauses",
        "migratedFromV1",
        "healthProbes",
        "tierAtMove",
        "tierReasonAtMove",
        "overrideAccepted",
        "consecutiveReRelocateFailures",
        "nextReRelocateAttemptAt",
        "driveCopyToRemove",
        "nvmeDevice",
        "nvmeInode",
        "nvmeBirth" };
    return keys;
}

// Optional fields that hold nothing are left out instead of being written as null; decode() reads
// either form as none. Gives none when a value has no faithful JSON form.
std::optional<QByteArray> AppMoveManifest::encode() const
{
    // JSON has no NaN or infinity. nlohmann would write null for them, and decode() would then
    // refuse the record because this key is required.
    if (!std::isfinite(fractionAtLastWrite))
        return std::nullopt;
    Writer w;
    // nlohmann's object keeps its keys sorted by byte order, nested objects too.
    json o = json::object();
    // For optional texts: no value means no key, while an empty text is still written.
    const auto text = [&](const char *key, const std::optional<QString> &value) {
        if (value)
            o[key] = w.text(*value);
    };
    o["id"] = w.text(uuidText(id));
    o["version"] = version;
    o["originalPath"] = w.text(originalPath);
    o["nvmePath"] = w.text(nvmePath);
    text("bundleID", bundleID);
    o["displayName"] = w.text(displayName);
    text("driveUUID", driveUUID);
    o["srcSizeKB"] = srcSizeKB;
    o["startedAt"] = w.date(startedAt);
    o["updatedAt"] = w.date(updatedAt);
    if (completedAt)
        o["completedAt"] = w.date(*completedAt);
    o["phase"] = w.text(rawValue(phase));
    text("lastError", lastError);
    text("statusMessage", statusMessage);
    o["fractionAtLastWrite"] = fractionAtLastWrite;
    text("srcContentHash", srcContentHash);
    text("dstContentHash", dstContentHash);
    text("selfUpdaterBackupPath", selfUpdaterBackupPath);
    text("caseSensitivitySource", caseSensitivitySource);
    text("caseSensitivityDest", caseSensitivityDest);
    text("rpathScanResult", rpathScanResult);
    text("tierReasonAtMove", tierReasonAtMove);
    if (updateFramework)
        o["updateFramework"] = w.text(UpdateFrameworks::rawValue(*updateFramework));
    if (updateFrameworkDetails)
        o["updateFrameworkDetails"] = w.map(*updateFrameworkDetails);
    // These lists are converted by the nested types' own JSON functions, so their texts do not
    // pass through `w`. Bad UTF-8 in them shows only when dump() throws below.
    if (tccEntitlements)
        o["tccEntitlements"] = *tccEntitlements;
    if (helperReferences)
        o["helperReferences"] = *helperReferences;
    if (rpathScanDetails)
        o["rpathScanDetails"] = *rpathScanDetails;
    // The test is for presence, not for content: an empty list is written as [] and decodes to an
    // empty list again rather than to none.
    if (externalModifications) {
        json list = json::array();
        for (const ExternalModification &m : *externalModifications) {
            json entry = { { "detectedAt", w.date(m.detectedAt) }, { "kind", w.text(m.kind) } };
            // Left out when no action was recorded, which modificationOf() accepts because it
            // reads the key as optional.
            if (m.actionTaken)
                entry["actionTaken"] = w.text(*m.actionTaken);
            list.push_back(std::move(entry));
        }
        o["externalModifications"] = std::move(list);
    }
    if (thermalPauses) {
        json list = json::array();
        // nlohmann turns a braced list of pairs that each start with a string into an object, so
        // each pause becomes one object with three keys, not an array of arrays.
        for (const ThermalPauseRecord &p : *thermalPauses)
            list.push_back({ { "startedAt", w.date(p.startedAt) },
                { "endedAt", w.date(p.endedAt) },
                { "durationMs", p.durationMs } });
        o["thermalPauses"] = std::move(list);
    }
    if (healthProbes) {
        json list = json::array();
        // The outcome is stored as its word and not as the enum's number, so reordering the enum
        // does not change what old records mean.
        for (const HealthProbeRecord &p : *healthProbes)
            list.push_back({ { "at", w.date(p.at) },
                { "result", w.text(HealthProbeRecord::rawValue(p.result)) },
                { "details", w.map(p.details) } });
        o["healthProbes"] = std::move(list);
    }
    if (hadQuarantineXattr)
        o["hadQuarantineXattr"] = *hadQuarantineXattr;
    if (migratedFromV1)
        o["migratedFromV1"] = *migratedFromV1;
    if (overrideAccepted)
        o["overrideAccepted"] = *overrideAccepted;
    if (tierAtMove)
        o["tierAtMove"] = *tierAtMove;
    if (consecutiveReRelocateFailures)
        o["consecutiveReRelocateFailures"] = *consecutiveReRelocateFailures;
    if (nextReRelocateAttemptAt)
        o["nextReRelocateAttemptAt"] = w.date(*nextReRelocateAttemptAt);
    if (driveCopyToRemove)
        o["driveCopyToRemove"] = *driveCopyToRemove;
    if (nvmeDevice)
        o["nvmeDevice"] = *nvmeDevice;
    if (nvmeInode)
        o["nvmeInode"] = *nvmeInode;
    if (nvmeBirth)
        o["nvmeBirth"] = *nvmeBirth;
    // Asked after every text has gone through `w`; a check further up would miss the fields added
    // after it.
    if (!w.ok())
        return std::nullopt;
    try {
        // Indented by two spaces and ended with a newline. As the keys are sorted, the order of
        // the assignments above does not show in the bytes.
        return QByteArray::fromStdString(o.dump(2) + '\n');
    } catch (const json::exception &) {
        // A nested record's text that is not valid UTF-8.
        return std::nullopt;
    }
}

// Gives the record or none; no partly filled one gets out. Keys that are not asked for are
// ignored, so decoding and encoding again drops them.
std::optional<AppMoveManifest> AppMoveManifest::decode(const QByteArray &bytes)
{
    // The last argument turns parser exceptions off: malformed or empty input comes back as a
    // discarded value, tested next. `object` has to stay alive as long as `r`, which only refers
    // to it.
    const json object = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    Reader r(object);
    AppMoveManifest m;
    // Required fields wait in optionals until ok() has been checked. The optional ones further
    // down go straight into `m`, which is dropped if anything fails.
    const std::optional<QUuid> id = r.read<QUuid>("id", true, uuidOf);
    const std::optional<qint64> version = r.integer("version", true);
    const std::optional<QString> originalPath = r.string("originalPath", true);
    const std::optional<QString> nvmePath = r.string("nvmePath", true);
    const std::optional<QString> displayName = r.string("displayName", true);
    const std::optional<qint64> size = r.integer("srcSizeKB", true);
    const std::optional<QDateTime> startedAt = r.date("startedAt", true);
    const std::optional<QDateTime> updatedAt = r.date("updatedAt", true);
    // A word that is not in kPhases converts to none, and as the key is present that fails the
    // whole record.
    const std::optional<AppMovePhase> phase = r.read<AppMovePhase>("phase", true, [](const json &v) {
        const std::optional<QString> raw = Reader::textOf(v);
        return raw ? appMovePhaseFromRawValue(*raw) : std::nullopt;
    });
    // Whole numbers count too: 1 reads as 1.0.
    const std::optional<double> fraction = r.read<double>("fractionAtLastWrite", true, [](const json &v) {
        return v.is_number() ? std::optional(v.get<double>()) : std::nullopt;
    });
    m.bundleID = r.string("bundleID");
    m.driveUUID = r.string("driveUUID");
    m.completedAt = r.date("completedAt");
    m.lastError = r.string("lastError");
    m.statusMessage = r.string("statusMessage");
    m.srcContentHash = r.string("srcContentHash");
    m.dstContentHash = r.string("dstContentHash");
    m.tccEntitlements = r.list<TCCEntitlement>("tccEntitlements", viaFromJson<TCCEntitlement>);
    // Optional, yet an unknown framework name makes the record unreadable: only an absent or null
    // key is let through as none.
    m.updateFramework = r.read<UpdateFramework>("updateFramework", false, [](const json &v) {
        const std::optional<QString> raw = Reader::textOf(v);
        return raw ? UpdateFrameworks::fromRawValue(*raw) : std::nullopt;
    });
    m.updateFrameworkDetails = r.map("updateFrameworkDetails");
    m.selfUpdaterBackupPath = r.string("selfUpdaterBackupPath");
    m.helperReferences = r.list<HelperToolReference>("helperReferences", viaFromJson<HelperToolReference>);
    m.hadQuarantineXattr = r.boolean("hadQuarantineXattr");
    m.caseSensitivitySource = r.string("caseSensitivitySource");
    m.caseSensitivityDest = r.string("caseSensitivityDest");
    m.rpathScanResult = r.string("rpathScanResult");
    m.rpathScanDetails = r.list<BundleLoadCommand>("rpathScanDetails", viaFromJson<BundleLoadCommand>);
    m.externalModifications = r.list<ExternalModification>("externalModifications", modificationOf);
    m.thermalPauses = r.list<ThermalPauseRecord>("thermalPauses", pauseOf);
    m.migratedFromV1 = r.boolean("migratedFromV1");
    m.healthProbes = r.list<HealthProbeRecord>("healthProbes", probeOf);
    m.tierAtMove = r.integer("tierAtMove");
    m.tierReasonAtMove = r.string("tierReasonAtMove");
    m.overrideAccepted = r.boolean("overrideAccepted");
    m.consecutiveReRelocateFailures = r.integer("consecutiveReRelocateFailures");
    m.nextReRelocateAttemptAt = r.date("nextReRelocateAttemptAt");
    m.driveCopyToRemove = r.boolean("driveCopyToRemove");
    m.nvmeDevice = r.integer("nvmeDevice");
    m.nvmeInode = r.integer("nvmeInode");
    m.nvmeBirth = r.integer("nvmeBirth");
    // Guards the dereferences below. Each of the ten required reads clears ok() when it gives
    // none, so past this point all ten optionals hold a value. A field made required later must be
    // read with `true`, or its dereference loses this cover.
    if (!r.ok())
        return std::nullopt;
    m.id = *id;
    // Carried over as stored: no version is refused or converted here, and encode() writes the
    // same number back.
    m.version = *version;
    m.originalPath = *originalPath;
    m.nvmePath = *nvmePath;
    m.displayName = *displayName;
    m.srcSizeKB = *size;
    m.startedAt = *startedAt;
    m.updatedAt = *updatedAt;
    m.phase = *phase;
    m.fractionAtLastWrite = *fraction;
    return m;
}
