// The Home tab's header and suggestions as a new user meets them in the simple window: over
// the real service script on a marked drive, with free space under the service's warning
// level (the startup disk's figures set by the test) and three large apps in /Applications,
// the headline says the disk is getting full, the Big Apps card counts the apps, its info
// button explains it, its click opens the Apps window, the bell opens the notification bubble
// with the centre's items, and the Hot Keys popover opens as a window of its own under its
// button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "AppShell/SimpleHomeLaunch.h"
#include "Foundation/VolumeMeasurement.h"
#include "Notifications/NotificationCenterStore.h"
#include "Platform/NeighbourCallLog.h"
#include "Service/StatusModel.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/Views/HomeHeaderRow.h"
#include "SimpleHome/Views/ShortcutsHelp.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "SimpleHome/Views/SuggestionGrid.h"
#include "SimpleHome/Views/CardInfoBubble.h"
#include "SimpleHome/Views/NotificationBubble.h"
#include "SimpleHome/Views/NotificationRow.h"
#include "SimpleHome/Views/SimpleFeatureChip.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/AppSystemRoot.h"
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

constexpr int kSuggestionsWaitMs = 90000;

// What the screen shows of `widget` in the simple window's scaled scene, with `margin` around.
QRect shownRect(const SimpleRootView &root, const QWidget &widget, int margin = 0)
{
    const QPoint topLeft = root.mapContentToGlobal(&widget, QPointF(0, 0));
    const QPoint bottomRight = root.mapContentToGlobal(&widget, QPointF(widget.width(), widget.height()));
    return QRect(topLeft, bottomRight).adjusted(-margin, -margin, margin, margin);
}

QWidget *shownAppsWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == u"Velmora \u2014 Apps"_s)
            return window;
    }
    return nullptr;
}

class HomeSuggestionsEndToEndTest : public HomeOverMarkedDriveTest
{
protected:
    void SetUp() override
    {
        HomeOverMarkedDriveTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A warning level above any disk's free space, a critical level below it.
        m_script.writeConfig(u"NVMe=\""_s + m_drive.path()
            + u"\"\nREMOUNT_RETRIES=1\nREMOUNT_BACKOFF_SECS=0\nLOW_SPACE_WARN_GB=1000000\nLOW_SPACE_CRITICAL_GB=0\n"_s);
        // The startup disk as the service measures it, 100 GB free of 500 GB: under the warning
        // level and over the critical share of the disk (a twentieth) whatever the disk this runs
        // on has free. Every other volume and question is the tools' own. (The application's own
        // measure of it is set alike in the test.)
        m_script.fakeTool(u"DISKUTIL"_s,
            u"if [ \"$1\" = info ] && [ \"$2\" = / ]; then\n"
            "  out=\"$(diskutil \"$@\")\" || exit\n"
            "  printf '%s\\n' \"$out\" | sed -e '/(Important/d' \\\n"
            "    -e 's/^\\( *Volume Available Space: *\\).*/\\1100.0 GB (100,000,000,000 Bytes)/'\n"
            "else\n"
            "  exec diskutil \"$@\"\n"
            "fi"_s);
        m_script.fakeTool(u"DF"_s,
            u"for path; do :; done\n"
            "if [ \"$path\" = / ]; then\n"
            "  echo 'Filesystem 1024-blocks Used Available Capacity Mounted on'\n"
            "  echo '/dev/disk1 488281250 390625000 97656250 80% /'\n"
            "else\n"
            "  exec df \"$@\"\n"
            "fi"_s);
        // Three idle apps of just over 2 GB each.
        for (const QString &name : { u"Atlas"_s, u"Brush"_s, u"Chess"_s }) {
            FixtureApp::Options options;
            options.name = name;
            options.identifier = u"com.example."_s + name.toLower();
            const FixtureApp app = m_system.add(m_system.systemPath(u"/Applications"_s), options);
            ASSERT_TRUE(app.isValid());
            // Gigabytes that no test writes to a shared disk: du reports them for the bundle.
            m_system.reportSize(app.path(), 2'150'000'000);
        }
        // The service running as its installer leaves it: its watch loop writes the status.
        m_service.emplace(m_script.writeServicePlist());
        ASSERT_TRUE(m_service->isRunning());
        // Its first status, on the marked drive with the new levels, before the app starts:
        // the home model makes its first plan from the status it finds.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QString written = m_script.readFile(m_script.statePath(u"status.json"_s));
                return written.contains(u"\"low_space_warn_gb\": 1000000"_s)
                    && written.contains(u"\"internal_free_gb\": 100,"_s)
                    && written.contains(u"\"internal_total_gb\": 500,"_s) && written.contains(u"\"marker_ok\": true"_s);
            },
            kSuggestionsWaitMs))
            << m_script.readFile(m_script.statePath(u"status.json"_s)).toStdString();
    }

    void TearDown() override
    {
        // The application goes before the service and the system root it listed.
        m_harness.reset();
        m_service.reset();
    }

    AppSystemRoot m_system;
    std::optional<LoadedService> m_service;
};

TEST_F(HomeSuggestionsEndToEndTest, TheHeadlineTheBigAppsCardTheBellAndTheHotKeysAsANewUserMeetsThem)
{
    // The application up, and the window opened once the service's status is read, as after
    // the splash.
    m_harness = std::make_unique<AppShellHarness>();
    AppDelegate &app = m_harness->delegate();
    // The application corrects the service's figures by its own measure of the startup disk:
    // the same disk as the service's, every other volume as it is.
    app.model()->setMeasureForTesting([](const QString &path) -> std::optional<VolumeMeasurement> {
        if (path != u"/"_s)
            return VolumeMeasurement::measure(path);
        return VolumeMeasurement { path, 500'000'000'000, 100'000'000'000, 100'000'000'000,
            QDateTime::currentDateTimeUtc() };
    });
    app.setUpMainUI();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.model()->status() && app.model()->status()->markerOk; }, kSuggestionsWaitMs));
    app.showSimpleWindow(SimpleTab::Home, true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, kSuggestionsWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.simpleWindow()));
    auto *root = app.simpleWindow()->findChild<SimpleRootView *>();
    ASSERT_NE(root, nullptr);
    auto *home = qobject_cast<SimpleHomeView *>(root->content()->tabView());
    ASSERT_NE(home, nullptr);
    StatusModel &status = *home->statusModel();
    auto *header = home->findChild<HomeHeaderRow *>(u"HomeHeaderRow"_s);
    auto *grid = home->findChild<SuggestionGrid *>(u"SuggestionGrid"_s);
    ASSERT_TRUE(header && grid);

    // The service's status says the disk is under the warning level.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return status.serviceInstalled() && status.serviceLoaded() && status.status() && status.status()->markerOk
                && status.status()->lowSpaceWarnGb == 1000000 && status.status()->internalFreeGb == 100;
        },
        kSuggestionsWaitMs))
        << "installed " << status.serviceInstalled() << " loaded " << status.serviceLoaded() << " status "
        << status.status().has_value() << " marker " << (status.status() && status.status()->markerOk) << " warn "
        << (status.status() ? status.status()->lowSpaceWarnGb : -1) << " free "
        << (status.status() ? status.status()->internalFreeGb : -1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return header->titleText() == u"Your startup disk is getting full."_s; }, kSuggestionsWaitMs))
        << header->titleText().toStdString();
    EXPECT_EQ(header->headline().tone, StatusHeadline::Tone::Orange);
    EXPECT_EQ(header->dotColour(), QColor(255, 149, 0));

    // The Big Apps card once the apps are counted.
    SimpleHomeModel &model = SimpleHomeModel::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.bigAppCount() == 3; }, kSuggestionsWaitMs)) << model.bigAppCount();
    const QString subtitle = u"3 apps \u00b7 "_s + QString::number(model.bigAppGB()) + u" GB to move"_s;
    EXPECT_EQ(model.bigAppGB(), 6);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const SimpleFeatureChip *apps = grid->chip(SimpleActionID::ReviewApps);
            return apps && apps->inputs().subtitle == subtitle && apps->isVisible();
        },
        kSuggestionsWaitMs));
    // The model's first refresh done, so the chips stand still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRefreshing(); }, kSuggestionsWaitMs));
    QPointer<SimpleFeatureChip> apps = grid->chip(SimpleActionID::ReviewApps);
    ASSERT_NE(apps, nullptr);
    EXPECT_EQ(apps->inputs().title, u"Big Apps"_s);
    QTest::qWait(500);
    WidgetChecks::saveScreenImage(u"home-e2e-header-row"_s, shownRect(*root, *header, 10));

    // The pointer on its info button: the bubble explains it above the button.
    auto *bubble = home->findChild<CardInfoBubble *>();
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(RealPointer::moveTo(*apps->infoButton(), apps->infoButton()->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bubble->isVisible(); }, kSuggestionsWaitMs));
    EXPECT_EQ(bubble->title(), u"Big Apps"_s);
    EXPECT_TRUE(bubble->text().startsWith(u"Large apps (over 2 GB)"_s));
    EXPECT_LT(bubble->bubbleGeometry().bottom(), apps->infoButton()->mapTo(home, QPoint(0, 0)).y());
    QTest::qWait(400);
    const QRect gridShown = shownRect(*root, *grid);
    WidgetChecks::saveScreenImage(u"home-e2e-suggestions-bubble"_s, gridShown.adjusted(0, -220, 0, 0));

    // Off the button, the bubble goes; a click on the card opens the Apps window.
    const QPoint onCard = apps->cardRect().topLeft().toPoint() + QPoint(24, int(apps->cardRect().height() / 2));
    ASSERT_TRUE(RealPointer::moveTo(*apps, onCard));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bubble->isVisible(); }, kSuggestionsWaitMs))
        << "the pointer left the button";
    ASSERT_TRUE(RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor([] { return shownAppsWindow() != nullptr; }, kSuggestionsWaitMs));
    shownAppsWindow()->close();
    m_harness->delegate().simpleWindow()->activateWindow();

    // The bell opens the notification bubble with the centre's items.
    NotificationCenterStore &centre = NotificationCenterStore::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !centre.items().isEmpty(); }, kSuggestionsWaitMs));
    if (centre.isPresented()) {
        centre.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !centre.isPresented(); }, kSuggestionsWaitMs));
    }
    EXPECT_EQ(header->bell()->toolTip(), HomeScreen::bellHelpText(centre.attentionCount()));
    ASSERT_TRUE(RealPointer::moveTo(*header->bell(), header->bell()->rect().center()));
    ASSERT_TRUE(RealPointer::click());
    auto *notifications = home->findChild<NotificationBubble *>(u"NotificationBubble"_s);
    ASSERT_NE(notifications, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return centre.isPresented() && notifications->isVisible(); }, kSuggestionsWaitMs));
    QStringList listed;
    for (const NotificationRow *row : notifications->findChildren<NotificationRow *>()) {
        if (row->isVisibleTo(notifications))
            listed << row->item().id;
    }
    QStringList expected;
    for (const AppNotification &item : centre.items())
        expected << item.id;
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    QTest::qWait(400);
    WidgetChecks::saveScreenImage(u"home-e2e-bell-open"_s, shownRect(*root, *home).adjusted(0, 0, 0, -300));
    ASSERT_TRUE(RealPointer::moveTo(*header->bell(), header->bell()->rect().center()));
    ASSERT_TRUE(RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !centre.isPresented(); }, kSuggestionsWaitMs));

    // Hot Keys: a popover window of its own, its arrow at the button as the screen shows it.
    QAbstractButton *hotKeys = header->shortcutsButton();
    ASSERT_TRUE(RealPointer::moveTo(*hotKeys, hotKeys->rect().center()));
    ASSERT_TRUE(RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return header->shortcutsPopover() && header->shortcutsPopover()->isVisible(); }, kSuggestionsWaitMs));
    QPointer<QWidget> popover = header->shortcutsPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_TRUE(popover->isWindow());
    EXPECT_EQ(popover->graphicsProxyWidget(), nullptr) << "outside the scaled scene";
    const QRect button = shownRect(*root, *hotKeys);
    EXPECT_NEAR(popover->geometry().top(), button.bottom() + 1, 2);
    EXPECT_LE(popover->geometry().left(), button.center().x());
    EXPECT_GE(popover->geometry().right(), button.center().x());
    auto *help = popover->findChild<ShortcutsHelp *>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->showsJunkSection());
    QTest::qWait(400);
    WidgetChecks::saveScreenImage(u"home-e2e-hot-keys"_s, popover->frameGeometry().adjusted(-40, -60, 40, 10));
    // A click outside closes it.
    ASSERT_TRUE(RealPointer::moveTo(*apps, apps->cardRect().center().toPoint()));
    ASSERT_TRUE(RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover.isNull() || !popover->isVisible(); }, kSuggestionsWaitMs));
    EXPECT_FALSE(home->screen().showShortcuts());
    EXPECT_EQ(m_harness->exits, 0);
}

} // namespace
