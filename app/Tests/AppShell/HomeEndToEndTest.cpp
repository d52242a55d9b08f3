// The Home tab as a new user meets it: the simple window over the real service script on a
// fresh home with package caches and old Trash items, a Free Up Space run followed in the care
// sheet, closed and reopened, a second run, and a remote nudge's "Open Virir Ezov" that deletes
// nothing until the sheet's own "Run Quillo" is pressed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "AppCatalogue/AppUninstaller.h"
#include "AppShell/AppShellHarness.h"
#include "AppShell/SimpleHomeLaunch.h"
#include "AppShell/GatePresses.h"
#include "Foundation/AppNotification.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/UserDefaults.h"
#include "Service/StatusModel.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/SmartCareRunner.h"
#include "SimpleHome/Views/CareButton.h"
#include "SimpleHome/Views/HeroStatButton.h"
#include "SimpleHome/Views/ScheduleTiles.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "SimpleHome/Views/SimpleSmartCareSheet.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kHomeWaitMs = 90000;
using Stage = SmartCareRunner::Stage;

void screenshot(const QString &name)
{
    QTest::qWait(300);
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u"/home-e2e-"_s + name + u".png"_s));
}

// A file of `size` (fallocate's units) allocated on disk: the care run reclaims a category
// only from 50 MB on.
void allocated(const QString &path, const QString &size)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_EQ(QProcess::execute(u"fallocate"_s, { u"-l"_s, size, path }), 0);
}

class HomeEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        NeighbourCallLog::clear();
        // A fifth of the waits: the care run's 15-second review takes three.
        m_env.set("VELMORA_TEST_TIME_SCALE", u"0.2"_s);
        prepareHomeWithoutDrive(m_home, m_env);
        // Nobody holds the clutter: the in-use probe's own answers are the script's tests'. A
        // real lsof here scans the whole machine, beside other tests' mounts, and can outlast the
        // probe, which then keeps the item.
        ScriptHarness tools(m_home);
        m_env.set("VL_LSOF", tools.fakeTool(u"LSOF"_s, u"exit 1"_s));
        seedClutter();
        // The run's "freed" compares free space before and after; other tests filling the same
        // disk meanwhile would hide what it cleared, so the test home's own usage stands for it.
        SmartCareRunner::shared().setMeasureAvailableForTesting(
            [home = m_home.path()] { return kMeasuredVolumeBytes - AppUninstaller::allocatedSize(home); });
    }
    void TearDown() override
    {
        SmartCareRunner::shared().setMeasureAvailableForTesting({});
    }
    static constexpr qint64 kMeasuredVolumeBytes = qint64(1) << 40;

    // Package caches where the script's table puts them on Linux, and a Trash with one item
    // trashed long ago and one today.
    void seedClutter()
    {
        allocated(cacheHome() + u"/pip/http/blob"_s, u"40M"_s);
        allocated(m_home.file(u".npm/_cacache/content-v2/blob"_s), u"40M"_s);
        const QString trash = dataHome() + u"/Trash"_s;
        allocated(trash + u"/files/old report.txt"_s, u"60M"_s);
        writeFile(trash + u"/info/old report.txt.trashinfo"_s,
            "[Trash Info]\nPath=/tmp/old%20report.txt\nDeletionDate=2020-01-02T03:04:05\n");
        writeFile(trash + u"/files/today.txt"_s, QByteArray(4096, 't'));
        writeFile(trash + u"/info/today.txt.trashinfo"_s,
            "[Trash Info]\nPath=/tmp/today.txt\nDeletionDate="
                + QDateTime::currentDateTime().toString(u"yyyy-MM-ddTHH:mm:ss"_s).toUtf8() + "\n");
    }

    QString cacheHome() const
    {
        return qEnvironmentVariable("XDG_CACHE_HOME", m_home.file(u".cache"_s));
    }
    QString dataHome() const
    {
        return qEnvironmentVariable("XDG_DATA_HOME", m_home.file(u".local/share"_s));
    }

    // The lines of the script's log that deleting commands wrote.
    QStringList reclaimLines() const
    {
        QFile file(m_home.file(u".velmora/velmora.log"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList found;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.contains(u"reclaim"_s))
                found << line;
        }
        return found;
    }

    bool cluttered() const
    {
        return QFileInfo::exists(cacheHome() + u"/pip/http"_s) || QFileInfo::exists(m_home.file(u".npm/_cacache/content-v2"_s))
            || QFileInfo::exists(dataHome() + u"/Trash/files/old report.txt"_s);
    }

    // For a failure's message: the script's log, which tells what each reclaim removed.
    std::string scriptLog() const
    {
        QFile file(m_home.file(u".velmora/velmora.log"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // The sheet on screen, once it shows.
    SimpleSmartCareSheet *sheetOf(SimpleHomeView *home)
    {
        SimpleSmartCareSheet *sheet = nullptr;
        if (!QTest::qWaitFor([&] { return (sheet = home->careSheet()) && sheet->isVisible(); }, kHomeWaitMs))
            return nullptr;
        return QTest::qWaitForWindowExposed(sheet) ? sheet : nullptr;
    }

    // The simple window on its Home tab once the status and the plan are in and the care card
    // has come in (it no longer draws through its fade); null when that does not happen.
    SimpleHomeView *openHome()
    {
        AppDelegate &app = m_harness.delegate();
        app.setUpMainUI();
        app.showSimpleWindow(SimpleTab::Home, true);
        if (!QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, kHomeWaitMs))
            return nullptr;
        auto *root = app.simpleWindow()->findChild<SimpleRootView *>();
        auto *home = root ? qobject_cast<SimpleHomeView *>(root->content()->tabView()) : nullptr;
        if (!home || !QTest::qWaitFor([&] { return home->statusModel()->status().has_value(); }, kHomeWaitMs)
            || !QTest::qWaitFor([] { return SimpleHomeModel::shared().plan().has_value(); }, kHomeWaitMs))
            return nullptr;
        QWidget *careCard = home->findChild<QWidget *>(u"CareCard"_s);
        if (!careCard || !QTest::qWaitFor([&] { return careCard->graphicsEffect() == nullptr; }, kHomeWaitMs))
            return nullptr;
        return home;
    }

    static bool waitForStage(Stage stage)
    {
        return QTest::qWaitFor([&] { return SmartCareRunner::shared().stage() == stage; }, kHomeWaitMs);
    }

    TempHome m_home;
    ScopedEnvironment m_env;
    AppShellHarness m_harness;
};

TEST_F(HomeEndToEndTest, FreeUpSpaceRunsFollowedInTheSheetAndANudgeAsksBeforeDeleting)
{
    SimpleHomeView *home = openHome();
    ASSERT_NE(home, nullptr);
    QWidget *driveCard = home->findChild<QWidget *>(u"DriveSetupSection"_s);
    ASSERT_NE(driveCard, nullptr);
    EXPECT_TRUE(driveCard->isVisible());
    screenshot(u"1-home"_s);

    // Free Up Space: a run starts and the sheet follows its review.
    home->screen().perform(SimpleActionID::FreeUpSpace);
    SimpleSmartCareSheet *sheet = sheetOf(home);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(SmartCareRunner::shared().stage(), Stage::Reviewing);
    EXPECT_FALSE(sheet->isConfirming());
    EXPECT_EQ(sheet->progressLine(), u"Reviewing and optimising the plan \u2014 nothing changed yet."_s);
    screenshot(u"2-sheet-reviewing"_s);
    // Closed during the review, the run goes on.
    QPushButton *close = shownButton(sheet, u"Close"_s);
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home->careSheet(); }, kHomeWaitMs));
    EXPECT_TRUE(SmartCareRunner::shared().isBusy());

    // Tapped again meanwhile: no second run, the sheet where the run is, then its result.
    ASSERT_TRUE(waitForStage(Stage::Running));
    home->screen().perform(SimpleActionID::FreeUpSpace);
    sheet = sheetOf(home);
    ASSERT_NE(sheet, nullptr);
    if (SmartCareRunner::shared().stage() == Stage::Running) {
        EXPECT_TRUE(sheet->progressLine().endsWith(u" \u00b7 you can close this \u2014 it keeps working."_s))
            << sheet->progressLine().toStdString();
        screenshot(u"3-sheet-running"_s);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resultShown(); }, kHomeWaitMs));
    EXPECT_TRUE(sheet->resultText().contains(u"freed about "_s, Qt::CaseInsensitive)) << sheet->resultText().toStdString();
    EXPECT_FALSE(cluttered());
    EXPECT_TRUE(QFileInfo::exists(dataHome() + u"/Trash/files/today.txt"_s)) << "a recent Trash item stays";
    const QStringList afterFirst = reclaimLines();
    EXPECT_FALSE(afterFirst.isEmpty());
    screenshot(u"4-sheet-done"_s);
    // Return answers "Done" now.
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home->careSheet(); }, kHomeWaitMs));

    // Tapped once done: a second run starts.
    home->screen().perform(SimpleActionID::FreeUpSpace);
    sheet = sheetOf(home);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(SmartCareRunner::shared().stage(), Stage::Reviewing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resultShown(); }, kHomeWaitMs));
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home->careSheet(); }, kHomeWaitMs));

    // A nudge's "Open Virir Ezov" over fresh clutter: the sheet asks, and nothing runs or
    // deletes while it waits, longer than a review would take.
    seedClutter();
    const QStringList beforeNudge = reclaimLines();
    const std::optional<NotifAction> nudge = NotifAction::parse(u"openSmartCare"_s);
    ASSERT_TRUE(nudge.has_value());
    home->screen().perform(*nudge);
    sheet = sheetOf(home);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isConfirming());
    EXPECT_EQ(sheet->buttonText(), u"Close | Run Quillo"_s);
    screenshot(u"5-sheet-asks-first"_s);
    QTest::qWait(4000);
    EXPECT_EQ(SmartCareRunner::shared().stage(), Stage::Done);
    EXPECT_EQ(reclaimLines(), beforeNudge);
    EXPECT_TRUE(cluttered());

    // Its "Run Quillo" runs it.
    QTest::mouseClick(shownButton(sheet, u"Run Quillo"_s), Qt::LeftButton);
    EXPECT_EQ(SmartCareRunner::shared().stage(), Stage::Reviewing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resultShown(); }, kHomeWaitMs));
    EXPECT_GT(reclaimLines().size(), beforeNudge.size()) << sheet->resultText().toStdString() << " steps "
                                                         << SmartCareRunner::shared().steps().size();
    EXPECT_FALSE(cluttered());
    screenshot(u"6-sheet-done-after-confirm"_s);
    EXPECT_EQ(m_harness.exits, 0);
}

TEST_F(HomeEndToEndTest, TheOrbRunsQuilloAndTheCardThenTellsWhenAndWhatItCleared)
{
    // The service runs as after set-up, its watch loop writing the status every second.
    writeFile(m_home.file(u".velmora/velmora.conf"_s),
        "NVMe=\"" + m_home.file(u"Volumes/NVMe"_s).toUtf8() + "\"\nWATCH_INTERVAL_SECS=1\nRULES=(\n)\n");
    const ScriptHarness script(m_home);
    const LoadedService service(script.writeServicePlist());
    ASSERT_TRUE(service.isRunning());

    SimpleHomeView *home = openHome();
    ASSERT_NE(home, nullptr);
    auto *orb = home->findChild<CareButton *>();
    auto *tiles = home->findChild<ScheduleTiles *>();
    ASSERT_NE(orb, nullptr);
    ASSERT_NE(tiles, nullptr);
    EXPECT_TRUE(orb->isVisible());
    EXPECT_TRUE(orb->isAnimating());
    EXPECT_EQ(orb->caption(), u"Run Quillo - Your AI Assistant"_s);
    EXPECT_EQ(tiles->lastCleanupTile()->value(), u"Never"_s);
    EXPECT_EQ(tiles->rulesTile()->value(), u"0"_s);
    screenshot(u"orb-1-idle"_s);

    // One click on the orb: the run starts and the caption says how to follow it.
    QTest::mouseClick(orb, Qt::LeftButton, {}, orb->orbCentre().toPoint());
    EXPECT_TRUE(SmartCareRunner::shared().isBusy());
    EXPECT_EQ(orb->caption(), u"Working\u2026 tap to view"_s);
    EXPECT_EQ(home->careSheet(), nullptr) << "a tap that starts the run opens no sheet";
    ASSERT_TRUE(waitForStage(Stage::Running));
    EXPECT_EQ(orb->caption(), u"Working\u2026 tap to view"_s);
    EXPECT_EQ(home->screen().carePhase(), HomeScreen::CarePhase::Running);
    screenshot(u"orb-2-running"_s);

    // The run ends and settles: its summary is the care note, the tile tells when it ran.
    ASSERT_TRUE(waitForStage(Stage::Done));
    EXPECT_EQ(orb->caption(), u"Run Quillo - Your AI Assistant"_s);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return home->screen().carePhase() == HomeScreen::CarePhase::Idle; }, kHomeWaitMs));
    const QString summary = SmartCareRunner::shared().careSummary();
    EXPECT_FALSE(summary.isEmpty());
    EXPECT_EQ(home->screen().careNote(), std::optional<QString>(summary));
    EXPECT_FALSE(cluttered()) << summary.toStdString() << "\n" << scriptLog();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tiles->lastCleanupTile()->value() != u"Never"_s; }, kHomeWaitMs))
        << "the service's status never told of the run";
    screenshot(u"orb-3-settled"_s);
    EXPECT_EQ(m_harness.exits, 0);
}

} // namespace
