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
protected:
    TwoPaneTest();
    ~TwoPaneTest() override;

    std::unique_ptr<TwoPaneWindowModel> makeModel(TwoPaneWindowModel::Hooks extra = {});
    // Writes ~/.velmora/state/status.json naming the drive path.
    void reportDrive(const QString &path) const;
    // A folder under the home, made with its parents.
    QString folder(const QString &relative) const;
    // Empty files (and folders, for names ending in "/") inside `base`.
    static void plant(const QString &base, const QStringList &names);
    static QStringList names(const QList<FolderEntry> &entries);
    // Waits for the right pane's listing to end.
    static bool waitForRightPane(const TwoPaneWindowModel &model);

    CloudHome m_cloud;
    ScopedEnvironment m_env;
    ManualTimers m_timers;
};
