#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "p2p/Core/ByteStream.h"
#include "p2p/Select/MultistreamCodec.h"

namespace ruzoda::p2p
{

// multistream-select 1.0: each message is a varint length, the text and "\n".
class Multistream
{
public:
    static constexpr std::string_view kProtocolId = MultistreamCodec::kProtocolId;
    static constexpr std::string_view kNotAvailable = MultistreamCodec::kNotAvailable;
    static constexpr std::size_t kMaxMessage = MultistreamCodec::kMaxMessage;

    static Bytes encode(std::string_view line)
    {
        return MultistreamCodec::encode(line);
    }
    static P2pResult<std::string> decodeBody(BytesView body)
    {
        return MultistreamCodec::decodeBody(body);
    }
    static Bytes encodeList(const std::vector<std::string> &protocols)
    {
        return MultistreamCodec::encodeList(protocols);
    }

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
