/*
 * Converts remembered folder pairs to and from JSON and into the texts shown for them. Both
 * directions use the same keys, and the kind passes through one table, so a written kind reads
 * back. Reading demands both paths and the date, while an absent or null pin or kind leaves the
 * struct's default.
 */
#include "Transfers/PairRecord.h"

#include <QDir>

#include "Platform/InternetDate.h"
#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;

namespace
{

struct KindName {
    PairKind kind;
    const char16_t *raw;
};

// These texts end up in saved files: changing one makes stored records of that kind unreadable. A
// new PairKind needs a row here, or it is written as an empty text that fromJson() refuses.
constexpr KindName kKinds[] = {
    { PairKind::Pair, u"pair" },
    { PairKind::Move, u"move" },
    { PairKind::Merge, u"merge" },
    { PairKind::Relocate, u"relocate" },
    { PairKind::SendHere, u"sendHere" },
    { PairKind::Copy, u"copy" },
    { PairKind::Sync, u"sync" },
};

QString lastComponent(const QString &path)
{
    QString trimmed = path;
    // "/a/b//" is cut to "/a/b" and yields "b"; a text without a slash is returned whole.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

QString abbreviated(const QString &path)
{
    const QString home = QDir::homePath();
    return !home.isEmpty() && path.startsWith(home) ? u"~"_s + path.mid(home.size()) : path;
}

} // namespace

QString rawValue(PairKind kind)
{
    for (const KindName &name : kKinds) {
        if (name.kind == kind)
            return QString::fromUtf16(name.raw);
    }
    return {};
}

std::optional<PairKind> pairKindFromRaw(const QString &raw)
{
    for (const KindName &name : kKinds) {
        if (raw == QStringView(name.raw))
            return name.kind;
    }
    return std::nullopt;
}

QString PairRecord::id() const
{
    return leftPath + u'|' + rightPath;
}

QString PairRecord::displayName() const
{
    const QString left = lastComponent(leftPath);
    const QString right = lastComponent(rightPath);
    // "/a/Photos" and "/b/Photos" show as "Photos", while "/a/Photos" and "/b/Backup" show as
    // "Photos ↔ Backup".
    return left == right ? left : left + u" ↔ "_s + right;
}

QString PairRecord::displayPaths() const
{
    return abbreviated(leftPath) + u"  ↔  "_s + abbreviated(rightPath);
}

nlohmann::ordered_json PairRecord::toJson() const
{
    // This type keeps insertion order, so the keys are written in the alphabetical order used
    // here.
    nlohmann::ordered_json object;
    object["isPinned"] = isPinned;
    object["kind"] = rawValue(kind).toStdString();
    object["lastUsedAt"] = InternetDate::format(lastUsedAt).toStdString();
    object["leftPath"] = leftPath.toStdString();
    object["rightPath"] = rightPath.toStdString();
    return object;
}

std::optional<PairRecord> PairRecord::fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    PairRecord record;
    const std::optional<QString> left = RecordJson::string(object, "leftPath");
    const std::optional<QString> right = RecordJson::string(object, "rightPath");
    const std::optional<QString> dateText = RecordJson::string(object, "lastUsedAt");
    // Only the "Z" form to the whole second, as the store writes it.
    const std::optional<QDateTime> date
        = dateText && dateText->endsWith(u'Z') ? InternetDate::parse(*dateText) : std::nullopt;
    if (!left || !right || !date)
        return std::nullopt;
    record.leftPath = *left;
    record.rightPath = *right;
    record.lastUsedAt = *date;
    if (const nlohmann::json *pinned = RecordJson::field(object, "isPinned"); pinned && !pinned->is_null()) {
        // A value such as 1 or "true" rejects the whole record instead of being converted.
        if (!pinned->is_boolean())
            return std::nullopt;
        record.isPinned = pinned->get<bool>();
    }
    if (const nlohmann::json *kind = RecordJson::field(object, "kind"); kind && !kind->is_null()) {
        const std::optional<PairKind> known
            = kind->is_string() ? pairKindFromRaw(QString::fromStdString(kind->get<std::string>())) : std::nullopt;
        // An unknown kind also drops the record. PairHistory::loadRecords() then counts one
        // element too few, and the file is kept aside before it is replaced.
        if (!known)
            return std::nullopt;
        record.kind = *known;
    }
    return record;
}
