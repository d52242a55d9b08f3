#pragma once

#include <memory>

#include <QDateTime>

#include "CleanupRules/GeneratedRulesStore.h"
#include "CollabSync/ConflictLogStore.h"
#include "Engagement/EngagementStore.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Notifications/NotificationCenterStore.h"
#include "Notifications/NotificationsFixture.h"
#include "Platform/UserDefaults.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "Support/AppSystemRoot.h"
#include "Support/EngagementFeeds.h"
#include "Support/ProposedRules.h"
#include "Updates/AutoUpdater.h"

// A notification centre of the test's own over its own neighbour stores, a real job store and
// defaults in the home, one clock the test moves, and the recording server behind the drain.
class CentreTest : public NotificationsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh store, as at a launch: it loads the defaults and rebuilds.
    void makeCentre();
    void advance(qint64 seconds);
    // An item made by hand for apply().
    static AppNotification item(const QString &id, NotifSeverity severity, bool attention);
    // apply() at the current time.
    void apply(const QList<AppNotification> &items);
    QStringList ids() const;
    // The home model's large idle apps: `count` apps in /Applications sharing `gigabytes`,
    // found by a forced refresh.
    void setBigApps(int count, int gigabytes);
    // The real conflict log holds `count` unresolved records (and one resolved one).
    void setUnresolvedConflicts(int count);

    QDateTime m_now;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<BackgroundJobsStore> m_jobs;
    std::unique_ptr<EngagementStore> m_engagement;
    AutoUpdater m_updater;
    // Real, in the test home.
    std::unique_ptr<GeneratedRulesStore> m_rules;
    std::unique_ptr<ConflictLogStore> m_conflicts;
    // Real bundles under a system root of the test's own.
    AppSystemRoot m_system;
    std::unique_ptr<SimpleHomeModel> m_home2;
    std::unique_ptr<NotificationCenterStore> m_centre;
};
