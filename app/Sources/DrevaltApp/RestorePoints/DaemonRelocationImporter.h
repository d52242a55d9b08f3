#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringView>

#include "Relocation/RestorePoint.h"

class QObject;

// Turns the moves the storage service made on its own (its "move" and "relocate" rows of
// ~/.velmora/velmora.actions.tsv within a caller's time window) into items of the open
// restore-point batch, so the user sees them among the batches. It keeps nothing between
// runs: the window alone keeps a row from being imported twice.
class DaemonRelocationImporter
{
public:
    // One imported row.
    struct Relocation {
        QString sourcePath;
        QString targetPath;
        qint64 sizeBytes = 0; // 0 when the log's figure is not a 64-bit decimal

        friend bool operator==(const Relocation &, const Relocation &) = default;
    };

    // The log is read from its end at most this far back: the rows a window asks for are the
    // newest, and a runaway log must not take the memory of the whole application.
    static constexpr qint64 kMaxReadBytes = 256LL * 1024 * 1024;

    DaemonRelocationImporter() = default;
    virtual ~DaemonRelocationImporter() = default;
    DaemonRelocationImporter(const DaemonRelocationImporter &) = delete;
    DaemonRelocationImporter &operator=(const DaemonRelocationImporter &) = delete;

    static DaemonRelocationImporter &shared();

    // Reads the log on the pool for [since - 1 s, until + 1 s] (open-ended without `until`) and
    // records what it finds on the main thread; `done` then runs there too, unless `context`
    // is gone by then. Main thread. No error reaches the caller.
    virtual void importDaemonActions(RestoreTrigger trigger,
        const QDateTime &since,
        const std::optional<QDateTime> &until,
        QObject *context,
        std::function<void()> done);

    // The rows of the window in log order; nothing when the log is missing, unreadable or not
    // UTF-8. Blocks: any thread.
    static std::vector<Relocation> readRelocations(
        const QDateTime &since, const std::optional<QDateTime> &until, qint64 maxReadBytes = kMaxReadBytes);
    // The same over text already read.
    static std::vector<Relocation> parseRelocations(
        QStringView text, const QDateTime &since, const std::optional<QDateTime> &until);
    // Records each relocation as a folder item of the open batch. Main thread.
    static void record(const std::vector<Relocation> &relocations, RestoreTrigger trigger);

    static QString actionsLogPath();
};
