/*
 * Turns a snapshot's manifest into JSON and back. encode builds one array per list and dumps the
 * whole object, while decode reads field by field through the helpers above it. The further out a
 * wrong type sits, the more it costs: inside an element it empties that list, in version or
 * capturedAt it rejects the manifest.
 */
#include "RestorePoints/RestorePointConfig.h"

#include <nlohmann/json.hpp>

#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"

using json = nlohmann::json;

namespace
{

// Null counts as missing, so "label": null and no label at all read the same.
bool absent(const json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null();
}

// A string field: absent or null keeps the default, another type fails the element.
bool readText(const json &object, const char *key, QString *out)
{
    if (absent(object, key))
        return true;
    const std::optional<QString> text = RecordJson::string(object, key);
    if (!text)
        return false;
    *out = *text;
    return true;
}

bool readSize(const json &object, const char *key, qint64 *out)
{
    if (absent(object, key))
        return true;
    const std::optional<qint64> number = RecordJson::int64(object, key);
    if (!number)
        return false;
    *out = *number;
    return true;
}

// All or nothing: of three elements with a bad second one, the result is empty, not the two good
// ones. A missing key or a value that is no array also gives an empty list, without failing the
// manifest.
template <typename Record, typename ReadOne>
std::vector<Record> readList(const json &object, const char *key, ReadOne readOne)
{
    std::vector<Record> list;
    // The absent check has to come first, because indexing a const json object by a missing key is
    // undefined behaviour.
    if (absent(object, key) || !object[key].is_array())
        return list;
    for (const json &element : object[key]) {
        // A fresh record for each element, so a field the element lacks gets the struct's default,
        // such as "Settings" for group, and not its predecessor's value.
        Record record;
        if (!element.is_object() || !readOne(element, record))
            return {};
        list.push_back(std::move(record));
    }
    return list;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

// version and capturedAt do not count: a manifest that holds just these two is empty.
bool RestorePointConfig::isEmpty() const
{
    return copiedFiles.empty() && recordedLocations.empty() && skipped.empty();
}

std::optional<QByteArray> RestorePointConfig::encode() const
{
    json copied = json::array();
    for (const CapturedConfigFile &file : copiedFiles)
        copied.push_back({ { "originalPath", utf8(file.originalPath) },
            { "relativePath", utf8(file.relativePath) },
            { "sizeBytes", file.sizeBytes },
            { "group", utf8(file.group) } });
    json recorded = json::array();
    for (const RecordedConfigLocation &location : recordedLocations)
        recorded.push_back({ { "path", utf8(location.path) },
            { "sizeBytes", location.sizeBytes },
            { "group", utf8(location.group) },
            { "label", utf8(location.label) } });
    json left = json::array();
    for (const SkippedConfigFile &file : skipped)
        left.push_back({ { "path", utf8(file.path) }, { "reason", utf8(file.reason) } });
    const json object { { "version", version },
        { "capturedAt", utf8(InternetDate::format(capturedAt)) },
        { "copiedFiles", std::move(copied) },
        { "recordedLocations", std::move(recorded) },
        { "skipped", std::move(left) } };
    // dump throws on a string that is not valid UTF-8; the catch turns that into an empty result
    // so no exception reaches the caller.
    try {
        return QByteArray::fromStdString(object.dump(2));
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

std::optional<RestorePointConfig> RestorePointConfig::decode(const QByteArray &bytes, const QDateTime &now)
{
    const json object = RecordJson::parse(bytes);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    RestorePointConfig config;
    if (!readSize(object, "version", &config.version))
        return std::nullopt;
    // A date read from the file is converted to UTC, but now is stored as passed, so callers
    // should pass it in UTC, as readConfigManifest does.
    if (absent(object, "capturedAt")) {
        config.capturedAt = now;
    } else {
        const std::optional<QDateTime> date = RecordJson::date(object, "capturedAt");
        if (!date)
            return std::nullopt;
        config.capturedAt = date->toUTC();
    }
    config.copiedFiles = readList<CapturedConfigFile>(object, "copiedFiles", [](const json &e, CapturedConfigFile &f) {
        return readText(e, "originalPath", &f.originalPath) && readText(e, "relativePath", &f.relativePath)
            && readSize(e, "sizeBytes", &f.sizeBytes) && readText(e, "group", &f.group);
    });
    config.recordedLocations =
        readList<RecordedConfigLocation>(object, "recordedLocations", [](const json &e, RecordedConfigLocation &l) {
            return readText(e, "path", &l.path) && readSize(e, "sizeBytes", &l.sizeBytes)
                && readText(e, "group", &l.group) && readText(e, "label", &l.label);
        });
    config.skipped = readList<SkippedConfigFile>(object, "skipped", [](const json &e, SkippedConfigFile &f) {
        return readText(e, "path", &f.path) && readText(e, "reason", &f.reason);
    });
    return config;
}
