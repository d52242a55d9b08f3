#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

// One element of a JSON list read without failing: the element, or nothing when it could not
// be read. A list of these reads whenever the outer value is an array and shows which elements
// were unreadable, so one damaged record never costs the others.
template<typename T>
struct FailoverDecodable {
    std::optional<T> value;

    // `decode` (json -> std::optional<T>) reads one element.
    template<typename Decode>
    static std::optional<std::vector<FailoverDecodable>> decodeList(const nlohmann::json &array, Decode decode)
    {
        if (!array.is_array())
            return std::nullopt;
        std::vector<FailoverDecodable> list;
        list.reserve(array.size());
        for (const nlohmann::json &element : array)
            list.push_back(FailoverDecodable { decode(element) });
        return list;
    }
};
