#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QThreadPool>

#include "Assistant/AssistantChatStore.h"
#include "Assistant/KnowledgeIndex.h"
#include "Cloud/RemoteManager.h"
#include "Notifications/NotificationCenterStore.h"
#include "Service/StatusModel.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "Support/ManualCareClock.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"
#include "TestCareRunner.h"
#include "TestHomeCentre.h"
#include "TestHomeHost.h"
#include "TestHomeStatus.h"

// The Home tab on screen over its own clock, notification centre (on the same clock), home
// model, accounts store and a status model that reads the status file as written.
class TestHomeView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(m_home.file(QStringLiteral(".velmora/state")));
        m_care.measurements({ 1, 1, 1, 1, 1, 1 });
    }

    void TearDown() override
    {
        m_view.reset();
        // The knowledge build runs on the shared pool and must not outlive the index.
        QThreadPool::globalInstance()->waitForDone();
    }

    HomeScreen::Services services()
    {
        HomeScreen::Services services;
        services.runner = &m_care.runner();
        services.model = &m_model;
        services.clock = &m_clock;
        services.notifications = &m_centre;
        services.knowledge = &m_knowledge;
        services.chatStore = &m_chat;
        services.remotes = &m_remotes;
        services.probeFullDiskAccess = [] {
            return true;
        };
        return services;
    }

    SimpleHomeView &view()
    {
        if (!m_view) {
            m_view = std::make_unique<SimpleHomeView>(&m_status, m_host, services());
            m_view->resize(1100, 900);
        }
        return *m_view;
    }

    // The tab on screen over this status record, its first plan in.
    void showOver(const QByteArray &record)
    {
        seedHomeStatus(m_home, m_status, record);
        view().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    }

    template <typename T> T *child(const QString &name)
    {
        return WidgetChecks::child<T>(view(), name);
    }

    TempHome m_home;
    KnowledgeIndex m_knowledge { nullptr, {} };
    AssistantChatStore m_chat { m_home.file(QStringLiteral(".velmora/state/assistant-chat.json")) };
    ManualCareClock m_clock;
    // Free space as the status file says: nothing measures the disk here.
    StatusModel m_status { nullptr, [](const QString &) {
                              return std::optional<VolumeMeasurement>();
                          } };
    RecordingHost m_host;
    TestCareRunner m_care { m_clock };
    SimpleHomeModel m_model { SimpleHomeModel::Services {} };
    RemoteManager m_remotes;
    NotificationCenterStore m_centre { testCentreOptions(m_clock), {} };
    std::unique_ptr<SimpleHomeView> m_view;
};

// A status record as the service writes it, with the facts the headline reads.
inline QByteArray homeStatusRecord(
    bool mounted, bool marker, bool paused, int freeGb, int warnGb = 50, int criticalGb = 20)
{
    const auto flag = [](bool b) {
        return QByteArray(b ? "true" : "false");
    };
    return QByteArray(R"({"timestamp":"2026-03-02T10:00:00Z","version":2,"nvme_path":"/Volumes/NVMe","mounted":)")
        + flag(mounted) + R"(,"marker_ok":)" + flag(marker)
        + R"(,"nvme_free_gb":null,"nvme_total_gb":null,"internal_free_gb":)" + QByteArray::number(freeGb)
        + R"(,"internal_total_gb":494,"idle_secs":0,"quiet_hours":false,"paused":)" + flag(paused)
        + R"(,"auto_enabled":true,"last_run":null,"last_event":null,"low_space_warn_gb":)" + QByteArray::number(warnGb)
        + R"(,"low_space_critical_gb":)" + QByteArray::number(criticalGb)
        + R"(,"auto_relocate_hour":3,"quiet_hours_blocked":"","rule_count":0,"app_cache_path_count":0})";
}
