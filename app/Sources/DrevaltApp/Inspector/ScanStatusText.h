#pragma once

#include <QString>

class StorageScan;

// The line under the scan column: "Scanning… N paths found so far" while it runs,
// "Scan complete · <size> across N paths" after a "done" frame, else "N paths"; N counts rows.
QString scanStatusText(const StorageScan &scan);
