#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Core/ByteStream.h"

namespace ruzoda::p2p
{

// multistream-select 1.0: each message is a varint length, the text and "\n".
class Multistream
{
public:
    static constexpr std::string_view kProtocolId = "/multistream/1.0.0";
    static constexpr std::string_view kNotAvailable = "na";
    static constexpr std::size_t kMaxMessage = 1024;

    // Codec, with no I/O.
    static Bytes encode(std::string_view line);
    // The line of one message body (without its length); refuses a body without the final newline.
    static P2pResult<std::string> decodeBody(BytesView body);
    // The reply to "ls": one message holding each protocol as its own message.
    static Bytes encodeList(const std::vector<std::string> &protocols);

    static asio::awaitable<P2pResult<std::string>> readMessage(ByteStream &stream);

    // Dialler: proposes each protocol in turn and returns the one the listener takes. Fails with
    // "protocols not supported: a, b" when it says "na" to all of them.
    static asio::awaitable<P2pResult<std::string>> select(ByteStream &stream, std::vector<std::string> protocols);
    // Listener: answers until the dialler proposes a protocol `supported` takes, and returns it.
    // Reads exactly each message, so data the dialler pipelined after its proposal stays in the stream.
    static asio::awaitable<P2pResult<std::string>> handle(ByteStream &stream,
        const std::function<bool(const std::string &)> &supported,
        const std::function<std::vector<std::string>()> &list);
};

} // namespace ruzoda::p2p
