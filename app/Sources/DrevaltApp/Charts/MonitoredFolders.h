#pragma once

#include <optional>

#include <QList>
#include <QMap>
#include <QString>

// The home folders whose sizes the storage history keeps, measured with `du -sk`. Each is
// looked up in the well-known-folder table, so on Linux ~/Library/Caches is the cache folder
// and ~/Movies the videos folder; a folder with no home on this platform is left out. Its key
// names the folder actually measured: "~/" and its path below the home (the absolute path for
// a folder outside the home). The service script's `snapshot` measures the same folders under
// the same keys. Blocking: never on the main thread.
namespace MonitoredFolders
{

struct Folder {
    QString key; // "~/Downloads"
    QString path; // absolute
};

// The monitored folders this platform has, in measuring order; existence is not tested.
QList<Folder> folders();

// Key -> megabytes for every folder that exists, is a folder and could be measured.
QMap<QString, qint64> measureMonitoredDirs();

// `du -sk <path>` (the tool table's du) in megabytes: its kibibyte count divided by 1024,
// truncated. Its exit status is not examined: a total printed despite unreadable subfolders
// counts. None when du cannot start or prints no number.
std::optional<qint64> duMegabytes(const QString &path);

} // namespace MonitoredFolders
