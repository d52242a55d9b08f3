/*
 * Makes new policies and converts them to JSON bytes and back. decode() requires every key that
 * encode() always writes; just lastScanAt and lastMoveAt may be absent. It yields a whole policy
 * or none, with the first problem found as the reason. Dates are cut to whole seconds on creation
 * and on decoding, because the stored text carries no finer part and policies are compared member
 * by member.
 */
#include "Relocation/AutoSyncPolicy.h"

#include <limits>

#include <nlohmann/json.hpp>


#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"
#include "Relocation/MoveManifest.h"

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace
{

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Meant for use after a typed read has failed: it looks only at whether the key is there, and
// blames the type if it is.
QString missingOrWrong(const json &object, const char *key)
{
    const QString name = QString::fromLatin1(key);
    return RecordJson::field(object, key) ? u"the value of "_s + name + u" has the wrong type"_s
                                          : u"the key "_s + name + u" is missing"_s;
}

// 12:00:05.900 becomes 12:00:05 in UTC, so a new policy equals the same policy read back from its
// file.
QDateTime toSecond(const QDateTime &time)
{
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
}

} // namespace

// These are copied into each new policy and stored with it, so a change here does not reach
// policies that already have a file.
QStringList AutoSyncPolicy::defaultExcludePatterns()
{
    return { u".DS_Store"_s, u"._*"_s, u"*.lock"_s, u"*.tmp"_s, u"*.partial"_s, u"Cache.db-wal"_s, u"Cache.db-shm"_s };
}

// Each call draws a new id, so two calls for the same folder give two distinct policies. Version,
// counters and the enabled flag keep the defaults of the struct.
AutoSyncPolicy AutoSyncPolicy::created(const QString &internalPath, const QString &nvmeDestParent)
{
    AutoSyncPolicy policy;
    policy.id = QUuid::createUuid();
    policy.internalPath = internalPath;
    policy.nvmeDestParent = nvmeDestParent;
    policy.createdAt = toSecond(QDateTime::currentDateTimeUtc());
    policy.excludePatterns = defaultExcludePatterns();
    return policy;
}

std::optional<QByteArray> AutoSyncPolicy::encode() const
{
    // A text from bytes that were not UTF-8 has no stored form; a substitute would name
    // another folder.
    if (!internalPath.isValidUtf16() || !nvmeDestParent.isValidUtf16())
        return std::nullopt;
    json patterns = json::array();
    for (const QString &pattern : excludePatterns) {
        if (!pattern.isValidUtf16())
            return std::nullopt;
        patterns.push_back(utf8(pattern));
    }
    // nlohmann's object keeps its keys sorted by byte order.
    json object = json::object();
    object["id"] = utf8(uuidText(id));
    object["version"] = version;
    object["internalPath"] = utf8(internalPath);
    object["nvmeDestParent"] = utf8(nvmeDestParent);
    object["createdAt"] = utf8(InternetDate::format(createdAt));
    // A date that was never set gets no key at all, which decode() reads back as unset.
    if (lastScanAt)
        object["lastScanAt"] = utf8(InternetDate::format(*lastScanAt));
    if (lastMoveAt)
        object["lastMoveAt"] = utf8(InternetDate::format(*lastMoveAt));
    object["totalFilesMoved"] = totalFilesMoved;
    object["totalBytesMoved"] = totalBytesMoved;
    object["enabled"] = enabled;
    object["excludePatterns"] = std::move(patterns);
    return QByteArray::fromStdString(object.dump(2) + '\n');
}

std::optional<AutoSyncPolicy> AutoSyncPolicy::decode(const QByteArray &bytes, QString *error)
{
    const auto fail = [&](const QString &why) -> std::optional<AutoSyncPolicy> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // The last argument turns exceptions off: malformed input comes back as a discarded value,
    // which has to be tested before anything else.
    const json object = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (object.is_discarded())
        return fail(u"the data is not JSON"_s);
    if (!object.is_object())
        return fail(u"the data is not a JSON object"_s);

    AutoSyncPolicy p;
    const std::optional<QString> idText = RecordJson::string(object, "id");
    if (!idText)
        return fail(missingOrWrong(object, "id"));
    p.id = QUuid::fromString(*idText);
    // The length admits only the form with hyphens and no braces, 32 digits and 4 hyphens; QUuid
    // would also accept the braced form of 38 characters. The null id is refused as well.
    if (p.id.isNull() || idText->size() != 36)
        return fail(u"the value of id is not a UUID"_s);

    // Each pair ties a key to the member it fills, so both paths go through the same checks.
    for (auto [key, field] : { std::pair { "internalPath", &p.internalPath }, { "nvmeDestParent", &p.nvmeDestParent } }) {
        const std::optional<QString> text = RecordJson::string(object, key);
        if (!text)
            return fail(missingOrWrong(object, key));
        *field = *text;
    }
    const std::optional<qint64> version = RecordJson::int64(object, "version");
    // The number is read as 64 bits and checked before it is narrowed, so 3000000000 is refused,
    // with the wrong-type message, instead of wrapping to a negative version.
    if (!version || *version < std::numeric_limits<int>::min() || *version > std::numeric_limits<int>::max())
        return fail(missingOrWrong(object, "version"));
    p.version = int(*version);
    for (auto [key, field] : { std::pair { "totalFilesMoved", &p.totalFilesMoved }, { "totalBytesMoved", &p.totalBytesMoved } }) {
        const std::optional<qint64> number = RecordJson::int64(object, key);
        if (!number)
            return fail(missingOrWrong(object, key));
        *field = *number;
    }
    const json *enabled = RecordJson::field(object, "enabled");
    // The type is tested first because get<bool>() throws on any other kind of value.
    if (!enabled || !enabled->is_boolean())
        return fail(missingOrWrong(object, "enabled"));
    p.enabled = enabled->get<bool>();
    const json *patterns = RecordJson::field(object, "excludePatterns");
    if (!patterns || !patterns->is_array())
        return fail(missingOrWrong(object, "excludePatterns"));
    // The list starts empty and the defaults are not added, so a stored empty array means that
    // nothing is excluded. One entry that is not a string refuses the whole policy.
    for (const json &pattern : *patterns) {
        if (!pattern.is_string())
            return fail(u"an exclude pattern is not a string"_s);
        p.excludePatterns.push_back(QString::fromStdString(pattern.get<std::string>()));
    }

    const std::optional<QDateTime> created = RecordJson::date(object, "createdAt");
    if (!created)
        return fail(RecordJson::field(object, "createdAt") ? u"the value of createdAt is not a date"_s
                                                           : u"the key createdAt is missing"_s);
    p.createdAt = toSecond(*created);
    for (auto [key, field] : { std::pair { "lastScanAt", &p.lastScanAt }, { "lastMoveAt", &p.lastMoveAt } }) {
        const json *value = RecordJson::field(object, key);
        // An absent key and an explicit null both mean unset; any other value must be a date, or
        // the policy is refused.
        if (!value || value->is_null())
            continue;
        const std::optional<QDateTime> date = RecordJson::date(object, key);
        if (!date)
            return fail(u"the value of "_s + QString::fromLatin1(key) + u" is not a date"_s);
        *field = toSecond(*date);
    }
    return p;
}
