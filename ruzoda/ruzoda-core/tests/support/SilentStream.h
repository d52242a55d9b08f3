#pragma once

#include "p2p/Core/ByteStream.h"

// A byte stream for driving a session packet by packet: nothing to read, writes are dropped.
class SilentStream final : public ruzoda::p2p::ByteStream
{
public:
    asio::awaitable<ruzoda::p2p::P2pResult<std::size_t>> readSome(std::span<std::uint8_t>) override
    {
        co_return ruzoda::p2p::fail<std::size_t>("none");
    }
    asio::awaitable<ruzoda::p2p::P2pResult<void>> write(ruzoda::p2p::BytesView) override
    {
        co_return ruzoda::p2p::ok();
    }
    asio::awaitable<ruzoda::p2p::P2pResult<void>> closeWrite() override
    {
        co_return ruzoda::p2p::ok();
    }
    void reset() override
    {
    }
};
