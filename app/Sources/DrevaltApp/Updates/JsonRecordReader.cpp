/*
 * Looks up, checks and converts members of a JSON object for a decoder. The typed getters begin
 * with member(), which settles absence and null, then test the type and report a mismatch. An
 * empty result can mean absent or failed, and only the error slot tells which. Once the slot is
 * filled member() returns null, so a caller can read everything in a row and test the slot once at
 * the end.
 */
#include "Updates/JsonRecordReader.h"

#include <limits>

#include "Updates/ManifestJson.h"

using namespace Qt::StringLiterals;

// The error slot is held by reference and must outlive the reader, like the object. If it is
// already filled, the reader starts out failed.
JsonRecordReader::JsonRecordReader(const nlohmann::json &object, QString path, std::optional<QString> &error)
    : m_object(object)
    , m_path(std::move(path))
    , m_error(error)
{
}

std::optional<QString> JsonRecordReader::text(const char *key, Presence presence)
{
    const nlohmann::json *value = member(key, presence);
    if (!value)
        return std::nullopt;
    std::optional<QString> result = textValue(*value);
    if (!result)
        failType(key, "a string", *value);
    return result;
}

std::optional<QUrl> JsonRecordReader::url(const char *key, Presence presence)
{
    const nlohmann::json *value = member(key, presence);
    if (!value)
        return std::nullopt;
    const std::optional<QString> text = textValue(*value);
    if (!text) {
        failType(key, "a URL string", *value);
        return std::nullopt;
    }
    // Strict mode refuses malformed text where the tolerant mode would try to correct it.
    QUrl parsed(*text, QUrl::StrictMode);
    if (text->isEmpty() || !parsed.isValid()) {
        fail(pathOf(QString::fromUtf8(key)), u"\"%1\" is not a valid URL"_s.arg(*text));
        return std::nullopt;
    }
    return parsed;
}

std::optional<qint64> JsonRecordReader::integer(const char *key, Presence presence)
{
    const nlohmann::json *value = member(key, presence);
    if (!value)
        return std::nullopt;
    // In nlohmann::json is_number_integer() is also true for unsigned values, and parsed
    // non-negative numbers are stored as unsigned. So -5 is returned here and 5 goes through the
    // range check below.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        // 9223372036854775807 still fits; one more is reported as too large instead of wrapping to
        // a negative number.
        if (number <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(number);
        fail(pathOf(QString::fromUtf8(key)), u"the integer is too large"_s);
        return std::nullopt;
    }
    // Numbers stored as floating point end here, so 3.0 is refused although its value is whole.
    failType(key, "an integer", *value);
    return std::nullopt;
}

std::optional<bool> JsonRecordReader::boolean(const char *key, Presence presence)
{
    const nlohmann::json *value = member(key, presence);
    if (!value)
        return std::nullopt;
    std::optional<bool> result = booleanValue(*value);
    if (!result)
        failType(key, "a boolean", *value);
    return result;
}

// The result points into the parsed document, so it is valid only while that document lives
// unchanged.
const nlohmann::json *JsonRecordReader::object(const char *key, Presence presence)
{
    const nlohmann::json *value = member(key, presence);
    if (value && !value->is_object()) {
        failType(key, "an object", *value);
        return nullptr;
    }
    return value;
}

const nlohmann::json *JsonRecordReader::array(const char *key, Presence presence)
{
    const nlohmann::json *value = member(key, presence);
    if (value && !value->is_array()) {
        failType(key, "an array", *value);
        return nullptr;
    }
    return value;
}

// The path is taken as complete and is not joined to this reader's own, so for a deeper level the
// caller passes the result of pathOf().
JsonRecordReader JsonRecordReader::nested(const nlohmann::json &object, const QString &path) const
{
    return JsonRecordReader(object, path, m_error);
}

QString JsonRecordReader::pathOf(const QString &key) const
{
    // "url" read under "update" becomes "update.url"; at the top level the key stands alone.
    return m_path.isEmpty() ? key : m_path + u'.' + key;
}

void JsonRecordReader::fail(const QString &path, const QString &reason)
{
    // Later failures are ignored, so the message names the first problem met in reading order.
    if (!m_error)
        m_error = path + u": "_s + reason;
}

bool JsonRecordReader::failed() const
{
    return m_error.has_value();
}

std::optional<QString> JsonRecordReader::textValue(const nlohmann::json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string &>());
}

std::optional<bool> JsonRecordReader::booleanValue(const nlohmann::json &value)
{
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

const nlohmann::json *JsonRecordReader::member(const char *key, Presence presence)
{
    if (failed())
        return nullptr;
    const auto found = m_object.find(key);
    // Missing and null are treated alike for an optional member; for a required one they differ
    // only in the message.
    if (found == m_object.end() || found->is_null()) {
        if (presence == Presence::Required)
            fail(pathOf(QString::fromUtf8(key)),
                found == m_object.end() ? u"the required member is missing"_s : u"the required member is null"_s);
        return nullptr;
    }
    return &*found;
}

void JsonRecordReader::failType(const char *key, const char *expected, const nlohmann::json &found)
{
    fail(pathOf(QString::fromUtf8(key)),
        u"expected %1, found %2"_s.arg(QString::fromUtf8(expected), ManifestJson::typeName(found)));
}
