/*
 * Turns restore points and their items into JSON and back. Enums travel as text through name
 * tables indexed by the enum's value. Scalar keys are read through one helper that tells absent,
 * valid and wrong apart, so a missing key takes a default while a malformed one rejects its
 * record. An item that fails to parse is dropped on its own and the restore point around it
 * survives. encode and decode add the byte form, and relativeAge words the time since creation.
 */
#include "Relocation/RestorePoint.h"

#include <array>

#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// A name's position is its enum value, so these tables must keep the enums' order. The names are
// also what stored records hold, so changing one makes records that use it unreadable.
constexpr std::array kStatusNames {
    u"creating", u"active", u"complete", u"rolledBack", u"partiallyRolledBack", u"failed", u"quarantined"
};
constexpr std::array kTriggerNames {
    u"tier", u"appMove", u"offload", u"moveBack", u"smartCare", u"autoSync", u"freeUpSpace", u"manual"
};
constexpr std::array kKindNames { u"folder", u"app" };
constexpr std::array kOpNames { u"move", u"offload", u"moveBack" };

// Exact, case-sensitive match; the index found becomes the value. "offload" is 1 in kOpNames but 2
// in kTriggerNames, and "Offload" is in neither.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<const char16_t *, N> &names, const QString &raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QStringView(names[i]))
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// How one key of a record reads: absent or null takes the default, a value of the wrong
// type fails the record.
enum class Read { Default, Value, Wrong };

const json *present(const json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A present key read by one of the strict record readers, which give nothing for a value
// of another type.
template <typename T, typename Reader> Read readWith(const json &object, const char *key, Reader reader, T *out)
{
    // out is written only for Value, so on Default the caller's variable keeps what it held, which
    // is how member defaults take effect.
    if (!present(object, key))
        return Read::Default;
    std::optional<T> value = reader(object, key);
    if (!value)
        return Read::Wrong;
    *out = std::move(*value);
    return Read::Value;
}

Read readString(const json &object, const char *key, QString *out)
{
    return readWith(object, key, &RecordJson::string, out);
}

// A whole number within the signed 64-bit range; 1.5 or a number beyond the range is wrong.
Read readInt64(const json &object, const char *key, qint64 *out)
{
    return readWith(object, key, &RecordJson::int64, out);
}

// The store's date form only: whole seconds, so a date written with a fraction is unreadable.
Read readDate(const json &object, const char *key, QDateTime *out)
{
    const Read read = readWith(object, key, &RecordJson::date, out);
    if (read == Read::Value)
        *out = out->toUTC();
    return read;
}

Read readBool(const json &object, const char *key, bool *out)
{
    return readWith(
        object,
        key,
        [](const json &o, const char *k) {
            // at() finds the key, as readWith has already checked that it is there. 0, 1 and the
            // text "true" are not booleans and fail the record.
            const json &value = o.at(k);
            return value.is_boolean() ? std::optional(value.get<bool>()) : std::nullopt;
        },
        out);
}

// Canonical 8-4-4-4-12 text, either case.
Read readUuid(const json &object, const char *key, QUuid *out)
{
    return readWith(
        object,
        key,
        [](const json &o, const char *k) -> std::optional<QUuid> {
            const std::optional<QString> text = RecordJson::string(o, k);
            // fromString accepts more forms than the record does, so the length rules out the
            // 38-character form in braces. The null id is refused as well, since it cannot be told
            // from a failed parse.
            if (!text || text->size() != 36 || QUuid::fromString(*text).isNull())
                return std::nullopt;
            return QUuid::fromString(*text);
        },
        out);
}

template <typename Enum>
Read readEnum(const json &object, const char *key, std::optional<Enum> (*parse)(const QString &), Enum *out)
{
    QString text;
    const Read read = readString(object, key, &text);
    if (read != Read::Value)
        return read;
    // An unknown name is wrong, not a default: a record with a status outside the table is
    // rejected whole.
    const std::optional<Enum> value = parse(text);
    if (!value)
        return Read::Wrong;
    *out = *value;
    return Read::Value;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Drops the fraction that the stored date form cannot hold, so a default date is unchanged by a
// save and load: 12:00:00.750 becomes 12:00:00.
QDateTime wholeSecond(const QDateTime &date)
{
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
}

} // namespace

// The cast indexes the table without a bounds check, so status must be a declared value.
// restorePointStatus is the inverse.
QString rawValue(RestorePointStatus status)
{
    return QString::fromUtf16(kStatusNames[static_cast<std::size_t>(status)]);
}

QString rawValue(RestoreTrigger trigger)
{
    return QString::fromUtf16(kTriggerNames[static_cast<std::size_t>(trigger)]);
}

QString rawValue(RestoreItemKind kind)
{
    return QString::fromUtf16(kKindNames[static_cast<std::size_t>(kind)]);
}

QString rawValue(RestoreOp op)
{
    return QString::fromUtf16(kOpNames[static_cast<std::size_t>(op)]);
}

std::optional<RestorePointStatus> restorePointStatus(const QString &raw)
{
    return fromRaw<RestorePointStatus>(kStatusNames, raw);
}

std::optional<RestoreTrigger> restoreTrigger(const QString &raw)
{
    return fromRaw<RestoreTrigger>(kTriggerNames, raw);
}

std::optional<RestoreItemKind> restoreItemKind(const QString &raw)
{
    return fromRaw<RestoreItemKind>(kKindNames, raw);
}

std::optional<RestoreOp> restoreOp(const QString &raw)
{
    return fromRaw<RestoreOp>(kOpNames, raw);
}

json RestorePointItem::toJson() const
{
    json object { { "id", utf8(uuidText(id)) },
        { "originalPath", utf8(originalPath) },
        { "relocatedPath", utf8(relocatedPath) },
        { "kind", utf8(rawValue(kind)) },
        { "op", utf8(rawValue(op)) },
        { "sizeKB", sizeKB },
        { "symlinkAtOriginal", symlinkAtOriginal },
        { "reversible", reversible } };
    // Unset optionals are left out rather than written as null; reading takes both as unset.
    if (moveManifestID)
        object["moveManifestID"] = utf8(uuidText(*moveManifestID));
    if (reason)
        object["reason"] = utf8(*reason);
    return object;
}

std::optional<RestorePointItem> RestorePointItem::fromJson(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    RestorePointItem item;
    QUuid manifest;
    // A braced list is evaluated left to right, and two results are picked by position below: 0 is
    // id and 7 is moveManifestID. A key added in between shifts them.
    const std::array reads { readUuid(object, "id", &item.id),
        readString(object, "originalPath", &item.originalPath),
        readString(object, "relocatedPath", &item.relocatedPath),
        readEnum(object, "kind", &restoreItemKind, &item.kind),
        readEnum(object, "op", &restoreOp, &item.op),
        readInt64(object, "sizeKB", &item.sizeKB),
        readBool(object, "symlinkAtOriginal", &item.symlinkAtOriginal),
        readUuid(object, "moveManifestID", &manifest),
        readBool(object, "reversible", &item.reversible) };
    for (const Read read : reads) {
        if (read == Read::Wrong)
            return std::nullopt;
    }
    // The id made here is new on each read, so a record without one gets a different id every time
    // it is loaded.
    if (reads[0] == Read::Default)
        item.id = QUuid::createUuid();
    // Read through a local, because the member is optional and must stay unset when the key is
    // absent.
    if (reads[7] == Read::Value)
        item.moveManifestID = manifest;
    QString reason;
    switch (readString(object, "reason", &reason)) {
    case Read::Wrong:
        return std::nullopt;
    case Read::Value:
        item.reason = reason;
        break;
    case Read::Default:
        break;
    }
    return item;
}

json RestorePoint::toJson() const
{
    // Made as an array explicitly, so a point without items writes [] and not null.
    json list = json::array();
    for (const RestorePointItem &item : items)
        list.push_back(item.toJson());
    json object { { "id", utf8(uuidText(id)) },
        { "version", version },
        { "batchID", utf8(uuidText(batchID)) },
        { "createdAt", utf8(InternetDate::format(createdAt)) },
        { "status", utf8(rawValue(status)) },
        { "trigger", utf8(rawValue(trigger)) },
        { "summary", utf8(summary) },
        { "items", std::move(list) } };
    if (completedAt)
        object["completedAt"] = utf8(InternetDate::format(*completedAt));
    if (driveUUID)
        object["driveUUID"] = utf8(*driveUUID);
    return object;
}

std::optional<RestorePoint> RestorePoint::fromJson(const json &object, const QDateTime &now)
{
    if (!object.is_object())
        return std::nullopt;
    RestorePoint point;
    // Defaults in field order: a missing batchID copies the id just read or made.
    switch (readUuid(object, "id", &point.id)) {
    case Read::Wrong:
        return std::nullopt;
    case Read::Default:
        point.id = QUuid::createUuid();
        break;
    case Read::Value:
        break;
    }
    // An absent version keeps the member's default; any whole number in range is taken, without
    // comparing it to a known version.
    if (readInt64(object, "version", &point.version) == Read::Wrong)
        return std::nullopt;
    switch (readUuid(object, "batchID", &point.batchID)) {
    case Read::Wrong:
        return std::nullopt;
    case Read::Default:
        point.batchID = point.id;
        break;
    case Read::Value:
        break;
    }
    switch (readDate(object, "createdAt", &point.createdAt)) {
    case Read::Wrong:
        return std::nullopt;
    case Read::Default:
        point.createdAt = wholeSecond(now);
        break;
    case Read::Value:
        break;
    }
    QDateTime completed;
    QString drive;
    // Positions matter here too: 0 is completedAt and 4 is driveUUID, the two that stay unset when
    // absent.
    const std::array reads { readDate(object, "completedAt", &completed),
        readEnum(object, "status", &restorePointStatus, &point.status),
        readEnum(object, "trigger", &restoreTrigger, &point.trigger),
        readString(object, "summary", &point.summary),
        readString(object, "driveUUID", &drive) };
    for (const Read read : reads) {
        if (read == Read::Wrong)
            return std::nullopt;
    }
    if (reads[0] == Read::Value)
        point.completedAt = completed;
    if (reads[4] == Read::Value)
        point.driveUUID = drive;
    // A list that is not one reads as no items; each element stands or falls alone.
    if (const json *items = present(object, "items"); items && items->is_array()) {
        // Of three elements with a malformed second, two are kept in order, and encoding the point
        // again writes just those two.
        for (const json &element : *items) {
            if (std::optional<RestorePointItem> item = RestorePointItem::fromJson(element))
                point.items.push_back(std::move(*item));
        }
    }
    return point;
}

std::optional<QByteArray> RestorePoint::encode() const
{
    // nlohmann's objects keep their keys sorted, as the store writes them. A text without a
    // UTF-8 form has no JSON form either.
    try {
        // dump throws for such text; the catch turns that into no result for the caller.
        return QByteArray::fromStdString(toJson().dump(2));
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

std::optional<RestorePoint> RestorePoint::decode(const QByteArray &bytes, const QDateTime &now)
{
    // The last argument turns exceptions off: malformed bytes give a discarded value. Valid JSON
    // that is no object, such as [], passes here and is refused by fromJson.
    const json object = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (object.is_discarded())
        return std::nullopt;
    return fromJson(object, now);
}

// Whole units, rounded down: 59 s is "just now", 3599 s is "59 min ago", 7300 s is "2 hr ago" and
// 200000 s is "2 days ago". A createdAt later than now gives a negative count and also reads "just
// now".
QString RestorePoint::relativeAge(const QDateTime &now) const
{
    const qint64 seconds = createdAt.secsTo(now);
    if (seconds < 60)
        return u"just now"_s;
    if (seconds < 3600)
        return QString::number(seconds / 60) + u" min ago"_s;
    if (seconds < 86400)
        return QString::number(seconds / 3600) + u" hr ago"_s;
    return QString::number(seconds / 86400) + u" days ago"_s;
}

QString RestorePoint::relativeAge() const
{
    return relativeAge(QDateTime::currentDateTimeUtc());
}
