#pragma once

#include <QString>

class AutoUpdater;

// A ready update reached the way a launch reaches it: a verified image where the background
// download leaves it, taken by the updater without a download.
namespace ReadyUpdates
{

// True once `version` is ready to install.
bool makeReady(AutoUpdater &updater, const QString &version);
// The image goes away and an install request finds it gone; true once nothing is ready.
bool dropReady(AutoUpdater &updater);

} // namespace ReadyUpdates
