#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

// Small edits of JSON documents for tests that hand the code damaged or altered files.
namespace JsonEdits
{

inline nlohmann::json parse(const QByteArray &bytes)
{
    return nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

inline QByteArray dumped(const nlohmann::json &json)
{
    return QByteArray::fromStdString(json.dump());
}

inline nlohmann::json with(nlohmann::json object, const char *key, const nlohmann::json &value)
{
    object[key] = value;
    return object;
}

inline nlohmann::json without(nlohmann::json object, const char *key)
{
    object.erase(key);
    return object;
}

} // namespace JsonEdits
