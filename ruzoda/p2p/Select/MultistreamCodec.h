#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"

namespace ruzoda::p2p
{

// multistream-select 1.0 messages, with no I/O: a varint length, the text and "\n".
class MultistreamCodec
{
public:
    static constexpr std::string_view kProtocolId = "/multistream/1.0.0";
    static constexpr std::string_view kNotAvailable = "na";
    static constexpr std::size_t kMaxMessage = 1024;

    static Bytes encode(std::string_view line);
    // The line of one message body (without its length); refuses a body without the final newline.
    static P2pResult<std::string> decodeBody(BytesView body);
    // The reply to "ls": one message holding each protocol as its own message.
    static Bytes encodeList(const std::vector<std::string> &protocols);
};

} // namespace ruzoda::p2p
