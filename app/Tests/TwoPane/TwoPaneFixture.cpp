/*
 * Gives the two-pane tests a clock they wind by hand, models wired to that clock, planted folders,
 * and waits that run the event loop. A model made by makeModel() schedules its work into
 * ManualTimers, where it stays until the test calls advance(). The drive tests add a setup that
 * mounts and reports a drive, probes rsync and puts the shared mover into a known state, and a
 * teardown that ends its jobs. The stores and the mover are shared by the whole process, so they
 * are reset around the tests.
 */
#include "TwoPaneFixture.h"

#include <algorithm>

#include <QDir>
#include <QTest>

#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/RsyncSupport.h"
#include "Relocation/LocalFolderMover.h"
#include "Relocation/MoverLog.h"
#include "Relocation/MoverSettings.h"
#include "Foundation/StateFiles.h"
#include "Support/TreeFiles.h"
#include "Transfers/PairHistory.h"
#include "Transfers/SyncManager.h"

using namespace Qt::StringLiterals;

TwoPaneWindowModel::Hooks ManualTimers::hooks()
{
    // Both closures hold `this`, so the timers must outlive the model that was given these hooks.
    TwoPaneWindowModel::Hooks hooks;
    hooks.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) {
        // Cancelling just sets this shared flag. The entry stays in m_pending until its moment
        // passes, and a late cancel is harmless because the closure keeps the flag alive by
        // itself.
        auto cancelled = std::make_shared<bool>(false);
        m_pending.push_back({ m_now + delay.count(), std::move(work), cancelled });
        return [cancelled] {
            *cancelled = true;
        };
    };
    hooks.now = [this] {
        return now();
    };
    return hooks;
}

void ManualTimers::advance(std::chrono::milliseconds by)
{
    // With timers due at 100 and 250, advance(200) from 0 fires the first and leaves the clock at
    // 200; the second then has 50 ms to go.
    const qint64 target = m_now + by.count();
    for (;;) {
        // Searched afresh in each round, since work that ran may have added timers. Of two with
        // the same moment, the one scheduled first wins.
        auto next = std::min_element(
            m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) { return a.due < b.due; });
        if (next == m_pending.end() || next->due > target)
            break;
        // Taken out of the list before it runs: the work may schedule more, which can move the
        // vector's storage and leave `next` pointing nowhere.
        Pending fired = std::move(*next);
        m_pending.erase(next);
        // The clock stands at the timer's own moment while its work runs. Work fired at 100 that
        // schedules 50 ms more is due at 150, and still fires within an advance to 200.
        m_now = fired.due;
        if (!*fired.cancelled)
            fired.work();
    }
    m_now = target;
}

QDateTime ManualTimers::now() const
{
    return m_origin.addMSecs(m_now);
}

int ManualTimers::pending() const
{
    // Cancelled entries linger until advance() passes them, so the size of the list would count
    // too many.
    return static_cast<int>(
        std::count_if(m_pending.begin(), m_pending.end(), [](const Pending &p) { return !*p.cancelled; }));
}

TwoPaneTest::TwoPaneTest()
{
    // m_cloud already exists when this body runs, so the stores are reset with the test's own home
    // in place.
    m_env.set("VELMORA_TEST_COMPUTER_NAME", u"Office's MacBook Pro"_s);
    PairHistory::resetSharedForTesting();
    RemoteManager::resetSharedForTesting();
    RemoteMetadata::resetSharedForTesting();
    SyncManager::resetSharedForTesting();
}

TwoPaneTest::~TwoPaneTest()
{
    // This body runs before the members are destroyed, so the stores let go while the home and the
    // environment still stand.
    SyncManager::resetSharedForTesting();
    PairHistory::resetSharedForTesting();
    RemoteManager::resetSharedForTesting();
    RemoteMetadata::resetSharedForTesting();
}

std::unique_ptr<TwoPaneWindowModel> TwoPaneTest::makeModel(TwoPaneWindowModel::Hooks extra)
{
    // Any schedule or now in `extra` is ignored: the model's time comes from m_timers, and the
    // caller supplies just the four hooks copied below.
    TwoPaneWindowModel::Hooks hooks = m_timers.hooks();
    hooks.openRemotesWindow = std::move(extra.openRemotesWindow);
    hooks.openTransfersWindow = std::move(extra.openTransfersWindow);
    hooks.chooseFolder = std::move(extra.chooseFolder);
    hooks.workspace = extra.workspace;
    return std::make_unique<TwoPaneWindowModel>(std::move(hooks));
}

void TwoPaneTest::reportDrive(const QString &path) const
{
    QDir().mkpath(m_cloud.file(u".velmora/state"_s));
    // The path is pasted in unescaped, so it must hold no quote or backslash. "/mnt/x" gives
    // {"nvme_path": "/mnt/x"}.
    const QByteArray json = R"({"nvme_path": ")" + path.toUtf8() + R"("})";
    ASSERT_TRUE(TreeFiles::writeFile(stateURL(u"status.json"_s), json));
}

QString TwoPaneTest::folder(const QString &relative) const
{
    return m_cloud.folder(relative);
}

void TwoPaneTest::plant(const QString &base, const QStringList &entries)
{
    // Entries are made in list order, so a folder goes ahead of what it holds: "same/" and then
    // "same/mine.txt". A failed assertion leaves this function but does not stop the calling test.
    ASSERT_TRUE(QDir().mkpath(base)) << base.toStdString();
    for (const QString &name : entries) {
        if (name.endsWith(u'/'))
            ASSERT_TRUE(QDir().mkpath(base + u'/' + name)) << name.toStdString();
        else
            ASSERT_TRUE(TreeFiles::writeFile(base + u'/' + name, QByteArray())) << name.toStdString();
    }
}

QStringList TwoPaneTest::names(const QList<FolderEntry> &entries)
{
    QStringList out;
    for (const FolderEntry &entry : entries)
        out.append(entry.name);
    return out;
}

bool TwoPaneTest::waitForRightPane(const TwoPaneWindowModel &model)
{
    // Returns at once when nothing is loading, so call it after the jump that starts the listing.
    return QTest::qWaitFor([&model] { return !model.rightLoading(); }, 60000);
}

bool TwoPaneTest::awaitToast(const TwoPaneWindowModel &model, const QString &prefix)
{
    // No message counts as an empty string, which an empty prefix would match at once.
    return QTest::qWaitFor(
        [&] { return model.statusMessage().value_or(QString()).startsWith(prefix); }, 60000);
}

void TwoPaneDriveTest::SetUp()
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    reportDrive(m_drive.path());
    ASSERT_TRUE(QDir().mkpath(perMac()));
    ASSERT_TRUE(TreeFiles::writeFile(
        perMac() + u"/.tandrel-managed"_s, "marker_version=1\nhost=Lab\nvolume_uuid=UUID-ONE\n"));
    // The probe answers through a callback, so the event loop has to run until the flag flips.
    bool probed = false;
    RsyncSupport::refresh([&probed] { probed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed; }, 120000));
    ASSERT_TRUE(RsyncSupport::current());
    // Log, mover and settings outlive a test, so values an earlier one left behind are overwritten
    // here.
    MoverLog::shared().setLines({});
    LocalFolderMover::shared().setPaused(false);
    MoverSettings::shared().setMaxConcurrent(5);
    MoverSettings::shared().setRecentWriteGuardEnabled(false);
    MoverSettings::shared().setRecentWriteWindowHours(12);
}

void TwoPaneDriveTest::TearDown()
{
    LocalFolderMover::shared().setPaused(false);
    // Nothing of this test may still copy when its drive goes.
    for (const MoveJob &job : LocalFolderMover::shared().jobs()) {
        if (!isTerminal(job.manifest.phase))
            LocalFolderMover::shared().cancel(job.id());
    }
    // Cancelling need not end a job at once. The wait holds the test until none is active, before
    // m_drive is destroyed.
    EXPECT_TRUE(QTest::qWaitFor([] { return !LocalFolderMover::shared().hasActiveJobs(); }, 120000));
}

QString TwoPaneDriveTest::perMac() const
{
    return perMacFolder(m_drive.path());
}

void TwoPaneDriveTest::plantOld(const QString &base, const QStringList &names)
{
    plant(base, names);
    QStringList touched { base };
    for (const QString &name : names) {
        QString path = base + u'/' + name;
        if (path.endsWith(u'/'))
            path.chop(1);
        touched.append(path);
    }
    // Deepest first: setting a child's time changes nothing of its parent's, but making it did.
    std::sort(touched.begin(), touched.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // 86400 seconds is a day, twice the 12-hour window set in SetUp(), so a guard switched on by a
    // test still lets these through.
    for (const QString &path : std::as_const(touched))
        ASSERT_TRUE(TreeFiles::setAge(path, 86400)) << path.toStdString();
}

bool TwoPaneDriveTest::awaitPhase(const QUuid &id, MovePhase phase)
{
    return QTest::qWaitFor(
        [&] {
            // The job is looked up at each poll, so a phase that comes and goes between two polls
            // can be missed.
            const std::optional<MoveJob> job = LocalFolderMover::shared().job(id);
            return job && job->manifest.phase == phase;
        },
        120000);
}

bool TwoPaneDriveTest::awaitTrackedFinished(const TwoPaneWindowModel &model)
{
    return QTest::qWaitFor(
        [&] {
            // A job that is gone counts as finished, unlike in awaitPhase(), and an empty set is
            // finished at once. The result does not tell success from failure.
            for (const QUuid &id : model.tierJobIDs) {
                const std::optional<MoveJob> job = LocalFolderMover::shared().job(id);
                if (job && !isTerminal(job->manifest.phase))
                    return false;
            }
            return true;
        },
        120000);
}

void TwoPaneDriveTest::pairAt(TwoPaneWindowModel &model, const QString &left, const QString &right)
{
    // Both folders must exist before the panes jump to them, and both panes must be set before
    // they are paired.
    ASSERT_TRUE(QDir().mkpath(left));
    ASSERT_TRUE(QDir().mkpath(right));
    model.jump(TwoPaneWindowModel::Side::Left, left);
    model.jump(TwoPaneWindowModel::Side::Right, right);
    model.pairPanes();
    ASSERT_TRUE(model.isPaired());
}
