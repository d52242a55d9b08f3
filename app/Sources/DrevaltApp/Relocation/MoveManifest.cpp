/*
 * Turns a move manifest into JSON bytes and back, and maps its enumerations to the strings kept in
 * that JSON. Writing refuses text that has no UTF-8 form, then leaves out optionals that are not
 * set. Reading goes through small field readers that tell an absent key from a mistyped one, so
 * decode() can reject the second and fall back to a default for the first where the key is not
 * required. Three constant tables serve both directions of the enumeration strings, which keeps
 * writer and reader in step.
 */
#include "Relocation/MoveManifest.h"

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/InternetDate.h"

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace
{

// One list of enumerator and text pairs, searched in either direction. N has to equal the number
// of rows given: a larger N compiles, but leaves zeroed rows whose text pointer is null.
template <typename E, std::size_t N> struct RawTable {
    std::array<std::pair<E, const char16_t *>, N> rows;

    QString raw(E value) const
    {
        for (const auto &[e, text] : rows) {
            if (e == value)
                return QString::fromUtf16(text);
        }
        // An enumerator without a row yields a null string. For a phase that would be stored as ""
        // and read back as failed, so a new enumerator needs its row here.
        return {};
    }
    std::optional<E> parse(const QString &raw) const
    {
        for (const auto &[e, text] : rows) {
            if (raw == QStringView(text))
                return e;
        }
        return std::nullopt;
    }
};

// These texts are the stored format. Changing one makes manifests already on disk read as the
// fallback value, which for a phase is failed.
constexpr RawTable<MovePhase, 9> kPhases { {
    { { MovePhase::Writing, u"writing" },
        { MovePhase::Copying, u"copying" },
        { MovePhase::Hashing, u"hashing" },
        { MovePhase::Verifying, u"verifying" },
        { MovePhase::CleaningUp, u"cleaningUp" },
        { MovePhase::Done, u"done" },
        { MovePhase::Cancelled, u"cancelled" },
        { MovePhase::Failed, u"failed" },
        { MovePhase::WaitingForDrive, u"waitingForDrive" } },
} };

constexpr RawTable<MoveConflictPolicy, 3> kPolicies { {
    { { MoveConflictPolicy::Merge, u"merge" },
        { MoveConflictPolicy::Override, u"override" },
        { MoveConflictPolicy::MergeKeepNewer, u"mergeKeepNewer" } },
} };

constexpr RawTable<MoveTriggerSource, 3> kTriggers { {
    { { MoveTriggerSource::UserMove, u"userMove" },
        { MoveTriggerSource::AutoSync, u"autoSync" },
        { MoveTriggerSource::CollabSync, u"collabSync" } },
} };

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr qsizetype kMaximumFileSize = 1 << 20;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Reading one key: absent (missing or null), present with the right type, or a wrong type.
enum class Field { Absent, Present, Wrong };

// Writes to `out` only when the result is Present, so a caller's default survives an absent key.
// An empty string counts as present.
Field stringField(const json &object, const char *key, QString *out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return Field::Absent;
    if (!it->is_string())
        return Field::Wrong;
    *out = QString::fromStdString(it->get<std::string>());
    return Field::Present;
}

// Like stringField(), leaves `out` alone unless the value is Present. So 3 and 3.0 both give 3,
// while 3.5 and "3" are Wrong.
Field integerField(const json &object, const char *key, qint64 *out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return Field::Absent;
    if (it->is_number_integer()) {
        // The parser keeps non-negative integers as unsigned 64-bit values, so one above INT64_MAX
        // would turn negative in the conversion below.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return Field::Wrong;
        *out = it->get<qint64>();
        return Field::Present;
    }
    // A whole number written with a fraction part still reads as that integer.
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // The bound lies just under 2^63, about 9.223e18, because converting a double outside the
        // range of qint64 is undefined behaviour. A value such as 1e19 is therefore Wrong.
        if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 9.2e18) {
            *out = static_cast<qint64>(value);
            return Field::Present;
        }
    }
    return Field::Wrong;
}

// A string that does not parse as a date is reported as Wrong, the same as a value that is no
// string at all.
Field dateField(const json &object, const char *key, QDateTime *out)
{
    QString text;
    const Field field = stringField(object, key, &text);
    if (field != Field::Present)
        return field;
    const auto date = InternetDate::parse(text);
    if (!date)
        return Field::Wrong;
    *out = *date;
    return Field::Present;
}

// False only for a mistyped value. A missing or null key leaves `out` unset, while "" sets it to
// an empty string, and encode() keeps that distinction when it writes.
bool optionalString(const json &object, const char *key, std::optional<QString> *out)
{
    QString text;
    const Field field = stringField(object, key, &text);
    if (field == Field::Present)
        *out = text;
    return field != Field::Wrong;
}

// False for a mistyped value; a missing or null key leaves `out` absent.
bool optionalInteger(const json &object, const char *key, std::optional<qint64> *out)
{
    qint64 value = 0;
    const Field field = integerField(object, key, &value);
    if (field == Field::Present)
        *out = value;
    return field != Field::Wrong;
}

// Drops the fraction of a second and moves the time to UTC: 12:00:05.750 at two hours ahead of UTC
// becomes 10:00:05 UTC.
QDateTime toSecond(const QDateTime &time)
{
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

} // namespace

QString rawValue(MovePhase phase)
{
    return kPhases.raw(phase);
}

QString rawValue(MoveConflictPolicy policy)
{
    return kPolicies.raw(policy);
}

QString rawValue(MoveTriggerSource trigger)
{
    return kTriggers.raw(trigger);
}

std::optional<MovePhase> movePhaseFromRaw(const QString &raw)
{
    return kPhases.parse(raw);
}

std::optional<MoveConflictPolicy> moveConflictPolicyFromRaw(const QString &raw)
{
    return kPolicies.parse(raw);
}

std::optional<MoveTriggerSource> moveTriggerSourceFromRaw(const QString &raw)
{
    return kTriggers.parse(raw);
}

// WaitingForDrive is not terminal: such a move has stopped for now but has not ended.
bool isTerminal(MovePhase phase)
{
    return phase == MovePhase::Done || phase == MovePhase::Cancelled || phase == MovePhase::Failed;
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QByteArray> MoveManifest::encode() const
{
    // A text with an unpaired surrogate (from bytes that were not UTF-8) has no UTF-8
    // form; writing a substitute would store a path that names another file.
    for (const std::optional<QString> &text : { std::optional<QString>(src),
             std::optional<QString>(dstParent),
             std::optional<QString>(finalDst),
             driveUUID,
             lastError,
             srcContentHash,
             dstContentHash,
             statusMessage }) {
        if (text && !text->isValidUtf16())
            return std::nullopt;
    }
    // nlohmann's object keeps its keys sorted by byte order.
    json object = json::object();
    object["id"] = utf8(uuidText(id));
    object["version"] = version;
    object["src"] = utf8(src);
    object["dstParent"] = utf8(dstParent);
    object["finalDst"] = utf8(finalDst);
    if (driveUUID)
        object["driveUUID"] = utf8(*driveUUID);
    object["srcSizeKB"] = srcSizeKB;
    if (srcDevice)
        object["srcDevice"] = *srcDevice;
    if (srcInode)
        object["srcInode"] = *srcInode;
    if (rsyncTempDevice)
        object["rsyncTempDevice"] = *rsyncTempDevice;
    if (rsyncTempInode)
        object["rsyncTempInode"] = *rsyncTempInode;
    object["startedAt"] = utf8(InternetDate::format(startedAt));
    object["updatedAt"] = utf8(InternetDate::format(updatedAt));
    if (completedAt)
        object["completedAt"] = utf8(InternetDate::format(*completedAt));
    if (cleanupStartedAt)
        object["cleanupStartedAt"] = utf8(InternetDate::format(*cleanupStartedAt));
    object["phase"] = utf8(rawValue(phase));
    if (lastError)
        object["lastError"] = utf8(*lastError);
    // JSON has no form for NaN or infinity, so a fraction that is not finite is stored as 0.
    object["fractionAtLastWrite"] = std::isfinite(fractionAtLastWrite) ? fractionAtLastWrite : 0.0;
    if (srcContentHash)
        object["srcContentHash"] = utf8(*srcContentHash);
    if (dstContentHash)
        object["dstContentHash"] = utf8(*dstContentHash);
    if (statusMessage)
        object["statusMessage"] = utf8(*statusMessage);
    object["conflictPolicy"] = utf8(rawValue(conflictPolicy));
    object["replaceSourceWithSymlink"] = replaceSourceWithSymlink;
    object["triggerSource"] = utf8(rawValue(triggerSource));
    return QByteArray::fromStdString(object.dump(2) + '\n');
}

std::optional<MoveManifest> MoveManifest::decode(const QByteArray &bytes)
{
    // Checked before parsing, so an oversized file costs no parse.
    if (bytes.size() > kMaximumFileSize)
        return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // test turns into an absent result.
    const json object = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    MoveManifest m;
    QString idText;
    if (stringField(object, "id", &idText) != Field::Present)
        return std::nullopt;
    m.id = QUuid::fromString(idText);
    // QUuid also reads the form with braces. Requiring 36 characters, 32 hex digits and 4 hyphens,
    // admits only the bare form that uuidText() writes, though in either letter case. Text that is
    // not an identifier gives a null id.
    if (m.id.isNull() || idText.size() != 36)
        return std::nullopt;
    // Required keys: absent, null and mistyped all reject the manifest here, whereas the keys
    // further down are rejected only when mistyped.
    if (stringField(object, "src", &m.src) != Field::Present
        || stringField(object, "dstParent", &m.dstParent) != Field::Present
        || stringField(object, "finalDst", &m.finalDst) != Field::Present
        || dateField(object, "startedAt", &m.startedAt) != Field::Present
        || dateField(object, "updatedAt", &m.updatedAt) != Field::Present)
        return std::nullopt;
    // When absent, these keep the member defaults, version 1 and size 0.
    if (integerField(object, "version", &m.version) == Field::Wrong
        || integerField(object, "srcSizeKB", &m.srcSizeKB) == Field::Wrong)
        return std::nullopt;
    if (!optionalInteger(object, "srcDevice", &m.srcDevice) || !optionalInteger(object, "srcInode", &m.srcInode))
        return std::nullopt;
    if (!optionalInteger(object, "rsyncTempDevice", &m.rsyncTempDevice)
        || !optionalInteger(object, "rsyncTempInode", &m.rsyncTempInode))
        return std::nullopt;
    if (!optionalString(object, "driveUUID", &m.driveUUID) || !optionalString(object, "lastError", &m.lastError)
        || !optionalString(object, "srcContentHash", &m.srcContentHash)
        || !optionalString(object, "dstContentHash", &m.dstContentHash)
        || !optionalString(object, "statusMessage", &m.statusMessage))
        return std::nullopt;
    // The two optional dates are read into a local first, so the member is set only once the date
    // is known to be good.
    for (auto [key, field] : { std::pair { "completedAt", &m.completedAt }, { "cleanupStartedAt", &m.cleanupStartedAt } }) {
        QDateTime date;
        switch (dateField(object, key, &date)) {
        case Field::Wrong:
            return std::nullopt;
        case Field::Present:
            *field = toSecond(date);
            break;
        case Field::Absent:
            break;
        }
    }
    if (const auto it = object.find("fractionAtLastWrite"); it != object.end() && !it->is_null()) {
        if (!it->is_number())
            return std::nullopt;
        m.fractionAtLastWrite = it->get<double>();
    }
    if (const auto it = object.find("replaceSourceWithSymlink"); it != object.end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::nullopt;
        m.replaceSourceWithSymlink = it->get<bool>();
    }
    QString raw;
    switch (stringField(object, "phase", &raw)) {
    case Field::Wrong:
        return std::nullopt;
    case Field::Present:
        // A phase string that is not in the table reads as failed, a terminal phase, rather than
        // as a move still in progress.
        m.phase = movePhaseFromRaw(raw).value_or(MovePhase::Failed);
        break;
    case Field::Absent:
        // Set explicitly because the member's own default is Writing, which would make a manifest
        // without a phase look like a move that has just begun.
        m.phase = MovePhase::Failed;
        break;
    }
    // `raw` may still hold the phase text here. That does no harm, because it is read only in the
    // Present case, where stringField() has just overwritten it.
    switch (stringField(object, "conflictPolicy", &raw)) {
    case Field::Wrong:
        return std::nullopt;
    case Field::Present:
        m.conflictPolicy = moveConflictPolicyFromRaw(raw).value_or(MoveConflictPolicy::Merge);
        break;
    // The member default, Merge, stays, the same value an unknown string gets.
    case Field::Absent:
        break;
    }
    switch (stringField(object, "triggerSource", &raw)) {
    case Field::Wrong:
        return std::nullopt;
    case Field::Present:
        m.triggerSource = moveTriggerSourceFromRaw(raw).value_or(MoveTriggerSource::UserMove);
        break;
    case Field::Absent:
        break;
    }
    // Done last because dateField() filled these two directly. Now each date in the result is a
    // whole second in UTC, so operator== is not upset by fractions that encode() does not store.
    m.startedAt = toSecond(m.startedAt);
    m.updatedAt = toSecond(m.updatedAt);
    return m;
}
