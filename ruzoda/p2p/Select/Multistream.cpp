/*
 * Agrees on one protocol per stream by exchanging text lines. Both sides send the multistream
 * header without waiting for the other's, then the dialler's proposals are answered one by one
 * with an echo or a refusal. Read, write and format errors end the negotiation and go back as
 * results. The stream is held by reference and must outlive the awaitable.
 */
#include "p2p/Select/Multistream.h"

namespace ruzoda::p2p
{

namespace
{
// A dialler gets this many refusals before the listener gives up on it.
constexpr int kMaxProposals = 64;

std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const auto &item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}
} // namespace

// The size limit is handed to the length-prefixed read, ahead of the line check.
asio::awaitable<P2pResult<std::string>> Multistream::readMessage(ByteStream &stream)
{
    auto body = co_await readLengthPrefixed(stream, kMaxMessage);
    if (!body)
        co_return failWith<std::string>(body.error().wrap("multistream"));
    auto line = decodeBody(body.value());
    if (!line)
        co_return failWith<std::string>(line.error());
    co_return line;
}

// The list is taken by value, so it lives in the coroutine across suspensions. For a and b, with a
// refused: writes header and a, reads header and "na", writes b, reads b.
asio::awaitable<P2pResult<std::string>> Multistream::select(ByteStream &stream, std::vector<std::string> protocols)
{
    if (protocols.empty())
        co_return fail<std::string>("no protocol to propose");
    // Header and first proposal in one write: one round trip in the common case.
    Bytes first = encode(kProtocolId);
    append(first, encode(protocols.front()));
    if (auto w = co_await stream.write(first); !w)
        co_return failWith<std::string>(w.error());
    auto header = co_await readMessage(stream);
    if (!header)
        co_return header;
    if (header.value() != kProtocolId)
        co_return fail<std::string>("peer speaks \"" + header.value() + "\", not multistream 1.0");
    for (std::size_t i = 0; i < protocols.size(); ++i) {
        // The first proposal already went out with the header.
        if (i > 0) {
            if (auto w = co_await stream.write(encode(protocols[i])); !w)
                co_return failWith<std::string>(w.error());
        }
        auto reply = co_await readMessage(stream);
        if (!reply)
            co_return reply;
        if (reply.value() == protocols[i])
            co_return reply;
        // Only a refusal leads to the next proposal; another answer means the two sides are out of
        // step.
        if (reply.value() != kNotAvailable)
            co_return fail<std::string>("peer answered \"" + reply.value() + "\" to \"" + protocols[i] + "\"");
    }
    co_return fail<std::string>("protocols not supported: " + joined(protocols));
}

// The two callbacks are references, so the caller must keep them alive until the awaitable
// finishes.
asio::awaitable<P2pResult<std::string>> Multistream::handle(ByteStream &stream,
    const std::function<bool(const std::string &)> &supported,
    const std::function<std::vector<std::string>()> &list)
{
    if (auto w = co_await stream.write(encode(kProtocolId)); !w)
        co_return failWith<std::string>(w.error());
    auto header = co_await readMessage(stream);
    if (!header)
        co_return header;
    if (header.value() != kProtocolId)
        co_return fail<std::string>("peer speaks \"" + header.value() + "\", not multistream 1.0");
    // Each message counts, "ls" included, so a peer cannot hold the loop open by listing forever.
    for (int i = 0; i < kMaxProposals; ++i) {
        auto proposal = co_await readMessage(stream);
        if (!proposal)
            co_return proposal;
        if (proposal.value() == "ls") {
            if (auto w = co_await stream.write(encodeList(list())); !w)
                co_return failWith<std::string>(w.error());
            continue;
        }
        // The echo is written before returning, so the caller can use the stream for the protocol
        // at once.
        if (supported(proposal.value())) {
            if (auto w = co_await stream.write(encode(proposal.value())); !w)
                co_return failWith<std::string>(w.error());
            co_return proposal;
        }
        if (auto w = co_await stream.write(encode(kNotAvailable)); !w)
            co_return failWith<std::string>(w.error());
    }
    co_return fail<std::string>("peer proposed too many protocols");
}

} // namespace ruzoda::p2p
