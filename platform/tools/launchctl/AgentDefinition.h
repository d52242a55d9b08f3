#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// What a LaunchAgent property list asks of this stand-in. Other keys
// (KeepAlive, ThrottleInterval, ...) are accepted and ignored.
struct AgentDefinition {
    std::string label;
    std::string plistPath;
    std::vector<std::string> programArguments;
    std::map<std::string, std::string> environment;
    std::string standardOutPath;
    std::string standardErrorPath;
    bool runAtLoad = false;
};

struct AgentReadResult {
    std::optional<AgentDefinition> definition;
    std::string error; // one line
};

AgentReadResult readAgentDefinition(const std::string &plistPath);

// Labels name files in the job table, so they may not be paths.
bool isValidLabel(const std::string &label);
