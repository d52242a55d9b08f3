#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "Drives/Views/DriveTransferView.h"
#include "Support/ListedDrives.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

class DriveTransferModel;

// Two real drives and the real service set up for a drive-to-drive copy a user can watch: the
// script installed in HOME for the computer named "Lab", the current drive configured with six
// files of 1 MB in its working folder, a watch tick of one second, and an rsync slowed to about
// 1 MB/s as the only one the probe finds (the transfer model hands it to the script).
class WatchableTransfer
{
public:
    explicit WatchableTransfer(const TempHome &home);
    // Stops whatever copy is left and forgets the slowed rsync.
    ~WatchableTransfer();
    WatchableTransfer(const WatchableTransfer &) = delete;
    WatchableTransfer &operator=(const WatchableTransfer &) = delete;

    // Skips the test without root; fails it when the service cannot be set up.
    void prepare();
    // The drive the service reads from its configuration.
    QString configuredDrive() const;
    QString configuration() const;

    ScriptHarness script;
    ListedDrives drives;
    ScopedEnvironment environment;
    // The configuration as written before the test.
    QString config;
};

// Reads and works one drive transfer window as a user does, and notes every stage and title it
// shows (each once, in order) for the whole of its life.
class TransferWindowDriver
{
public:
    static constexpr int kWaitMs = 60000;
    // A verify of a passing run can take minutes on a loaded machine.
    static constexpr int kCopyMs = 300000;

    TransferWindowDriver(DriveTransferView &view, DriveTransferModel &model);

    // "picker", "progress" or "finished".
    QString stage() const;
    QString phaseTitle() const;
    // The detail panel's texts, header first.
    QStringList detailTexts() const;
    // The list row of the drive at `path`; -1 when it is not listed.
    int rowOf(const QString &path) const;
    template <typename T> T *find(const QString &name) const;

    // Clicks the drive's row and waits for its pre-check and speed test.
    void pick(const QString &path);
    // Presses the start button (confirming when the drive is slow on this machine) and waits
    // for the progress stage.
    void pressStart();
    // Waits until the copy tool has reported a rate and a time left, then checks the window
    // shows them, and saves a screenshot.
    void expectStatistics(const QString &screenshot);

    // "progress: <title>[ / <switch line>]", "finished: <title>" or the stage's name.
    QStringList seen;
    // The first sight of the switch was saved as drive-transfer-e2e-switching.png: it may last
    // a moment only, so it is grabbed as it is drawn.
    bool savedSwitch = false;

private:
    void note();

    QPointer<DriveTransferView> m_view;
    DriveTransferModel &m_model;
};

template <typename T> T *TransferWindowDriver::find(const QString &name) const
{
    return m_view->findChild<T *>(name);
}
