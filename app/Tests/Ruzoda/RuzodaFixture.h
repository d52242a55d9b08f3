#pragma once

#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFuture>
#include <QTest>

#include "CollabSync/CollabSyncEngine.h"
#include "CollabSync/ConflictLogStore.h"
#include "CollabSync/GrantBroker.h"
#include "CollabSync/LockManager.h"
#include "CollabSync/SyncPairStore.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Junk/ClipboardCapture.h"
#include "Junk/JunkStore.h"
#include "Foundation/NotificationDrain.h"
#include "Ruzoda/RuzodaManager.h"
#include "Ruzoda/RuzodaSyncCommands.h"
#include "Support/FakeRavelind.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"

// A script step list with one reply for a command.
nlohmann::json onceReplying(nlohmann::json fields);

// A home, a bundle whose bin/ravelind is the scripted fake daemon, a clock the test steps and
// managers made over them, each with collaborative-sync parts of this home that send their
// commands through that manager. Daemons still running at the end (those that ignore SIGTERM) are
// killed.
class RuzodaTest : public testing::Test
{
protected:
    RuzodaTest();
    ~RuzodaTest() override;

    // A manager over this home and clock; `manifest` is the verified manifest it sees.
    RuzodaManager &makeManager(std::optional<ManifestV2> manifest = std::nullopt);
    void step(double seconds);
    QDateTime now() const;

    // Waits for the future (main-thread continuations included); a failed expectation when
    // it does not end within `ms`.
    template <typename T> static T await(QFuture<T> future, int ms = 10000)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, ms)) << "the future did not end";
        if constexpr (!std::is_void_v<T>)
            return future.isFinished() ? future.result() : T();
    }

    // Writes `text` to a file of ~/.velmora/state/.
    void writeState(const QString &name, const QByteArray &text);
    QByteArray readState(const QString &name) const;
    QStringList stateEntries() const;

    // The fake daemon answers from these replies (its script's "replies").
    void scriptReplies(nlohmann::json replies);

    // A full reply with the always-present keys.
    static nlohmann::json reply(nlohmann::json fields = nlohmann::json::object());

    // The engine, broker and lock manager of the managers made here, over this home's files.
    struct Collab {
        explicit Collab(RuzodaTest &test);
        SyncPairStore store;
        ConflictLogStore conflictLog;
        RuzodaSyncCommands commands;
        LockManager locks;
        BackgroundJobsStore jobs;
        CollabSyncEngine engine;
        GrantBroker broker;
    };

    TempHome m_home;
    // The clipboard switches of the managers made here: sharing is off unless a test turns it
    // on, so no other test's copies are shared.
    std::unique_ptr<ClipboardCapture> m_switches;
    std::chrono::milliseconds m_clipWatchInterval { 800 };
    // The scraps of the managers made here, and the drain they notify through (it shows
    // nothing unless a test points m_notifications at one with a notifier).
    std::unique_ptr<JunkStore> m_junk;
    std::unique_ptr<NotificationDrain> m_silentDrain;
    NotificationDrain *m_notifications = nullptr;
    TestBundle m_bundle { QStringLiteral("4.2.0"), QStringLiteral("420") };
    FakeRavelind m_daemon { m_bundle };
    QDateTime m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    std::optional<ManifestV2> m_manifest;
    std::unique_ptr<Collab> m_collab;
    std::unique_ptr<RuzodaManager> m_manager;
};
