/*
 * Turns JSON text into Drive, Assessment and Benchmark records and back, and decides which process
 * results are worth decoding. The accept functions look at the exit status and the output, then
 * pass the output to a decode function, which parses it as a whole and reads the fields through
 * JsonRecordReader. Decoding is all or nothing: the fields are read in a row, failed() is asked
 * once at the end, and one fault drops the record. Callers learn only that it failed, since the
 * error text stays inside. The encode functions write the same keys that the decoders read.
 */
#include "Drives/DriveRecords.h"

#include <nlohmann/json.hpp>

#include "Foundation/ProcessRunner.h"
#include "Updates/JsonRecordReader.h"

using namespace Qt::StringLiterals;
using Presence = JsonRecordReader::Presence;

namespace
{

// One JSON value and nothing after it; exceptions off, so a fault is a discarded value.
std::optional<nlohmann::json> parseWhole(const QString &output)
{
    const QByteArray bytes = output.toUtf8();
    nlohmann::json value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// A text holding a control character is not something the script prints; refuse it.
bool hasControl(const QString &text)
{
    // Tab (0x09) and line feed (0x0a) are refused as well, while a space (0x20) passes, and so
    // does an empty text.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// An empty result alone does not tell a caller that something is wrong; the reader's failed()
// does. That is why a control character is reported through fail() and not just by returning
// nothing.
std::optional<QString> cleanText(JsonRecordReader &reader, const char *key, Presence presence)
{
    std::optional<QString> value = reader.text(key, presence);
    if (value && hasControl(*value)) {
        reader.fail(reader.pathOf(QString::fromUtf8(key)), u"holds a control character"_s);
        return std::nullopt;
    }
    return value;
}

// The first element that is not a clean string rejects the whole list. An empty array is valid and
// gives an empty list.
std::optional<QStringList> textList(JsonRecordReader &reader, const char *key)
{
    const nlohmann::json *array = reader.array(key, Presence::Required);
    if (!array)
        return std::nullopt;
    QStringList list;
    for (const nlohmann::json &element : *array) {
        std::optional<QString> text = JsonRecordReader::textValue(element);
        if (!text || hasControl(*text)) {
            reader.fail(reader.pathOf(QString::fromUtf8(key)), u"holds an element that is not a plain string"_s);
            return std::nullopt;
        }
        list.append(*text);
    }
    return list;
}

std::optional<Drive> readDrive(const nlohmann::json &object, const QString &path, std::optional<QString> &error)
{
    // This return leaves error unset, so callers must go by the empty result and not by the error
    // text.
    if (!object.is_object())
        return std::nullopt;
    JsonRecordReader reader(object, path, error);
    Drive drive;
    // On a fault the slot keeps its empty string and reading goes on; the check of failed() below
    // then drops the drive.
    const auto text = [&](const char *key, QString &slot) {
        if (std::optional<QString> value = cleanText(reader, key, Presence::Required))
            slot = *value;
    };
    text("name", drive.name);
    text("path", drive.path);
    text("filesystem", drive.filesystem);
    text("protocol", drive.protocol);
    text("removable", drive.removable);
    text("location", drive.location);
    text("device", drive.device);
    text("uuid", drive.uuid);
    // The fallback values only fill the record until failed() is asked. They do not stand for a
    // missing size in a drive that is returned.
    drive.free_mb = reader.integer("free_mb", Presence::Required).value_or(0);
    drive.total_mb = reader.integer("total_mb", Presence::Required).value_or(0);
    drive.is_current = reader.boolean("is_current", Presence::Required).value_or(false);
    drive.has_marker = reader.boolean("has_marker", Presence::Required).value_or(false);
    // Optional, so a listing without byte sizes leaves these empty, which stays distinct from a
    // measured 0.
    drive.free_bytes = reader.integer("free_bytes", Presence::Optional);
    drive.total_bytes = reader.integer("total_bytes", Presence::Optional);
    if (reader.failed())
        return std::nullopt;
    return drive;
}

nlohmann::ordered_json textsJson(const QStringList &texts)
{
    // Made an array explicitly: a default value is null, so an empty list would be written as null
    // and textList() would not get the array it requires.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const QString &text : texts)
        array.push_back(text.toStdString());
    return array;
}

QByteArray dumped(const nlohmann::ordered_json &value)
{
    // The indent of -1 puts everything on one line, and false leaves non-ASCII characters as
    // UTF-8. With replace, invalid UTF-8 becomes the replacement character, where the default
    // handler would throw.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

namespace DriveRecords
{

// One bad drive rejects the whole listing, so a caller never gets a shortened list. An empty array
// is a valid listing of no drives and differs from nullopt.
std::optional<QList<Drive>> decodeDrives(const QString &output)
{
    const std::optional<nlohmann::json> value = parseWhole(output);
    if (!value || !value->is_array())
        return std::nullopt;
    QList<Drive> drives;
    std::optional<QString> error;
    for (std::size_t i = 0; i < value->size(); ++i) {
        // The index becomes the start of the path in error messages: the third drive is "[2]".
        std::optional<Drive> drive = readDrive((*value)[i], u"[%1]"_s.arg(i), error);
        if (!drive)
            return std::nullopt;
        drives.append(std::move(*drive));
    }
    return drives;
}

// The verdict and both lists are required, though the lists may be empty. The four drive
// properties may be absent and then stay empty optionals.
std::optional<Assessment> decodeAssessment(const QString &output)
{
    const std::optional<nlohmann::json> value = parseWhole(output);
    if (!value || !value->is_object())
        return std::nullopt;
    std::optional<QString> error;
    JsonRecordReader reader(*value, QString(), error);
    Assessment assessment;
    assessment.verdict = cleanText(reader, "verdict", Presence::Required).value_or(QString());
    assessment.filesystem = cleanText(reader, "filesystem", Presence::Optional);
    assessment.protocol = cleanText(reader, "protocol", Presence::Optional);
    assessment.removable = cleanText(reader, "removable", Presence::Optional);
    assessment.location = cleanText(reader, "location", Presence::Optional);
    assessment.reasons = textList(reader, "reasons").value_or(QStringList());
    assessment.warnings = textList(reader, "warnings").value_or(QStringList());
    if (reader.failed())
        return std::nullopt;
    return assessment;
}

// Unlike an assessment, a benchmark has no optional keys: the measured speeds, the limits, the
// verdict and the notes must all be there.
std::optional<Benchmark> decodeBenchmark(const QString &output)
{
    const std::optional<nlohmann::json> value = parseWhole(output);
    if (!value || !value->is_object())
        return std::nullopt;
    std::optional<QString> error;
    JsonRecordReader reader(*value, QString(), error);
    Benchmark benchmark;
    benchmark.size_mb = reader.integer("size_mb", Presence::Required).value_or(0);
    benchmark.write_mbps = reader.integer("write_mbps", Presence::Required).value_or(0);
    benchmark.read_mbps = reader.integer("read_mbps", Presence::Required).value_or(0);
    benchmark.min_read_mbps = reader.integer("min_read_mbps", Presence::Required).value_or(0);
    benchmark.min_write_mbps = reader.integer("min_write_mbps", Presence::Required).value_or(0);
    benchmark.warn_read_mbps = reader.integer("warn_read_mbps", Presence::Required).value_or(0);
    benchmark.warn_write_mbps = reader.integer("warn_write_mbps", Presence::Required).value_or(0);
    benchmark.verdict = cleanText(reader, "verdict", Presence::Required).value_or(QString());
    benchmark.notes = textList(reader, "notes").value_or(QStringList());
    if (reader.failed())
        return std::nullopt;
    return benchmark;
}

// ordered_json keeps the keys in the order they are added, so the order of these lines is the
// order in the output.
QByteArray encode(const Drive &drive)
{
    nlohmann::ordered_json object;
    object["name"] = drive.name.toStdString();
    object["path"] = drive.path.toStdString();
    object["filesystem"] = drive.filesystem.toStdString();
    object["protocol"] = drive.protocol.toStdString();
    object["removable"] = drive.removable.toStdString();
    object["location"] = drive.location.toStdString();
    object["device"] = drive.device.toStdString();
    object["uuid"] = drive.uuid.toStdString();
    object["free_mb"] = drive.free_mb;
    object["total_mb"] = drive.total_mb;
    object["is_current"] = drive.is_current;
    object["has_marker"] = drive.has_marker;
    // An unknown byte size is left out instead of being written as null or 0, which matches the
    // optional read in readDrive().
    if (drive.free_bytes)
        object["free_bytes"] = *drive.free_bytes;
    if (drive.total_bytes)
        object["total_bytes"] = *drive.total_bytes;
    return dumped(object);
}

QByteArray encode(const Assessment &assessment)
{
    nlohmann::ordered_json object;
    object["verdict"] = assessment.verdict.toStdString();
    // Writes a key only when there is a value, so a property that was absent when decoded is
    // absent again here.
    const auto optional = [&](const char *key, const std::optional<QString> &value) {
        if (value)
            object[key] = value->toStdString();
    };
    optional("filesystem", assessment.filesystem);
    optional("protocol", assessment.protocol);
    optional("removable", assessment.removable);
    optional("location", assessment.location);
    object["reasons"] = textsJson(assessment.reasons);
    object["warnings"] = textsJson(assessment.warnings);
    return dumped(object);
}

QByteArray encode(const Benchmark &benchmark)
{
    nlohmann::ordered_json object;
    object["size_mb"] = benchmark.size_mb;
    object["write_mbps"] = benchmark.write_mbps;
    object["read_mbps"] = benchmark.read_mbps;
    object["min_read_mbps"] = benchmark.min_read_mbps;
    object["min_write_mbps"] = benchmark.min_write_mbps;
    object["warn_read_mbps"] = benchmark.warn_read_mbps;
    object["warn_write_mbps"] = benchmark.warn_write_mbps;
    object["verdict"] = benchmark.verdict.toStdString();
    object["notes"] = textsJson(benchmark.notes);
    return dumped(object);
}

// The strictest of the three: any status other than 0 refuses the listing, even if the output
// would decode.
std::optional<QList<Drive>> acceptListing(const ProcessResult &result)
{
    if (result.status != 0)
        return std::nullopt;
    return decodeDrives(result.output);
}

// A failing status is accepted as long as there is output, so a verdict printed along with status
// 1 still gets through. Empty output with status 0 goes on to the decoder, which refuses it
// because it is not JSON.
std::optional<Assessment> acceptAssessment(const ProcessResult &result)
{
    if (result.status != 0 && result.output.isEmpty())
        return std::nullopt;
    return decodeAssessment(result.output);
}

// The status is not looked at; whether there is a benchmark depends on the output alone.
std::optional<Benchmark> acceptBenchmark(const ProcessResult &result)
{
    if (result.output.isEmpty())
        return std::nullopt;
    return decodeBenchmark(result.output);
}

} // namespace DriveRecords
