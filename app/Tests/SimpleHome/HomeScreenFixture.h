#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QThreadPool>

#include "Assistant/AssistantChatStore.h"
#include "Assistant/KnowledgeIndex.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/UserDefaults.h"
#include "Service/StatusModel.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "Support/ManualCareClock.h"
#include "Support/TempHome.h"
#include "TestCareRunner.h"
#include "TestHomeHost.h"
#include "TestQuestionEntry.h"

// A home screen's neighbours for its state and its conversation: a hand-moved clock from
// `start`, defaults and a conversation file in a temporary home, a recording host and a
// question entry that answers when the test says.
class HomeScreenFixture : public ::testing::Test
{
protected:
    explicit HomeScreenFixture(const QDateTime &start)
        : m_clock(start)
    {
    }

    void SetUp() override
    {
        QDir().mkpath(m_home.file(QStringLiteral(".velmora/state")));
        m_care.measurements({ 1, 1, 1, 1, 1, 1 });
    }

    void TearDown() override
    {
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
        services.probeFullDiskAccess = [] {
            return true;
        };
        services.chatStore = &m_store;
        services.defaults = &m_defaults;
        services.questions = &m_entry;
        return services;
    }

    TempHome m_home;
    ManualCareClock m_clock;
    UserDefaults m_defaults { m_home.file(QStringLiteral("defaults.json")) };
    AssistantChatStore m_store { m_home.file(QStringLiteral(".velmora/state/assistant-chat.json")) };
    KnowledgeIndex m_knowledge { nullptr, {} };
    StatusModel m_status;
    RecordingHost m_host;
    TestCareRunner m_care { m_clock };
    SimpleHomeModel m_model { SimpleHomeModel::Services {} };
    NotificationCenterStore m_centre { [] {
                                          NotificationCenterStore::Options options =
                                              NotificationCenterStore::Options::standard();
                                          options.defaults = nullptr;
                                          return options;
                                      }(),
        {} };
    HeldQuestionEntry m_entry;
};
