/*
 * Sends and receives one JSON value per frame on a byte stream, reporting trouble as a failed
 * result. The reader takes exactly the header and then exactly the body, which leaves the stream
 * at the start of the next frame.
 */
#include "ruzoda-core/JsonFrame.h"

namespace ruzoda
{

asio::awaitable<p2p::P2pResult<void>> writeJSON(p2p::ByteStream &stream, const nlohmann::json &value)
{
    const std::string body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto n = static_cast<std::uint32_t>(body.size());
    // Highest byte first: a body of 300 bytes gets the header 0, 0, 1, 44.
    p2p::Bytes frame { std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n) };
    p2p::append(frame, p2p::toBytes(body));
    co_return co_await stream.write(frame);
}

asio::awaitable<p2p::P2pResult<nlohmann::json>> readJSON(p2p::ByteStream &stream)
{
    auto header = co_await p2p::readExact(stream, 4);
    if (!header)
        co_return p2p::failWith<nlohmann::json>(header.error());
    const auto &h = header.value();
    const std::size_t length = (std::size_t(h[0]) << 24) | (std::size_t(h[1]) << 16) | (std::size_t(h[2]) << 8) | h[3];
    if (length > kMaxJsonFrame)
        co_return p2p::fail<nlohmann::json>("frame too large");
    auto body = co_await p2p::readExact(stream, length);
    if (!body)
        co_return p2p::failWith<nlohmann::json>(body.error());
    // Parsing runs with exceptions turned off, so bad text comes back as a discarded value and has
    // to be tested for.
    auto json = nlohmann::json::parse(body.value().begin(), body.value().end(), nullptr, false);
    if (json.is_discarded())
        co_return p2p::fail<nlohmann::json>("bad frame");
    co_return json;
}

} // namespace ruzoda
