// The Apps window's state over real fixture bundles: the cached list before discovery ends,
// overlapping reloads (only the newest writes), the classification pass's width and counters,
// the notification handlers, the focus delay and the drive's apps folder.
#include "AppsWindow/AppsWindowState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "AppRelocation/AppRelocatorEngine.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/AppBus.h"
#include "Service/StatusModel.h"
#include "Support/AppSystemRoot.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

#include "HeldClassifier.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit for the waits below. QTest::qWaitFor returns as soon as its condition holds, so the
// large value costs time only when a test is about to fail.
constexpr int kStateWaitMs = 60000;

// The id and the bundle ID are the same text, so an entry named Stale can be looked up among the
// classifications as com.example.Stale. Fields not set here keep their defaults, isSymlink among
// them.
AppEntry stateEntry(const QString &name)
{
    AppEntry entry;
    entry.id = u"com.example."_s + name;
    entry.path = u"/Applications/"_s + name + u".app"_s;
    entry.name = name;
    entry.bundleID = entry.id;
    return entry;
}

// Keeps the list's order, so a comparison with the result checks the order of the apps as well as
// their names.
QStringList stateNames(const std::vector<AppEntry> &apps)
{
    QStringList names;
    for (const AppEntry &app : apps)
        names << app.name;
    return names;
}

// Discovery that waits for the test: every call is kept until the test answers it.
struct HeldDiscovery {
    // Entries are never removed, so an index stays valid for the whole test: the first request is
    // 0, and later reloads keep counting from there. The context is held by a QPointer, which
    // turns null when the receiver is destroyed.
    std::vector<std::pair<QPointer<QObject>, AppDiscovery::ListHandler>> calls;

    // Starts from the default services and replaces three hooks. The discovery hook captures this
    // object, so a HeldDiscovery has to outlive each state built from it; the tests get that by
    // declaring it first.
    AppsWindowState::Services services()
    {
        AppsWindowState::Services s = AppsWindowState::defaultServices();
        s.discover = [this](QObject *context, AppDiscovery::ListHandler done) {
            calls.emplace_back(context, std::move(done));
        };
        // Answers at once and captures nothing, so it depends on no object's lifetime and may run
        // on whichever thread the pass uses.
        s.classify = [](const ClassifierInput &input) {
            AppClassificationResult result;
            result.tier = 2;
            result.displayName = input.entry.name;
            return result;
        };
        s.dockBundleIdentifiers = [] { return QSet<QString> { u"com.example.docked"_s }; };
        return s;
    }
    // Runs the kept handler inside this call, so a test can check the state on its next line. An
    // index that was never requested throws from at(), while a request whose receiver is gone is
    // silently skipped.
    void answer(std::size_t call, std::vector<AppEntry> apps)
    {
        if (calls.at(call).first)
            calls.at(call).second(std::move(apps));
    }
};

class AppsWindowStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The discovery cache is static and outlives a test. Without a reset on both sides, a list
        // stored by one test would be the cached list shown at the start of another.
        AppDiscovery::resetCacheForTesting();
    }
    void TearDown() override
    {
        AppDiscovery::resetCacheForTesting();
    }
    // Built before SetUp and destroyed after TearDown, so it exists during both cache resets.
    TempHome m_home;
};

TEST_F(AppsWindowStateTest, ShowsTheCachedListUntilItsOwnDiscoveryEnds)
{
    // Has to be stored before handleAppear, which is where the state picks up the cached list.
    AppDiscovery::storeCache({ stateEntry(u"Cached"_s) }, QDateTime::currentDateTimeUtc());
    HeldDiscovery discovery;
    AppsWindowState state(nullptr, false, nullptr, discovery.services());
    state.handleAppear();
    // Appearing asks for exactly one discovery, even though a cached list is there. The assertion
    // stops the test here because answer(0) below needs that call.
    ASSERT_EQ(discovery.calls.size(), 1u);
    EXPECT_TRUE(state.isLoading());
    EXPECT_EQ(stateNames(state.apps()), QStringList { u"Cached"_s });
    // The cached list is only shown: the classification pass waits for the discovery's own result.
    EXPECT_TRUE(state.classifications().empty());
    EXPECT_EQ(state.dockBundleIDs(), QSet<QString> { u"com.example.docked"_s });

    const QDateTime before = QDateTime::currentDateTimeUtc();
    discovery.answer(0, { stateEntry(u"Fresh"_s), stateEntry(u"Other"_s) });
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(stateNames(state.apps()), (QStringList { u"Fresh"_s, u"Other"_s }));
    EXPECT_EQ(stateNames(*AppDiscovery::cachedApps()), (QStringList { u"Fresh"_s, u"Other"_s }));
    // Compares the cache's time with one taken just before the answer, with one second of slack.
    EXPECT_GE(*AppDiscovery::cachedAt(), before.addSecs(-1));
    // Verdicts arrive while the event loop runs, which qWaitFor does. Once both are stored the
    // pass is over, and both counters are expected back at 0 and not at 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.classifications().size() == 2; }, kStateWaitMs));
    EXPECT_EQ(state.classifyTotal(), 0);
    EXPECT_EQ(state.classifiedCount(), 0);
}

TEST_F(AppsWindowStateTest, OnlyTheNewestReloadWritesTheState)
{
    HeldDiscovery discovery;
    AppsWindowState state(nullptr, false, nullptr, discovery.services());
    QSignalSpy totals(&state, &AppsWindowState::classifyTotalChanged);
    state.reload();
    // The second reload neither waits for the first nor drops its request: both handlers are now
    // held, 0 the older and 1 the newer, and the test picks the order in which they end.
    state.reload();
    ASSERT_EQ(discovery.calls.size(), 2u);

    // The later discovery ends first with the app already moved; the earlier, slower one
    // ends afterwards with the old list and must not bring it back.
    AppEntry moved = stateEntry(u"Editor"_s);
    // Both answers contain an Editor with the same id and name, so this flag is what tells the
    // newer list's entry from the older one's.
    moved.isSymlink = true;
    discovery.answer(1, { moved });
    EXPECT_FALSE(state.isLoading());
    discovery.answer(0, { stateEntry(u"Editor"_s), stateEntry(u"Stale"_s) });
    ASSERT_EQ(state.apps().size(), 1u);
    EXPECT_TRUE(state.apps().front().isSymlink);
    // The older answer must stay out of the shared cache too, or the next window to open would
    // start from the old list.
    EXPECT_EQ(stateNames(*AppDiscovery::cachedApps()), QStringList { u"Editor"_s });
    // Both conditions are needed: the total is also 0 when no pass has begun, so a stored verdict
    // has to show that this one ran.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.classifyTotal() == 0 && !state.classifications().empty(); }, kStateWaitMs));
    EXPECT_EQ(state.classifications().count(u"com.example.Stale"_s), 0u);

    // Earlier ending first: nothing is written and the newest is still awaited.
    state.reload();
    // These two reloads are requests 2 and 3, since the list of calls goes on from the first half
    // of the test.
    state.reload();
    discovery.answer(2, { stateEntry(u"Old"_s) });
    // The end of an outdated discovery must not end the loading state, because request 3 is still
    // open.
    EXPECT_TRUE(state.isLoading());
    EXPECT_EQ(stateNames(state.apps()), QStringList { u"Editor"_s });
    discovery.answer(3, { stateEntry(u"New"_s) });
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(stateNames(state.apps()), QStringList { u"New"_s });
}

TEST_F(AppsWindowStateTest, ClassifiesRealBundlesAtMostFourAtATime)
{
    AppSystemRoot system;
    ASSERT_TRUE(system.isValid());
    // More than twice the width of four, so after the first four start there are still five apps
    // waiting for a place.
    constexpr int kApps = 9;
    for (int i = 0; i < kApps; ++i)
        ASSERT_TRUE(system.add(system.systemPath(u"/Applications"_s), u"Fixture%1"_s.arg(i), u"com.example.f%1"_s.arg(i))
                        .isValid());

    // Wraps the real classifier: the verdicts are genuine, but each is held until the test
    // releases it, which makes the number running at once observable.
    HeldClassifier held([](const ClassifierInput &input) { return classifyApp(input); });
    // Only the classifier is replaced. Discovery stays the default one and has to find the nine
    // bundles created above.
    AppsWindowState::Services services = AppsWindowState::defaultServices();
    services.classify = held.hook();

    AppsWindowState state(nullptr, false, nullptr, services);
    state.reload();
    // With nothing released, the pass must come to rest at four started. The total already counts
    // all nine apps, while the number classified is still 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started() == 4; }, kStateWaitMs));
    EXPECT_EQ(state.classifyTotal(), kApps);
    EXPECT_EQ(state.classifiedCount(), 0);
    EXPECT_EQ(state.apps().size(), std::size_t(kApps));
    held.release(1);
    // One finished app frees one place, so one more starts: 4 + 1 = 5.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.started() == 5; }, kStateWaitMs));
    EXPECT_EQ(state.classifiedCount(), 1);
    held.release(kApps);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.classifyTotal() == 0; }, kStateWaitMs));
    // The end of the pass clears the count as well as the total, so it reads 0 here and not 9. The
    // nine stored verdicts remain.
    EXPECT_EQ(state.classifiedCount(), 0);
    EXPECT_EQ(state.classifications().size(), std::size_t(kApps));
    EXPECT_LE(held.widest(), 4);
    // Nine starts for nine apps: none was classified twice.
    EXPECT_EQ(held.started(), kApps);
}

TEST_F(AppsWindowStateTest, NoAppsMeansNoClassifyingLine)
{
    HeldDiscovery discovery;
    AppsWindowState state(nullptr, false, nullptr, discovery.services());
    QSignalSpy totals(&state, &AppsWindowState::classifyTotalChanged);
    state.reload();
    discovery.answer(0, {});
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.classifyTotal(), 0);
    // Checking only the final value would miss a total that changed and went back to 0. The signal
    // count proves that it never changed at all.
    EXPECT_EQ(totals.count(), 0);
}

TEST_F(AppsWindowStateTest, MoveCompletionReloadsOnlyOnSuccessTrue)
{
    struct Case {
        const char *name;
        QVariantMap userInfo;
        bool reloads;
    };
    // Only a genuine boolean true may cause a reload. The last two cases matter most: QVariant
    // would convert both the text "true" and the number 1 to true, so a handler that merely called
    // toBool() would fail here.
    const std::vector<Case> cases = {
        { "success true", { { u"success"_s, true }, { u"manifestID"_s, u"x"_s } }, true },
        { "success false", { { u"success"_s, false } }, false },
        { "no user information", {}, false },
        { "another key", { { u"succeeded"_s, true } }, false },
        { "a text", { { u"success"_s, u"true"_s } }, false },
        { "a number", { { u"success"_s, 1 } }, false },
    };
    HeldDiscovery discovery;
    AppsWindowState state(nullptr, false, nullptr, discovery.services());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because the requests pile up: none of them is answered in this
        // test.
        const std::size_t before = discovery.calls.size();
        // The reload is expected by the time post returns; there is no wait before the check.
        AppBus::shared().post(AppRelocatorEngine::kDidCompleteMove, {}, c.userInfo);
        EXPECT_EQ(discovery.calls.size(), before + (c.reloads ? 1 : 0));
    }
}

// A move the real engine cannot make: its failure sentence becomes the red line, its clearing
// at the next enqueue leaves the line, and the next reload clears it.
TEST_F(AppsWindowStateTest, AnEngineFailureShowsUntilTheNextReload)
{
    QTemporaryDir drive;
    ASSERT_TRUE(drive.isValid());
    HeldDiscovery discovery;
    AppsWindowState state(nullptr, false, nullptr, discovery.services());
    // The engine is one object shared by the whole process. The state is never handed to it or
    // told about it here, yet has to pick up its failure.
    AppRelocatorEngine &engine = AppRelocatorEngine::shared();
    AppEntry ghost = stateEntry(u"Ghost"_s);
    // The folder "missing" is never created, so the move fails for want of a source and no
    // installed app is touched.
    ghost.path = drive.path() + u"/missing/Ghost.app"_s;
    engine.enqueue(ghost, drive.path() + u"/Apps"_s, AppClassificationResult {}, false);
    // Being idle is not enough, since the engine may be idle before it has tried. The message
    // shows that the attempt was made and has failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy() && engine.lastFailureMessage().has_value(); }, kStateWaitMs));
    ASSERT_TRUE(state.errorMessage().has_value());
    EXPECT_EQ(*state.errorMessage(), *engine.lastFailureMessage());
    EXPECT_TRUE(state.errorMessage()->startsWith(u"Ghost: "_s));

    // Queued again: the engine forgets its sentence; the window keeps showing it.
    const QString shown = *state.errorMessage();
    engine.enqueue(ghost, drive.path() + u"/Apps"_s, AppClassificationResult {}, false);
    EXPECT_EQ(state.errorMessage(), shown);
    // Lets the second attempt fail first. Otherwise its message could arrive after the reload and
    // set the line again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy(); }, kStateWaitMs));
    state.reload();
    // The discovery has not been answered, so the line is cleared when the reload starts and not
    // when it ends.
    EXPECT_EQ(state.errorMessage(), std::nullopt);
}

TEST_F(AppsWindowStateTest, FocusAndTabHandlers)
{
    ScopedEnvironment env;
    // The elapsed time is compared with the full kFocusDelayMs below, so the scale is set to 1 for
    // this test.
    env.set("VELMORA_TEST_TIME_SCALE", u"1"_s);
    HeldDiscovery discovery;
    AppsWindowState embedded(nullptr, true, nullptr, discovery.services());
    // Set before the spy exists, so that this tab change is not counted, and set to something
    // other than All Apps, so that appearing has a tab to change.
    embedded.setSelectedTab(AppsWindowState::Tab::Moved);
    QSignalSpy focus(&embedded, &AppsWindowState::searchFocusRequested);
    QElapsedTimer clock;
    clock.start();
    embedded.handleAppear();
    EXPECT_EQ(embedded.selectedTab(), AppsWindowState::Tab::AllApps);
    const int atOnce = focus.count(); // the tab change itself focuses the field
    EXPECT_EQ(atOnce, 1);
    // The second request is the delayed one that appearing sets up, on top of the immediate one
    // from the change of tab.
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus.count() == atOnce + 1; }, kStateWaitMs));
    // The clock started before handleAppear, so the whole delay falls inside it. Five milliseconds
    // are allowed for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), AppsWindowState::kFocusDelayMs - 5);
    EXPECT_EQ(embedded.focusedTarget(), AppsFocusTarget::Search);

    AppsWindowState window(nullptr, false, nullptr, discovery.services());
    window.setSelectedTab(AppsWindowState::Tab::Offloaded);
    QSignalSpy windowFocus(&window, &AppsWindowState::searchFocusRequested);
    window.handleAppear();
    EXPECT_EQ(window.selectedTab(), AppsWindowState::Tab::Offloaded); // only the embedded form goes back
    AppBus::shared().post(u"Velmora.showAllAppsGrid"_s);
    EXPECT_EQ(window.selectedTab(), AppsWindowState::Tab::AllApps);
    // Two requests again, for different reasons: one from the bus message changing the tab, the
    // other the delayed one from appearing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowFocus.count() == 2; }, kStateWaitMs));

    // A query of blanks still resets the highlight; the legend toggles.
    window.setHighlightedIndex(3);
    // The text changes although it holds no searchable word, and that alone must bring the
    // highlight back from 3 to 0.
    window.setSearchText(u"  "_s);
    EXPECT_EQ(window.highlightedIndex(), 0);
    window.toggleLegend();
    EXPECT_TRUE(window.showLegend());
    window.toggleLegend();
    EXPECT_FALSE(window.showLegend());
}

// Two requests made from the same app and the same verdict must count as different, so asking
// again for one app is seen as a new request. They are told apart by their id.
TEST_F(AppsWindowStateTest, PendingOverridesForOneAppDiffer)
{
    const AppEntry app = stateEntry(u"Editor"_s);
    AppClassificationResult result;
    result.tier = 3;
    const auto first = AppsWindowState::PendingOverride::make(app, result);
    const auto second = AppsWindowState::PendingOverride::make(app, result);
    EXPECT_NE(first, second);
    EXPECT_NE(first.id, second.id);
    // Guards against a comparison that calls everything different: a value still equals itself.
    EXPECT_EQ(first, first);

    HeldDiscovery discovery;
    AppsWindowState state(nullptr, false, nullptr, discovery.services());
    QSignalSpy changes(&state, &AppsWindowState::pendingOverrideChanged);
    state.setPendingOverride(first);
    state.setPendingOverride(std::nullopt);
    state.setPendingOverride(second);
    // Setting, clearing and setting again each announce a change: 3 signals.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(AppsWindowStateTest, TabsAndEnumerationsByRawValue)
{
    QStringList raws;
    for (const AppsWindowState::Tab tab : AppsWindowState::allTabs()) {
        raws << AppsWindowState::rawValue(tab);
        // Each raw value must lead back to its own tab.
        EXPECT_EQ(AppsWindowState::tabFromRaw(AppsWindowState::rawValue(tab)), tab);
    }
    // Checks the order of allTabs() as well as the spelling of the raw values.
    EXPECT_EQ(raws, (QStringList { u"All Apps"_s, u"Internal"_s, u"Moved"_s, u"Offloaded"_s }));
    // Matching is case-sensitive, and an unknown text gives no value instead of falling back to a
    // default tab.
    EXPECT_EQ(AppsWindowState::tabFromRaw(u"all apps"_s), std::nullopt);
    EXPECT_EQ(appsSortOrderFromRaw(u"lastUsed"_s), AppsSortOrder::LastUsed);
    EXPECT_EQ(appsSortOrderFromRaw(u"LastUsed"_s), std::nullopt);
    EXPECT_EQ(appsLocationFilterFromRaw(u"internalDisk"_s), AppsLocationFilter::InternalDisk);
    EXPECT_EQ(appsLocationFilterFromRaw(u""_s), std::nullopt);
}

TEST_F(AppsWindowStateTest, DriveAppsFolderFollowsTheStatus)
{
    // The measuring hook reports nothing, as this test needs only the status file. The model is
    // declared before the state that points to it, so it is destroyed after it.
    StatusModel model(nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); });
    HeldDiscovery discovery;
    AppsWindowState state(&model, false, nullptr, discovery.services());
    EXPECT_EQ(state.driveAppsFolder(), std::nullopt); // no status read yet

    const QString statusFile = m_home.file(u".velmora/state/status.json"_s);
    // QFile creates the file but not its folders, so they have to exist before the first write.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(statusFile).path()));
    // Replaces the whole status file and returns once the model has read it. The drive text goes
    // into the JSON unescaped, so it must hold no quotes or backslashes. A failed assertion in
    // here leaves only this lambda, not the test.
    const auto writeStatus = [&](const QByteArray &drive) {
        const QByteArray json = R"({"timestamp": "2026-01-02T03:04:05Z", "version": 1, "nvme_path": ")" + drive
            + R"(", "mounted": true, "marker_ok": true, "internal_free_gb": 100, "internal_total_gb": 500,
  "idle_secs": 0, "quiet_hours": false, "paused": false, "auto_enabled": false, "low_space_warn_gb": 0,
  "low_space_critical_gb": 0, "auto_relocate_hour": 3, "quiet_hours_blocked": "", "rule_count": 0,
  "app_cache_path_count": 0})";
        QFile file(statusFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        // Flushes the buffered text to the file before the model reads it.
        file.close();
        bool done = false;
        model.refresh([&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kStateWaitMs));
    };
    writeStatus("");
    // Shows that a status was really read, so the next check covers a different case from the one
    // before any read.
    ASSERT_TRUE(model.status().has_value());
    EXPECT_EQ(state.driveAppsFolder(), std::nullopt);
    writeStatus("/media/Fast Drive");
    // The state was not told about the new status by the test; it must follow the model by itself.
    // The folder lies inside the drive's folder for this Mac, not at its root, and the space in
    // the path must survive the conversion to a URL.
    EXPECT_EQ(state.driveAppsFolder(), QUrl::fromLocalFile(perMacFolder(u"/media/Fast Drive"_s) + u"/Apps"_s));
}

} // namespace
