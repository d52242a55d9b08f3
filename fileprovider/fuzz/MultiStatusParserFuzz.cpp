// libFuzzer target: WebDAV 207 bodies, parsed into entries as listings are
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "MultiStatusParser.h"
#include "ServerPath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    MultiStatusParser parser;
    parser.parse(body);
    for (const auto &entry : parser.entries()) {
        // Every entry has a normalized path, a name and a tag, whatever the body held.
        if (entry.path.empty() || entry.path != ServerPath::normalize(entry.path) || entry.name.empty()
            || entry.etag.empty())
            __builtin_trap();
        if (entry.path != "/" && entry.name != ServerPath::lastComponent(entry.path))
            __builtin_trap();
    }
    // The same body always gives the same entries.
    MultiStatusParser again;
    again.parse(body);
    if (again.entries() != parser.entries())
        __builtin_trap();
    return 0;
}
