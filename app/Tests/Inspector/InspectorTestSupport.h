#pragma once

#include <QString>

class QWidget;
class StorageScan;
class TempHome;

// What the inspector's tests share: the scan script in a test home and waiting for a scan.
namespace InspectorTestSupport
{

// ~/.velmora/velmora.sh as a bash script with this body (after the #! line).
QString writeStandInScript(const TempHome &home, const QString &body);
// The bundle's real service script, installed where the installer puts it, with a configuration.
QString installRealScript(const TempHome &home);
// Runs the event loop until the scan is not running (at most `timeoutMs`).
bool waitUntilIdle(StorageScan &scan, int timeoutMs = 30000);
// The widget as drawn, into $VELMORA_BUILD_DIR/screenshots/<name>.png; the path, empty on failure.
QString saveScreenshot(QWidget &widget, const QString &name);

} // namespace InspectorTestSupport
