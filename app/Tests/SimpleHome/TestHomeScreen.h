#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QTest>

#include "Service/StatusModel.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "Support/ManualCareClock.h"
#include "Support/TempHome.h"
#include "TestCareRunner.h"
#include "TestHomeHost.h"

// A test of the Home tab's care side: its own home, a hand-moved clock, a real status model,
// home model and care runner, and a host that notes what it was asked. The screen is made by
// makeScreen() once the test has set up the home.
class CareScreenFixture : public ::testing::Test
{
protected:
    static constexpr int kFixtureWaitMs = 30000;

    // The runner, the model and the clock of the fixture; the rest shared.
    HomeScreen::Services services()
    {
        HomeScreen::Services services;
        services.runner = &m_care.runner();
        services.model = &m_model;
        services.clock = &m_clock;
        return services;
    }

    void makeScreen(const HomeScreen::Services &with)
    {
        m_screen = std::make_unique<HomeScreen>(&m_status, m_host, with);
    }

    // The home model's plan, as a first refresh publishes it.
    void loadPlan()
    {
        bool done = false;
        m_model.refresh(std::nullopt, true, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kFixtureWaitMs));
        ASSERT_TRUE(m_model.plan().has_value());
    }

    TempHome m_home;
    ManualCareClock m_clock;
    StatusModel m_status;
    RecordingHost m_host;
    TestCareRunner m_care { m_clock };
    SimpleHomeModel m_model { SimpleHomeModel::Services {} };
    std::unique_ptr<HomeScreen> m_screen;
};
