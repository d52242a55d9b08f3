#pragma once

#include <QString>
#include <QStringList>

// What the stand-ins for subsystems not built yet were asked to do, in order. Each call is
// also written to the system log ("Neighbour fake: <call>") so a run of the application
// shows it.
namespace NeighbourCallLog
{

void record(const QString &call);
QStringList calls();
void clear();

} // namespace NeighbourCallLog
