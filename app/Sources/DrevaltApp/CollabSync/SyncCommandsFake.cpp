/*
 * Supplies the instance behind SyncCommands::shared(), created on first use and never deleted, and
 * records each command in a list that names() summarises.
 */
#include "CollabSync/SyncCommandsFake.h"

SyncCommands &SyncCommands::shared()
{
    static SyncCommandsFake *instance = new SyncCommandsFake;
    return *instance;
}

QStringList SyncCommandsFake::names() const
{
    QStringList out;
    for (const nlohmann::ordered_json &command : sent)
        out << QString::fromStdString(command.value("cmd", std::string()));
    return out;
}

void SyncCommandsFake::send(const nlohmann::ordered_json &command)
{
    sent << command;
}
