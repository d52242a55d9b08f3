/*
 * Drives the shared TimeMachineManager against a test drive and checks what it leaves there. Most
 * of the work is a table of scripts: a step records an item, opens or ends a batch, waits, or
 * compares the points on the drive with an expected list. The steps of a script share the
 * fixture's `now`, which is the manager's clock, and the list of move manifests made so far. The
 * manager is a singleton, so a script starts by resetting it and emptying the points folder. The
 * remaining tests cover the stored on/off setting, the summary wording and the age wording.
 */
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "Platform/UserDefaults.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoveManifest.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "RestorePointsFixture.h"

using namespace Qt::StringLiterals;

namespace
{

// One point as the drive holds it, in brief.
struct Brief {
    RestorePointStatus status;
    RestoreTrigger trigger;
    std::size_t items;
    QString summary;

    friend bool operator==(const Brief &, const Brief &) = default;
    // GoogleTest finds this operator for its failure messages, so a mismatch shows readable points
    // instead of raw bytes.
    friend std::ostream &operator<<(std::ostream &out, const Brief &b)
    {
        return out << rawValue(b.status).toStdString() << '/' << rawValue(b.trigger).toStdString() << '/' << b.items
                   << " \"" << b.summary.toStdString() << '"';
    }
};

enum class Op {
    Folder, // a folder move with a manifest in `phase`
    App,
    Begin, // an explicit batch
    EndOwn, // ends it with its own id
    EndOther, // ends it with another id
    Disable,
    Quiet, // waits well past the quiet time
    Idle, // waits until no batch is open and the completions' reloads are done
    Settle, // every folder move of the case is done now
    Expect, // the drive holds `expected`, newest first
};

// The defaults let a step name just what it needs, as `{ Op::Folder }` does. The fields are
// positional, so an Expect step has to write a trigger and a phase before its list, though its
// branch in run() reads neither.
struct Step {
    Op op;
    RestoreTrigger trigger = RestoreTrigger::Tier;
    MovePhase phase = MovePhase::Done;
    std::vector<Brief> expected = {};
};

struct Case {
    const char *name;
    std::vector<Step> steps;
    std::vector<Brief> atEnd;
    // True when the script is meant to finish with a batch still open. Such a batch shows up in
    // `atEnd` only if it holds an item.
    bool openAtEnd = false;
};

class TimeMachineRecordingTest : public RestorePointsFixture
{
protected:
    // Reads the drive again on every call, so a comparison sees what was written and not what the
    // manager holds in memory.
    std::vector<Brief> briefs() const
    {
        std::vector<Brief> out;
        for (const RestorePoint &point : onDrive())
            out.push_back({ point.status, point.trigger, point.items.size(), point.summary });
        return out;
    }

    // Carries out one step against the shared manager. The Folder and App branches build a
    // complete item with its copy already on the drive, while the other branches touch only the
    // batch, the clock of the test or the manifests.
    void run(const Step &step)
    {
        TimeMachineManager &manager = TimeMachineManager::shared();
        switch (step.op) {
        case Op::Folder:
        case Op::App: {
            // The manager's clock returns `now`, so two items recorded in a row are two seconds
            // apart and points opened by them have a definite order for the newest-first lists.
            now = now.addSecs(2);
            RestorePointItem item;
            item.id = QUuid::createUuid();
            // The number is the count of folder moves so far. A folder step followed by an app
            // step gives Folder0 and Folder1. The app adds no manifest, so a folder step after it
            // would get Folder1 too.
            item.originalPath = home.file(u"Folder"_s + QString::number(m_manifests.size()));
            item.relocatedPath = perMac() + u"/Moved/"_s + QFileInfo(item.originalPath).fileName();
            ASSERT_TRUE(QDir().mkpath(item.relocatedPath));
            if (step.op == Op::Folder) {
                MoveManifest manifest = MoverTests::manifestOf(item.originalPath, perMac() + u"/Moved"_s, step.phase);
                // The manifest goes to disk before the item is recorded, so the manager can look
                // up the move's phase from the moment it knows the item.
                MoverTests::putOnDisk(manifest);
                m_manifests.push_back(manifest);
                item.moveManifestID = manifest.id;
                item.symlinkAtOriginal = true;
            } else {
                item.kind = RestoreItemKind::App;
                // An id with no manifest behind it: no folder move on disk matches an app item.
                item.moveManifestID = QUuid::createUuid();
            }
            manager.recordItem(item, step.trigger);
            break;
        }
        case Op::Begin:
            // The id is kept for EndOwn. EndOther passes a fresh one, which cannot match.
            m_explicit = manager.beginExplicitBatch(step.trigger, u"Quillo is tidying up"_s);
            break;
        case Op::EndOwn:
            manager.endExplicitBatch(m_explicit);
            break;
        case Op::EndOther:
            manager.endExplicitBatch(QUuid::createUuid());
            // Even an end with a foreign id clears the explicit state. What differs is that the
            // batch itself stays open, which the script checks with its next Expect.
            EXPECT_FALSE(manager.explicitBatchActive());
            break;
        case Op::Disable:
            manager.setEnabled(false);
            break;
        case Op::Quiet:
            // Three debounces: any completion the quiet would allow has happened by then.
            QTest::qWait(debounceMs() * 3);
            break;
        case Op::Idle:
            // Both conditions matter: a completed batch is no longer open, but the reload it
            // started may still be reading the drive when the next step compares.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.openBatch() && !manager.isSettling(); }, kWaitMs));
            break;
        case Op::Settle:
            for (MoveManifest &manifest : m_manifests) {
                // Changes both the test's copy and the file on disk. Nothing tells the manager, so
                // it has to find the finished phase by itself for the Idle step that follows to
                // succeed.
                manifest.phase = MovePhase::Done;
                MoverTests::putOnDisk(manifest);
            }
            break;
        case Op::Expect:
            EXPECT_EQ(briefs(), step.expected);
            break;
        }
    }

    std::vector<MoveManifest> m_manifests;
    QUuid m_explicit;
};

using S = RestorePointStatus;
using T = RestoreTrigger;

// Covers how a batch opens, which items may join it and what closes it: the quiet time, an item of
// another trigger, the start of an explicit batch or its own end.
TEST_F(TimeMachineRecordingTest, BatchesOpenJoinAndCompleteAsTheMovesArrive)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const QString oneFolder = u"Moved 1 folder to your fast drive"_s;
    // Each entry is a name, its steps, the points left at the end and whether a batch stays open.
    // In the foreign-id script, the SmartCare batch with one folder survives the quiet wait as
    // Creating; a second SmartCare folder then joins it, and the batch completes as "Quillo moved
    // 2 folders". In the last script the item is recorded before recording is switched off, so its
    // batch still completes.
    const std::vector<Case> cases {
        { "three folder moves a few seconds apart",
            { { Op::Folder },
                { Op::Expect, T::Tier, MovePhase::Done, { { S::Creating, T::Tier, 1, oneFolder } } },
                { Op::Folder },
                { Op::Expect,
                    T::Tier,
                    MovePhase::Done,
                    { { S::Creating, T::Tier, 2, u"Moved 2 folders to your fast drive"_s } } },
                { Op::Folder },
                { Op::Idle } },
            { { S::Active, T::Tier, 3, u"Moved 3 folders to your fast drive"_s } } },
        { "a move still copying keeps its batch open",
            { { Op::Folder, T::Tier, MovePhase::Copying },
                { Op::Quiet },
                { Op::Expect, T::Tier, MovePhase::Done, { { S::Creating, T::Tier, 1, oneFolder } } },
                { Op::Settle },
                { Op::Idle } },
            { { S::Active, T::Tier, 1, oneFolder } } },
        { "an item of another trigger completes the open batch at once",
            { { Op::Folder },
                { Op::App, T::AppMove },
                { Op::Expect,
                    T::Tier,
                    MovePhase::Done,
                    { { S::Creating, T::AppMove, 1, u"Moved 1 app to your fast drive"_s },
                        { S::Active, T::Tier, 1, oneFolder } } },
                { Op::Idle } },
            { { S::Active, T::AppMove, 1, u"Moved 1 app to your fast drive"_s },
                { S::Active, T::Tier, 1, oneFolder } } },
        { "an explicit batch takes every trigger and waits for its end",
            { { Op::Begin, T::SmartCare },
                { Op::Folder },
                { Op::App, T::AppMove },
                { Op::Quiet },
                { Op::Expect,
                    T::Tier,
                    MovePhase::Done,
                    { { S::Creating, T::SmartCare, 2, u"Quillo moved 2 items"_s } } },
                { Op::EndOwn },
                { Op::Idle } },
            { { S::Active, T::SmartCare, 2, u"Quillo moved 2 items"_s } } },
        { "an explicit batch without items leaves nothing",
            { { Op::Begin, T::SmartCare }, { Op::Quiet }, { Op::EndOwn }, { Op::Quiet } },
            {} },
        { "ending with another id leaves the batch open without a quiet time",
            { { Op::Begin, T::SmartCare },
                { Op::Folder },
                { Op::EndOther },
                { Op::Quiet },
                { Op::Expect,
                    T::Tier,
                    MovePhase::Done,
                    { { S::Creating, T::SmartCare, 1, u"Quillo moved 1 folder"_s } } },
                { Op::Folder, T::SmartCare },
                { Op::Idle } },
            { { S::Active, T::SmartCare, 2, u"Quillo moved 2 folders"_s } } },
        { "starting an explicit batch completes the open one",
            { { Op::Folder, T::AutoSync },
                { Op::Begin, T::SmartCare },
                { Op::Expect,
                    T::Tier,
                    MovePhase::Done,
                    { { S::Active, T::AutoSync, 1, u"Auto-sync moved 1 folder"_s } } },
                { Op::Quiet } },
            { { S::Active, T::AutoSync, 1, u"Auto-sync moved 1 folder"_s } },
            true },
        { "recording switched off records nothing", { { Op::Disable }, { Op::Folder }, { Op::Quiet } }, {} },
        { "switching off keeps the open batch, which still completes",
            { { Op::Folder, T::MoveBack }, { Op::Disable }, { Op::Idle } },
            { { S::Active, T::MoveBack, 1, u"Moved 1 folder back to this Mac"_s } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimeMachineManager &manager = TimeMachineManager::shared();
        // The reset comes before the folder is emptied because a script may finish with a batch
        // open, as the one with `openAtEnd` does, and that batch must not carry over into the next
        // script.
        manager.resetForTesting();
        // The lambda reads the member through `this`, so the advance made in run() reaches the
        // manager without setting the clock again.
        manager.setClockForTesting([this] { return now; });
        manager.setEnabled(true);
        // Restarts the folder numbering at Folder0 and keeps Settle from writing manifests of an
        // earlier script.
        m_manifests.clear();
        QDir(pointsFolder()).removeRecursively();
        for (const Step &step : c.steps)
            run(step);
        EXPECT_EQ(briefs(), c.atEnd);
        EXPECT_EQ(manager.openBatch().has_value(), c.openAtEnd);
        // Every completed point has its completion time; open ones have none.
        for (const RestorePoint &point : onDrive())
            EXPECT_EQ(point.completedAt.has_value(), point.status == S::Active);
    }
}

TEST_F(TimeMachineRecordingTest, RecordingFollowsItsSetting)
{
    TimeMachineManager &manager = TimeMachineManager::shared();
    // Only a stored boolean false switches recording off. No value at all, the text "no" and the
    // number 0 leave it on.
    const std::vector<std::pair<QVariant, bool>> cases {
        { QVariant(), true },
        { QVariant(false), false },
        { QVariant(true), true },
        { QVariant(u"no"_s), true },
        { QVariant(0), true },
    };
    for (const auto &[stored, expected] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        if (stored.isValid())
            ASSERT_TRUE(UserDefaults::shared().setValue(u"TimeMachineEnabled"_s, stored));
        else
            UserDefaults::shared().remove(u"TimeMachineEnabled"_s);
        // The reset makes the manager take up the value just stored; without it the singleton
        // would answer with the state of the previous case.
        manager.resetForTesting();
        EXPECT_EQ(manager.enabled(), expected);
    }
    // The last case leaves recording on, so switching it off is a real change and must signal
    // exactly once.
    QSignalSpy changed(&manager, &TimeMachineManager::enabledChanged);
    manager.setEnabled(false);
    EXPECT_EQ(UserDefaults::shared().value(u"TimeMachineEnabled"_s), QVariant(false));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(TimeMachineRecordingTest, SummariesNameWhatThePointHolds)
{
    // Builds a point with the folders first and the apps after them: 1 and 1 give a Folder and
    // then an App. Only the trigger and the item kinds are set.
    const auto point = [](T trigger, int folders, int apps) {
        RestorePoint p;
        p.trigger = trigger;
        for (int i = 0; i < folders + apps; ++i) {
            RestorePointItem item;
            item.kind = i < folders ? RestoreItemKind::Folder : RestoreItemKind::App;
            p.items.push_back(item);
        }
        return p;
    };
    // The noun follows the mix: folders only, apps only, or "items" when both occur, so two
    // folders and an app read "3 items". An empty point is worded as apps.
    const std::vector<std::tuple<T, int, int, QString>> cases {
        { T::Tier, 0, 0, u"Moved 0 apps to your fast drive"_s },
        { T::Tier, 3, 0, u"Moved 3 folders to your fast drive"_s },
        { T::AppMove, 0, 1, u"Moved 1 app to your fast drive"_s },
        { T::Offload, 0, 1, u"Offloaded 1 app"_s },
        { T::MoveBack, 2, 0, u"Moved 2 folders back to this Mac"_s },
        { T::SmartCare, 1, 1, u"Quillo moved 2 items"_s },
        { T::AutoSync, 3, 0, u"Auto-sync moved 3 folders"_s },
        { T::FreeUpSpace, 1, 0, u"Free Up Space moved 1 folder to your fast drive"_s },
        { T::Manual, 2, 1, u"Checkpoint of 3 items on your fast drive"_s },
        { T::Manual, 0, 12, u"Checkpoint of 12 apps on your fast drive"_s },
    };
    for (const auto &[trigger, folders, apps, expected] : cases)
        EXPECT_EQ(TimeMachineManager::batchSummary(point(trigger, folders, apps)), expected);
}

TEST_F(TimeMachineRecordingTest, RelativeAgesAndTheSharedNothingResult)
{
    const QDateTime created(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    RestorePoint point;
    point.createdAt = created;
    // The pairs sit on both sides of each change of unit, and the division drops the remainder:
    // 3599 seconds are 59 minutes, 86399 seconds are 23 hours. A point created after the given
    // time, here by 500 seconds, reads "just now". Days have no singular form.
    const std::vector<std::pair<qint64, QString>> cases {
        { -500, u"just now"_s },
        { 59, u"just now"_s },
        { 60, u"1 min ago"_s },
        { 3599, u"59 min ago"_s },
        { 3600, u"1 hr ago"_s },
        { 86399, u"23 hr ago"_s },
        { 86400, u"1 days ago"_s },
        { 10 * 86400 + 5, u"10 days ago"_s },
    };
    for (const auto &[seconds, expected] : cases)
        EXPECT_EQ(point.relativeAge(created.addSecs(seconds)), expected) << seconds;
    const RollbackResult &nothing = RollbackResult::nothingToRollBack();
    EXPECT_FALSE(nothing.succeeded);
    EXPECT_EQ(nothing.rolledBackCount, 0);
    EXPECT_TRUE(nothing.conflicts.empty());
    EXPECT_EQ(nothing.message, u"There's nothing to roll back right now."_s);
    // Compares addresses: each call has to return the same shared object, not an equal copy.
    EXPECT_EQ(&RollbackResult::nothingToRollBack(), &nothing);
}

} // namespace
