#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include "CloudFixtures.h"
#include "Support/DriveFixture.h"
#include "TwoPane/TwoPaneWindowModel.h"

// Timers the test runs by hand: nothing fires until advance() passes its moment.
class ManualTimers
{
public:
    TwoPaneWindowModel::Hooks hooks();
    // Moves the clock on, firing every due timer in the order of its moment.
    void advance(std::chrono::milliseconds by);
    QDateTime now() const;
    int pending() const;

private:
    struct Pending {
        qint64 due;
        std::function<void()> work;
        std::shared_ptr<bool> cancelled;
    };
    std::vector<Pending> m_pending;
    qint64 m_now = 0;
    QDateTime m_origin = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
};

// A home of its own with the window's shared stores made afresh in it, and a model on
// hand-run timers.
class TwoPaneTest : public ::testing::Test
{
public:
    // Empty files (and folders, for names ending in "/") inside `base`.
    static void plant(const QString &base, const QStringList &names);

protected:
    TwoPaneTest();
    ~TwoPaneTest() override;

    std::unique_ptr<TwoPaneWindowModel> makeModel(TwoPaneWindowModel::Hooks extra = {});
    // Writes ~/.velmora/state/status.json naming the drive path.
    void reportDrive(const QString &path) const;
    // A folder under the home, made with its parents.
    QString folder(const QString &relative) const;
    static QStringList names(const QList<FolderEntry> &entries);
    // Waits for the right pane's listing to end.
    static bool waitForRightPane(const TwoPaneWindowModel &model);
    // Waits until the window's status message begins with `prefix`.
    static bool awaitToast(const TwoPaneWindowModel &model, const QString &prefix);

    CloudHome m_cloud;
    ScopedEnvironment m_env;
    ManualTimers m_timers;
};

// The same with a real drive at a path of its own, named by the status file and carrying this
// computer's folder and its marker, the real mover on hand with GNU rsync, and the
// recent-write guard off unless a test turns it on.
class TwoPaneDriveTest : public TwoPaneTest
{
public:
    // Folders and files as plant() makes them, their times set a day back, so the
    // recent-write guard passes them.
    static void plantOld(const QString &base, const QStringList &names);
    // Waits until the job is in the phase (a job that is gone never is).
    static bool awaitPhase(const QUuid &id, MovePhase phase);
    // Waits until every one of the model's tracked jobs has finished.
    static bool awaitTrackedFinished(const TwoPaneWindowModel &model);
    // Pairs the panes at the two folders, made on the way.
    static void pairAt(TwoPaneWindowModel &model, const QString &left, const QString &right);

protected:
    void SetUp() override;
    void TearDown() override;
    QString perMac() const;

    DriveFixture m_drive;
};
