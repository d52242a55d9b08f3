/*
 * Gives coordinator tests real rule and job stores, a clock they can set, and a discovery whose
 * result and timing they control. launch() builds the coordinator and must come before the calls
 * that use it. A run then asks the discover function, which answers at once from `sources` or,
 * with `hold` set, leaves a promise open until release() or failPending() ends it. The stores are
 * kept across launches, so a new coordinator starts from what the previous one left there.
 */
#pragma once

#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPromise>
#include <QTest>
#include <QTime>

#include "CleanupRules/CleanupCoordinator.h"
#include "CleanupRules/CleanupSource.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "Foundation/BackgroundJobsStore.h"

// A coordinator over stores of the test's home, with discovery and the clock in the test's hands.
class CoordinatorFixture
{
public:
    static constexpr int kDiscoveryWaitMs = 30000;

    CoordinatorFixture()
    {
        // The clocks read `now` through `this` at each call, so assigning `now` moves the time for
        // all of them. The fixture must therefore stay where it was built.
        m_store = std::make_unique<GeneratedRulesStore>(GeneratedRulesStore::standardUrl(), [this] { return now; });
        BackgroundJobsStore::Options jobs = BackgroundJobsStore::Options::standard();
        jobs.loadAtStart = false;
        jobs.clock = [this] {
            return now;
        };
        m_jobs = std::make_unique<BackgroundJobsStore>(jobs);
    }

    // A new coordinator, as after a launch; the stores stay.
    CleanupCoordinator &launch()
    {
        CleanupCoordinator::Options options;
        options.clock = [this] {
            return now;
        };
        options.store = m_store.get();
        options.jobs = m_jobs.get();
        options.discover = [this] {
            ++discoveries;
            if (!hold)
                return QtFuture::makeReadyFuture(sources);
            m_pending = std::make_unique<QPromise<QList<CleanupSource>>>();
            m_pending->start();
            return m_pending->future();
        };
        // The old coordinator goes first, so two of them don't work on the same stores at once.
        m_coordinator.reset();
        m_coordinator = std::make_unique<CleanupCoordinator>(std::move(options));
        return *m_coordinator;
    }
    // Ends the discovery that is being held with `sources`.
    void release()
    {
        ASSERT_TRUE(m_pending);
        m_pending->addResult(sources);
        m_pending->finish();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_coordinator->isRunning(); }, kDiscoveryWaitMs));
        m_pending.reset();
    }
    // Ends the held discovery with an exception, or cancels it.
    void failPending(bool cancel)
    {
        // Unlike release(), this doesn't wait for the coordinator, so the test has to do that
        // before it looks at the outcome.
        ASSERT_TRUE(m_pending);
        if (cancel)
            m_pending->future().cancel();
        else
            m_pending->setException(std::make_exception_ptr(std::runtime_error("discovery failed")));
        m_pending->finish();
        m_pending.reset();
    }
    void runToEnd()
    {
        // Needs `hold` unset; a held discovery would let the wait run out.
        m_coordinator->run();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_coordinator->isRunning(); }, kDiscoveryWaitMs));
    }
    CleanupCoordinator &coordinator()
    {
        return *m_coordinator;
    }
    GeneratedRulesStore &store()
    {
        return *m_store;
    }
    BackgroundJobsStore &jobs()
    {
        return *m_jobs;
    }
    BackgroundJob job() const
    {
        const auto found = m_jobs->jobs().find(JobKind::CleanupDiscovery);
        // Without a recorded job the caller gets a fresh one, so it needs no check for presence.
        return found == m_jobs->jobs().end() ? BackgroundJob::fresh(JobKind::CleanupDiscovery) : found->second;
    }

    QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    QList<CleanupSource> sources;
    bool hold = false;
    int discoveries = 0;

private:
    std::unique_ptr<GeneratedRulesStore> m_store;
    std::unique_ptr<BackgroundJobsStore> m_jobs;
    std::unique_ptr<QPromise<QList<CleanupSource>>> m_pending;
    // Declared last and so destroyed first, while the stores it points to still exist.
    std::unique_ptr<CleanupCoordinator> m_coordinator;
};
