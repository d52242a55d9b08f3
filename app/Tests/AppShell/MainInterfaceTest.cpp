/*
 * Builds the application's real main interface in a temporary home and checks what it shows: the
 * tray icon with its dot and badge, the popover, the status menu, the simple window and the
 * taskbar count. The fixture prepares folders, environment and harness; a test then writes a
 * status file, builds, and waits on the event loop until the expected state arrives. Shared
 * objects such as the bus, the runner and the notification store carry each change to the
 * delegate, and the tests read the result from its accessors or from the icon's pixels. Order
 * matters: the status file and the UIMode preference are in place before the build. Blinking and
 * flashing are measured in real time.
 */
#include <cmath>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QVariantMap>

#include "Cloud/RemoteManager.h"
#include "AppCatalogue/AppDiscovery.h"
#include "AppShell/AppShellHarness.h"
#include "AppShell/Views/MainMenu.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Foundation/StateFiles.h"
#include "Engagement/EngagementStore.h"
#include "Support/EngagementFeeds.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Junk/GlobalHotKey.h"
#include "Junk/JunkHotKeys.h"
#include "JunkCurtain/JunkController.h"
#include "JunkCurtain/JunkCurtain.h"
#include "Notifications/NotificationCenterStore.h"
#include "Foundation/NotificationDrain.h"
#include "Support/ReadyUpdates.h"
#include "Updates/AutoUpdater.h"
#include "CleanupRules/GeneratedRulesStore.h"
#include "Support/ProposedRules.h"
#include "Platform/AppBus.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/PopoverWindow.h"
#include "Platform/Views/StatusItem.h"
#include "Popover/Views/ContentView.h"
#include "Relocation/LocalFolderMover.h"
#include "Service/MeetingMonitor.h"
#include "Service/StatusModel.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Space/FreeSpaceRunner.h"
#include "Support/HeldScriptRun.h"
#include "Support/PrivateSessionBus.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper limit, not a delay: qWaitFor() returns as soon as its condition holds, so a passing
// test does not spend the 30 seconds.
constexpr int kMainInterfaceWaitMs = 30000;

// Compared for exact equality with the dot's colour and with drawn pixels, so a change of shade in
// the application has to be repeated here. In the tests below green means busy, blue an update or
// suggestions, orange a warning or a pause, and red a missing drive or marker or a failed job.
const QColor kGreen(0x34, 0xc7, 0x59);
const QColor kBlue(0x00, 0x7a, 0xff);
const QColor kOrange(0xff, 0x95, 0x00);
const QColor kRed(0xff, 0x3b, 0x30);

// Marks in the call log each object that becomes a child of `parent`, by address: the moment
// is the child's construction, before its class is known.
class ChildAddedMarker final : public QObject
{
public:
    // The marker does not become a child of `parent`, so it leaves no mark of its own. Qt drops
    // the filter when the marker is destroyed.
    explicit ChildAddedMarker(QObject *parent)
    {
        parent->installEventFilter(this);
    }

    // Builds the text both for recording and for the later search, so the two cannot drift apart.
    // An address of 255 gives "child added 0xff".
    static QString mark(const QObject *child)
    {
        return u"child added 0x"_s + QString::number(reinterpret_cast<quintptr>(child), 16);
    }

protected:
    // Qt delivers ChildAdded synchronously, from within the child's QObject constructor, so the
    // mark lands in the log exactly between the steps before and after it. At that point the
    // pointer is good for its address only. Returning false lets the parent handle the event as
    // usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded)
            NeighbourCallLog::record(mark(static_cast<QChildEvent *>(event)->child()));
        return false;
    }
};

// What the LauncherEntry signals on the bus said.
class LauncherEntryRecorder final : public QObject
{
    Q_OBJECT

public:
    struct Update {
        QString uri;
        qint64 count = -1;
        bool visible = false;
    };
    QList<Update> updates;

public Q_SLOTS:
    // The name and parameter types must match the SLOT() text given to the bus connection, which
    // is looked up at run time.
    void update(const QString &uri, const QVariantMap &properties)
    {
        // A property absent from the signal is recorded as 0 or false, because an invalid QVariant
        // converts to those.
        updates.append({ uri, properties.value(u"count"_s).toLongLong(), properties.value(u"count-visible"_s).toBool() });
    }
};

// The commonest opaque colour in `area` of `image` other than the white of the label and
// the border.
QRgb badgeColour(const QImage &image, const QRect &area)
{
    // Tallies the solid pixels by colour. Half-transparent edge pixels fail the alpha test and
    // white, with lightness 255, fails the other; the badge colours pass easily, for example kBlue
    // with (255 + 0) / 2 = 127 and kRed with (255 + 48) / 2 = 151.
    QHash<QRgb, int> counts;
    // bottom() and right() of a QRect are the last row and column inside it, hence `<=`.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && c.lightness() < 230)
                ++counts[c.rgb()];
        }
    }
    // Stays 0 when no pixel qualifies. That is transparent black and equals none of the expected
    // colours, whose rgb() has alpha 255, so an undrawn badge cannot pass for a drawn one.
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// One dot as the tray shows it at a moment; none is hidden.
struct DotSample {
    // Milliseconds since the sampling began, not since the build.
    qint64 at;
    std::optional<StatusItem::Dot> dot;
};

// The main interface of an installed service whose status file says what the test wants.
class MainInterfaceTest : public ::testing::Test
{
protected:
    // The log is emptied first so that a test sees its own calls alone. The drive is an ordinary
    // folder inside the temporary home: a status file can call it mounted, yet it is no mount
    // point, which the test of the waiting move relies on.
    void SetUp() override
    {
        NeighbourCallLog::clear();
        pointServicesAtClosedPort(m_env);
        installBundledScripts(m_home.path());
        m_drive = m_home.file(u"Volumes/NVMe"_s);
        QDir().mkpath(m_drive);
    }

    // Has to come before the build, whose first status read is what the tests wait for. The three
    // flags are independent, so a paused service with a missing drive can be described too.
    void writeStatus(bool mounted, bool marker, bool paused = false)
    {
        writeFile(m_home.file(u".velmora/state/status.json"_s), statusFile(m_drive, mounted, marker, paused));
    }

    // Builds the interface and waits for the first status read.
    void build()
    {
        // Suits status files that can be read. The test with a mistyped file never gets a status,
        // so it calls setUpMainUI() itself and waits for the error instead.
        delegate().setUpMainUI();
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().model()->status().has_value(); }, kMainInterfaceWaitMs));
    }

    AppDelegate &delegate()
    {
        return m_harness.delegate();
    }
    // Valid only after setUpMainUI(), which creates the status item; the pointer is dereferenced
    // without a check.
    StatusItem &item()
    {
        return *delegate().statusItem();
    }

    // Reads the dot roughly every 25 ms. The pauses are qWait() calls, which run the event loop,
    // so the blink timer keeps ticking between samples; a plain sleep would freeze the dot. On a
    // busy machine samples lie further apart, so callers go by the recorded times.
    std::vector<DotSample> sampleDot(int forMs)
    {
        std::vector<DotSample> samples;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < forMs) {
            samples.push_back({ clock.elapsed(), item().dot() });
            QTest::qWait(25);
        }
        return samples;
    }

    // Members are constructed in this order and destroyed in reverse: the harness comes up once
    // the home and environment objects exist, and goes away before they do.
    TempHome m_home;
    ScopedEnvironment m_env;
    QString m_drive;
    AppShellHarness m_harness;
};

// ---- The build ----

TEST_F(MainInterfaceTest, TheBuildRunsItsStepsInOrderOnceAndDiscoversAppsLater)
{
    writeStatus(true, true);
    // The main menu's place among the steps: marked in the call log as it is built.
    ChildAddedMarker children(&delegate());
    // The Dock presence is applied: Settings' regular policy returns to accessory.
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Regular);
    // The build ends with a refresh of the accounts: the shared model starts to load.
    int accountRefreshes = 0;
    // Ties the connection to this test. RemoteManager::shared() outlives it, and the lambda holds
    // a reference to the local counter; `context` is declared after the counter, so it is
    // destroyed first and takes the connection with it.
    QObject context;
    QObject::connect(&RemoteManager::shared(), &RemoteManager::loadingChanged, &context, [&] {
        if (RemoteManager::shared().loading())
            ++accountRefreshes;
    });
    // Started before the build, so the later elapsed time covers the build as well as the delay
    // behind it.
    QElapsedTimer sinceBuild;
    sinceBuild.start();
    delegate().setUpMainUI();
    // Nothing has run the event loop since setUpMainUI() returned, so these checks require the
    // model, the item, the popover and the drain to be ready synchronously.
    EXPECT_TRUE(delegate().model()->isPolling());
    ASSERT_NE(delegate().statusItem(), nullptr);
    ASSERT_NE(delegate().popover(), nullptr);
    EXPECT_FALSE(delegate().popover()->isShown());
    // The drain is active: its queue is taken at once and every 2 seconds.
    EXPECT_TRUE(NotificationDrain::shared().isActive());

    // The log is cut down to these entries and compared as a whole list, so a missing step, a
    // swapped pair and a step that ran twice all fail. Other calls may occur in between.
    const QStringList steps = {
        // The start-up run of the cleanup coordinator, due although nothing ran yet.
        u"CleanupDiscovery.discoverSources()"_s,
        u"NVMeMountNotifier.start(handleDidMount:, handleDidUnmount:)"_s,
        u"SnapshotWriter.start()"_s,
        u"main menu built"_s,
        // The trigger set and the handler installed before the key is registered.
        u"GlobalHotKey.reregister() trigger handler"_s,
    };
    // The refresh comes at the end of the build, so the log is read after it. The wait also gives
    // work queued on the event loop a chance to record its steps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accountRefreshes >= 1; }, kMainInterfaceWaitMs));
    ASSERT_NE(delegate().mainMenu(), nullptr);
    QStringList seen = NeighbourCallLog::calls();
    // An address may have served a child deleted earlier: the menu's is the last.
    const qsizetype menuAt = seen.lastIndexOf(ChildAddedMarker::mark(delegate().mainMenu()));
    // lastIndexOf() gives -1 for an absent mark, which must not be used as an index below.
    ASSERT_GE(menuAt, 0);
    // The address differs from run to run, so it is swapped for the fixed text. This has to
    // precede the filtering, which would otherwise drop the mark as an unknown call.
    seen[menuAt] = u"main menu built"_s;
    seen.removeIf([&](const QString &call) { return !steps.contains(call); });
    EXPECT_EQ(seen, steps);
    // Super+Space is grabbed on the test's display.
    EXPECT_TRUE(m_harness.appsHotKey->isRegistered());
    // Zozi Zore wired and started: its keys grabbed, the edge watched, the sweep due; the
    // hooks open the delegate's Junk window.
    EXPECT_TRUE(m_harness.junkController->isWired());
    for (JunkHotKeys::Action action : JunkHotKeys::kActions)
        EXPECT_TRUE(m_harness.junkHotKeys->isRegistered(action)) << int(action);
    EXPECT_TRUE(m_harness.junkCurtain->isArmed());
    EXPECT_TRUE(m_harness.junkController->hasPruneTimer());
    m_harness.junkController->openWindow();
    // The window is looked for by its title among all top-level widgets, so the check covers the
    // hook's visible effect and not merely that it was called.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *window) {
                return window->isVisible() && window->windowTitle() == u"Velmora — Zozi Zore"_s;
            });
        },
        kMainInterfaceWaitMs));
    EXPECT_FALSE(delegate().mainMenu()->actions().isEmpty());
    EXPECT_EQ(ActivationPolicy::shared().policy(), ActivationPolicy::Policy::Accessory);
    // The meeting monitor runs: it made the state folder for its flag.
    EXPECT_TRUE(MeetingMonitor::shared().isTimerRunning());
    EXPECT_TRUE(QFileInfo(QDir::homePath() + u"/.velmora/state"_s).isDir());

    // The catalogue's cache is warmed about 3 s after the build.
    EXPECT_FALSE(AppDiscovery::cachedAt().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return AppDiscovery::cachedAt().has_value(); }, kMainInterfaceWaitMs));
    // The floor lies 200 ms under the nominal 3 seconds, leaving room for a timer that fires a
    // little early.
    EXPECT_GE(sinceBuild.elapsed(), 2800);

    // Once per process.
    StatusItem *first = delegate().statusItem();
    // A second call must keep the same status item and add nothing to the log; comparing the log's
    // size catches a repeated step of whatever kind.
    const qsizetype calls = NeighbourCallLog::calls().size();
    delegate().setUpMainUI();
    EXPECT_EQ(delegate().statusItem(), first);
    EXPECT_EQ(NeighbourCallLog::calls().size(), calls);
}

// ---- The status dot ----

struct DotCase {
    // Also becomes the suffix of the generated test's name, so it has to be unique in its table
    // and made of letters, digits and underscores.
    const char *name;
    bool mounted;
    bool marker;
    bool paused;
    // Empty means that no dot is expected at all, which differs from a dot at low opacity.
    std::optional<QColor> colour;

    // GoogleTest finds this by argument-dependent lookup and prints the name in its messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const DotCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class StatusDotTest : public MainInterfaceTest, public ::testing::WithParamInterface<DotCase>
{
};

TEST_P(StatusDotTest, TheDotFollowsTheStatusFileSteadily)
{
    const DotCase &c = GetParam();
    writeStatus(c.mounted, c.marker, c.paused);
    build();
    EXPECT_FALSE(delegate().isBlinking());
    // One second is longer than the 0.7 s between blink changes, so a dot that wrongly blinked
    // would be caught at its lower opacity in some sample.
    for (const DotSample &s : sampleDot(1000)) {
        if (!c.colour) {
            EXPECT_FALSE(s.dot) << s.at;
            continue;
        }
        ASSERT_TRUE(s.dot) << s.at;
        EXPECT_EQ(s.dot->colour, *c.colour);
        EXPECT_EQ(s.dot->opacity, 1.0);
    }
    if (c.colour) {
        // The dot is drawn into the icon at its place.
        const QRect dot = StatusItem::dotRect();
        // Looks at the composed picture as well, since the dot's stored value alone would not show
        // that it had been painted.
        EXPECT_EQ(item().image().pixelColor(dot.center()).rgb(), c.colour->rgb());
    }
}

// The last two rows differ in `paused` alone for a drive without a marker, except that the row
// above has the drive mounted; compared with the drive-missing row, the pause turns red into
// orange.
INSTANTIATE_TEST_SUITE_P(States,
    StatusDotTest,
    ::testing::Values(DotCase { "HealthyIdleShowsNoDot", true, true, false, std::nullopt },
        DotCase { "DriveMissingIsRed", false, false, false, kRed },
        DotCase { "MarkerMissingIsRed", true, false, false, kRed },
        DotCase { "PausedWithTheDriveMissingIsOrange", false, false, true, kOrange }),
    [](const ::testing::TestParamInfo<DotCase> &info) { return std::string(info.param.name); });

TEST_F(MainInterfaceTest, AStatusFileWithMistypedFieldsCountsAsNoStatus)
{
    // The replacement depends on the exact spelling and spacing that statusFile() writes. If that
    // changed, nothing would be replaced, the file would stay valid and the wait for lastError()
    // below would time out.
    QByteArray mistyped = statusFile(m_drive, true, true);
    mistyped.replace(R"("mounted": true)", R"("mounted": "yes")");
    writeFile(m_home.file(u".velmora/state/status.json"_s), mistyped);
    delegate().setUpMainUI();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().model()->lastError().has_value(); }, kMainInterfaceWaitMs));
    EXPECT_FALSE(delegate().model()->status());
    EXPECT_FALSE(item().dot());
    // No status while busy blinks green, as healthy does.
    const HeldScriptRun held(m_home.path());
    // `held` is created before the run starts and keeps its script from finishing until release(),
    // so the busy state lasts for as long as the checks need it.
    FreeSpaceRunner::shared().run();
    ASSERT_TRUE(item().dot());
    EXPECT_EQ(item().dot()->colour, kGreen);
    EXPECT_TRUE(delegate().isBlinking());
    ASSERT_TRUE(held.release());
    // The runner is shared by the whole process, so the test waits for it to stop before the
    // temporary home is taken down.
    ASSERT_TRUE(QTest::qWaitFor([] { return !FreeSpaceRunner::shared().isRunning(); }, kMainInterfaceWaitMs));
}

TEST_F(MainInterfaceTest, AFreeSpaceRunBlinksTheGreenDotEverySevenTenths)
{
    writeStatus(true, true);
    build();
    // Healthy and idle shows no dot, so whatever appears later comes from the run.
    ASSERT_FALSE(item().dot());
    const HeldScriptRun held(m_home.path());
    FreeSpaceRunner::shared().run();
    EXPECT_TRUE(delegate().isBlinking());

    // The moments the opacity changed, with the new value.
    std::vector<std::pair<qint64, qreal>> changes;
    // Starts empty, and an empty optional differs from every value, so the first sample is
    // recorded as a change and the list begins with the opacity at the start.
    std::optional<qreal> last;
    for (const DotSample &s : sampleDot(2500)) {
        ASSERT_TRUE(s.dot) << s.at;
        EXPECT_EQ(s.dot->colour, kGreen);
        if (last != s.dot->opacity) {
            changes.emplace_back(s.at, s.dot->opacity);
            last = s.dot->opacity;
        }
    }
    // With a change every 700 ms, 2500 ms give entries near 0, 700, 1400 and 2100. Three are
    // enough, which tolerates one lost to a slow machine.
    ASSERT_GE(changes.size(), 3u);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Even entries are the full dot and odd ones the faint dot, so the blink must begin at
        // full strength.
        EXPECT_EQ(changes[i].second, i % 2 == 0 ? 1.0 : 0.35) << i;
        if (i > 0) {
            const qint64 gap = changes[i].first - changes[i - 1].first;
            // The window around 700 ms absorbs the sampling step of about 25 ms and some
            // scheduling delay on either side.
            EXPECT_GT(gap, 550) << i;
            EXPECT_LT(gap, 900) << i;
        }
    }

    ASSERT_TRUE(held.release());
    ASSERT_TRUE(QTest::qWaitFor([] { return !FreeSpaceRunner::shared().isRunning(); }, kMainInterfaceWaitMs));
    // The end of the run must reset the phase as well as stop the blinking, and the dot disappears
    // with it because the service is healthy.
    EXPECT_FALSE(delegate().isBlinking());
    EXPECT_FALSE(delegate().blinkOn());
    EXPECT_FALSE(item().dot());
}

TEST_F(MainInterfaceTest, AMoveWaitingForItsDriveIsBusyButTheRedDotStaysSteady)
{
    writeStatus(false, false);
    const QString source = m_home.file(u"Music"_s);
    writeFile(source + u"/song.txt"_s, "la la");
    m_env.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
    build();
    // A move starts only once rsync has been found.
    bool probed = false;
    // The callback writes to a local variable, and the wait that follows keeps the test from
    // moving on until it has run.
    RsyncSupport::refresh([&probed] { probed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed; }, kMainInterfaceWaitMs));
    // The drive's folder is no mount point: the move waits for the drive.
    const std::optional<QUuid> id = LocalFolderMover::shared().enqueue(
        source, perMacFolder(m_drive) + u"/Moved"_s, MoveConflictPolicy::Override, true, MoveTriggerSource::UserMove);
    // An empty id means the move was not accepted; stopping here protects the dereferences of `id`
    // below.
    ASSERT_TRUE(id);
    // The streamed phase and last error are evaluated only when the assertion fails, and tell
    // which phase the move was stuck in.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto job = LocalFolderMover::shared().job(*id);
            return job && job->manifest.phase == MovePhase::WaitingForDrive;
        },
        kMainInterfaceWaitMs))
        << rawValue(LocalFolderMover::shared().job(*id)->manifest.phase).toStdString() << " "
        << LocalFolderMover::shared().job(*id)->manifest.lastError.value_or(QString()).toStdString();
    EXPECT_TRUE(delegate().isBusy());
    EXPECT_TRUE(delegate().isBlinking());
    // 1600 ms would cover two blink changes, at about 700 and 1400 ms. The delegate reports
    // blinking throughout, so a steady opacity shows that red is exempt from the blink, not that
    // the blink is off.
    for (const DotSample &s : sampleDot(1600)) {
        ASSERT_TRUE(s.dot) << s.at;
        EXPECT_EQ(s.dot->colour, kRed);
        EXPECT_EQ(s.dot->opacity, 1.0) << s.at;
    }
    // A move still waiting for its drive must leave the source in place.
    EXPECT_TRUE(QFileInfo::exists(source + u"/song.txt"_s));
}

TEST_F(MainInterfaceTest, TwoJunkItemsKeepTheFlashUntilAfterTheSecond)
{
    writeStatus(true, true);
    build();
    // Started just before the first item is posted, so all the times below count from that item.
    QElapsedTimer clock;
    clock.start();
    AppBus::shared().post(u"JunkItemAdded"_s);
    EXPECT_TRUE(delegate().isBlinking());
    ASSERT_TRUE(item().dot());
    EXPECT_EQ(item().dot()->colour, kGreen);
    QTest::qWait(500);
    AppBus::shared().post(u"JunkItemAdded"_s);
    // 1.6 s after the first the flash would be over; the second holds it.
    QTest::qWait(static_cast<int>(2000 - clock.elapsed()));
    // At 2000 ms the first item is past its 1.6 s, while the second, posted at about 500 ms, is
    // only some 1.5 s old. Blinking at this point can therefore be due to the second alone.
    EXPECT_TRUE(delegate().isBlinking()) << clock.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate().isBlinking(); }, 2000));
    // Counted from the first item; it requires the flash to last about 1650 ms beyond the second
    // one.
    EXPECT_GE(clock.elapsed(), 2150);
    EXPECT_FALSE(item().dot());
}

// ---- The badge ----

// What the notification centre lists, through the stores it reads: `warnings` warning nudges
// (each an attention item), a failed background job (severity 3), a downloaded update and
// cleanup suggestions (severity 1, both attention) and a success nudge that needs nothing.
struct Listing {
    // The defaults describe an empty centre, so a test names just what it wants listed, and `{}`
    // clears everything.
    int warnings = 0;
    bool failedJob = false;
    bool update = false;
    bool cleanup = false;
    bool success = false;
};

// Sets every store to the state described, switched-off parts included, so successive calls
// replace one another and do not add up. The stores change one after another, so badges for the
// steps in between may appear; callers wait for the final one.
void list(AppShellHarness &harness, const Listing &listing)
{
    QList<Nudge> nudges;
    for (int i = 0; i < listing.warnings; ++i)
        nudges << Nudge { u"nudge-%1"_s.arg(i), u"Look"_s, u"Something to see."_s, u"warning"_s, {}, {} };
    if (listing.success)
        nudges << Nudge { u"nudge-ok"_s, u"Well done"_s, u"All tidy."_s, u"success"_s, {}, {} };
    harness.engagement->apply(feedOfNudges(nudges));
    if (listing.update)
        ASSERT_TRUE(ReadyUpdates::makeReady(*harness.autoUpdater, u"9.9"_s));
    else
        ASSERT_TRUE(ReadyUpdates::dropReady(*harness.autoUpdater));
    setProposedRules(*harness.generatedRules, listing.cleanup ? QList<qint64> { 2100000000 } : QList<qint64> {});
    // Recorded in both cases: a successful run of the same job is what takes an earlier failure
    // off the list.
    BackgroundJobsStore::shared().recordRun(
        JobKind::AutoSync, listing.failedJob ? JobOutcome::Failed : JobOutcome::Ok, u"run"_s, 0, 0);
}

// The success nudge is left out on purpose, as it asks for no attention. An update, suggestions
// and a success nudge give 0 + 0 + 1 + 1 = 2.
int expectedAttention(const Listing &listing)
{
    return listing.warnings + int(listing.failedJob) + int(listing.update) + int(listing.cleanup);
}

TEST_F(MainInterfaceTest, ManyItemsShow99PlusOnTheIconAndTheCountOnTheTaskbarEntry)
{
    PrivateSessionBus bus;
    VELMORA_REQUIRE_PRIVATE_BUS(bus);
    LauncherEntryRecorder recorder;
    // The empty service name accepts the signal from whichever client sends it. Subscribing before
    // the build means that no update can be missed.
    ASSERT_TRUE(bus.connection().connect(QString(), ActivationPolicy::launcherEntryPath(),
        u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s, &recorder, SLOT(update(QString, QVariantMap))));
    // The badge goes out through a separate client of the private bus, so the recorder receives it
    // as a real bus signal and the desktop's own session is left alone.
    ActivationPolicy::shared().setBadgeBus(bus.newClient());
    writeStatus(true, true);
    build();

    // 149 warnings and one failed job make 150 items, and the failure's higher severity turns the
    // badge red.
    list(m_harness, { .warnings = 149, .failedJob = true });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return NotificationCenterStore::shared().attentionCount() == 150; }, kMainInterfaceWaitMs));
    ASSERT_TRUE(item().badge());
    EXPECT_EQ(item().badge()->label, u"99+"_s);
    EXPECT_EQ(item().image(), StatusItem::compose(StatusItem::menuBarIcon(), StatusItem::Badge { u"99+"_s, kRed }, std::nullopt));
    // Guards the comparison above: if the two labels produced the same picture, matching the first
    // would prove nothing about the text.
    EXPECT_NE(item().image(), StatusItem::compose(StatusItem::menuBarIcon(), StatusItem::Badge { u"150"_s, kRed }, std::nullopt));
    // The taskbar gets the true number, not the shortened label. The last update is the one
    // examined, because earlier ones may carry counts reached on the way to 150.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !recorder.updates.isEmpty() && recorder.updates.back().count == 150; }, kMainInterfaceWaitMs));
    EXPECT_TRUE(recorder.updates.back().visible);
    EXPECT_EQ(recorder.updates.back().uri, u"application://com.velmora.app.desktop"_s);

    list(m_harness, {});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return NotificationCenterStore::shared().items().isEmpty(); }, kMainInterfaceWaitMs));
    EXPECT_FALSE(item().badge());
    EXPECT_EQ(item().image(), StatusItem::compose(StatusItem::menuBarIcon(), std::nullopt, std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.updates.back().count == 0; }, kMainInterfaceWaitMs));
    // A count of zero must also be marked as not visible, or the entry could go on showing a 0.
    EXPECT_FALSE(recorder.updates.back().visible);
}

TEST_F(MainInterfaceTest, TheBadgeTakesTheHighestSeverityColourAndSmallCounts)
{
    writeStatus(true, true);
    build();
    struct Row {
        Listing listing;
        QString label;
        QColor colour;
    };
    // The rows run in sequence on one interface, so each also checks that the previous listing is
    // gone. The last two sit on either side of the limit: 99 is shown in full, while 99 + 1 = 100
    // becomes "99+", and the single failure outranks all the warnings.
    const Row rows[] = {
        { { .update = true }, u"1"_s, kBlue },
        { { .update = true, .cleanup = true, .success = true }, u"2"_s, kBlue },
        { { .warnings = 7 }, u"7"_s, kOrange },
        { { .warnings = 99 }, u"99"_s, kOrange },
        { { .warnings = 99, .failedJob = true }, u"99+"_s, kRed },
    };
    const QRect badge = StatusItem::badgeRect();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label.toStdString());
        list(m_harness, row.listing);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Label and pixels have to agree in the same instant, which passes over the
                // intermediate badges that appear while list() works through the stores.
                return item().badge() && item().badge()->label == row.label
                    && badgeColour(item().image(), badge) == row.colour.rgb();
            },
            kMainInterfaceWaitMs));
        EXPECT_EQ(NotificationCenterStore::shared().attentionCount(), expectedAttention(row.listing));
    }
}

TEST_F(MainInterfaceTest, IdenticalRefreshesDoNotRedrawTheIcon)
{
    // A missing drive puts the red dot on the icon, so the redraw count covers a dot and a badge
    // together.
    writeStatus(false, false);
    build();
    list(m_harness, { .warnings = 4 });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return item().badge() && item().badge()->label == u"4"_s; }, kMainInterfaceWaitMs));
    const int before = item().compositions();
    for (int i = 0; i < 5; ++i) {
        delegate().refreshNotificationBadge();
        delegate().refreshStatusDot();
        delegate().model()->refresh();
    }
    // Model refreshes may finish later, so the count is compared after the event loop has had time
    // to deliver their results.
    QTest::qWait(300);
    EXPECT_EQ(item().compositions(), before);
    list(m_harness, { .warnings = 5 });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return item().badge() && item().badge()->label == u"5"_s; }, kMainInterfaceWaitMs));
    // Exactly one more: list() writes to all its stores again, but the badge's content changes
    // just once, from 4 to 5.
    EXPECT_EQ(item().compositions(), before + 1);
}

// ---- The popover ----

struct HeightCase {
    const char *name;
    // Empty stands for a popover that cannot find a screen; the screen source then returns
    // nothing.
    std::optional<int> screenHeight;
    double contentHeight;
    int expected;

    friend void PrintTo(const HeightCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class PopoverHeightTest : public MainInterfaceTest, public ::testing::WithParamInterface<HeightCase>
{
};

TEST_P(PopoverHeightTest, OpeningHeightFollowsTheScreenAndTheContent)
{
    const HeightCase &c = GetParam();
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    writeStatus(true, true);
    build();
    // Replaces the real screen, so the expected heights do not depend on the display the test runs
    // on. It is set before opening, when the height is worked out.
    delegate().popover()->setScreenSource([&](const QRect &) -> std::optional<QRect> {
        if (!c.screenHeight)
            return std::nullopt;
        return QRect(0, 0, 1440, *c.screenHeight);
    });
    // While the popover is hidden this just notes the height, which is applied on opening.
    delegate().fitPopover(c.contentHeight);
    delegate().togglePopover();
    // The next refresh asks launchd again.
    EXPECT_FALSE(delegate().model()->lastServiceLoadedCheck().isValid());
    ASSERT_TRUE(delegate().popover()->isShown());
    EXPECT_EQ(delegate().popover()->width(), 400);
    // Checked before the event loop runs again, because the shown content soon reports its own
    // height and replaces the one from the table.
    EXPECT_EQ(delegate().popover()->height(), c.expected);
    // Shown, the content reports its own height, and the popover follows it by the same rule.
    auto *content = qobject_cast<ContentView *>(delegate().popover()->content());
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->reportedHeight() > 1; }, kMainInterfaceWaitMs));
    QTest::qWait(200);
    // The natural height depends on fonts and layout, so the expectation is computed with the
    // popover's own rule instead of a fixed number.
    EXPECT_EQ(delegate().popover()->height(),
        PopoverWindow::fittedHeight(content->reportedHeight(), delegate().popoverMaxHeight()));

    delegate().togglePopover();
    EXPECT_FALSE(delegate().popover()->isShown());
}

// The figures fit a ceiling of 60 below the screen height, kept between 420 and 720: 700 gives
// 640, 1200 gives 1140 and is cut to 720, 300 gives 240 and is raised to 420. A content height of
// 0 counts as not yet known, so the popover opens at the ceiling.
INSTANTIATE_TEST_SUITE_P(Cases,
    PopoverHeightTest,
    ::testing::Values(HeightCase { "TallContentOnA700Screen", 700, 1000, 640 },
        HeightCase { "TallContentOnA1200Screen", 1200, 1000, 720 },
        HeightCase { "ShortContent", 700, 200, 420 },
        HeightCase { "FractionRoundsUp", 1200, 500.2, 501 },
        HeightCase { "NoScreen", std::nullopt, 1000, 720 },
        HeightCase { "TinyScreen", 300, 1000, 420 },
        HeightCase { "NoContentHeightYet", 900, 0, 720 }),
    [](const ::testing::TestParamInfo<HeightCase> &info) { return std::string(info.param.name); });

TEST_F(MainInterfaceTest, ContentHeightsOfOneOrLessAndNaNAreIgnored)
{
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    writeStatus(true, true);
    build();
    delegate().popover()->setScreenSource([](const QRect &) { return std::optional<QRect>(QRect(0, 0, 1440, 900)); });
    delegate().fitPopover(500);
    // 1.0 is the border value and is itself ignored. NaN compares false with everything, so a
    // check written as "skip if not above 1" and one written as "skip if 1 or less" treat it
    // differently.
    for (double ignored : { 1.0, 0.5, -3.0, std::numeric_limits<double>::quiet_NaN() })
        delegate().fitPopover(ignored);
    EXPECT_EQ(delegate().lastPopoverContentHeight(), 500);
    delegate().togglePopover();
    EXPECT_EQ(delegate().popover()->height(), 500);
    // While shown, a new height resizes it; one within a point does not.
    delegate().fitPopover(610);
    EXPECT_EQ(delegate().popover()->height(), 610);
    // Rounded up, 610.6 would give 611; the popover stays at 610 because the change of 0.6 is
    // under a point.
    delegate().fitPopover(610.6);
    EXPECT_EQ(delegate().popover()->height(), 610);
    delegate().fitPopover(5000);
    EXPECT_EQ(delegate().popover()->height(), 720);
}

TEST_F(MainInterfaceTest, ThePopoverStaysForItsOwnDialogAndClosesOnAClickElsewhere)
{
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    writeStatus(true, true);
    build();
    delegate().togglePopover();
    ASSERT_TRUE(delegate().popover()->isShown());

    // A window of the popover's own, clicked: the popover stays.
    QWidget dialog(delegate().popover(), Qt::Dialog);
    dialog.resize(200, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(&dialog, Qt::LeftButton);
    // Gives a close that was merely queued time to happen, so that the popover is not found open
    // just because the check came too early.
    QTest::qWait(100);
    EXPECT_TRUE(delegate().popover()->isShown());
    dialog.hide();

    // Another window of the application, clicked: it closes.
    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate().popover()->isShown(); }, kMainInterfaceWaitMs));
}

// ---- Clicks on the tray icon ----

enum class Opens { StatusMenu, SimpleWindow, Popover };

struct ClickCase {
    const char *name;
    // Empty removes the setting altogether, which is a different case from storing a mode.
    std::optional<QString> uiMode;
    QSystemTrayIcon::ActivationReason reason;
    Qt::KeyboardModifiers modifiers;
    Opens opens;

    friend void PrintTo(const ClickCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class TrayClickTest : public MainInterfaceTest, public ::testing::WithParamInterface<ClickCase>
{
};

TEST_P(TrayClickTest, ClicksOpenTheMenuTheSimpleWindowOrThePopover)
{
    const ClickCase &c = GetParam();
    // The unset case removes the key explicitly, so a value left in the shared defaults cannot
    // decide the result.
    if (c.uiMode)
        ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, *c.uiMode));
    else
        UserDefaults::shared().remove(u"UIMode"_s);
    writeStatus(true, true);
    build();
    NeighbourCallLog::clear();
    // Feeds the click in directly, with its modifiers, so the test needs no real tray and no held
    // key.
    item().handleActivation(c.reason, c.modifiers);
    QMenu *menu = delegate().shownStatusMenu();
    QWidget *simple = delegate().simpleWindow();
    // All three are checked for every click, so opening the right thing and a second one besides
    // fails too. The menu and the simple window may not exist yet, hence the null checks.
    EXPECT_EQ(delegate().popover()->isShown(), c.opens == Opens::Popover);
    EXPECT_EQ(menu && menu->isVisible(), c.opens == Opens::StatusMenu);
    EXPECT_EQ(simple && simple->isVisible(), c.opens == Opens::SimpleWindow);
    if (c.opens == Opens::StatusMenu) {
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->actions().value(0)->text(), u"Settings…"_s);
        menu->close();
    }
}

// Control with a left click counts as a right click, and an unset mode behaves like the simple
// one.
INSTANTIATE_TEST_SUITE_P(Clicks,
    TrayClickTest,
    ::testing::Values(ClickCase { "RightClickInAdvancedMode", u"advanced"_s, QSystemTrayIcon::Context, Qt::NoModifier,
                          Opens::StatusMenu },
        ClickCase { "ControlClickInAdvancedMode", u"advanced"_s, QSystemTrayIcon::Trigger, Qt::ControlModifier,
            Opens::StatusMenu },
        ClickCase { "LeftClickWithModeUnset", std::nullopt, QSystemTrayIcon::Trigger, Qt::NoModifier,
            Opens::SimpleWindow },
        ClickCase { "LeftClickInSimpleMode", u"simple"_s, QSystemTrayIcon::Trigger, Qt::NoModifier,
            Opens::SimpleWindow },
        ClickCase { "LeftClickInAdvancedMode", u"advanced"_s, QSystemTrayIcon::Trigger, Qt::NoModifier,
            Opens::Popover }),
    [](const ::testing::TestParamInfo<ClickCase> &info) { return std::string(info.param.name); });

// ---- Popover actions ----

TEST_F(MainInterfaceTest, SwitchingToSimpleModeClosesThePopover)
{
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"advanced"_s));
    writeStatus(true, true);
    build();
    delegate().togglePopover();
    ASSERT_TRUE(delegate().popover()->isShown());
    auto *content = qobject_cast<ContentView *>(delegate().popover()->content());
    ASSERT_NE(content, nullptr);
    // The content reports its natural height through the table of actions once laid out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->reportedHeight() > 1; }, kMainInterfaceWaitMs));
    // Equality shows that the height travelled from the content through its actions to the
    // delegate unchanged.
    EXPECT_EQ(delegate().lastPopoverContentHeight(), content->reportedHeight());
    // Calls the same action table the content uses. Closing the popover, storing the mode and
    // showing the simple window must all be done when it returns, since no wait follows.
    content->actions().switchToSimpleMode();
    EXPECT_FALSE(delegate().popover()->isShown());
    EXPECT_EQ(UserDefaults::shared().value(u"UIMode"_s).toString(), u"simple"_s);
    ASSERT_NE(delegate().simpleWindow(), nullptr);
    EXPECT_TRUE(delegate().simpleWindow()->isVisible());
    auto *simpleView = delegate().simpleWindow()->findChild<SimpleRootView *>();
    ASSERT_NE(simpleView, nullptr);
    EXPECT_EQ(simpleView->tab(), SimpleTab::Home);

}

} // namespace

#include "MainInterfaceTest.moc"
