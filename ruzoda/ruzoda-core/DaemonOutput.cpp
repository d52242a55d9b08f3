#include "ruzoda-core/DaemonOutput.h"

#include <cerrno>
#include <unistd.h>

#include "ruzoda-core/JsonLine.h"

namespace ruzoda
{

DaemonOutput::DaemonOutput(Sink sink)
    : m_sink(std::move(sink))
{
}

DaemonOutput::Sink DaemonOutput::standardOutput()
{
    return [](const std::string &line) {
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(1, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    };
}

void DaemonOutput::reply(const ControlReply &reply)
{
    writeLine(toJson(reply));
}

void DaemonOutput::emit(const nlohmann::ordered_json &event)
{
    writeLine(event);
}

void DaemonOutput::writeLine(const nlohmann::ordered_json &value)
{
    const std::string line = encodeJson(value) + "\n";
    const std::lock_guard lock(m_mu);
    m_sink(line);
}

} // namespace ruzoda
