#pragma once

#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>

#include "p2p/Core/AsyncSignal.h"
#include "p2p/Core/ByteStream.h"

namespace ruzoda::p2p::test
{

// Runs the coroutine on io until it finishes and returns its value; other work on io keeps running
// meanwhile and is left as it is afterwards.
template <typename T> T run(asio::io_context &io, asio::awaitable<T> task)
{
    std::optional<T> result;
    bool finished = false;
    std::exception_ptr error;
    auto wrapper = [](asio::awaitable<T> inner, std::optional<T> &out) -> asio::awaitable<void> {
        out.emplace(co_await std::move(inner));
    };
    asio::co_spawn(io, wrapper(std::move(task), result), [&](std::exception_ptr e) {
        error = e;
        finished = true;
    });
    io.restart();
    while (!finished && io.run_one() > 0) {}
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

// Two connected in-memory byte streams.
class MemoryPipe
{
public:
    class End final : public ByteStream
    {
    public:
        explicit End(const asio::any_io_executor &executor)
            : m_signal(executor)
        {
        }
        ~End() override
        {
            // Dropping one end is the other's end of input, as closing a socket is.
            if (m_peer) {
                m_peer->m_eof = true;
                m_peer->m_peer = nullptr;
                m_peer->m_signal.notify();
            }
        }
        asio::awaitable<P2pResult<std::size_t>> readSome(std::span<std::uint8_t> buffer) override
        {
            while (m_data.empty() && !m_eof && !m_reset)
                co_await m_signal.wait();
            if (m_reset)
                co_return failWith<std::size_t>(Error("connection reset", Error::Kind::Reset));
            if (m_data.empty())
                co_return failWith<std::size_t>(Error("connection closed", Error::Kind::Eof));
            const std::size_t n = std::min(buffer.size(), m_data.size());
            std::copy(m_data.begin(), m_data.begin() + n, buffer.begin());
            m_data.erase(m_data.begin(), m_data.begin() + n);
            co_return n;
        }
        asio::awaitable<P2pResult<void>> write(BytesView data) override
        {
            if (m_closedWrite || !m_peer || m_peer->m_reset)
                co_return fail<void>("pipe closed");
            m_peer->m_data.insert(m_peer->m_data.end(), data.begin(), data.end());
            m_peer->m_signal.notify();
            co_return ok();
        }
        asio::awaitable<P2pResult<void>> closeWrite() override
        {
            m_closedWrite = true;
            if (m_peer) {
                m_peer->m_eof = true;
                m_peer->m_signal.notify();
            }
            co_return ok();
        }
        void reset() override
        {
            m_reset = true;
            m_signal.notify();
            if (m_peer) {
                m_peer->m_reset = true;
                m_peer->m_signal.notify();
            }
        }
        End *m_peer = nullptr;
        Bytes m_data;
        bool m_eof = false;
        bool m_reset = false;
        bool m_closedWrite = false;
        AsyncSignal m_signal;
    };

    static std::pair<std::unique_ptr<End>, std::unique_ptr<End>> make(const asio::any_io_executor &executor)
    {
        auto a = std::make_unique<End>(executor);
        auto b = std::make_unique<End>(executor);
        a->m_peer = b.get();
        b->m_peer = a.get();
        return { std::move(a), std::move(b) };
    }
};

} // namespace ruzoda::p2p::test
