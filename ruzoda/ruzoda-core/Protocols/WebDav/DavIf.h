#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruzoda::webdav
{

// The If header of RFC 4918 10.4, parsed. Pure.
struct IfCondition {
    bool negated = false;
    bool isToken = false; // a state token ("<opaquelocktoken:…>"), else an entity tag
    std::string value; // the token without its angle brackets, or the entity tag as written ("\"x\"")
};

struct IfList {
    std::string resourceTag; // the tagged list's URL; empty for the request's own resource
    std::vector<IfCondition> conditions;
};

// None when the header is malformed (the request is answered 400).
std::optional<std::vector<IfList>> parseIfHeader(std::string_view value);

} // namespace ruzoda::webdav
