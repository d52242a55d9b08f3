#pragma once

#include <QString>
#include <QtGlobal>

// The inspector's short size and duration texts (lists, statistics bar). Pure, any thread.

// Base 1000, one decimal, B to TB: "999 B", "1.5 MB", "1000.0 KB" (the unit is chosen before
// rounding), "1000000.0 TB".
QString formatBytes(qint64 bytes);
// "—" for nothing left, "59s", "1m 1s", "1h 1m"; seconds are never shown beside hours.
QString formatDuration(qint64 seconds);
// A recorded size in KiB as bytes; a size too large for bytes is the largest count.
qint64 bytesFromKiB(qint64 kib);
