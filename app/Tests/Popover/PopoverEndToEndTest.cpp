// A new user's first popover: the real gates, tray icon, installer, launchctl stand-in and
// service script, on a real ext4 drive: the drive watched and pulled, and space freed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "PopoverEndToEndFixture.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/AutostartEntry.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/PopoverWindow.h"
#include "Popover/Views/ActionsSection.h"
#include "Popover/Views/CapacityCardsView.h"
#include "Popover/Views/ContentView.h"
#include "Popover/Views/BottomBar.h"
#include "Popover/Views/FreeSpaceResultBlock.h"
#include "Popover/Views/HeaderView.h"
#include "Popover/Views/MorePanel.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/StatusRowsView.h"
#include "RestorePoints/TimeMachineManager.h"
#include "Service/StatusModel.h"
#include "Space/SpaceStubs.h"
#include "Space/Views/FreeSpaceProgressView.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using PopoverEndToEnd::shootScreen;
using PopoverEndToEnd::windowsTitled;

namespace
{

void screenshot(QWidget &popover, const QString &name)
{
    QTest::qWait(300);
    WidgetChecks::saveScreenshot(popover, name);
}

QAction *menuItem(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

using PopoverEndToEndTest = PopoverEndToEndFixture;

TEST_F(PopoverEndToEndTest, ANewUserInstallsTheServiceFromThePopoverAndWatchesTheDrive)
{
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    prepareDrive();
    QWidget *icon = nullptr;
    launchPastTheGates(icon);
    if (::testing::Test::HasFatalFailure())
        return;
    QTest::qWait(300);
    ASSERT_NE(content(), nullptr);
    QList<ContentView::ServiceArea> seen;
    const auto sample = [&] {
        if (seen.isEmpty() || seen.last() != content()->serviceArea())
            seen << content()->serviceArea();
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, sample);
    watch.start(10);

    QTest::mouseClick(icon, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().popover()->isShown(); }, kWaitMs));
    ASSERT_EQ(content()->serviceArea(), ContentView::ServiceArea::InstallPanel);
    screenshot(*delegate().popover(), u"popover-e2e-install-panel"_s);

    // The panel installs by itself; the model finds the service and its first status.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content()->serviceArea() == ContentView::ServiceArea::Running; },
        kWaitMs))
        << "area " << int(content()->serviceArea());
    // The wait can see the change before the watch's next tick does.
    sample();
    EXPECT_TRUE(QFileInfo::exists(m_home.file(u".velmora/velmora.sh"_s)));
    EXPECT_EQ(seen.value(0), ContentView::ServiceArea::InstallPanel);
    EXPECT_EQ(seen.last(), ContentView::ServiceArea::Running);
    // Whatever showed between install and running, it was the waiting (or stopped) state.
    for (const ContentView::ServiceArea a : seen.mid(1, seen.size() - 2))
        EXPECT_NE(a, ContentView::ServiceArea::InstallPanel);

    StatusModel &model = *delegate().model();
    const auto driveReady = [&] { return model.status() && model.status()->mounted && model.status()->markerOk; };
    ASSERT_TRUE(QTest::qWaitFor(driveReady, kWaitMs)) << content()->header()->statusText().toStdString();
    QTest::qWait(100);
    EXPECT_EQ(content()->capacityCards()->driveCard().usage->text().contains(u" used of "_s), true);
    EXPECT_EQ(row(u"NVMe"_s), u"Mounted at "_s + m_drive.path());
    screenshot(*delegate().popover(), u"popover-e2e-running"_s);

    ActionsSection *actions = content()->actionsSection();
    ASSERT_TRUE(actions->button(u"Run Rules Only"_s)->isEnabled());
    QTest::mouseClick(actions->button(u"Pause"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions->button(u"Resume"_s) != nullptr; }, kWaitMs));
    EXPECT_EQ(row(u"Auto-actions"_s), u"Paused"_s);
    EXPECT_FALSE(actions->button(u"Run Rules Only"_s)->isEnabled());
    EXPECT_FALSE(actions->button(u"Clean App Caches"_s)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.actionsInFlight().isEmpty(); }, kWaitMs));
    QTest::mouseClick(actions->button(u"Resume"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions->button(u"Pause"_s) != nullptr; }, kWaitMs));
    EXPECT_NE(row(u"Auto-actions"_s), u"Paused"_s);
    EXPECT_TRUE(actions->button(u"Run Rules Only"_s)->isEnabled());
    EXPECT_TRUE(actions->button(u"Clean App Caches"_s)->isEnabled());

    // Pulled: the next status write says so.
    ASSERT_TRUE(m_drive.unplug());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return content()->header()->statusText() == u"External drive disconnected"_s
                  && content()->capacityCards()->driveCard().usage->text() == u"Not mounted"_s; },
        kWaitMs))
        << content()->header()->statusText().toStdString();
    EXPECT_EQ(content()->capacityCards()->driveCard().free->text(), u"\u2014"_s);
    screenshot(*delegate().popover(), u"popover-e2e-unplugged"_s);
}

TEST_F(PopoverEndToEndTest, ANewUserFreesSpaceFromThePopoverAndSeesItRecorded)
{
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    prepareDrive();
    // One rule that archives old downloads, and app caches the cleaner may empty.
    QFile conf(m_home.file(u".velmora/velmora.conf"_s));
    ASSERT_TRUE(conf.open(QIODevice::Append));
    conf.write("APP_CACHE_SAFE_DIRS=(Cache)\nRULES=(\n\"archive_old|$HOME/Downloads|Archive|30|\"\n)\n");
    conf.close();
    // An old download the rule archives and an application's cache the cleaner empties.
    const QString old = m_home.file(u"Downloads/old.iso"_s);
    ASSERT_TRUE(SpaceStubs::writeBytes(old, QByteArray(200000, 'i')));
    ASSERT_TRUE(SpaceStubs::setModified(old, (QDateTime::currentSecsSinceEpoch() - 60 * 86400) * 1'000'000'000));
    ASSERT_TRUE(SpaceStubs::writeBytes(m_home.file(u".cache/AppA/Cache/c1"_s), QByteArray(30000, 'c')));

    QWidget *icon = nullptr;
    openPopoverOnTheReadyDrive(icon);
    if (::testing::Test::HasFatalFailure())
        return;

    PopoverButton *freeUp = content()->actionsSection()->button(u"Free Up Space Now"_s);
    ASSERT_NE(freeUp, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return freeUp->isEnabled(); }, kWaitMs));
    QTest::mouseClick(freeUp, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return content()->freeSpaceSheet() && content()->freeSpaceSheet()->isVisible(); }, kWaitMs));
    auto *console = content()->freeSpaceSheet()->findChild<FreeSpaceProgressView *>();
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->look().title == u"Free Up Space complete"_s; }, kWaitMs))
        << console->consoleText().toStdString();
    EXPECT_TRUE(console->consoleText().startsWith(u"Free Up Space \u2014 started at "_s)) << console->consoleText().toStdString();
    EXPECT_TRUE(console->consoleText().contains(u"Files relocated to NVMe: 1"_s)) << console->consoleText().toStdString();
    EXPECT_TRUE(console->isScrolledToEnd());
    shootScreen(*content()->freeSpaceSheet(), u"free-space-e2e-complete"_s);
    EXPECT_FALSE(QFile::exists(old));

    // Its record, as the store writes it on the quit path.
    ASSERT_TRUE(BackgroundJobsStore::shared().flushNow());
    QFile jobs(m_home.file(u".velmora/state/background-jobs.ndjson"_s));
    ASSERT_TRUE(jobs.open(QIODevice::ReadOnly));
    std::optional<nlohmann::json> record;
    for (const QByteArray &line : jobs.readAll().split('\n')) {
        const nlohmann::json json = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (json.is_object() && json.value("kind", std::string()) == "free_up_space")
            record = json;
    }
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("lastOutcome", std::string()), "ok") << record->dump();
    EXPECT_EQ(record->value("itemsHandled", qint64(-1)), 1) << record->dump();

    // The moves became a restore point of the free-space run.
    const auto importedItems = [] {
        std::vector<RestorePointItem> items;
        TimeMachineManager &manager = TimeMachineManager::shared();
        std::vector<RestorePoint> points = manager.points();
        if (manager.openBatch())
            points.push_back(*manager.openBatch());
        for (const RestorePoint &point : points)
            if (point.trigger == RestoreTrigger::FreeUpSpace)
                items.insert(items.end(), point.items.begin(), point.items.end());
        return items;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !importedItems().empty(); }, kWaitMs));
    EXPECT_EQ(importedItems().front().originalPath, old);

    // Closing the sheet after the run shows its result banner at once; dismissed, it stays
    // away while the summary is the same.
    QTest::keyClick(console, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !content()->freeSpaceSheet(); }, kWaitMs));
    // (The popover itself may have closed as the sheet took the focus.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return content()->freeSpaceResultPlace()->isVisibleTo(content()); }, kWaitMs));
    EXPECT_TRUE(content()->freeSpaceResultBlock()->headline().startsWith(u"Freed "_s))
        << content()->freeSpaceResultBlock()->headline().toStdString();
    shootScreen(*delegate().popover(), u"free-space-e2e-popover-after"_s);
    QTest::mouseClick(content()->freeSpaceResultBlock()->dismissButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !content()->freeSpaceResultPlace()->isVisibleTo(content()); }, kWaitMs));
    content()->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !content()->viewState().isRefreshing; }, kWaitMs));
    EXPECT_FALSE(content()->freeSpaceResultPlace()->isVisibleTo(content()));

    QProcess health;
    health.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, { u"health"_s });
    ASSERT_TRUE(health.waitForFinished(kWaitMs));
    const QString rows = QString::fromUtf8(health.readAllStandardOutput());
    EXPECT_TRUE(rows.contains(QRegularExpression(u"\tFree Up Space engine\tIdle \u00b7 last run [^\t]+\t"_s))) << rows.toStdString();
}

TEST_F(PopoverEndToEndTest, ANewUserFindsTheDriveAndMaintenanceActionsInTheMorePanel)
{
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    prepareDrive();
    QWidget *icon = nullptr;
    openPopoverOnTheReadyDrive(icon);
    if (::testing::Test::HasFatalFailure())
        return;

    // The drive is marked and mounted: transfer and backup are offered, remount is not needed.
    QTest::mouseClick(content()->bottomBar()->moreButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content()->morePanel() && content()->morePanel()->isVisible(); }, kWaitMs));
    MorePanel *more = content()->morePanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(more, kWaitMs));
    const QStringList titles = more->rowTitles();
    EXPECT_EQ(titles.mid(0, 3), (QStringList { u"Transfer Drive\u2026"_s, u"Backup Drive\u2026"_s, u"Remount NVMe"_s }));
    EXPECT_FALSE(more->row(MoreMenu::Action::Remount)->isEnabled());
    EXPECT_TRUE(more->row(MoreMenu::Action::Eject)->isEnabled());
    EXPECT_GE(more->geometry().top(), more->screen()->availableGeometry().top()) << "the panel starts off the screen";
    shootScreen(*more, u"more-panel-e2e"_s);

    // Start at login: the switch flips, says so and writes the autostart entry.
    QAction *login = more->startAtLoginAction();
    EXPECT_EQ(login->text(), u"Start at login  \u2717"_s);
    EXPECT_FALSE(QFileInfo::exists(AutostartEntry::defaultPath()));
    login->trigger();
    EXPECT_EQ(login->text(), u"Start at login  \u2713"_s);
    EXPECT_EQ(more->messageLine()->text(), u"Velmora will start at login."_s);
    EXPECT_TRUE(QFileInfo::exists(AutostartEntry::defaultPath())) << AutostartEntry::defaultPath().toStdString();
    EXPECT_TRUE(more->isVisible());

    // The charts and the verifier open their windows and close the panel. (The verifier is
    // chosen from the maintenance submenu as it stands once the panel has gone.)
    QTest::mouseClick(more->row(MoreMenu::Action::Charts), Qt::LeftButton);
    EXPECT_FALSE(more->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windowsTitled(u"Velmora \u2014 Charts"_s).isEmpty(); }, kWaitMs));
    menuItem(more->maintenanceMenu(), u"Verify configuration\u2026"_s)->trigger();
    EXPECT_FALSE(content()->viewState().showMoreMenu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windowsTitled(u"Velmora \u2014 Verify Configuration"_s).isEmpty(); },
        kWaitMs));

    // The security policy opens in its own window, and again in the same one (the legal items
    // leave the panel as it is, so they are chosen from its submenu as it stands).
    for (int i = 0; i < 2; ++i) {
        menuItem(more->legalMenu(), u"Security Policy"_s)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !windowsTitled(u"Velmora \u2014 Security Policy"_s).isEmpty(); },
            kWaitMs));
        EXPECT_EQ(windowsTitled(u"Velmora \u2014 Security Policy"_s).size(), 1);
    }
    QWidget *policy = windowsTitled(u"Velmora \u2014 Security Policy"_s).first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(policy, kWaitMs));
    EXPECT_EQ(policy->size(), QSize(900, 640));
    QTest::qWait(300);
    shootScreen(*policy, u"more-panel-e2e-security-policy"_s);
}

} // namespace
