#include "p2p/Protocols/Ping/Ping.h"

#include <openssl/rand.h>

namespace ruzoda::p2p
{

asio::awaitable<P2pResult<std::chrono::steady_clock::duration>> Ping::ping(ByteStream &stream)
{
    using R = std::chrono::steady_clock::duration;
    Bytes payload(kSize);
    if (RAND_bytes(payload.data(), static_cast<int>(payload.size())) != 1)
        co_return fail<R>("no random bytes for a ping");
    const auto start = std::chrono::steady_clock::now();
    if (auto w = co_await stream.write(payload); !w)
        co_return failWith<R>(w.error().wrap("ping"));
    auto echo = co_await readExact(stream, kSize);
    if (!echo)
        co_return failWith<R>(echo.error().wrap("ping"));
    if (echo.value() != payload)
        co_return fail<R>("ping: peer answered with other bytes");
    co_return std::chrono::steady_clock::now() - start;
}

asio::awaitable<P2pResult<void>> Ping::serve(ByteStream &stream)
{
    while (true) {
        auto payload = co_await readExact(stream, kSize);
        if (!payload) {
            if (payload.error().kind == Error::Kind::Eof && payload.error().text != "message is truncated")
                co_return ok();
            co_return failWith(payload.error().wrap("ping"));
        }
        if (auto w = co_await stream.write(payload.value()); !w)
            co_return w;
    }
}

} // namespace ruzoda::p2p
