/*
 * Stores commands instead of delivering them and extracts their names on request.
 */
#include "Support/RecordingSyncCommands.h"

QStringList RecordingSyncCommands::names() const
{
    QStringList out;
    // A command without "cmd" yields an empty string, so positions still match `sent`.
    for (const nlohmann::ordered_json &command : sent)
        out << QString::fromStdString(command.value("cmd", std::string()));
    return out;
}

void RecordingSyncCommands::send(const nlohmann::ordered_json &command)
{
    sent << command;
}
