#include "ruzoda-core/FileSource.h"

#include <cerrno>

#include <nlohmann/json.hpp>

namespace ruzoda
{

void to_json(nlohmann::json &j, const FileEntry &e)
{
    j = nlohmann::json { { "name", e.name }, { "size", e.size }, { "isDir", e.isDir }, { "modUnix", e.modUnix } };
    if (e.mode)
        j["mode"] = *e.mode;
}

void from_json(const nlohmann::json &j, FileEntry &e)
{
    e.name = j.at("name").get<std::string>();
    e.size = j.at("size").get<std::int64_t>();
    e.isDir = j.at("isDir").get<bool>();
    e.modUnix = j.at("modUnix").get<std::int64_t>();
    if (const auto mode = j.find("mode"); mode != j.end())
        e.mode = mode->get<std::uint32_t>() & 07777;
}

namespace
{

template <typename T> Result<T, std::error_code> decodeAs(const std::string &text)
{
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return Result<T, std::error_code>::failure(std::make_error_code(std::errc::io_error));
    try {
        return json.get<T>();
    } catch (const nlohmann::json::exception &) {
        return Result<T, std::error_code>::failure(std::make_error_code(std::errc::io_error));
    }
}

} // namespace

Result<std::vector<FileEntry>, std::error_code> decodeEntries(const std::string &json)
{
    return decodeAs<std::vector<FileEntry>>(json);
}

Result<FileEntry, std::error_code> decodeEntry(const std::string &json)
{
    return decodeAs<FileEntry>(json);
}

} // namespace ruzoda
