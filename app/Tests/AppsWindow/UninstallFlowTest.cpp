// Uninstalling from the Apps window on real files in a home of the test's own: the plans of an
// app on this computer and of one relocated to a drive folder, then the run's endings through
// one table (gone behind the sheet's back, a relocated app, no bundle identifier, an app that
// will not quit), and a root-owned leftover as the unprivileged test user whose administrator
// prompt is dismissed.
#include "AppsWindow/AppsWindowState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/PrivilegedSession.h"
#include "Platform/PkexecRunner.h"
#include "Platform/Trash.h"
#include "Service/StatusModel.h"
#include "Space/FreeSpaceResult.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kFlowWaitMs = 60000;
// Carries the path of the scripted pkexec from the parent test process to the child that runs as
// the unprivileged user.
constexpr auto kFlowPkexecVariable = "VELMORA_TEST_PKEXEC";

// lstat does not follow a link, so a link whose target is gone still counts as present.
// QFile::exists would call it absent and hide a shortcut left behind after its bundle went.
bool present(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Keeps the plan's order, so a comparison with a list checks the order and the number of items as
// well as their names.
QStringList labelsOf(const AppUninstaller::Plan &plan)
{
    QStringList labels;
    for (const AppUninstaller::Item &item : plan.items)
        labels << item.label;
    return labels;
}

// Discovery answered at once with nothing; the calls are counted.
struct CountedDiscovery {
    int calls = 0;

    // The services hold a pointer to this object, so it has to outlive each state built from them;
    // the tests make it before their Flow. What is not replaced here keeps its default, which is
    // why the uninstall works on real files.
    AppsWindowState::Services services()
    {
        AppsWindowState::Services s = AppsWindowState::defaultServices();
        s.discover = [this](QObject *context, AppDiscovery::ListHandler done) {
            ++calls;
            // The call is counted at once but the answer comes from the event loop, and not at all
            // if the context object is destroyed first.
            QTimer::singleShot(0, context, [done] { done({}); });
        };
        s.classify = [](const ClassifierInput &) { return AppClassificationResult {}; };
        s.dockBundleIdentifiers = [] { return QSet<QString>(); };
        return s;
    }
};

// The window's state with a real uninstall run; the progress lines in the order they came.
struct Flow {
    explicit Flow(CountedDiscovery &discovery)
        : state(&status, false, nullptr, discovery.services())
    {
        // Clearing the line at the end of a run is a change too; it has no text and is left out,
        // so the list holds just the lines shown.
        QObject::connect(&state, &AppsWindowState::uninstallProgressChanged, &state, [this] {
            if (state.uninstallProgress())
                progress << *state.uninstallProgress();
        });
    }
    // Builds the plan on the pool as the window does and waits for the sheet's plan.
    bool present(std::function<AppUninstaller::Plan()> build)
    {
        // The caller raises this flag and the state has to lower it when the plan arrives; the
        // return value is true only if both happened.
        state.setIsPreparingUninstall(true);
        state.presentUninstallPlan(std::move(build));
        return QTest::qWaitFor([this] { return state.uninstallPlan().has_value(); }, kFlowWaitMs)
            && !state.isPreparingUninstall();
    }
    // Confirms the shown plan as an All Apps tile does, for the app `target`, and waits until
    // the run's bookkeeping is over.
    bool confirm(const QString &target = u"com.example.target"_s)
    {
        ended = false;
        // Set before the run starts, because the end of the run is recognised by this value going
        // back to none. That change comes with the bookkeeping, so waiting for isUninstalling()
        // alone could return too early.
        state.setUninstallTargetAppID(target);
        QObject::connect(&state, &AppsWindowState::uninstallTargetAppIDChanged, &state, [this] {
            ended = !state.uninstallTargetAppID().has_value();
        });
        // The app is in the set only while the run lasts, so a look afterwards would find nothing.
        // The flag remembers that it was there, and the return value asks for both: marked during
        // the run, unmarked after it.
        QObject::connect(&state, &AppsWindowState::uninstallingAppIDsChanged, &state, [this, target] {
            markedBusy = markedBusy || state.uninstallingAppIDs().contains(target);
        });
        // Reads the plan without a check, so a successful present() has to come first.
        state.confirmUninstall(*state.uninstallPlan());
        return QTest::qWaitFor([this] { return !state.isUninstalling() && ended; }, kFlowWaitMs) && markedBusy
            && state.uninstallingAppIDs().isEmpty();
    }

    // Declared before the state, which is built with its address, and so destroyed after it. The
    // function answers each volume measurement with none.
    StatusModel status { nullptr, [](const QString &) { return std::optional<VolumeMeasurement>(); } };
    AppsWindowState state;
    QStringList progress;
    bool ended = false;
    bool markedBusy = false;
};

// Null when the store has no entry for this kind of job, so the tests assert the pointer before
// reading it. Uninstall runs are recorded under the relocator's job, both their summaries and
// their issues.
const BackgroundJob *relocatorJob()
{
    const auto &jobs = BackgroundJobsStore::shared().jobs();
    const auto found = jobs.find(JobKind::AppsRelocator);
    return found == jobs.end() ? nullptr : &found->second;
}

class UninstallFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QFile::link does not create folders, so the one that holds the shortcuts has to exist
        // before relocate() is called.
        ASSERT_TRUE(QDir().mkpath(m_home.file(u"Applications"_s)));
    }
    void TearDown() override
    {
        // The session is shared by the whole process, so its runner is reset here and none is
        // carried into the next test.
        PrivilegedSession::shared().setRunner(nullptr);
    }
    // A leftover folder with some content.
    QString leftover(const QString &relative)
    {
        const QString path = m_home.file(relative);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a string cannot do.
        EXPECT_TRUE(TreeFiles::makeFolder(path));
        EXPECT_TRUE(TreeFiles::writeFile(path + u"/data.bin"_s, QByteArray(9000, 'd')));
        return path;
    }
    // A relocated app: the bundle in this Mac's folder of a drive folder, a link at the old
    // place and its finished move record; the registry lists it.
    RelocatedAppEntry relocate(const QString &name, const QString &id)
    {
        const QString apps = perMacFolder(m_drive.path()) + u"/Apps"_s;
        EXPECT_TRUE(QDir().mkpath(apps));
        // This object ends with the function but the bundle has to stay, since the tests go on to
        // plan and remove it; what is left of it goes with the temporary drive folder.
        FixtureApp app(apps, FixtureApp::Options { .name = name, .identifier = id });
        EXPECT_TRUE(app.isValid());
        const QString original = m_home.file(u"Applications/"_s + name + u".app"_s);
        EXPECT_TRUE(QFile::link(app.path(), original));
        AppMoveManifest manifest;
        manifest.id = QUuid::createUuid();
        manifest.originalPath = original;
        manifest.nvmePath = app.path();
        manifest.bundleID = id;
        manifest.displayName = name;
        manifest.phase = AppMovePhase::Done;
        manifest.startedAt = QDateTime::currentDateTimeUtc();
        manifest.completedAt = manifest.startedAt;
        AppManifestStore::shared().save(manifest);
        // The registry has to read the records again after the save, or the new entry would not be
        // in it.
        RelocatedAppRegistry::shared().reload();
        // Each test relocates one app at most: with a second one this check fails, and the first
        // entry, returned below, need not be the new one.
        EXPECT_EQ(RelocatedAppRegistry::shared().entries().size(), 1u);
        return RelocatedAppRegistry::shared().entries().at(0);
    }

    TempHome m_home;
    QTemporaryDir m_drive;
    CountedDiscovery m_discovery;
};

TEST_F(UninstallFlowTest, PlansOfAnAppHereAndOfARelocatedOne)
{
    const FixtureApp here(m_home.file(u"Applications"_s), u"Quill"_s, u"com.example.quill"_s);
    ASSERT_TRUE(here.isValid());
    leftover(u".cache/com.example.quill"_s);
    leftover(u".config/com.example.quill"_s);
    const AppUninstaller::Plan local =
        AppsWindowState::makeUninstallPlan(here.path(), u"Quill"_s, u"com.example.quill"_s);
    // The sheet's order, not the order of creation: the folder in .config gives the support files
    // and the one in .cache the cached data, although the cache was made first.
    EXPECT_EQ(labelsOf(local),
        (QStringList { u"Application — Quill.app"_s, u"Application support files"_s, u"Cached data"_s }));
    EXPECT_EQ(local.recordID, std::nullopt);
    EXPECT_GT(local.items.at(0).sizeBytes, 0);

    const RelocatedAppEntry moved = relocate(u"Slate"_s, u"com.example.slate"_s);
    const AppUninstaller::Plan relocated = AppsWindowState::makeRelocatedUninstallPlan(
        moved.nvmePath, moved.originalPath, moved.displayName, moved.bundleID, moved.id);
    // No leftover folders were made for this app, so the plan is just the bundle on the drive and
    // the link that stands at its old place.
    EXPECT_EQ(labelsOf(relocated),
        (QStringList { u"Application — Slate.app"_s, u"Leftover shortcut in /Applications"_s }));
    EXPECT_EQ(relocated.recordID, moved.id);
    const AppUninstaller::Item &link = relocated.items.at(1);
    EXPECT_EQ(link.url, moved.originalPath);
    // The link counts as nothing, because the bundle's size already belongs to the first item. It
    // is also marked to be deleted directly instead of going to the Trash, and it records its
    // target in the file system's own bytes.
    EXPECT_EQ(link.sizeBytes, 0);
    EXPECT_TRUE(link.removeDirectly);
    EXPECT_FALSE(link.isAppBundle);
    EXPECT_EQ(link.linkTarget, QFile::encodeName(moved.nvmePath));

    // The drive gone: no bundle item, the link is still planned. A real folder at the old place
    // is no shortcut.
    const AppUninstaller::Plan unplugged = AppsWindowState::makeRelocatedUninstallPlan(
        m_drive.path() + u"/gone/Slate.app"_s, moved.originalPath, u"Slate"_s, moved.bundleID, moved.id);
    // The link on disk still points to the real bundle and not to the path given here, and is
    // planned all the same: being a link at the old place is enough.
    EXPECT_EQ(labelsOf(unplugged), QStringList { u"Leftover shortcut in /Applications"_s });
    const AppUninstaller::Plan notLinked = AppsWindowState::makeRelocatedUninstallPlan(
        moved.nvmePath, here.path(), u"Slate"_s, moved.bundleID, moved.id);
    // The old place given here is the other app's real bundle. Only Slate's copy on the drive is
    // planned, so Quill is not touched.
    EXPECT_EQ(labelsOf(notLinked), QStringList { u"Application — Slate.app"_s });
    // A record naming this Mac's Relocated folder, or the folder itself, plans no bundle: that
    // folder holds every moved folder's copy.
    const QString relocatedFolder = perMacFolder(m_drive.path()) + u"/Relocated"_s;
    // With a folder and a file in it the path really exists, so a plan without a bundle means that
    // the path was refused and not that nothing was found there.
    ASSERT_TRUE(QDir().mkpath(relocatedFolder + u"/Projects"_s));
    ASSERT_TRUE(TreeFiles::writeFile(relocatedFolder + u"/Projects/data.bin"_s, "data"));
    for (const QString &named : { relocatedFolder, perMacFolder(m_drive.path()) }) {
        SCOPED_TRACE(named.toStdString());
        const AppUninstaller::Plan planted = AppsWindowState::makeRelocatedUninstallPlan(
            named, moved.originalPath, u"Slate"_s, moved.bundleID, moved.id);
        EXPECT_EQ(labelsOf(planted), QStringList { u"Leftover shortcut in /Applications"_s });
    }
}

// One row of the table. The defaults describe a run that succeeds: nothing vanished early, the
// sheet closed without a message, the lists were read again and the program has ended. A row
// spells out only where it differs.
struct Ending {
    const char *name;
    // HereWithoutIdentifier concerns the plan alone: the bundle on disk carries an identifier in
    // each case, but the plan is made without one.
    enum class App { Here, HereWithoutIdentifier, Relocated, StubbornHere } app;
    // Everything removed between the plan and the confirmation.
    bool goneBehindTheSheet = false;
    // What the sheet's result line then says; none: it closed.
    std::optional<QString> result;
    bool refreshed = true;
    // Whether the app's process still runs after the run.
    bool stillRunning = false;
};

// GoogleTest finds this function by its argument's type and prints the row's name in messages;
// without it the row would appear as raw bytes.
void PrintTo(const Ending &e, std::ostream *os)
{
    *os << e.name;
}

class UninstallEndingTest : public UninstallFlowTest, public ::testing::WithParamInterface<Ending>
{
};

TEST_P(UninstallEndingTest, TheRunEndsAsThePlanAndTheFilesSay)
{
    const Ending &c = GetParam();
    using App = Ending::App;
    const bool relocated = c.app == App::Relocated;
    // The process id keeps the identifier apart from that of another test process running at the
    // same time, so a run that quits apps by identifier does not reach the other's program.
    // Process 4242 gets com.example.ending4242.
    const QString id = u"com.example.ending%1"_s.arg(::getpid());
    Flow flow(m_discovery);
    std::optional<RelocatedAppEntry> moved;
    std::optional<FixtureApp> app;
    QStringList paths;
    if (relocated) {
        moved = relocate(u"Moved"_s, id);
        paths << moved->nvmePath << moved->originalPath;
        // The plan is built on a pool thread, so the function takes its own copy of the entry
        // instead of a reference to the test's local.
        ASSERT_TRUE(flow.present([entry = *moved] {
            return AppsWindowState::makeRelocatedUninstallPlan(
                entry.nvmePath, entry.originalPath, entry.displayName, entry.bundleID, entry.id);
        }));
    } else {
        app.emplace(m_home.file(u"Applications"_s),
            FixtureApp::Options { .name = u"Ending"_s, .identifier = id, .ignoresTerminate = c.app == App::StubbornHere });
        ASSERT_TRUE(app->isValid());
        const std::optional<QString> bundleID =
            c.app == App::HereWithoutIdentifier ? std::nullopt : std::optional<QString>(id);
        // Found by the identifier, or by the name without one.
        paths << app->path() << leftover(u".cache/"_s + bundleID.value_or(u"Ending"_s));
        ASSERT_TRUE(flow.present([path = app->path(), bundleID] {
            return AppsWindowState::makeUninstallPlan(path, u"Ending"_s, bundleID);
        }));
    }
    // Only an app on this computer gets a running process; in the relocated row it is never
    // started and the checks on it are skipped.
    QProcess process;
    if (app) {
        process.start(app->executablePath(), {});
        ASSERT_TRUE(app->waitUntilStarted().has_value());
    }
    if (c.goneBehindTheSheet) {
        // The link test comes first because a recursive removal through a link would empty the
        // folder it points to.
        for (const QString &path : paths)
            ASSERT_TRUE(QFileInfo(path).isSymLink() ? QFile::remove(path) : QDir(path).removeRecursively());
    }
    // Discovery may have been asked before the confirmation, so the check below compares with this
    // number instead of with zero.
    const int callsBefore = m_discovery.calls;
    // A copy, because a run that succeeds clears the state's plan while the checks below still
    // need the app's name.
    const AppUninstaller::Plan plan = *flow.state.uninstallPlan();
    ASSERT_TRUE(flow.confirm());

    // Both lines are expected in each row, even where there is no identifier to quit the app by or
    // nothing left to move.
    EXPECT_EQ(flow.progress,
        (QStringList { u"Quitting "_s + plan.appName + u"…"_s, u"Moving “"_s + plan.appName + u"” and its data to the Trash…"_s }));
    EXPECT_EQ(flow.state.uninstallResult(), c.result);
    // The sheet stays open exactly when it has a message to show; after a success the plan is gone
    // with it.
    EXPECT_EQ(flow.state.uninstallPlan().has_value(), c.result.has_value());
    EXPECT_EQ(flow.state.uninstallProgress(), std::nullopt);
    EXPECT_EQ(flow.state.uninstallTargetAppID(), std::nullopt);
    // An equality, so it also fails when the lists are read again after a run that removed
    // nothing.
    EXPECT_EQ(m_discovery.calls > callsBefore, c.refreshed);
    const BackgroundJob *job = relocatorJob();
    ASSERT_NE(job, nullptr);
    if (c.result) {
        ASSERT_FALSE(job->issues.empty());
        EXPECT_EQ(job->issues.back().message, *c.result);
    } else {
        EXPECT_EQ(job->lastSummary,
            u"Uninstalled “"_s + plan.appName + u"” and cleaned up its leftover files (moved to Trash)."_s);
        for (const QString &path : paths)
            EXPECT_FALSE(present(path)) << path.toStdString();
    }
    // The test does not reload the registry here, so the run itself has to drop the entry along
    // with the record's file.
    if (relocated && !c.result) {
        EXPECT_FALSE(QFile::exists(AppManifestStore::url(moved->id)));
        EXPECT_TRUE(RelocatedAppRegistry::shared().entries().empty());
    }
    if (app) {
        // waitForFinished also answers false for a process that has already ended, so the state is
        // asked first; together they are true only if the program outlasts three more seconds. The
        // app that ignores a terminate request is expected to be gone too, so the run cannot stop
        // at asking.
        EXPECT_EQ(process.state() != QProcess::NotRunning && !process.waitForFinished(3000), c.stillRunning);
        // Some rows leave the program running on purpose, and it must not outlive the test.
        process.kill();
        process.waitForFinished(5000);
    }
}

// The row names become part of the test names, so they have to be unique and made of letters,
// digits and underscores. The values after the app kind are given by position: removed early,
// result, refreshed, still running.
INSTANTIATE_TEST_SUITE_P(UninstallFlow, UninstallEndingTest,
    // With its bundle gone nothing names the running program: it is left running.
    ::testing::Values(Ending { "RemovedBehindTheSheet", Ending::App::Here, true,
                          u"Nothing was found to remove — it may already be gone."_s, false, true },
        Ending { "AnAppHere", Ending::App::Here },
        Ending { "ARelocatedApp", Ending::App::Relocated },
        // Nothing to quit it by: it is not asked, and its files go all the same.
        Ending { "NoBundleIdentifier", Ending::App::HereWithoutIdentifier, false, std::nullopt, true, true },
        Ending { "AnAppThatWillNotQuit", Ending::App::StubbornHere }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UninstallFlowTest, ClosingTheSheetLeavesTheRunGoingAndAnOpenFailureReachesTheErrorLine)
{
    const FixtureApp app(m_home.file(u"Applications"_s), u"Brief"_s, u"com.example.brief"_s);
    ASSERT_TRUE(app.isValid());
    Flow flow(m_discovery);
    ASSERT_TRUE(flow.present([path = app.path()] {
        return AppsWindowState::makeUninstallPlan(path, u"Brief"_s, u"com.example.brief"_s);
    }));
    // Nothing ticked: the bundle goes all the same.
    flow.state.setUninstallSelection({});
    flow.state.setUninstallTargetAppID(u"com.example.brief"_s);
    // Confirmed directly instead of through confirm(), which would wait until the run is over: the
    // sheet has to be closed while the run is still going.
    flow.state.confirmUninstall(*flow.state.uninstallPlan());
    // Checked before the event loop runs again, so the app has to be marked busy within the call
    // that confirms.
    EXPECT_TRUE(flow.state.uninstallingAppIDs().contains(u"com.example.brief"_s));
    flow.state.dismissUninstallSheet();
    EXPECT_EQ(flow.state.uninstallPlan(), std::nullopt);
    // The plan is already gone with the sheet and can no longer tell when the run ends; the target
    // going back to none does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !flow.state.uninstallTargetAppID(); }, kFlowWaitMs));
    EXPECT_TRUE(flow.state.uninstallingAppIDs().isEmpty());
    EXPECT_FALSE(present(app.path()));

    // First a report without a text, then one with a text: the error line checked below has to
    // come from the second.
    flow.state.reportOpenFailure(std::nullopt);
    flow.state.reportOpenFailure(u"The application cannot be opened."_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow.state.errorMessage().has_value(); }, kFlowWaitMs));
    EXPECT_EQ(flow.state.errorMessage(), u"Couldn't open: The application cannot be opened."_s);
}

TEST_F(UninstallFlowTest, ABundlePutWhereTheShortcutWasGoesToTheTrashNotAway)
{
    const RelocatedAppEntry moved = relocate(u"Swap"_s, u"com.example.swap"_s);
    Flow flow(m_discovery);
    ASSERT_TRUE(flow.present([moved] {
        return AppsWindowState::makeRelocatedUninstallPlan(
            moved.nvmePath, moved.originalPath, moved.displayName, moved.bundleID, moved.id);
    }));
    // A reinstall puts a real bundle where the shortcut stood, after the plan listed the shortcut.
    ASSERT_TRUE(QFile::remove(moved.originalPath));
    // The plan still says that this path is a link to delete directly. The run has to look at the
    // path again when it gets there, or the new bundle would be deleted for good.
    const FixtureApp reinstalled(m_home.file(u"Applications"_s), u"Swap"_s, u"com.example.swap"_s);
    ASSERT_TRUE(reinstalled.isValid());
    ASSERT_TRUE(flow.confirm());
    EXPECT_FALSE(present(moved.originalPath));
    EXPECT_FALSE(present(moved.nvmePath));
    // Both copies can be put back from a Trash: none was deleted outright.
    QStringList trashedFrom;
    // A file on another volume goes to that volume's own Trash, named after the user's id, such as
    // .Trash-1000. Both places are searched, so it does not matter whether the temporary folder
    // shares a file system with the home.
    for (const QString &trash : { Trash::homeTrashFolder(), m_drive.path() + u"/.Trash-%1"_s.arg(::getuid()) }) {
        for (const QString &info : QDir(trash + u"/info"_s).entryList({ u"*.trashinfo"_s }, QDir::Files)) {
            QFile file(trash + u"/info/"_s + info);
            // The ending .trashinfo has ten characters, so Swap.app.trashinfo becomes Swap.app,
            // the name under files. A record counts only if the trashed item itself is there too.
            if (file.open(QIODevice::ReadOnly) && present(trash + u"/files/"_s + info.chopped(10)))
                trashedFrom << QString::fromUtf8(file.readAll());
        }
    }
    const QString all = trashedFrom.join(u'\n');
    // A trash record stores the original path percent-encoded with its slashes kept, so the path
    // is encoded the same way before the search.
    EXPECT_TRUE(all.contains(QString::fromUtf8(QUrl::toPercentEncoding(moved.originalPath, "/")))) << all.toStdString();
}

// A moved app uninstalled with its drive unplugged: the plan has no bundle, so the run keeps
// the link and the move record and says that the app itself was not removed. After the replug
// the app is still whole on the drive, its link and record in place.
TEST_F(UninstallFlowTest, WithTheDriveUnpluggedTheMovedAppItsLinkAndItsRecordStay)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    // The same steps as relocate(), but on a drive that can be unplugged, which the plain
    // temporary folder cannot.
    const QString apps = perMacFolder(drive.path()) + u"/Apps"_s;
    ASSERT_TRUE(QDir().mkpath(apps));
    const FixtureApp app(apps, FixtureApp::Options { .name = u"Far"_s, .identifier = u"com.example.far"_s });
    ASSERT_TRUE(app.isValid());
    const QString original = m_home.file(u"Applications/Far.app"_s);
    ASSERT_TRUE(QFile::link(app.path(), original));
    AppMoveManifest manifest;
    manifest.id = QUuid::createUuid();
    manifest.originalPath = original;
    manifest.nvmePath = app.path();
    manifest.bundleID = u"com.example.far"_s;
    manifest.displayName = u"Far"_s;
    manifest.phase = AppMovePhase::Done;
    manifest.startedAt = QDateTime::currentDateTimeUtc();
    manifest.completedAt = manifest.startedAt;
    AppManifestStore::shared().save(manifest);
    const QString cache = leftover(u".cache/com.example.far"_s);
    ::sync();
    // The sync before this puts the bundle's files on the drive in time; without it they might
    // still be in memory only, and the check after the replug reads one of them.
    ASSERT_TRUE(drive.unplug());

    Flow flow(m_discovery);
    ASSERT_TRUE(flow.present([app, original, manifest] {
        return AppsWindowState::makeRelocatedUninstallPlan(
            app.path(), original, manifest.displayName, manifest.bundleID, manifest.id);
    }));
    // The link now points nowhere but is planned all the same, and so is the cache, which lies in
    // the home and not on the drive.
    EXPECT_EQ(labelsOf(*flow.state.uninstallPlan()),
        (QStringList { u"Leftover shortcut in /Applications"_s, u"Cached data"_s }));
    ASSERT_TRUE(flow.confirm(u"com.example.far"_s));
    EXPECT_EQ(flow.state.uninstallResult(),
        u"“Far” itself wasn’t removed: its copy on your fast drive can’t be reached. Connect the drive and uninstall it again."_s);
    EXPECT_TRUE(flow.state.uninstallPlan().has_value());
    // isSymLink looks at the link itself. QFile::exists would follow it to the unplugged drive and
    // answer false even for a link that was kept.
    EXPECT_TRUE(QFileInfo(original).isSymLink()) << "the link to the unplugged app was deleted";
    // The leftovers in reach still go; only what is needed to find the app again is kept.
    EXPECT_FALSE(present(cache));
    bool recorded = false;
    // The phase is compared as well as the id, so a record that was kept but altered by the run
    // fails too.
    for (const AppMoveManifest &m : AppManifestStore::shared().loadAll())
        recorded = recorded || (m.id == manifest.id && m.phase == AppMovePhase::Done);
    EXPECT_TRUE(recorded) << "the move record went with the app still on the drive";
    const BackgroundJob *job = relocatorJob();
    ASSERT_NE(job, nullptr);
    ASSERT_FALSE(job->issues.empty());
    EXPECT_EQ(job->issues.back().message, *flow.state.uninstallResult());

    ASSERT_TRUE(drive.replug());
    // Reads through the link, so this one check needs both the link at the old place and the
    // bundle on the drive to be whole.
    EXPECT_TRUE(QFile::exists(original + u"/Contents/Info.plist"_s));
}

// ---- As the unprivileged user ----

const QString kRootOwnedID = u"com.example.rootowned"_s;

// One body for two processes. The parent prepares a home with files of mixed ownership and starts
// this same test again as the unprivileged user; the child takes the first branch, runs the
// uninstall and returns before the preparation. The shared identifier makes both work out the same
// paths.
TEST(UninstallFlowAsUserTest, ARootOwnedLeftoverWithTheAdministratorDismissed)
{
    if (TestUser::isChild()) {
        // Set before the run so that its request for administrator rights goes to the scripted
        // program named by the parent.
        PrivilegedSession::shared().setRunner(
            std::make_unique<PkexecRunner>(qEnvironmentVariable(kFlowPkexecVariable)));
        CountedDiscovery discovery;
        Flow flow(discovery);
        const QString cache = QDir::homePath() + u"/.cache/"_s + kRootOwnedID;
        const QString config = QDir::homePath() + u"/.config/"_s + kRootOwnedID;
        ASSERT_TRUE(flow.present([] { return AppsWindowState::makeUninstallPlan(
                                          QDir::homePath() + u"/Applications/Owned.app"_s, u"Owned"_s, kRootOwnedID); }));
        ASSERT_TRUE(flow.confirm());
        // The message names only the item that failed. The app and its cache belong to the user
        // and need no administrator.
        EXPECT_EQ(flow.state.uninstallResult(),
            u"Couldn’t remove: Application support files. This app needs administrator access — if you cancelled the password/Touch ID prompt, try again and approve it."_s);
        // The sheet stays for another try; the lists were read again.
        EXPECT_TRUE(flow.state.uninstallPlan().has_value());
        EXPECT_GE(discovery.calls, 1);
        EXPECT_TRUE(present(config + u"/root-owned.db"_s));
        // One refused item does not hold back the others: the cache is gone although the support
        // files stayed.
        EXPECT_FALSE(present(cache));
        const BackgroundJob *job = relocatorJob();
        ASSERT_NE(job, nullptr);
        ASSERT_FALSE(job->issues.empty());
        EXPECT_EQ(job->issues.back().message, *flow.state.uninstallResult());
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const auto own = [&user](const QString &path) {
        // A failed ASSERT leaves only this lambda; the failure is recorded and the test goes on.
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user.uid(), user.gid()), 0) << path.toStdString();
    };
    const QString config = home.file(u".config/"_s + kRootOwnedID);
    // Never handed to the user, unlike the folders below. With mode 0755 the user can list this
    // folder but not change what is in it, so removing it takes the administrator.
    ASSERT_TRUE(TreeFiles::makeFolder(config, 0755));
    ASSERT_TRUE(TreeFiles::writeFile(config + u"/root-owned.db"_s, "root data"));
    const QString cache = home.file(u".cache/"_s + kRootOwnedID);
    ASSERT_TRUE(TreeFiles::makeFolder(cache, 0755));
    ASSERT_TRUE(TreeFiles::writeFile(cache + u"/cache.bin"_s, "cache"));
    own(cache);
    own(cache + u"/cache.bin"_s);
    const QString applications = home.file(u"Applications"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(applications, 0755));
    // Taking the bundle out of this folder changes the folder itself, so the user has to own it as
    // well as the bundle.
    own(applications);
    const FixtureApp app(applications, FixtureApp::Options { .name = u"Owned"_s, .identifier = kRootOwnedID });
    ASSERT_TRUE(app.isValid());
    QProcess chown;
    // Recursive, because the bundle is a tree of files, all created by the parent's user.
    chown.start(u"chown"_s, { u"-R"_s, u"%1:%2"_s.arg(user.uid()).arg(user.gid()), app.path() });
    ASSERT_TRUE(chown.waitForFinished() && chown.exitCode() == 0);
    QTemporaryDir tools;
    // QTemporaryDir makes its folder accessible to its owner alone; the other user has to get in
    // to run the script.
    ASSERT_EQ(::chmod(QFile::encodeName(tools.path()).constData(), 0755), 0);
    const QString program = tools.path() + u"/pkexec"_s;
    // Behaves like pkexec when the password prompt is dismissed: a message on the error stream and
    // exit code 126. It never runs the command it is given, so nothing is removed with higher
    // rights.
    ASSERT_TRUE(TreeFiles::writeFile(program,
        "#!/bin/sh\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n", 0755));
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kFlowPkexecVariable), program);
    // The child's failed checks reach the parent only as an exit code other than zero, so its
    // output is added to the message.
    const TestUser::Outcome outcome = user.runCurrentTest(home, extra);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

} // namespace
