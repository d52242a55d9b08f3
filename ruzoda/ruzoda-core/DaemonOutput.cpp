#include "ruzoda-core/DaemonOutput.h"

#include <unistd.h>

#include "ruzoda-core/JsonLine.h"
#include "ruzoda-core/WriteAll.h"

namespace ruzoda
{

DaemonOutput::DaemonOutput(Sink sink)
    : m_sink(std::move(sink))
{
}

DaemonOutput::Sink DaemonOutput::standardOutput()
{
    return [](const std::string &line) {
        writeAll(STDOUT_FILENO, line);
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
