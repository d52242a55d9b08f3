#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "Foundation/RuzodaRecords.h"

// The bridge manager's two files under ~/.velmora/state/: the remembered devices
// (ruzoda-devices.json, an array of devices) and the activity history (ruzoda-activity.json,
// {"events": [...], "hist": {key: [...]}}). Compact JSON, dates as seconds since 2001 with
// their fractions, UUIDs in upper case.
//
// Reading keeps whatever is readable: a device, event or sample that lacks a key, has one of
// the wrong type, an invalid UUID or an unknown kind is skipped and the rest loaded. Such a
// file, or one that does not parse, is reported unreadable; the first write after it sets the
// old file aside as "<name>.unreadable-<UTC stamp>" so nothing in it is lost.
namespace RuzodaStateFiles
{

QString devicesPath();
QString activityPath();

struct Devices {
    QList<Ruzoda::Device> devices;
    // The file was there but not all of it could be read.
    bool unreadable = false;
};

struct Activity {
    QList<Ruzoda::ActivityEvent> events;
    Ruzoda::History hist;
    bool unreadable = false;
};

Devices decodeDevices(const QByteArray &bytes);
QByteArray encodeDevices(const QList<Ruzoda::Device> &devices);
Activity decodeActivity(const QByteArray &bytes);
QByteArray encodeActivity(const QList<Ruzoda::ActivityEvent> &events, const Ruzoda::History &hist);

// A missing file reads as empty and readable.
Devices readDevices(const QString &path);
Activity readActivity(const QString &path);

// Creates the state folder (0700) when missing, sets the old file aside first when asked, then
// replaces the file atomically (0600). False when the file could not be written.
bool write(const QString &path, const QByteArray &bytes, bool setAsideFirst);

} // namespace RuzodaStateFiles
