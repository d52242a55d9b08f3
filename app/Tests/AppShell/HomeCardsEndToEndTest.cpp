// The Home tab's care card and attention cards as a new user meets them in the simple window,
// over the real service script under the launchctl stand-in and a real loop-mounted drive:
// the gauges give the figures the status reports, a pause shows the paused card whose
// Resume runs the script's resume, and a pulled drive turns its gauge to "—" and brings the
// drive card.
#include <gtest/gtest.h>

#include <QFile>
#include <QStorageInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "AppShell/SimpleHomeLaunch.h"
#include "AppShell/GatePresses.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/UserDefaults.h"
#include "Service/StatusModel.h"
#include "SimpleHome/Views/PausedCard.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "SimpleHome/Views/StorageGauge.h"
#include "SimpleHome/Views/NotificationBubble.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/DriveFixture.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kHomeCardsWaitMs = 90000;

class HomeCardsEndToEndTest : public HomeOverMarkedDriveTest
{
protected:
    HomeCardsEndToEndTest()
        : HomeOverMarkedDriveTest(DriveFixture::Options { .sizeMiB = 2600 })
    {
    }

    SimpleHomeView *launch()
    {
        return launchSimpleHome(m_harness, kHomeCardsWaitMs);
    }

    static bool shows(SimpleHomeView *home, const QString &name)
    {
        QWidget *found = home->findChild<QWidget *>(name);
        return found && found->isVisibleTo(home);
    }

    // The notification bubble, opened by itself when the pause was noticed, closed as a user
    // closes it: while it is presented a click anywhere else only closes it.
    static bool closeBubble(SimpleHomeView *home)
    {
        return closeNotificationBubble(home, kHomeCardsWaitMs);
    }

    // Until the X server shows the simple window as it paints now where `part` lies.
    bool shownOnScreen(const QWidget &part)
    {
        QWidget *window = m_harness->delegate().simpleWindow();
        return window && WidgetChecks::shownOnScreen(*window, part, kHomeCardsWaitMs);
    }

    // Large enough for whole gigabytes in the status (the image is sparse).
};

TEST_F(HomeCardsEndToEndTest, TheGaugesFollowTheStatusAPauseIsResumedFromItsCardAndAPulledDriveBringsTheDriveCard)
{
    SimpleHomeView *home = launch();
    ASSERT_NE(home, nullptr);
    StatusModel &status = *home->statusModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.status() && status.status()->mounted && status.status()->markerOk; }, kHomeCardsWaitMs));
    auto *mac = home->findChild<StorageGauge *>(u"MacGauge"_s);
    auto *drive = home->findChild<StorageGauge *>(u"DriveGauge"_s);
    ASSERT_TRUE(mac && drive);

    // The drive gauge carries the figures the status reports: the service's status file with
    // the volumes measured afresh by the model, as a look at the mounted drive gives them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<ServiceStatus> &now = status.status();
            const GaugeReading &shown = drive->reading();
            return now && now->nvmeTotalGb && shown.totalGB == now->nvmeTotalGb && shown.freeGB == now->nvmeFreeGb;
        },
        kHomeCardsWaitMs))
        << drive->toolTip().toStdString();
    const QStorageInfo volume(m_drive.path());
    ASSERT_TRUE(volume.isValid());
    EXPECT_LE(std::abs(double(*drive->reading().totalGB) - double(volume.bytesTotal()) / 1e9), 1.0);
    const GaugeReading &driveShown = drive->reading();
    ASSERT_GT(*driveShown.totalGB, 0);
    EXPECT_EQ(drive->toolTip(),
        u"External drive — %1 GB free of %2 GB (%3 GB used)"_s.arg(*driveShown.freeGB).arg(*driveShown.totalGB).arg(driveShown.usedGB()));
    EXPECT_NE(drive->reading().percentageText(), u"—"_s);
    EXPECT_TRUE(mac->reading().hasFigures());
    EXPECT_EQ(mac->reading().freeGB, status.status()->internalFreeGb);
    EXPECT_FALSE(shows(home, u"DriveSetupSection"_s));
    EXPECT_FALSE(shows(home, u"PausedCard"_s));
    ASSERT_TRUE(closeBubble(home));
    ASSERT_TRUE(shownOnScreen(*drive));
    WidgetChecks::saveScreenImage(u"home-cards-e2e-care-card"_s);

    // Paused from the command line: the card shows; the user's Resume runs the script's resume.
    ASSERT_EQ(m_script.run({ u"pause"_s }).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(home, u"PausedCard"_s); }, kHomeCardsWaitMs));
    auto *paused = home->findChild<PausedCard *>(u"PausedCard"_s);
    ASSERT_NE(paused, nullptr);
    QPushButton *resume = paused->resumeButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return resume->isVisible() && resume->isEnabled(); }, kHomeCardsWaitMs));
    ASSERT_TRUE(closeBubble(home));
    ASSERT_TRUE(shownOnScreen(*resume));
    WidgetChecks::saveScreenImage(u"home-cards-e2e-paused"_s);
    ASSERT_TRUE(RealPointer::moveTo(*resume, resume->rect().center()) && RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shows(home, u"PausedCard"_s); }, kHomeCardsWaitMs));
    ASSERT_TRUE(status.status().has_value());
    EXPECT_FALSE(status.status()->paused);
    const ScriptHarness::Result after = m_script.run({ u"json"_s });
    EXPECT_TRUE(after.output.contains(u"\"paused\": false"_s)) << after.output.toStdString();

    // The cable comes out: at the next status write the gauge reads "—" and the drive card asks for one.
    ASSERT_TRUE(m_drive.unplug());
    // The script's next status write, as its status command makes one.
    const ScriptHarness::Result pulled = m_script.run({ u"json"_s });
    ASSERT_TRUE(pulled.output.contains(u"\"mounted\": false"_s)) << pulled.output.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drive->reading().percentageText() == u"—"_s && shows(home, u"DriveSetupSection"_s); },
        kHomeCardsWaitMs))
        << drive->toolTip().toStdString();
    EXPECT_EQ(drive->toolTip(), u"External drive — not connected"_s);
    EXPECT_TRUE(shows(home, u"DriveSetupCard"_s));
    ASSERT_TRUE(closeBubble(home));
    QWidget *setUp = home->findChild<QWidget *>(u"SetUpButton"_s);
    ASSERT_NE(setUp, nullptr);
    ASSERT_TRUE(shownOnScreen(*setUp));
    WidgetChecks::saveScreenImage(u"home-cards-e2e-drive-card"_s);
    EXPECT_EQ(m_harness->exits, 0);
}

} // namespace
