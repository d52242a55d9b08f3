#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Drives/Drive.h"
#include "Drives/DriveRecords.h"
#include "Foundation/ProcessRunner.h"

// The drive chooser's state and operations: lists the volumes the service script reports,
// assesses and speed-tests the selected one and makes it the managed drive. Everything runs
// on the main thread; the script waits off it. A result that lands after the selection moved
// on is dropped, and of overlapping listings only the newest answer counts.
class DriveSelectorModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveSelectorModel)

public:
    // Runs the service script with these arguments; `done` runs on the main thread unless
    // `context` is gone.
    using ScriptCall = std::function<void(const QStringList &args, QObject *context, ProcessCompletion done)>;

    enum class Tone { Green, Orange, Red, Secondary };
    enum class ConfirmRole { None, Destructive };

    // The real script, ~/.velmora/velmora.sh, 60 seconds a call, the stand-ins first on its PATH.
    explicit DriveSelectorModel(QObject *parent = nullptr);
    DriveSelectorModel(ScriptCall call, QObject *parent = nullptr);

    static QString scriptPath();
    static ScriptCall realScript();

    const QList<Drive> &drives() const
    {
        return m_drives;
    }
    const std::optional<QString> &selectedPath() const
    {
        return m_selectedPath;
    }
    const std::optional<Assessment> &assessment() const
    {
        return m_assessment;
    }
    const std::optional<Benchmark> &benchmark() const
    {
        return m_benchmark;
    }
    bool isBenchmarking() const
    {
        return m_isBenchmarking;
    }
    bool isScanning() const
    {
        return m_isScanning;
    }
    const std::optional<QString> &assessingPath() const
    {
        return m_assessingPath;
    }
    bool isSwitching() const
    {
        return m_isSwitching;
    }
    const std::optional<QString> &statusMessage() const
    {
        return m_statusMessage;
    }
    bool showSwitchConfirm() const
    {
        return m_showSwitchConfirm;
    }
    void setShowSwitchConfirm(bool shown);

    // Each takes an optional `done`, run once the operation has ended.
    void loadDrives(std::function<void()> done = {});
    // A volume came or went: lists again, or once more after the listing that runs, so a
    // burst of mounts cannot keep every answer from landing.
    void reloadForMountChange();
    void assess(const Drive &drive, std::function<void()> done = {});
    void select(const Drive &drive);
    void runBenchmark(const Drive &drive, std::function<void()> done = {});
    void switchToSelectedDrive(std::function<void()> done = {});

    std::optional<Drive> selectedDrive() const;
    bool canRunBenchmark() const;
    bool canUseSelectedDrive() const;
    // Shown above the action bar's buttons when the selected drive is not the current one.
    bool showsRewriteNotice() const;
    QString confirmationTitle() const;
    QString switchConfirmationMessage() const;
    QString confirmButtonTitle() const;
    ConfirmRole confirmButtonRole(const std::optional<Drive> &drive) const;

    static QString iconName(const Drive &drive);
    // The drive symbol's colour: secondary for an internal disk, the accent colour otherwise.
    static bool iconUsesAccent(const Drive &drive);
    static Tone verdictTone(const QString &verdict);
    static QString verdictSymbol(const QString &verdict);
    // "<subject>: looks good" and the like; the subject alone for an unknown verdict.
    static QString verdictTitle(const QString &subject, const QString &verdict);
    // A speed against its minimum and warning level.
    static Tone metricTone(qint64 speed, qint64 minimum, qint64 warning);
    static double barValue(qint64 speed, qint64 minimum, qint64 warning);
    // Mebibytes as whole gigabytes.
    static qint64 gigabytes(qint64 mebibytes);
    static QString rowDetail(const Drive &drive);
    // The feedback texts: a speed test's undecodable answer, a switch that finished.
    static QString benchmarkFailure(const QString &output);
    static QString readyMessage(const QString &name);
    static QString sizeLine(const Drive &drive);

Q_SIGNALS:
    void changed();

private:
    void setStatusMessage(const QString &text);

    ScriptCall m_call;
    QList<Drive> m_drives;
    std::optional<QString> m_selectedPath;
    std::optional<Assessment> m_assessment;
    std::optional<Benchmark> m_benchmark;
    bool m_isBenchmarking = false;
    bool m_isScanning = true;
    std::optional<QString> m_assessingPath;
    bool m_isSwitching = false;
    std::optional<QString> m_statusMessage;
    bool m_showSwitchConfirm = false;
    // The newest listing and assessment started; an older one's answer or flag is stale.
    quint64 m_listing = 0;
    int m_listingsRunning = 0;
    bool m_reloadPending = false;
    quint64 m_assessing = 0;
};
