/*
 * Turns the JSON file in the app group's folder into a ready WebDAVClient. loadClient drives the
 * chain and decodeConfig checks the bytes; an empty optional at any step falls through to one
 * shared failure exit. decodeConfig depends on its argument alone, so it can be exercised without
 * a file.
 */
#include "Config.h"

#include <nlohmann/json.hpp>

#include "FPLog.h"
#include "Foundation/ProductSettings.h"
#include "WebDAVClient.h"
#include "paths/AppGroupFolder.h"
#include "plist/WholeFile.h"

namespace
{

// The application writes a few kilobytes; anything far larger is not its file.
constexpr off_t kMaxConfigSize = 1 << 20;

bool isText(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

} // namespace

namespace FPRuzoda
{

std::optional<std::string> groupURL()
{
    return AppGroupFolder::existing(ProductSettings::kAppGroup);
}

std::optional<Config> decodeConfig(std::string_view json)
{
    // The parser rejects ill-formed UTF-8 inside strings; bytes outside them are not JSON anyway.
    const auto object = nlohmann::json::parse(json, nullptr, false);
    // With exceptions switched off, a syntax error comes back as a discarded value, so malformed
    // text ends here and not in a throw.
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    const auto port = object.find("port");
    if (port == object.end() || !port->is_number_integer())
        return std::nullopt;
    // An unsigned value is capped at 65536, the first number past the range, before it becomes
    // signed: 70000 turns into 65536 and fails the test below. A negative number takes the signed
    // branch and fails the lower bound.
    const auto number = port->is_number_unsigned()
        ? std::int64_t(std::min<std::uint64_t>(port->get<std::uint64_t>(), 65536))
        : port->get<std::int64_t>();
    if (number < 1 || number > 65535 || !isText(object, "user") || !isText(object, "pass")
        || !isText(object, "certPEM"))
        return std::nullopt;
    return Config { int(number),
        object.at("user").get<std::string>(),
        object.at("pass").get<std::string>(),
        object.at("certPEM").get<std::string>() };
}

std::unique_ptr<WebDAVClient> loadClient()
{
    std::optional<Config> config;
    if (const auto folder = groupURL()) {
        std::string error;
        if (const auto bytes = WholeFile::read(*folder + kConfigFileName, kMaxConfigSize, error))
            config = decodeConfig(*bytes);
    }
    if (!config) {
        fpLog(kNoConfigLine);
        return nullptr;
    }
    return std::make_unique<WebDAVClient>(std::move(*config));
}

} // namespace FPRuzoda
