#include "ruzoda-core/Protocols/WebDav/DavIf.h"

namespace ruzoda::webdav
{

namespace
{

void skipSpace(std::string_view &s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
}

// Text up to and without the closing character; none when it never comes.
std::optional<std::string> until(std::string_view &s, char close)
{
    const auto end = s.find(close);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string out(s.substr(0, end));
    s.remove_prefix(end + 1);
    return out;
}

} // namespace

std::optional<std::vector<IfList>> parseIfHeader(std::string_view s)
{
    std::vector<IfList> lists;
    std::string tag;
    skipSpace(s);
    if (s.empty())
        return std::nullopt;
    while (true) {
        skipSpace(s);
        if (s.empty())
            break;
        if (s.front() == '<') {
            s.remove_prefix(1);
            auto url = until(s, '>');
            if (!url)
                return std::nullopt;
            tag = *url;
            continue;
        }
        if (s.front() != '(')
            return std::nullopt;
        s.remove_prefix(1);
        IfList list;
        list.resourceTag = tag;
        while (true) {
            skipSpace(s);
            if (s.empty())
                return std::nullopt;
            if (s.front() == ')') {
                s.remove_prefix(1);
                break;
            }
            IfCondition condition;
            if (s.starts_with("Not") || s.starts_with("not")) {
                condition.negated = true;
                s.remove_prefix(3);
                skipSpace(s);
            }
            if (s.empty())
                return std::nullopt;
            if (s.front() == '<') {
                s.remove_prefix(1);
                auto token = until(s, '>');
                if (!token)
                    return std::nullopt;
                condition.isToken = true;
                condition.value = *token;
            } else if (s.front() == '[') {
                s.remove_prefix(1);
                auto etag = until(s, ']');
                if (!etag)
                    return std::nullopt;
                condition.value = *etag;
            } else {
                return std::nullopt;
            }
            list.conditions.push_back(std::move(condition));
        }
        if (list.conditions.empty())
            return std::nullopt;
        lists.push_back(std::move(list));
    }
    if (lists.empty())
        return std::nullopt;
    return lists;
}

} // namespace ruzoda::webdav
