#pragma once

#include <functional>
#include <utility>

#include <QObject>
#include <QString>

#include "Inspector/MoveBackConfirmPayload.h"
#include "Relocation/RelocatedItem.h"

// What the move-back confirmation needs before it opens: who holds files open in the drive
// copy and what lies at the original location now.
namespace MoveBackPreparation
{

// The regular files under `path` and their total size: hidden entries (and all below a hidden
// folder) are skipped, links are neither counted nor followed. A folder that cannot be walked
// gives (0, 0); unreadable entries are skipped. Blocks: background only.
std::pair<int, qint64> countRegularFiles(const QString &path);

// Probes the drive copy and counts the original location at the same time, both off the main
// thread, then hands the payload to `done` on the main thread while `context` lives.
void prepare(const RelocatedItem &item, QObject *context, std::function<void(MoveBackConfirmPayload)> done);

} // namespace MoveBackPreparation
