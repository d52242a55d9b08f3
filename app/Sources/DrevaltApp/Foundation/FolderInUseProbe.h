#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "Platform/RunningApps.h"

class QObject;

// One application, or one command, holding files open under a folder.
struct FolderInUseEntry {
    QString id; // the grouping key
    QString name; // what to show
    std::optional<QString> bundleID; // the application's desktop id
    // The application's icon as its desktop entry names it (a theme name or a path); the
    // views make the image, on the GUI thread.
    std::optional<QString> iconName;
    QList<qint32> pids; // every process of the group, ascending
    QList<RunningApplication> apps; // one per process of an application group, in no order

    friend bool operator==(const FolderInUseEntry &, const FolderInUseEntry &) = default;
};

// Which applications and processes hold files open anywhere under a folder, so the user can
// quit them before the folder moves. Runs `lsof +D <path> -F pc`, leaves out this process,
// system services and the product's own programs, and groups the rest by application.
// Keeps no state between calls; several may run at once.
namespace FolderInUseProbe
{

using Entries = QList<FolderInUseEntry>;
// None: the probe cannot tell (lsof did not start or overran its time limit). Empty: the
// folder does not exist, or nothing outside the filters holds a file open under it.
using Completion = std::function<void(std::optional<Entries>)>;

// Checks that the path exists on the calling thread and does the rest in the background;
// `done` runs once, on the calling thread through its event loop, unless `context` (which
// must live on the calling thread) is destroyed first. Never blocks.
void probe(const QString &path, QObject *context, Completion done);

// The pid -> command name map of lsof's -F pc lines.
std::map<qint32, QString> parseLines(const QStringList &lines);

// The entries for those processes, sorted by name; ownPid is left out. Looks up each
// process's application: blocks on file reads.
Entries group(const std::map<qint32, QString> &processes, qint32 ownPid);

struct TestLsof {
    QString path; // the program run in lsof's place
    double timeLimitSeconds = 8.0;
    double killGraceSeconds = 0.2;
};
// Test builds only: run this program with these limits instead; none restores lsof's.
void setLsofForTesting(const std::optional<TestLsof> &lsof);

} // namespace FolderInUseProbe
