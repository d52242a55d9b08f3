#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QObject>
#include <QString>

#include "Foundation/FolderInUseProbe.h"

// The applications and processes holding files open in a folder about to move, as both
// move confirmations list them, with quitting and probing again. A pid is only ever
// signalled while it is the process the probe saw (its start time is kept from the probe's
// result), so a pid reused since then is left alone. A probe that cannot tell keeps the
// last list. Main thread.
class AppsInUseSection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsInUseSection)

public:
    using StartTimes = std::map<qint32, quint64>;
    enum class Shown { Nothing, Section, Released };

    static constexpr int kQuitWaitMs = 1500;
    static inline const QString kProbeFailedText =
        QStringLiteral("Couldn't finish checking which apps have files open. The list shows the last check.");

    // The start times of the entries' processes, read now; a pid that has gone is left out.
    static StartTimes readStartTimes(const FolderInUseProbe::Entries &entries);

    // `initial`: the probe taken when the sheet was prepared, with its processes' start times.
    AppsInUseSection(const QString &path,
        const FolderInUseProbe::Entries &initial,
        StartTimes startTimes,
        QObject *parent = nullptr);

    const QString &path() const;
    const FolderInUseProbe::Entries &appsInUse() const;
    bool isProbing() const;
    bool isQuitting() const;
    // The latest re-probe could not tell.
    bool lastProbeFailed() const;
    // What the sheet shows in the section's place.
    Shown shown() const;
    // "3 apps currently using files in this folder".
    QString headerText() const;
    // The sentence beside the progress indicator while quitting or probing.
    std::optional<QString> statusText() const;
    // "PID 41" or "PID 41 (+2)"; empty without pids.
    static QString pidText(const FolderInUseEntry &entry);

    // `done` runs once the probe has answered and the list is updated.
    void reprobe(std::function<void()> done = {});
    // SIGTERM to each of the entry's processes that is still the one the probe saw.
    void quit(const FolderInUseEntry &entry);
    // Quits every listed entry, waits 1.5 s and probes again.
    void quitAll();

Q_SIGNALS:
    void changed();

private:
    QString m_path;
    bool m_openedWithApps = false;
    FolderInUseProbe::Entries m_apps;
    StartTimes m_startTimes;
    bool m_isProbing = false;
    bool m_isQuitting = false;
    bool m_lastProbeFailed = false;
};
