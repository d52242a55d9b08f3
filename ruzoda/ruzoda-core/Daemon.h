#pragma once

#include <functional>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

#include "ruzoda-core/NodeControl.h"

namespace ruzoda
{

// What the process reads from its environment once at start. A switch is on only for exactly "1".
struct DaemonEnvironment {
    std::string stateDir; // RUZODA_STATE_DIR, else the user's configuration folder + /VelmoraRuzoda
    std::string appVersion;
    std::string product; // "velmora" when unset or empty
    bool localOnly = false;
    bool autoDetect = false;
    bool debug = false;

    static DaemonEnvironment fromProcess();
};

using NodeFactory = std::function<P2pResult<std::shared_ptr<NodeControl>>(
    const asio::any_io_executor &executor, const std::string &stateDir, bool localOnly, LogFn log)>;

// The whole process: start steps, the request loop on standard input, signals. Returns the exit status
// (1 when the node cannot be made; 0 at the end of input or on SIGINT/SIGTERM).
int runDaemon(const NodeFactory &makeNode);

} // namespace ruzoda
