#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QtGlobal>

#include "Inspector/StorageScan.h"

// What the scan list offers on a row, decided from the row, the relocated folders, the
// moves in flight and the application-data denylist. Pure apart from the denylist lookup.
namespace ScanRowRules
{

static constexpr qint64 kSmallestMovableSize = 104'857'600;

enum class Control { None, Moving, MoveToDrive, Protected };
enum class SizeTone { Secondary, Accent, Orange, Red };

struct Trailing {
    Control control = Control::None;
    QString help; // the control's help text (the denylist reason for Protected)
};

// Inside or equal to a relocated folder: its copy on the drive is what the links there use,
// so moving it again would overwrite that copy.
bool isInsideRelocated(const QString &path, const QSet<QString> &relocatedSources);
bool isMovable(const StorageScan::Row &row, const QSet<QString> &relocatedSources);
Trailing trailing(const StorageScan::Row &row, const QSet<QString> &relocatedSources, bool moveInFlight);
SizeTone sizeTone(qint64 bytes);

} // namespace ScanRowRules
