#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "ruzoda-core/ControlRecords.h"

namespace ruzoda
{

// Standard output of the control channel: every reply and event is encoded as one line and written whole
// under one lock, so lines from the request loop and the node's tasks never mix.
class DaemonOutput
{
public:
    // Receives each complete line, newline included.
    using Sink = std::function<void(const std::string &line)>;

    explicit DaemonOutput(Sink sink);
    // Writes to file descriptor 1; write errors are ignored.
    static Sink standardOutput();

    void reply(const ControlReply &reply);
    void emit(const nlohmann::ordered_json &event);

private:
    void writeLine(const nlohmann::ordered_json &value);
    std::mutex m_mu;
    Sink m_sink;
};

} // namespace ruzoda
