// The bell's bubble as a user meets it in the simple window: over the real service script and
// a real drive, the drive pulled and automatic actions paused put two notifications in the
// centre; the user opens the bubble under the bell, acts on the drive's, opens it again,
// removes the pause's and still finds it hidden after a relaunch.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "AppShell/SimpleHomeLaunch.h"
#include "AppShell/GatePresses.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/UserDefaults.h"
#include "Service/StatusModel.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "SimpleHome/Views/NotificationBubble.h"
#include "SimpleHome/Views/NotificationRow.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/DriveFixture.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"
#include "TwoPane/Views/TwoPaneWindowView.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kBellWaitMs = 90000;
const QString kBellDriveID = u"drive-disconnected"_s;
const QString kBellPausedID = u"automation-paused"_s;

bool listedInCentre(const QString &id)
{
    const QList<AppNotification> &items = NotificationCenterStore::shared().items();
    return std::any_of(items.begin(), items.end(), [&](const AppNotification &i) { return i.id == id; });
}

// A real click of the X server's pointer in the middle of `widget`.
bool clickBellBubbleOnScreen(const QWidget &widget)
{
    return RealPointer::moveTo(widget, widget.rect().center()) && RealPointer::click();
}

// What the display server shows at `local` in `widget`.
QColor shownBellPixel(const QWidget &widget, const QPoint &local)
{
    const QPoint at = widget.mapToGlobal(local);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

QWidget *shownTierWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->findChild<TwoPaneWindowView *>())
            return window;
    }
    return nullptr;
}

class HomeNotificationsEndToEndTest : public HomeOverMarkedDriveTest
{
protected:
    // The application launched and its simple window on its Home tab.
    SimpleHomeView *launch()
    {
        return launchSimpleHome(m_harness, kBellWaitMs);
    }

    NotificationBubble *bubbleOf(SimpleHomeView *home) const
    {
        return home->findChild<NotificationBubble *>(u"NotificationBubble"_s);
    }

    NotificationRow *rowOf(SimpleHomeView *home, const QString &id) const
    {
        for (NotificationRow *row : bubbleOf(home)->findChildren<NotificationRow *>()) {
            if (row->item().id == id && row->isVisible())
                return row;
        }
        return nullptr;
    }

    // The bubble open under the bell by the user's own click on it.
    bool openWithTheBell(SimpleHomeView *home)
    {
        NotificationCenterStore &centre = NotificationCenterStore::shared();
        if (centre.isPresented()) {
            // It opened by itself when the items came: the user closes it first.
            auto *close = bubbleOf(home)->findChild<QAbstractButton *>(u"CloseButton"_s);
            if (!close || !clickBellBubbleOnScreen(*close) || !QTest::qWaitFor([&] { return !centre.isPresented(); }, kBellWaitMs))
                return false;
        }
        QWidget *bell = home->findChild<QWidget *>(u"Bell"_s);
        if (!bell || !clickBellBubbleOnScreen(*bell) || !QTest::qWaitFor([&] { return bubbleOf(home)->isVisible(); }, kBellWaitMs))
            return false;
        // Until the display shows it: the middle of the header's tinted badge as the bubble paints it.
        NotificationBubble *bubble = bubbleOf(home);
        const QPoint badge(NotificationBubble::kShadowMargins.left() + 14 + 17, NotificationBubble::kShadowMargins.top() + 10 + 14 + 17);
        return QTest::qWaitFor(
            [&] {
                const QColor painted = bubble->grab().toImage().pixelColor(badge);
                const QColor shown = shownBellPixel(*bubble, badge);
                return shown.isValid() && std::abs(shown.red() - painted.red()) < 8 && std::abs(shown.green() - painted.green()) < 8
                    && std::abs(shown.blue() - painted.blue()) < 8;
            },
            kBellWaitMs);
    }
};

TEST_F(HomeNotificationsEndToEndTest, ThePulledDriveAndThePauseShowUnderTheBellAndARemovedOneStaysHiddenAfterARelaunch)
{
    SimpleHomeView *home = launch();
    ASSERT_NE(home, nullptr);
    StatusModel &status = *home->statusModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.status() && status.status()->mounted && status.status()->markerOk; }, kBellWaitMs));
    EXPECT_FALSE(listedInCentre(kBellDriveID));
    EXPECT_FALSE(listedInCentre(kBellPausedID));

    // The cable comes out and the user pauses the service: its next status write says both.
    ASSERT_TRUE(m_drive.unplug());
    ASSERT_EQ(m_script.run({ u"pause"_s }).status, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedInCentre(kBellDriveID) && listedInCentre(kBellPausedID); }, kBellWaitMs))
        << "mounted " << (status.status() && status.status()->mounted) << " paused " << (status.status() && status.status()->paused);

    // The bell opens the bubble under itself, the drive's notification on top.
    ASSERT_TRUE(openWithTheBell(home));
    NotificationBubble *bubble = bubbleOf(home);
    QWidget *bell = home->findChild<QWidget *>(u"Bell"_s);
    const QRect bellInHome(bell->mapTo(home, QPoint(0, 0)), bell->size());
    EXPECT_EQ(bubble->cardGeometry().top(), bellInHome.y() + bellInHome.height() + 1);
    EXPECT_EQ(bubble->groupTitles(), (QStringList { u"NEEDS YOUR ATTENTION"_s, u"WORTH A LOOK"_s }));
    ASSERT_NE(rowOf(home, kBellDriveID), nullptr);
    ASSERT_NE(rowOf(home, kBellPausedID), nullptr);
    WidgetChecks::saveScreenImage(u"home-e2e-bell-bubble"_s);

    // Its action opens the drive browser and closes the bubble.
    auto *browse = rowOf(home, kBellDriveID)->findChild<QAbstractButton *>(u"ActionButton"_s);
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->text(), u"Browse drives"_s);
    ASSERT_TRUE(clickBellBubbleOnScreen(*browse));
    ASSERT_TRUE(QTest::qWaitFor([] { return shownTierWindow() != nullptr; }, kBellWaitMs));
    EXPECT_FALSE(NotificationCenterStore::shared().isPresented());
    EXPECT_FALSE(bubble->isVisible());
    WidgetChecks::saveScreenImage(u"home-e2e-drive-browser"_s);
    shownTierWindow()->close();

    // Opened again, the pause's notification is removed; the drive's stays.
    ASSERT_TRUE(openWithTheBell(home));
    ASSERT_NE(rowOf(home, kBellPausedID), nullptr);
    auto *remove = rowOf(home, kBellPausedID)->findChild<QAbstractButton *>(u"RemoveButton"_s);
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(clickBellBubbleOnScreen(*remove));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listedInCentre(kBellPausedID); }, kBellWaitMs));
    EXPECT_TRUE(NotificationCenterStore::shared().isPresented()) << "removing leaves the bubble open";
    EXPECT_EQ(rowOf(home, kBellPausedID), nullptr);
    EXPECT_NE(rowOf(home, kBellDriveID), nullptr);

    // A relaunch: the service still paused and the drive still out, the removed one stays away.
    m_harness.reset();
    home = launch();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedInCentre(kBellDriveID); }, kBellWaitMs));
    EXPECT_FALSE(listedInCentre(kBellPausedID));
    // A centre made afresh from the defaults file on disk agrees: the hiding is stored there.
    UserDefaults fromDisk(UserDefaults::defaultFilePath());
    NotificationCenterStore::Options options;
    options.defaults = &fromDisk;
    options.tickMs = 3600 * 1000;
    NotificationCenterStore fresh(options, {});
    fresh.setSystem({ .driveConnected = false, .automationPaused = true });
    fresh.rebuild();
    QStringList freshIDs;
    for (const AppNotification &item : fresh.items())
        freshIDs << item.id;
    EXPECT_EQ(freshIDs, QStringList { kBellDriveID });
    ASSERT_TRUE(openWithTheBell(home));
    EXPECT_EQ(rowOf(home, kBellPausedID), nullptr);
    EXPECT_NE(rowOf(home, kBellDriveID), nullptr);
    WidgetChecks::saveScreenImage(u"home-e2e-after-relaunch"_s);
    EXPECT_EQ(m_harness->exits, 0);
}

} // namespace
