#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include "Platform/Result.h"

// Strict parsing of the manifest bodies the service sends: one JSON value (no trailing text),
// UTF-8, nested at most kMaxDepth levels so nothing that walks the value can run out of
// stack. Duplicate members are reported rather than silently resolved, because two readers
// that pick different copies of a member would see different documents.
namespace ManifestJson
{

inline constexpr int kMaxDepth = 32;

struct Parsed {
    nlohmann::json value;
    // Some object, at any level, names one member twice; `value` keeps the last copy.
    bool hasDuplicateMembers = false;
};

// A description of what is wrong when the body is empty, not JSON or nested too deep.
Result<Parsed, QString> parse(const QByteArray &body);
// The same, and the top level must be an object.
Result<Parsed, QString> parseObject(const QByteArray &body);

// "a string", "an object", ... for messages about a value of the wrong type.
QString typeName(const nlohmann::json &value);

} // namespace ManifestJson
