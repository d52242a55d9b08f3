// ruzoda-share-serve: the daemon's SFTP and WebDAV servers over local folders, without a node, for
// tests and benchmarks that drive them with real clients.
//   ruzoda-share-serve sftp <share>...          SFTP on standard input and output (for `sftp -D`)
//   ruzoda-share-serve webdav <share>...        WebDAV on 127.0.0.1, the port printed on the first line
// A share is name=path (read-write) or name=path:ro (read-only).
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/write.hpp>
#include <asio/use_awaitable.hpp>
#include <unistd.h>

#include "p2p/Core/TaskLog.h"
#include "p2p/Transport/TcpStream.h"
#include "ruzoda-core/Protocols/Sftp/SftpSession.h"
#include "ruzoda-core/Protocols/WebDav/WebDavSession.h"
#include "ruzoda-core/ShareList.h"

using namespace ruzoda;

namespace
{

// Awaits made with this token hand back the error code next to the result, so a closed pipe or a
// failed accept is handled by a branch, not an exception.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Standard input and output as one byte stream.
class PipeStream final : public p2p::ByteStream
{
public:
    // A stream_descriptor closes what it holds, so each gets a duplicate and closing it leaves the
    // process's own descriptor open.
    explicit PipeStream(asio::io_context &io)
        : m_in(io, ::dup(STDIN_FILENO))
        , m_out(io, ::dup(STDOUT_FILENO))
    {
    }
    asio::awaitable<p2p::P2pResult<std::size_t>> readSome(std::span<std::uint8_t> buffer) override
    {
        auto [error, n] = co_await m_in.async_read_some(asio::buffer(buffer.data(), buffer.size()), kTuple);
        // Any read failure is reported as Eof, including a read cancelled by reset(), so callers
        // can't tell a broken pipe from a normal end.
        if (error)
            co_return p2p::failWith<std::size_t>(p2p::Error("end of input", p2p::Error::Kind::Eof));
        co_return n;
    }
    asio::awaitable<p2p::P2pResult<void>> write(p2p::BytesView data) override
    {
        // async_write repeats partial writes until all of data is out or an error occurs, so n
        // isn't needed on success. The bytes behind data must stay valid until then.
        auto [error, n] = co_await asio::async_write(m_out, asio::buffer(data.data(), data.size()), kTuple);
        if (error)
            co_return p2p::fail<void>(error.message());
        co_return p2p::ok();
    }
    asio::awaitable<p2p::P2pResult<void>> closeWrite() override
    {
        std::error_code ignored;
        m_out.close(ignored);
        co_return p2p::ok();
    }
    void reset() override
    {
        std::error_code ignored;
        m_in.close(ignored);
        m_out.close(ignored);
    }

private:
    asio::posix::stream_descriptor m_in;
    asio::posix::stream_descriptor m_out;
};

// Shares start at argv[2], after the mode.
std::vector<SharedFolder> sharesFrom(int argc, char **argv)
{
    std::vector<SharedFolder> shares;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Only the first '=' splits, so a path may hold more: "a=/x=y" gives name "a" and path
        // "/x=y".
        const auto eq = arg.find('=');
        // An argument without '=' is skipped silently.
        if (eq == std::string::npos)
            continue;
        SharedFolder folder { arg.substr(0, eq), arg.substr(eq + 1), true };
        // "/srv/pub:ro" has 11 characters and is cut to the 8 of "/srv/pub". The size check keeps
        // a bare ":ro" as a path instead of emptying it.
        if (folder.path.size() > 3 && folder.path.ends_with(":ro")) {
            folder.path.resize(folder.path.size() - 3);
            folder.readWrite = false;
        }
        shares.push_back(folder);
    }
    return normalizeShares(std::move(shares));
}

// Parameters are taken by value because the coroutine runs detached: its frame must own them until
// run() ends, above all workers, which the session gets only as a raw pointer.
asio::awaitable<void> serveDavConnection(asio::ip::tcp::socket socket,
    std::vector<SharedFolder> shares,
    std::shared_ptr<webdav::DavLockSystem> locks,
    std::shared_ptr<WorkerPool> workers)
{
    p2p::TcpStream stream(std::move(socket));
    // Listings on workers of their own, as the daemon makes them.
    webdav::WebDavSession dav(stream, webdav::DavFileSystem(std::move(shares)), std::move(locks), workers.get());
    co_await dav.run();
}

asio::awaitable<void> serveDav(asio::ip::tcp::acceptor &acceptor, std::vector<SharedFolder> shares)
{
    // One lock system and one worker pool serve all connections, so locks aren't kept per
    // connection.
    auto locks = std::make_shared<webdav::DavLockSystem>();
    auto workers = std::make_shared<WorkerPool>();
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(kTuple);
        // Any accept error ends the loop, while connections already spawned carry on.
        if (error)
            co_return;
        asio::co_spawn(acceptor.get_executor(), serveDavConnection(std::move(socket), shares, locks, workers),
            p2p::logTaskFailure);
    }
}

// The session works on a plain reference, so the shared pointer held here keeps the stream alive.
asio::awaitable<void> serveSftp(std::shared_ptr<PipeStream> stream, std::vector<SharedFolder> shares)
{
    sftp::SftpSession session(*stream, std::move(shares));
    co_await session.run();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::cerr << "usage: ruzoda-share-serve sftp|webdav name=path[:ro]...\n";
        return 2;
    }
    const std::string mode = argv[1];
    asio::io_context io;
    const auto shares = sharesFrom(argc, argv);
    if (mode == "sftp") {
        auto stream = std::make_shared<PipeStream>(io);
        asio::co_spawn(io, serveSftp(stream, shares), p2p::logTaskFailure);
        io.run();
        return 0;
    }
    if (mode == "webdav") {
        // Port 0 lets the system pick a free one. The acceptor is already listening when the port
        // is printed, so a client may connect at once.
        asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        std::printf("%d\n", acceptor.local_endpoint().port());
        // Output to a pipe is buffered and io.run() blocks, so without the flush a waiting test
        // might never see the port.
        std::fflush(stdout);
        asio::co_spawn(io, serveDav(acceptor, shares), p2p::logTaskFailure);
        io.run();
        return 0;
    }
    std::cerr << "unknown mode " << mode << "\n";
    return 2;
}
