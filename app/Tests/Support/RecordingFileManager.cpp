/*
 * Appends each call to two parallel lists, so one index describes one call.
 */
#include "Support/RecordingFileManager.h"

void RecordingFileManager::ShowItems(const QStringList &uris, const QString &startupId)
{
    shown.append(uris);
    startupIds.append(startupId);
}
