/*
 * Converts the device list and the activity history between JSON bytes and records, and moves
 * those bytes to and from disk. A read goes through readWith to a file decoder, which hands each
 * array to lossy and its per-element decoder. The unreadable flag is gathered along the way and
 * returned with whatever was kept, so the caller can ask write to set the old file aside. Encoding
 * builds the text by hand, and its keys and value forms must stay in step with what the element
 * decoders accept. The functions keep no state between calls.
 */
#include "Ruzoda/RuzodaStateFiles.h"

#include <charconv>
#include <cmath>
#include <string>

#include <QFile>
#include <QFileInfo>

#include "Platform/AtomicFile.h"
#include "Foundation/RecordJson.h"
#include "Foundation/StateFiles.h"

using namespace Qt::StringLiterals;
using Ruzoda::ActivityEvent;
using Ruzoda::Device;
using Ruzoda::HistSample;

namespace RuzodaStateFiles
{

namespace
{

// Integers and fractions both count as numbers, so a date written as 5 reads back as 5.0. Text
// such as "5" does not.
std::optional<double> number(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = RecordJson::field(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<bool> boolean(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *value = RecordJson::field(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<Device> decodeDevice(const nlohmann::json &object)
{
    auto peer = RecordJson::string(object, "peer");
    auto name = RecordJson::string(object, "name");
    auto addedAt = number(object, "addedAt");
    auto readWrite = boolean(object, "readWrite");
    if (!peer || !name || !addedAt || !readWrite)
        return std::nullopt;
    return Device { *peer, *name, *addedAt, *readWrite };
}

// All eight keys must be there with the right type; one missing value drops the whole event rather
// than filling in a default.
std::optional<ActivityEvent> decodeEvent(const nlohmann::json &object)
{
    auto id = RecordJson::string(object, "id");
    auto date = number(object, "date");
    auto kindText = RecordJson::string(object, "kind");
    auto peer = RecordJson::string(object, "peer");
    auto name = RecordJson::string(object, "name");
    auto text = RecordJson::string(object, "text");
    auto category = RecordJson::string(object, "category");
    auto fileCount = RecordJson::int64(object, "fileCount");
    if (!id || !date || !kindText || !peer || !name || !text || !category || !fileCount)
        return std::nullopt;
    const auto kind = ActivityEvent::kindFromRaw(*kindText);
    const QUuid uuid = QUuid::fromString(*id);
    // fromString returns a null UUID for text it cannot parse, but it also accepts a form in
    // braces, which has 38 characters. The length check leaves just the 36-character form that
    // encodeActivity writes.
    if (!kind || uuid.isNull() || id->size() != 36)
        return std::nullopt;
    return ActivityEvent { uuid, *date, *kind, *peer, *name, *text, *category, *fileCount };
}

std::optional<HistSample> decodeSample(const nlohmann::json &object)
{
    auto t = number(object, "t");
    auto i = number(object, "i");
    auto o = number(object, "o");
    if (!t || !i || !o)
        return std::nullopt;
    return HistSample { *t, *i, *o };
}

// The elements `decode` accepts; `unreadable` is set when any is skipped or `array` is none.
template <typename T, typename Decode> QList<T> lossy(const nlohmann::json *array, Decode decode, bool &unreadable)
{
    QList<T> kept;
    // A null pointer stands for a missing key and is treated like a value of the wrong type. The
    // flag is set here but never cleared, so one flag can collect the outcome of several calls.
    if (!array || !array->is_array()) {
        unreadable = true;
        return kept;
    }
    kept.reserve(qsizetype(array->size()));
    for (const nlohmann::json &element : *array) {
        if (std::optional<T> value = decode(element))
            kept.append(std::move(*value));
        else
            unreadable = true;
    }
    return kept;
}

// Dumping a JSON string value supplies the surrounding quotes and the escapes, so callers add
// neither.
void appendString(std::string &out, const QString &text)
{
    out += nlohmann::json(text.toStdString()).dump();
}

void appendNumber(std::string &out, double value)
{
    // to_chars would write "inf" or "nan" here, which would make the whole file fail to parse.
    // With null the file still parses, but number() refuses it, so the record holding it is
    // skipped on the next read and the file is flagged.
    if (!std::isfinite(value)) {
        // JSON has no form for these; the encoder's own choice for them.
        out += "null";
        return;
    }
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale. The longest such text has 24 characters, so 32 are enough. No
    // terminator is written, which is why the end comes from result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// A missing file decodes as empty and readable; one that cannot be read as unreadable.
template <typename Read, typename Decode> Read readWith(const QString &path, Decode decode)
{
    // exists() follows links and is false for a link whose target is gone. The second test keeps
    // such a link from passing as a missing file; opening it then fails and it is reported
    // unreadable.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Read unreadable;
        unreadable.unreadable = true;
        return unreadable;
    }
    return decode(file.readAll());
}

} // namespace

QString devicesPath()
{
    return stateURL(u"ruzoda-devices.json"_s);
}

QString activityPath()
{
    return stateURL(u"ruzoda-activity.json"_s);
}

Devices decodeDevices(const QByteArray &bytes)
{
    Devices result;
    const nlohmann::json parsed = RecordJson::parse(bytes);
    if (parsed.is_discarded()) {
        result.unreadable = true;
        return result;
    }
    // Valid JSON that is not an array gets past the parse check and is flagged inside lossy, with
    // an empty list as the result.
    result.devices = lossy<Device>(&parsed, decodeDevice, result.unreadable);
    return result;
}

// Builds one array without spaces, such as [{"peer":"a","name":"b","addedAt":1,"readWrite":true}].
// No devices give [], which decodes as empty and readable.
QByteArray encodeDevices(const QList<Device> &devices)
{
    std::string out = "[";
    for (qsizetype n = 0; n < devices.size(); ++n) {
        const Device &device = devices[n];
        if (n)
            out += ',';
        out += "{\"peer\":";
        appendString(out, device.peer);
        out += ",\"name\":";
        appendString(out, device.name);
        out += ",\"addedAt\":";
        appendNumber(out, device.addedAt);
        out += device.readWrite ? ",\"readWrite\":true}" : ",\"readWrite\":false}";
    }
    out += ']';
    return QByteArray::fromStdString(out);
}

Activity decodeActivity(const QByteArray &bytes)
{
    Activity result;
    const nlohmann::json parsed = RecordJson::parse(bytes);
    if (parsed.is_discarded() || !parsed.is_object()) {
        result.unreadable = true;
        return result;
    }
    // Events are decoded before the history is looked at, so a missing or malformed "hist" still
    // returns the events, with the flag set.
    result.events = lossy<ActivityEvent>(RecordJson::field(parsed, "events"), decodeEvent, result.unreadable);
    const nlohmann::json *hist = RecordJson::field(parsed, "hist");
    if (!hist || !hist->is_object()) {
        result.unreadable = true;
        return result;
    }
    // A key whose value is not an array stays in the history with an empty list, and the file is
    // flagged.
    for (const auto &[key, samples] : hist->items()) {
        QList<HistSample> kept = lossy<HistSample>(&samples, decodeSample, result.unreadable);
        result.hist.emplace(QString::fromStdString(key), std::move(kept));
    }
    return result;
}

QByteArray encodeActivity(const QList<ActivityEvent> &events, const Ruzoda::History &hist)
{
    std::string out;
    qsizetype samples = 0;
    for (const auto &[key, list] : hist)
        samples += list.size();
    // A size estimate to spare repeated growth, not a limit: 10 events and 100 samples reserve
    // 2000 + 5600 + 64 = 7664 bytes. Longer texts simply make the string grow.
    out.reserve(size_t(events.size()) * 200 + size_t(samples) * 56 + 64);
    out += "{\"events\":[";
    for (qsizetype n = 0; n < events.size(); ++n) {
        const ActivityEvent &event = events[n];
        if (n)
            out += ',';
        out += "{\"id\":\"";
        // Without braces the id has the 36 characters decodeEvent insists on.
        out += event.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
        out += "\",\"date\":";
        appendNumber(out, event.date);
        out += ",\"kind\":\"";
        // The kind is placed between quotes without escaping, so the texts from rawText must hold
        // no quote, backslash or control character, and kindFromRaw must know them.
        out += ActivityEvent::rawText(event.kind).toStdString();
        out += "\",\"peer\":";
        appendString(out, event.peer);
        out += ",\"name\":";
        appendString(out, event.name);
        out += ",\"text\":";
        appendString(out, event.text);
        out += ",\"category\":";
        appendString(out, event.category);
        out += ",\"fileCount\":";
        out += std::to_string(event.fileCount);
        out += '}';
    }
    out += "],\"hist\":{";
    // The history is walked without an index, so a flag tells whether a comma is due before the
    // next key.
    bool firstKey = true;
    for (const auto &[key, list] : hist) {
        if (!firstKey)
            out += ',';
        firstKey = false;
        appendString(out, key);
        out += ":[";
        for (qsizetype n = 0; n < list.size(); ++n) {
            const HistSample &sample = list[n];
            out += n ? ",{\"t\":" : "{\"t\":";
            appendNumber(out, sample.t);
            out += ",\"i\":";
            appendNumber(out, sample.i);
            out += ",\"o\":";
            appendNumber(out, sample.o);
            out += '}';
        }
        out += ']';
    }
    out += "}}";
    return QByteArray::fromStdString(out);
}

Devices readDevices(const QString &path)
{
    return readWith<Devices>(path, decodeDevices);
}

Activity readActivity(const QString &path)
{
    return readWith<Activity>(path, decodeActivity);
}

// The order protects the old contents: if setting the file aside fails, the function returns
// before the new bytes can replace it.
bool write(const QString &path, const QByteArray &bytes, bool setAsideFirst)
{
    const QString folder = QFileInfo(path).path();
    if (!AtomicFile::createFolders(folder, 0700))
        return false;
    if (setAsideFirst && !AtomicFile::setAsideUnreadable(path))
        return false;
    return bool(AtomicFile::write(path, bytes));
}

} // namespace RuzodaStateFiles
