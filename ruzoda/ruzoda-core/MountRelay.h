#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "Platform/Result.h"
#include "ruzoda-core/NodeControl.h"

namespace ruzoda
{

// The loopback side of peer mounts: per mounted device text one listener on 127.0.0.1, each accepted
// connection relayed byte for byte over its own WebDAV stream to the device. Every listener has a random
// secret; a connection's first request must carry it (Basic, user "ruzoda"), else it is answered 401 and
// no stream is opened, so other local users can't reach the device's folders through the port.
class MountRelay
{
public:
    static constexpr const char *kUser = "ruzoda";

    struct Mounted {
        int port = 0;
        std::string pass; // 32 hexadecimal characters
    };

    MountRelay(NodeControl &node, asio::any_io_executor executor);
    ~MountRelay();
    MountRelay(const MountRelay &) = delete;
    MountRelay &operator=(const MountRelay &) = delete;

    // The text as the request gave it: an open listener answers at once; otherwise the text must decode,
    // the device be reached within `reachLimit`, and a listener be opened. Errors are the reply's texts.
    asio::awaitable<Result<Mounted, std::string>> mount(std::string peerText, std::chrono::seconds reachLimit);
    // Closes and forgets that text's listener; relays already running continue until they end.
    void closeListener(const std::string &peerText);

private:
    struct Listener;
    asio::awaitable<void> acceptLoop(std::shared_ptr<Listener> listener);

    NodeControl &m_node;
    asio::any_io_executor m_executor;
    std::mutex m_mu;
    std::map<std::string, std::shared_ptr<Listener>> m_mnts;
};

} // namespace ruzoda
