#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

// Strict field readers shared by the sync records: each gives nothing when the key is missing
// or holds another JSON type, so a damaged record fails instead of being read with made-up
// values. Texts and integers come from RecordJson.
namespace SyncRecordFields
{

std::optional<bool> boolean(const nlohmann::json &object, const char *key);

// A list whose every element is text; one element of another type fails the whole list.
std::optional<QStringList> textList(const nlohmann::json &object, const char *key);

// True when the key is missing or null: an optional field that is absent.
bool isAbsent(const nlohmann::json &object, const char *key);

nlohmann::ordered_json textListJson(const QStringList &texts);

} // namespace SyncRecordFields
