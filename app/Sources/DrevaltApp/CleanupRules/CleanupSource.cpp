/*
 * Converts a CleanupSource to a JSON object and back, with categories written as text through one
 * table used in both directions. Reading is all or nothing: a record with a missing, mistyped or
 * unknown required value gives none, never a partly filled source.
 */
#include "CleanupRules/CleanupSource.h"

#include <array>
#include <utility>

#include "CleanupRules/RawValues.h"
#include "CleanupRules/ReferenceDate.h"
#include "Foundation/RecordJson.h"

using namespace Qt::StringLiterals;

namespace
{

// The texts are part of the JSON format: after renaming one, records written with the old text no
// longer load. A new category needs a row here and a larger array size; raising the size without
// adding the row leaves a null text in the table.
constexpr std::array<std::pair<CleanupCategory, const char16_t *>, 8> kCategories { {
    { CleanupCategory::AppCache, u"appCache" },
    { CleanupCategory::DevCache, u"devCache" },
    { CleanupCategory::Cache, u"cache" },
    { CleanupCategory::UserFolder, u"userFolder" },
    { CleanupCategory::Trash, u"trash" },
    { CleanupCategory::Logs, u"logs" },
    { CleanupCategory::ExternalVolume, u"externalVolume" },
    { CleanupCategory::Unknown, u"unknown" },
} };

} // namespace

QString rawValue(CleanupCategory category)
{
    return RawValues::rawOf(kCategories, category);
}

std::optional<CleanupCategory> cleanupCategoryFromRaw(const QString &raw)
{
    return RawValues::valueOf<CleanupCategory>(kCategories, raw);
}

nlohmann::json CleanupSource::toJson() const
{
    nlohmann::json object {
        { "path", path.toStdString() },
        { "label", label.toStdString() },
        { "bytes", bytes },
        { "lastModified", ReferenceDate::seconds(lastModified) },
        { "category", rawValue(category).toStdString() },
        { "readable", readable },
    };
    if (bundleID)
        object["bundleID"] = bundleID->toStdString();
    return object;
}

std::optional<CleanupSource> CleanupSource::fromJson(const nlohmann::json &object)
{
    const auto path = RecordJson::string(object, "path");
    const auto label = RecordJson::string(object, "label");
    const auto bytes = RecordJson::int64(object, "bytes");
    const nlohmann::json *modified = RecordJson::field(object, "lastModified");
    const auto lastModified = modified ? ReferenceDate::fromJson(*modified) : std::nullopt;
    const auto categoryText = RecordJson::string(object, "category");
    const auto category = categoryText ? cleanupCategoryFromRaw(*categoryText) : std::nullopt;
    const nlohmann::json *readable = RecordJson::field(object, "readable");
    // Every optional is checked before it is dereferenced below, and the type of readable before
    // get<bool>(), which throws on anything but a boolean.
    if (!path || !label || !bytes || !lastModified || !category || !readable || !readable->is_boolean())
        return std::nullopt;
    // Filled by position, so the order must match the struct's fields; path and label are both
    // strings, and swapping them would still compile.
    CleanupSource source { *path, *label, *bytes, *lastModified, *category, std::nullopt, readable->get<bool>() };
    // The key may be absent, as toJson leaves it out when unset. If it is there but can't be read
    // as a string, the whole record is rejected.
    if (RecordJson::field(object, "bundleID")) {
        source.bundleID = RecordJson::string(object, "bundleID");
        if (!source.bundleID)
            return std::nullopt;
    }
    return source;
}
