/*
 * Plants manifests as files in a temporary home, has the shared registry read them, and checks the
 * list it builds and what becomes of duplicate manifests. The registry is one object for the whole
 * process, so each test makes its home and its files first and then reloads to replace what an
 * earlier test left. A direct reload fills the entries before it returns, but duplicates are
 * removed on worker threads, so tests wait for the log line or the pool before they look at files.
 * The last test goes through AppBus notices instead, which are gathered into one delayed reload.
 */
#include <ostream>
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/EngineWorkers.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "Platform/AppBus.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Platform/Trash.h"
#include "Relocation/MoveManifest.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// An upper bound only: each wait returns as soon as its condition holds, so a large value costs
// time only when a test fails.
constexpr int kRelocatedAppRegistryWaitMs = 30000;
// A fixed UTC moment keeps the expected dates exact, whatever the machine's clock or time zone.
const QDateTime kBase = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// A manifest as a file, written as it is: the store's save would stamp updatedAt with now.
struct Planted {
    // Must be unique within a case, because the reload test finds manifests by it. It also becomes
    // the display name and the end of the bundle identifier.
    const char *tag; // names it in a case
    AppMovePhase phase = AppMovePhase::Done;
    // Two manifests count as duplicates when both this path and nvmePath match, so plants that
    // keep the defaults are duplicates of each other.
    QString originalPath = u"/Applications/Fixture.app"_s;
    QString nvmePath = u"/Volumes/NVMe/VELM-Mac/Apps/Fixture.app"_s;
    qint64 startedMinutes = 0; // after kBase
    qint64 updatedMinutes = 0;
    // Unset means no completion date, which differs from 0, a completion at kBase itself.
    std::optional<qint64> completedMinutes = 0;
    std::optional<qint64> tier;
    // An inner nullopt is a modification nobody has acted on, and one of those is enough to mark
    // the entry unresolved.
    std::vector<std::optional<QString>> modifications; // their actionTaken
};

// The id is new on each call, so duplicates of one move still get separate files.
AppMoveManifest manifestOf(const Planted &p)
{
    AppMoveManifest m;
    m.id = QUuid::createUuid();
    m.originalPath = p.originalPath;
    m.nvmePath = p.nvmePath;
    m.displayName = QString::fromLatin1(p.tag);
    m.bundleID = u"com.example."_s + QString::fromLatin1(p.tag);
    m.srcSizeKB = 42;
    m.phase = p.phase;
    m.startedAt = kBase.addSecs(p.startedMinutes * 60);
    m.updatedAt = kBase.addSecs(p.updatedMinutes * 60);
    if (p.completedMinutes)
        m.completedAt = kBase.addSecs(*p.completedMinutes * 60);
    m.tierAtMove = p.tier;
    // With nothing to add the optional list stays unset, which is not the same as an empty list.
    if (!p.modifications.empty()) {
        m.externalModifications.emplace();
        for (const auto &action : p.modifications)
            m.externalModifications->push_back({ kBase, u"symlink_replaced_by_folder"_s, action });
    }
    m.updateFramework = UpdateFramework::Sparkle2App;
    return m;
}

// Writes to the path the store derives from the id, which is where a reload looks.
bool writeManifest(const AppMoveManifest &m)
{
    QDir().mkpath(AppManifestStore::folder());
    return TreeFiles::writeFile(AppManifestStore::url(m.id), *m.encode());
}

struct Expected {
    const char *tag;
    QDateTime relocatedAt;
    qint64 tier;
    bool unresolved;
};

struct ReloadCase {
    const char *name;
    std::vector<Planted> planted;
    // The order counts, as the test compares by index.
    std::vector<Expected> entries; // newest first
    std::vector<const char *> trashed; // tags whose files go to the Trash

    // GoogleTest finds this by argument lookup and prints the case name in failures instead of the
    // object's raw bytes.
    friend void PrintTo(const ReloadCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The latest updatedAt decides which duplicate stays: with updates at 1, 3 and 2 minutes, "b" is
// kept and "a" and "c" go to the Trash. The list is sorted by another date, the completion or,
// without one, the start: "started" has only its start at 30 minutes (1800 s), so it comes before
// "tiered", completed at 10 minutes (600 s). A different drive path or a different original path
// makes a separate move, and both are listed.
const ReloadCase kReloadCases[] = {
    { "NoManifests", {}, {}, {} },
    { "NoneDone",
        { { .tag = "copying", .phase = AppMovePhase::Copying }, { .tag = "failed", .phase = AppMovePhase::Failed },
            { .tag = "waiting", .phase = AppMovePhase::WaitingForDrive } },
        {}, {} },
    { "DuplicateKeepsTheLaterUpdate",
        { { .tag = "older", .updatedMinutes = 5 }, { .tag = "newer", .startedMinutes = 0, .updatedMinutes = 9 } },
        { { "newer", kBase, 1, false } }, { "older" } },
    { "SameOriginalOtherDrivePathStaysTwice",
        { { .tag = "first", .completedMinutes = 1 },
            { .tag = "second", .nvmePath = u"/Volumes/Other/VELM-Mac/Apps/Fixture.app"_s, .completedMinutes = 2 } },
        { { "second", kBase.addSecs(120), 1, false }, { "first", kBase.addSecs(60), 1, false } }, {} },
    { "NoCompletionIsDatedByItsStartAndNoTierIsOne",
        { { .tag = "started", .startedMinutes = 30, .completedMinutes = std::nullopt },
            { .tag = "tiered", .originalPath = u"/Applications/Other.app"_s, .completedMinutes = 10, .tier = 3 } },
        { { "started", kBase.addSecs(1800), 1, false }, { "tiered", kBase.addSecs(600), 3, false } }, {} },
    { "ModificationsResolvedOrNot",
        { { .tag = "resolved", .completedMinutes = 2, .modifications = { u"reapplied"_s, u"forgot"_s } },
            { .tag = "open",
                .originalPath = u"/Applications/Open.app"_s,
                .completedMinutes = 1,
                .modifications = { u"reapplied"_s, std::nullopt } },
            { .tag = "empty", .originalPath = u"/Applications/Empty.app"_s, .completedMinutes = 0 } },
        { { "resolved", kBase.addSecs(120), 1, false }, { "open", kBase.addSecs(60), 1, true },
            { "empty", kBase, 1, false } },
        {} },
    { "ThreeOfOneMoveLeaveOne",
        { { .tag = "a", .updatedMinutes = 1 }, { .tag = "b", .updatedMinutes = 3 }, { .tag = "c", .updatedMinutes = 2 } },
        { { "b", kBase, 1, false } }, { "a", "c" } },
};

class RelocatedAppRegistryReloadTest : public ::testing::TestWithParam<ReloadCase>
{
};

TEST_P(RelocatedAppRegistryReloadTest, ListsFinishedMovesNewestFirstAndTrashesDuplicates)
{
    const ReloadCase &c = GetParam();
    TempHome home;
    RelocatedAppRegistry &registry = RelocatedAppRegistry::shared();
    std::map<QString, AppMoveManifest> byTag;
    for (const Planted &p : c.planted) {
        const AppMoveManifest m = manifestOf(p);
        ASSERT_TRUE(writeManifest(m));
        byTag.emplace(QString::fromLatin1(p.tag), m);
    }
    // Must be in place before the reload, since a worker may log the pruning at any moment after
    // it.
    SystemLog::Capture log;
    int changes = 0;
    // The registry outlives this test. As the connection's context, observer ends it on
    // destruction, and being declared after changes it goes first, so the lambda never touches a
    // dead counter.
    QObject observer;
    QObject::connect(&registry, &RelocatedAppRegistry::entriesChanged, &observer, [&] { ++changes; });
    registry.reload();
    // One signal for each direct reload, even when there are no manifests.
    EXPECT_EQ(changes, 1);
    const auto &entries = registry.entries();
    // This has to stop the test on a mismatch, because the loop indexes c.entries by the
    // registry's count.
    ASSERT_EQ(entries.size(), c.entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(c.entries[i].tag);
        const AppMoveManifest &m = byTag.at(QString::fromLatin1(c.entries[i].tag));
        EXPECT_EQ(entries[i].id, m.id);
        EXPECT_EQ(entries[i].displayName, m.displayName);
        EXPECT_EQ(entries[i].bundleID, m.bundleID);
        EXPECT_EQ(entries[i].originalPath, m.originalPath);
        EXPECT_EQ(entries[i].nvmePath, m.nvmePath);
        EXPECT_EQ(entries[i].sizeKB, 42);
        EXPECT_EQ(entries[i].updateFramework, UpdateFramework::Sparkle2App);
        EXPECT_EQ(entries[i].relocatedAt, c.entries[i].relocatedAt);
        EXPECT_EQ(entries[i].tier, c.entries[i].tier);
        EXPECT_EQ(entries[i].hasUnresolvedExternalModification, c.entries[i].unresolved);
    }
    // There is no event to wait for when nothing should happen, so a stray pruning gets 50 ms to
    // show itself.
    if (c.trashed.empty()) {
        QTest::qWait(50);
        EXPECT_FALSE(log.contains(u"RelocatedAppRegistry: pruned"_s));
        return;
    }
    // The count covers the whole reload, so two trashed manifests give one line with 2, not two
    // lines.
    const QString line = u"RelocatedAppRegistry: pruned %1 duplicate manifest(s) to Trash (off-main-actor)."_s.arg(
        c.trashed.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(line); }, kRelocatedAppRegistryWaitMs))
        << log.lines().join(u'\n').toStdString();
    const QString trash = Trash::homeTrashFolder();
    for (const char *tag : c.trashed) {
        SCOPED_TRACE(tag);
        // A trashed manifest keeps its file name under files/, with a .trashinfo record of the
        // same name under info/.
        const QString name = uuidText(byTag.at(QString::fromLatin1(tag)).id) + u".json"_s;
        EXPECT_FALSE(QFileInfo::exists(AppManifestStore::folder() + u'/' + name));
        EXPECT_TRUE(QFileInfo::exists(trash + u"/files/"_s + name));
        EXPECT_TRUE(QFileInfo::exists(trash + u"/info/"_s + name + u".trashinfo"_s));
    }
    // The kept manifests stay where they are.
    for (const RelocatedAppEntry &entry : entries)
        EXPECT_TRUE(QFileInfo::exists(AppManifestStore::url(entry.id)));
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
// which limits what a new case may be called.
INSTANTIATE_TEST_SUITE_P(Cases,
    RelocatedAppRegistryReloadTest,
    ::testing::ValuesIn(kReloadCases),
    [](const ::testing::TestParamInfo<ReloadCase> &info) { return std::string(info.param.name); });

TEST(RelocatedAppRegistryTest, ADuplicateThatCannotGoToTheTrashIsDeletedInPlace)
{
    TempHome home;
    const AppMoveManifest older = manifestOf({ .tag = "older", .updatedMinutes = 1 });
    const AppMoveManifest newer = manifestOf({ .tag = "newer", .updatedMinutes = 2 });
    ASSERT_TRUE(writeManifest(older));
    ASSERT_TRUE(writeManifest(newer));
    // A file where the Trash folder belongs: nothing can be moved into it.
    const QString trash = Trash::homeTrashFolder();
    // A folder already at this path would keep the plain file from taking its name; the parent
    // must still exist for the write to work.
    QDir(trash).removeRecursively();
    QDir().mkpath(QFileInfo(trash).path());
    ASSERT_TRUE(TreeFiles::writeFile(trash, "not a folder"));
    // Nothing may land in the working folder either.
    const QString before = QDir::currentPath();
    // The home becomes the working folder, so a "files" or "info" folder made from a relative path
    // would turn up where the checks below look for it.
    ASSERT_TRUE(QDir::setCurrent(home.file(u""_s)));
    SystemLog::Capture log;
    RelocatedAppRegistry::shared().reload();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return log.contains(u"RelocatedAppRegistry: pruned 1 duplicate manifest(s) to Trash (off-main-actor)."_s);
        },
        kRelocatedAppRegistryWaitMs));
    // The working folder belongs to the whole process, so the workers must be finished before it
    // is set back and before the home goes away.
    ASSERT_TRUE(engineWorkers().waitForDone(kRelocatedAppRegistryWaitMs));
    QDir::setCurrent(before);
    // The failed move is logged, yet the duplicate is still removed and still counted as pruned.
    EXPECT_TRUE(log.contains(u"Trash: could not move to the Trash: "_s + AppManifestStore::url(older.id)));
    EXPECT_FALSE(QFileInfo::exists(AppManifestStore::url(older.id)));
    EXPECT_FALSE(QFileInfo::exists(home.file(u"files"_s)));
    EXPECT_FALSE(QFileInfo::exists(home.file(u"info"_s)));
    EXPECT_TRUE(QFileInfo::exists(AppManifestStore::url(newer.id)));
}

// Reloads close together (the registry's own first one, an engine notice, a caller's) each
// queue the same duplicate: it ends in the Trash once, with its record, and is never deleted.
TEST(RelocatedAppRegistryTest, ReloadsCloseTogetherTrashADuplicateOnce)
{
    TempHome home;
    const AppMoveManifest older = manifestOf({ .tag = "older", .updatedMinutes = 1 });
    const AppMoveManifest newer = manifestOf({ .tag = "newer", .updatedMinutes = 2 });
    ASSERT_TRUE(writeManifest(older));
    ASSERT_TRUE(writeManifest(newer));
    SystemLog::Capture log;
    RelocatedAppRegistry &registry = RelocatedAppRegistry::shared();
    // No wait between the calls, so later reloads can still find the duplicate before a worker has
    // moved it.
    for (int i = 0; i < 4; ++i)
        registry.reload();
    // Each reload that still found the duplicate queued its removal; wait for all of them.
    ASSERT_TRUE(engineWorkers().waitForDone(kRelocatedAppRegistryWaitMs));
    EXPECT_TRUE(log.contains(u"RelocatedAppRegistry: pruned 1 duplicate manifest(s) to Trash (off-main-actor)."_s));
    const QString name = uuidText(older.id) + u".json"_s;
    const QString trash = Trash::homeTrashFolder();
    EXPECT_FALSE(QFileInfo::exists(AppManifestStore::url(older.id)));
    EXPECT_TRUE(QFileInfo::exists(trash + u"/files/"_s + name));
    EXPECT_TRUE(QFileInfo::exists(trash + u"/info/"_s + name + u".trashinfo"_s));
    // A second trashing under another name would leave two files here.
    EXPECT_EQ(QDir(trash + u"/files"_s).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // A job that finds the duplicate already gone must not report a failed move.
    EXPECT_FALSE(log.contains(u"Trash: could not move"_s)) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(AppManifestStore::url(newer.id)));
}

TEST(RelocatedAppRegistryTest, FiveEngineNoticesFiftyMillisecondsApartCauseOneReload)
{
    TempHome home;
    // The debounce stretched to 1 s, so a stall of the loaded machine between two notices
    // cannot pass for the end of the burst; the notices stay 50 ms apart.
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_TIME_SCALE", u"4"_s);
    RelocatedAppRegistry &registry = RelocatedAppRegistry::shared();
    // The registry's own first reload, queued when it was made, is past.
    QTest::qWait(1);
    // Clears what earlier tests left in the shared registry. The manifest is written only
    // afterwards, so it can enter the list only through the reload the notices cause.
    registry.reload();
    ASSERT_TRUE(registry.entries().empty());
    const AppMoveManifest done = manifestOf({ .tag = "done" });
    ASSERT_TRUE(writeManifest(done));
    std::vector<qint64> reloadsAt;
    QElapsedTimer clock;
    QObject observer;
    QObject::connect(
        &registry, &RelocatedAppRegistry::entriesChanged, &observer, [&] { reloadsAt.push_back(clock.elapsed()); });
    clock.start();
    qint64 lastNoticeAt = 0;
    // Four pauses of 50 ms put the last notice at about 200 ms, well inside the delay started by
    // the first.
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            QTest::qWait(50);
        // A move and a restore are both engine events; the payload is not read.
        AppBus::shared().post(i % 2 ? AppRelocatorEngine::kDidCompleteRestore : AppRelocatorEngine::kDidCompleteMove,
            {},
            { { u"manifestID"_s, u"not a uuid"_s } });
        // Read after the post returns, so the gap is measured from the last notice and not from
        // the first.
        lastNoticeAt = clock.elapsed();
        // The reload is already pending when post() returns, without a turn of the event loop.
        EXPECT_TRUE(registry.hasPendingReload());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reloadsAt.empty(); }, kRelocatedAppRegistryWaitMs));
    // Qt's coarse timers may fire up to 5 % early.
    EXPECT_GE(reloadsAt.front() - lastNoticeAt, TestHooks::scaled(RelocatedAppRegistry::kReloadDebounce).count() * 95 / 100);
    // Two more delays give a second reload, left over from an earlier notice, time to appear
    // before the count is checked.
    QTest::qWait(static_cast<int>(TestHooks::scaled(RelocatedAppRegistry::kReloadDebounce).count() * 2));
    EXPECT_EQ(reloadsAt.size(), 1u);
    EXPECT_FALSE(registry.hasPendingReload());
    ASSERT_EQ(registry.entries().size(), 1u);
    EXPECT_EQ(registry.entries().front().id, done.id);
}

} // namespace
