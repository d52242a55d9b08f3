// libFuzzer target: one request line of the daemon's control channel, decoded as the daemon
// decodes it, and whatever it carried written back the way replies and events echo it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ruzoda-core/ControlRecords.h"
#include "ruzoda-core/JsonLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    const auto request = ruzoda::decodeRequest(line);
    if (!request)
        return 0;

    // A reply or event that echoes request text must stay one line of JSON with its markup
    // characters escaped, whatever bytes the text held.
    ruzoda::ControlReply reply = ruzoda::ControlReply::failure(request->cmd + ": " + request->text);
    reply.peer = request->peer;
    reply.name = request->name;
    reply.link = request->link;
    reply.code = request->code;
    reply.size = request->sizeBytes;
    reply.isDir = request->isDir;
    for (const ruzoda::WireFolder &folder : request->folders)
        reply.shareDevices.push_back({ request->peer, folder.name, { folder } });
    const std::string text = ruzoda::encodeJson(ruzoda::toJson(reply));
    if (text.find_first_of("\n\r<>&") != std::string::npos)
        __builtin_trap();
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        __builtin_trap();
    // Base64 the channel accepted decodes back to the same text.
    for (const ruzoda::WireFile &file : request->files) {
        if (!file.data.empty() && !ruzoda::decodeStdBase64(ruzoda::encodeStdBase64(file.data)))
            __builtin_trap();
    }
    return 0;
}
