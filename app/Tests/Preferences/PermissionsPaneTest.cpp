// The Permissions pane against a private D-Bus with and without a notification server, and a
// Full Disk Access probe over files the test makes readable.
#include "Preferences/Views/PermissionsPane.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "Foundation/FullDiskAccess.h"
#include "Platform/UserNotifier.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RecordingNotifications.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Longest wait for a badge. The wait ends as soon as the badge matches, so the full time is spent
// just when a test fails.
constexpr int kPermissionsWaitMs = 10000;

class PermissionsPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        // Access is probed at one file of the test's home, missing at first.
        m_probed = m_home.file(u"protected/TCC.db"_s);
        // Set before the pane is built, so that a probe made during construction already looks at
        // the test's file.
        m_env.set("VELMORA_TEST_FDA_PROBES", m_probed);
        UserNotifier::Options options;
        options.connection = m_bus.newClient();
        options.recordPath = m_home.file(u"delivered.json"_s);
        m_notifier = std::make_unique<UserNotifier>(options);
        m_pane = std::make_unique<PermissionsPane>(FullDiskAccess::shared(), *m_notifier);
    }

    // Runs the event loop while it waits, which the server's reply over D-Bus needs in order to
    // arrive. Returns false when the badge still differs at the time limit.
    bool showsNotifications(const QString &badge) const
    {
        return QTest::qWaitFor([&] { return m_pane->notificationsBadge() == badge; }, kPermissionsWaitMs);
    }

    // Members are destroyed from last to first: the pane goes before the notifier it was given by
    // reference, and both go before the bus and the home.
    TempHome m_home;
    ScopedEnvironment m_env;
    QString m_probed;
    PrivateSessionBus m_bus;
    RecordingNotifications m_server;
    std::unique_ptr<UserNotifier> m_notifier;
    std::unique_ptr<PermissionsPane> m_pane;
};

TEST_F(PermissionsPaneTest, UnknownUntilTheServerAnswersThenGranted)
{
    ASSERT_TRUE(m_server.serveOn(m_bus));
    EXPECT_EQ(m_pane->notificationsBadge(), u"Unknown"_s);
    EXPECT_EQ(m_pane->notificationStatus(), PermissionsPane::Status::Unknown);
    m_pane->show();
    // The test has not gone back to the event loop since show(), so the reply cannot show yet.
    EXPECT_EQ(m_pane->notificationsBadge(), u"Unknown"_s) << "the answer comes later";
    EXPECT_TRUE(showsNotifications(u"Granted"_s));
    EXPECT_EQ(m_pane->fullDiskAccessBadge(), u"Not granted"_s) << "the probed file is missing";
}

TEST_F(PermissionsPaneTest, NoServerReadsAsNotGranted)
{
    m_pane->show();
    EXPECT_TRUE(showsNotifications(u"Not granted"_s));
}

TEST_F(PermissionsPaneTest, RecheckFollowsAChangeOfEither)
{
    m_pane->show();
    ASSERT_TRUE(showsNotifications(u"Not granted"_s));
    EXPECT_EQ(m_pane->fullDiskAccessBadge(), u"Not granted"_s);

    ASSERT_TRUE(m_server.serveOn(m_bus));
    ASSERT_TRUE(QDir().mkpath(m_home.file(u"protected"_s)));
    QFile file(m_probed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(m_pane->fullDiskAccessBadge(), u"Not granted"_s) << "the pane does not poll";
    QTest::mouseClick(m_pane->recheckButton(), Qt::LeftButton);
    EXPECT_TRUE(FullDiskAccess::shared().isGranted()) << "stored into the shared object";
    EXPECT_EQ(m_pane->fullDiskAccessBadge(), u"Granted"_s);
    // The file probe has its result once the click returns, while the server's answer comes
    // through the event loop and has to be waited for.
    EXPECT_TRUE(showsNotifications(u"Granted"_s));

    // Another part of the application probing again is shown at once.
    FullDiskAccess::shared().setGranted(false);
    // The file is still readable here, so the badge must follow the value in the shared object and
    // not a new probe.
    EXPECT_EQ(m_pane->fullDiskAccessBadge(), u"Not granted"_s);
}

} // namespace
