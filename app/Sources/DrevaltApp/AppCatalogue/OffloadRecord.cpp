/*
 * Converts offload records to and from JSON text. Encoding builds one object with the items as a
 * nested array. Decoding checks the required keys first, then each item, then the optional keys,
 * and gives up at the first thing that does not fit, so a caller never receives a half-filled
 * record. Both directions take the phase texts from one table, which keeps what is written
 * readable.
 */
#include "AppCatalogue/OffloadRecord.h"

#include <array>

#include <nlohmann/json.hpp>

#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// A new phase needs a row here and a larger array size. Without the row it would be written as an
// empty text, which decode() then refuses.
constexpr std::array<std::pair<OffloadPhase, const char16_t *>, 6> kPhases { {
    { OffloadPhase::Preparing, u"preparing" },
    { OffloadPhase::Copying, u"copying" },
    { OffloadPhase::Removing, u"removing" },
    { OffloadPhase::Done, u"done" },
    { OffloadPhase::Failed, u"failed" },
    { OffloadPhase::WaitingForDrive, u"waitingForDrive" },
} };

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Strict about the type: the number 1 or the text "true" gives none, just as a field that is not
// found does.
std::optional<bool> boolean(const json &object, const char *key)
{
    const json *value = RecordJson::field(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// All four fields are required. One that cannot be read voids the item, and through decode() the
// whole record.
std::optional<OffloadRecord::Archived> archivedFrom(const json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const std::optional<QString> original = RecordJson::string(object, "originalPath");
    const std::optional<QString> archived = RecordJson::string(object, "archivedPath");
    const std::optional<bool> bundle = boolean(object, "isBundle");
    const std::optional<qint64> size = RecordJson::int64(object, "sizeBytes");
    if (!original || !archived || !bundle || !size)
        return std::nullopt;
    return OffloadRecord::Archived { *original, *archived, *bundle, *size };
}

} // namespace

QString rawValue(OffloadPhase phase)
{
    for (const auto &[value, raw] : kPhases) {
        if (value == phase)
            return QString::fromUtf16(raw);
    }
    return {};
}

// Case counts: "done" gives Done, while "Done" gives none.
std::optional<OffloadPhase> offloadPhase(const QString &raw)
{
    for (const auto &[value, text] : kPhases) {
        if (raw == QStringView(text))
            return value;
    }
    return std::nullopt;
}

// The version goes out as the record holds it. kCurrentVersion is not applied here, so a record
// left at its default is written as version 1, not 2.
std::optional<QByteArray> OffloadRecord::encode() const
{
    // Made an array explicitly so that a record without items is written as [] and not as null,
    // which decode() would refuse.
    json list = json::array();
    for (const Archived &item : items) {
        list.push_back({ { "originalPath", utf8(item.originalPath) },
            { "archivedPath", utf8(item.archivedPath) },
            { "isBundle", item.isBundle },
            { "sizeBytes", item.sizeBytes } });
    }
    json object { { "id", utf8(id) },
        { "displayName", utf8(displayName) },
        { "originalBundlePath", utf8(originalBundlePath) },
        { "archiveDir", utf8(archiveDir) },
        { "items", std::move(list) },
        { "offloadedAt", utf8(InternetDate::format(offloadedAt)) },
        { "version", version },
        { "phase", utf8(rawValue(phase)) } };
    // Without an identifier the key is left out altogether; decode() reads that back as no
    // identifier.
    if (bundleID)
        object["bundleID"] = utf8(*bundleID);
    // nlohmann's objects keep their keys sorted; a text without a UTF-8 form fails the dump.
    try {
        return QByteArray::fromStdString(object.dump(2));
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

std::optional<OffloadRecord> OffloadRecord::decode(const QByteArray &bytes)
{
    const json object = RecordJson::parse(bytes);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    OffloadRecord record;
    const std::optional<QString> id = RecordJson::string(object, "id");
    const std::optional<QString> name = RecordJson::string(object, "displayName");
    const std::optional<QString> bundlePath = RecordJson::string(object, "originalBundlePath");
    const std::optional<QString> archiveDir = RecordJson::string(object, "archiveDir");
    const std::optional<QDateTime> offloadedAt = RecordJson::date(object, "offloadedAt");
    const json *items = RecordJson::field(object, "items");
    if (!id || !name || !bundlePath || !archiveDir || !offloadedAt || !items || !items->is_array())
        return std::nullopt;
    record.id = *id;
    record.displayName = *name;
    record.originalBundlePath = *bundlePath;
    record.archiveDir = *archiveDir;
    // Keeps the moment and changes only how it is expressed: 12:00 at +02:00 becomes 10:00 UTC.
    record.offloadedAt = offloadedAt->toUTC();
    // One bad element fails the whole record instead of being skipped, so a shortened list cannot
    // pass for the full one. An empty array is accepted.
    for (const json &element : *items) {
        std::optional<Archived> item = archivedFrom(element);
        if (!item)
            return std::nullopt;
        record.items.push_back(std::move(*item));
    }
    // Optional keys: absent (or null) takes the default, a value of another type fails.
    if (const json *bundleID = RecordJson::field(object, "bundleID"); bundleID && !bundleID->is_null()) {
        if (!bundleID->is_string())
            return std::nullopt;
        record.bundleID = RecordJson::string(object, "bundleID");
    }
    // Without the key the record keeps version 1, not kCurrentVersion. No upper limit is checked
    // here, so a number above 2 is kept as read.
    if (const json *version = RecordJson::field(object, "version"); version && !version->is_null()) {
        const std::optional<qint64> value = RecordJson::int64(object, "version");
        if (!value)
            return std::nullopt;
        record.version = *value;
    }
    // A value that is no text and a text that names no phase both end up as no phase and fail the
    // record; neither falls back to Done.
    if (const json *phase = RecordJson::field(object, "phase"); phase && !phase->is_null()) {
        const std::optional<QString> text = RecordJson::string(object, "phase");
        const std::optional<OffloadPhase> value = text ? offloadPhase(*text) : std::nullopt;
        if (!value)
            return std::nullopt;
        record.phase = *value;
    }
    return record;
}
