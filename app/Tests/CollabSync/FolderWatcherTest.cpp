/*
 * Runs a FolderWatcher on real folders, changed by the test or by a shell child, and checks which
 * paths arrive, in how many batches, when and on which thread. The watcher's thread calls the
 * handlers of a Batches object, which record under a lock and wake the waiting test thread. A test
 * lets start() finish, makes its changes, then waits for a batch, a path or a pending entry. To
 * show that nothing arrives, it waits well past the quiet period for a count that must not be
 * reached.
 */
#include "Platform/FolderWatcher.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QThread>

#include "Support/DriveFixture.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

using Clock = std::chrono::steady_clock;

// Every batch a watcher delivers, with when and where it arrived.
class Batches
{
public:
    // Filled in by the handler on the delivering thread, so the time and thread describe the
    // delivery and not the test's later look at it.
    struct Batch {
        Clock::time_point at;
        QStringList paths;
        QString threadName;
        bool onMainThread = false;
    };

    // The returned function holds a plain pointer to this object, so a Batches must outlive the
    // watcher that uses it. The tests keep the watcher as a local that ends first.
    FolderWatcher::ChangeHandler handler()
    {
        return [this](const QStringList &paths) {
            const std::lock_guard guard(m_lock);
            m_batches.push_back({ Clock::now(),
                paths,
                QThread::currentThread()->objectName(),
                QThread::currentThread() == QCoreApplication::instance()->thread() });
            m_changed.notify_all();
        };
    }

    FolderWatcher::OverflowHandler overflowHandler()
    {
        return [this] {
            const std::lock_guard guard(m_lock);
            ++m_overflows;
            m_overflowThread = QThread::currentThread()->objectName();
            m_changed.notify_all();
        };
    }

    // Waits until `done` holds for what has arrived, at most `limit`.
    bool waitUntil(const std::function<bool(const std::vector<Batch> &)> &done, Clock::duration limit = 15s)
    {
        // `done` runs with m_lock held, so it must work on the vector it is given: calling all()
        // from it would lock the same mutex twice. A condition that already holds returns true
        // without waiting.
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, limit, [&] { return done(m_batches); });
    }

    // Counts from the creation of this object, not from the call: after one batch, a wait for 1
    // returns at once and a wait for 2 needs another batch.
    bool waitForCount(std::size_t count, Clock::duration limit = 15s)
    {
        return waitUntil([count](const auto &batches) { return batches.size() >= count; }, limit);
    }

    // Waits until every one of `paths` has been delivered in some batch.
    bool waitForPaths(const QSet<QString> &paths, Clock::duration limit = 15s)
    {
        return waitUntil(
            [&](const auto &batches) {
                // The batches are joined because a burst may be split: a and b are found even if b
                // comes one batch later. Earlier batches count too, so wait for a path that has
                // not been delivered yet.
                QSet<QString> seen;
                for (const Batch &batch : batches)
                    seen.unite(QSet<QString>(batch.paths.begin(), batch.paths.end()));
                return seen.contains(paths);
            },
            limit);
    }

    // Waits on its own because the condition of waitUntil is given the batches and not the
    // overflow count.
    bool waitForOverflows(int count)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, 15s, [&] { return m_overflows >= count; });
    }

    // Returns a copy made under the lock, so a test can walk it while the watcher goes on
    // delivering.
    std::vector<Batch> all() const
    {
        const std::lock_guard guard(m_lock);
        return m_batches;
    }

    QString overflowThread() const
    {
        const std::lock_guard guard(m_lock);
        return m_overflowThread;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Batch> m_batches;
    int m_overflows = 0;
    QString m_overflowThread;
};

// Polls pending() with pauses of 10 ms. Tests call this before they stop, restart or release a
// watcher: otherwise the change might not have been noticed yet, and the silence that follows
// would prove nothing.
bool waitForPending(const FolderWatcher &watcher, const QString &path)
{
    const auto until = Clock::now() + 15s;
    while (Clock::now() < until) {
        if (watcher.pending().contains(path))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The folder goes in as $1, so spaces or quotes in its path are not read as shell code, while
// `script` is. The returned false lets the caller's ASSERT end the test after the output has been
// reported.
bool shell(const QString &script, const QString &folder)
{
    QString output;
    const bool ok = TreeFiles::run(u"/bin/sh"_s, { u"-c"_s, u"cd \"$1\" && "_s + script, u"sh"_s, folder }, &output);
    EXPECT_TRUE(ok) << output.toStdString();
    return ok;
}

// Each case runs in the test's HOME and on a loop-mounted ext4 drive.
enum class Place { Home, Drive };

class FolderWatcherTest : public testing::TestWithParam<Place>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Place::Drive) {
            drive = std::make_unique<DriveFixture>();
            // GTEST_SKIP returns from SetUp and the test body is then not run, so root and outside
            // can stay empty here.
            if (!drive->isAvailable())
                GTEST_SKIP() << drive->skipReason().toStdString();
            root = drive->path() + u"/Shared/site"_s;
            // On the same drive as root, so a mv between the two is a rename and not a copy
            // followed by a delete.
            outside = drive->path() + u"/Outside"_s;
        } else {
            root = home.file(u"Projects/site"_s);
            outside = home.file(u"Outside"_s);
        }
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir().mkpath(outside));
    }

    TempHome home;
    std::unique_ptr<DriveFixture> drive;
    QString root;
    QString outside;
    Batches batches;
};

TEST_P(FolderWatcherTest, TenOwnWritesInASecondGiveOneBatchAQuietPeriodAfterTheLast)
{
    const QString file = root + u"/notes.txt"_s;
    // Made before the watcher starts, so the batch below comes from the appends and not from the
    // file's creation.
    ASSERT_TRUE(TreeFiles::writeFile(file, "0"));
    constexpr double kDebounce = 1.0;
    FolderWatcher watcher(root, kDebounce, batches.handler());
    watcher.start().waitForFinished();
    const std::size_t before = 0;

    Clock::time_point lastWrite;
    // Nine gaps of 90 ms put the last write about 0.8 s after the first, inside the 1 s quiet
    // period.
    for (int i = 0; i < 10; ++i) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Append));
        out.write(QByteArray::number(i));
        out.close();
        lastWrite = Clock::now();
        std::this_thread::sleep_for(90ms);
    }
    ASSERT_TRUE(batches.waitForCount(before + 1));
    // Nothing more follows: a second batch would come within another quiet period.
    EXPECT_FALSE(batches.waitForCount(before + 2, 2s));
    const Batches::Batch batch = batches.all()[before];
    EXPECT_EQ(batch.paths, QStringList { file });
    // lastWrite is read after the close, so the watcher may have seen the write a little earlier.
    // Asking for 0.95 s instead of 1 s leaves room for that.
    EXPECT_GE(batch.at - lastWrite, std::chrono::duration_cast<Clock::duration>(0.95s));
    EXPECT_EQ(batch.threadName, QString::fromLatin1(FolderWatcher::kQueueLabel));
    EXPECT_FALSE(batch.onMainThread);
    EXPECT_TRUE(watcher.pending().isEmpty());
}

TEST_P(FolderWatcherTest, SteadyWritesPostponeTheBatchUntilTheyStop)
{
    const QString file = root + u"/log.txt"_s;
    FolderWatcher watcher(root, 0.8, batches.handler());
    watcher.start().waitForFinished();
    // Slightly under the watcher's 0.8 s, because the times below are read after the write itself.
    const auto quiet = std::chrono::duration_cast<Clock::duration>(0.75s);

    // A write every 0.4 s, each within the quiet period of the one before, unless the machine held
    // this thread longer: such a gap may let a batch through, and is counted.
    std::vector<Clock::time_point> writes;
    std::size_t longGaps = 0;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(TreeFiles::writeFile(file, QByteArray::number(i)));
        writes.push_back(Clock::now());
        if (writes.size() > 1 && writes.back() - writes[writes.size() - 2] >= quiet)
            ++longGaps;
        std::this_thread::sleep_for(400ms);
    }
    // The last write's batch comes a whole quiet period after it.
    const auto settled = [&] {
        const std::vector<Batches::Batch> all = batches.all();
        return !all.empty() && all.back().at - writes.back() >= quiet;
    };
    // Waits for one more batch at a time until the newest is late enough. If 15 s bring no new
    // one, waitForCount returns false, the loop ends and the assertion below reports it.
    while (!settled() && batches.waitForCount(batches.all().size() + 1)) {
    }
    ASSERT_TRUE(settled()) << "no batch a quiet period after the last write";
    const std::vector<Batches::Batch> all = batches.all();
    EXPECT_TRUE(all.back().paths.contains(file));
    // Without a long gap the bound is 1, so the eight writes must share one batch; two long gaps
    // would raise it to 3.
    EXPECT_LE(all.size(), 1 + longGaps) << "delivered while writes went on";
}

TEST_P(FolderWatcherTest, StopInTheQuietPeriodDeliversNothing)
{
    FolderWatcher watcher(root, 0.6, batches.handler());
    watcher.start().waitForFinished();
    const QString file = root + u"/draft.txt"_s;
    ASSERT_TRUE(shell(u"echo x > draft.txt"_s, root));
    ASSERT_TRUE(waitForPending(watcher, file));
    watcher.stop();
    // More than three quiet periods of 0.6 s, so a batch still scheduled would show up.
    EXPECT_FALSE(batches.waitForCount(1, 2s));
    // Stopped means stopped: later changes are not seen either.
    ASSERT_TRUE(shell(u"echo y > later.txt"_s, root));
    EXPECT_FALSE(batches.waitForCount(1, 1500ms));
}

TEST_P(FolderWatcherTest, StartingAgainDropsWhatWasPending)
{
    FolderWatcher watcher(root, 0.6, batches.handler());
    watcher.start().waitForFinished();
    const QString first = root + u"/first.txt"_s;
    ASSERT_TRUE(shell(u"echo x > first.txt"_s, root));
    ASSERT_TRUE(waitForPending(watcher, first));
    // Restarts while first.txt is pending. The file stays on disk, so the check below would also
    // catch a start that reports files it finds already there.
    watcher.start().waitForFinished();
    ASSERT_TRUE(shell(u"echo y > second.txt"_s, root));
    ASSERT_TRUE(batches.waitForPaths({ root + u"/second.txt"_s }));
    for (const Batches::Batch &batch : batches.all())
        EXPECT_FALSE(batch.paths.contains(first));
}

TEST_P(FolderWatcherTest, NewFoldersAreWatchedAndScannedAtOnce)
{
    FolderWatcher watcher(root, 0.5, batches.handler());
    watcher.start().waitForFinished();
    // An inotify watch does not cover subfolders, and the shell may make b and f before a watch on
    // a exists. Events alone could miss them, so the new folder has to be scanned too.
    ASSERT_TRUE(shell(u"mkdir -p a/b && echo x > a/b/f"_s, root));
    ASSERT_TRUE(batches.waitForPaths({ root + u"/a"_s, root + u"/a/b"_s, root + u"/a/b/f"_s }));

    // A tree made elsewhere and moved in is reported whole, and watched from then on.
    ASSERT_TRUE(shell(u"mkdir -p t/u/v && echo 1 > t/u/g && echo 2 > t/u/v/h"_s, outside));
    // $0 is replaced here, before the shell sees the line. Inotify reports the rename as a move of
    // t alone, with no events for what lies inside it.
    ASSERT_TRUE(shell(u"mv \"$0\"/t t"_s.replace(u"$0"_s, outside), root));
    ASSERT_TRUE(batches.waitForPaths({ root + u"/t"_s, root + u"/t/u/g"_s, root + u"/t/u/v/h"_s }));
    ASSERT_TRUE(shell(u"echo 3 > t/u/v/new"_s, root));
    ASSERT_TRUE(batches.waitForPaths({ root + u"/t/u/v/new"_s }));

    // Renamed inside the tree, it is reported under its new name.
    ASSERT_TRUE(shell(u"mv t/u t/w && echo 4 > t/w/v/renamed"_s, root));
    ASSERT_TRUE(batches.waitForPaths({ root + u"/t/w/v/renamed"_s }));
    for (const Batches::Batch &batch : batches.all())
        EXPECT_FALSE(batch.paths.contains(root + u"/t/u/v/renamed"_s));
}

TEST_P(FolderWatcherTest, FoldersMovedOutAndLinksLeadingOutAreNotFollowed)
{
    ASSERT_TRUE(shell(u"mkdir -p leaving/inner && mkdir -p \"$0\"/target"_s.replace(u"$0"_s, outside), root));
    ASSERT_TRUE(TreeFiles::makeLink(outside + u"/target"_s, root + u"/planted"_s));
    FolderWatcher watcher(root, 0.5, batches.handler());
    watcher.start().waitForFinished();
    // The moved folder would keep its watches until they are removed, so the write to gone/inner/x
    // shows whether the watcher let go of them.
    ASSERT_TRUE(shell(u"mv leaving \"$0\"/gone"_s.replace(u"$0"_s, outside), root));
    ASSERT_TRUE(batches.waitForPaths({ root + u"/leaving"_s }));
    const std::size_t before = batches.all().size();

    ASSERT_TRUE(shell(u"echo x > gone/inner/x && echo y > target/y"_s, outside));
    // Serves as a marker: it is written after the outside changes, so once it is delivered, any
    // report of those would be in the same batch or an earlier one.
    ASSERT_TRUE(shell(u"echo z > probe"_s, root));
    ASSERT_TRUE(batches.waitForPaths({ root + u"/probe"_s }));
    // A copy: a loop over a member of the temporary list would read it after its end.
    const std::vector<Batches::Batch> delivered = batches.all();
    for (std::size_t i = before; i < delivered.size(); ++i) {
        for (const QString &path : delivered[i].paths)
            EXPECT_TRUE(path == root + u"/probe"_s) << path.toStdString();
    }
}

TEST_P(FolderWatcherTest, AFloodOfFilesArrivesComplete)
{
    FolderWatcher watcher(root, 0.5, batches.handler());
    watcher.start().waitForFinished();
    // The loop fills the folder while the watcher is still picking it up, so a file may be found
    // by a scan, by an event or by both. Repeats do no harm in waitForPaths, but one missing name
    // fails it.
    ASSERT_TRUE(
        shell(u"mkdir flood && cd flood && i=0; while [ $i -lt 3000 ]; do : > \"n $i\"; i=$((i+1)); done"_s, root));
    QSet<QString> expected;
    for (int i = 0; i < 3000; ++i)
        expected.insert(root + u"/flood/n "_s + QString::number(i));
    EXPECT_TRUE(batches.waitForPaths(expected, 30s));
}

TEST_P(FolderWatcherTest, AMissingRootStaysSilent)
{
    const QString missing = root + u"/not-yet"_s;
    FolderWatcher watcher(missing, 0.3, batches.handler());
    watcher.start().waitForFinished();
    // A file is no folder to watch either.
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/plain"_s, "x"));
    FolderWatcher onFile(root + u"/plain"_s, 0.3, batches.handler());
    onFile.start().waitForFinished();
    ASSERT_TRUE(shell(u"echo more >> plain"_s, root));
    ASSERT_TRUE(QDir().mkpath(missing));
    ASSERT_TRUE(TreeFiles::writeFile(missing + u"/late"_s, "x"));
    // Both watchers share one Batches, so this wait of five quiet periods covers the folder that
    // appeared after the start as well as the plain file that grew.
    EXPECT_FALSE(batches.waitForCount(1, 1500ms));
    EXPECT_TRUE(watcher.pending().isEmpty());
}

TEST_P(FolderWatcherTest, AnOverflowCallsItsHandlerAndWatchingGoesOn)
{
    FolderWatcher watcher(root, 0.5, batches.handler());
    watcher.setOnOverflow(batches.overflowHandler());
    watcher.start().waitForFinished();

    // Zeroed, so len is 0 and no name follows the header. The kernel reports a full queue in this
    // form, with wd -1 because no single watch is meant.
    inotify_event overflow {};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    watcher.injectEventsForTesting(QByteArray(reinterpret_cast<const char *>(&overflow), sizeof overflow));
    ASSERT_TRUE(batches.waitForOverflows(1));
    EXPECT_EQ(batches.overflowThread(), QString::fromLatin1(FolderWatcher::kQueueLabel));

    // A record cut short is dropped, not read past its end.
    watcher.injectEventsForTesting(QByteArray(reinterpret_cast<const char *>(&overflow), sizeof overflow - 2));
    // Comes after both injected records, so its delivery shows that neither of them ended the
    // watching, new folders included.
    ASSERT_TRUE(shell(u"mkdir -p after/deeper && echo x > after/deeper/f"_s, root));
    EXPECT_TRUE(batches.waitForPaths({ root + u"/after/deeper/f"_s }));
}

TEST_P(FolderWatcherTest, ReleasingTheWatcherStopsIt)
{
    {
        // The block ends while the change is pending, so the destructor has to drop the batch. The
        // Batches object lives on in the fixture and would count a late call.
        FolderWatcher watcher(root, 0.6, batches.handler());
        watcher.start().waitForFinished();
        ASSERT_TRUE(shell(u"echo x > short-lived"_s, root));
        ASSERT_TRUE(waitForPending(watcher, root + u"/short-lived"_s));
    }
    EXPECT_FALSE(batches.waitForCount(1, 1500ms));
}

// The kernel's watch limit, lowered inside a user namespace of the test's own so nothing else
// on the machine feels it: refused folders stay unwatched, with one log line for them all.
constexpr const char *kLimitedChild = "VELMORA_TEST_WATCH_LIMIT_CHILD";
// The root takes one watch, which leaves two for the folders below it.
constexpr int kWatchLimit = 3;

// Global because a Qt message handler is a plain function without captures, and locked because
// messages can come from the watcher's thread.
std::mutex g_messagesLock;
QStringList g_messages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const std::lock_guard guard(g_messagesLock);
    g_messages << message;
}

// Runs in two processes. The outer run starts this same binary under unshare with the variable
// set; the inner run sees the variable, does the checks and returns before the code that would
// start another child.
TEST(FolderWatcherLimitTest, FoldersTheWatchLimitRefusesStayUnwatchedAndAreLoggedOnce)
{
    if (qEnvironmentVariableIsSet(kLimitedChild)) {
        TempHome home;
        const QString root = home.file(u"Projects/many"_s);
        for (const char16_t *name : { u"/a", u"/p", u"/q", u"/r", u"/s" })
            ASSERT_TRUE(QDir().mkpath(root + QString::fromUtf16(name)));
        qInstallMessageHandler(recordMessage);
        Batches batches;
        FolderWatcher watcher(root, 0.3, batches.handler());
        watcher.start().waitForFinished();
        // Made when the watches are used up. The folder itself is still reported, because its
        // parent, the root, is watched.
        ASSERT_TRUE(QDir().mkpath(root + u"/late"_s));
        for (const char16_t *name : { u"/a", u"/p", u"/q", u"/r", u"/s", u"/late" })
            ASSERT_TRUE(TreeFiles::writeFile(root + QString::fromUtf16(name) + u"/inside"_s, "x"));
        ASSERT_TRUE(TreeFiles::writeFile(root + u"/top"_s, "x"));
        EXPECT_TRUE(batches.waitForPaths({ root + u"/top"_s, root + u"/late"_s }));
        watcher.stop();
        qInstallMessageHandler(nullptr);
        // The late folder's file is reported or not as the folder's first look finds it already
        // written; only the five folders there from the start are counted.
        int reported = 0;
        for (const Batches::Batch &batch : batches.all()) {
            for (const QString &path : batch.paths)
                reported += path.endsWith(u"/inside"_s) && !path.startsWith(root + u"/late/"_s);
        }
        // Two of the five folders below the root got the two watches left.
        EXPECT_EQ(reported, kWatchLimit - 1);
        const std::lock_guard guard(g_messagesLock);
        // Three of the first five folders and then late are refused, yet a single line may mention
        // the limit.
        EXPECT_EQ(g_messages.filter(u"limit of watched folders"_s).size(), 1) << g_messages.join(u'\n').toStdString();
        return;
    }
    QString output;
    const QString binary = QCoreApplication::applicationFilePath();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kLimitedChild), u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // -r maps the user to root inside the new namespace, which writing the limit needs. In the
    // script $0 is this binary and $1 the filter, and exec makes the test's exit code the child's.
    child.start(u"/usr/bin/unshare"_s,
        { u"-Ur"_s,
            u"/bin/sh"_s,
            u"-c"_s,
            u"echo %1 > /proc/sys/user/max_inotify_watches || exit 77; exec \"$0\" --gtest_filter=\"$1\""_s.arg(
                kWatchLimit),
            binary,
            u"FolderWatcherLimitTest.*"_s });
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray log = child.readAll();
    // 77 means the limit could not be written, and the text means unshare could not make the
    // namespace. Either way the check cannot run here, which is not a failure.
    if (child.exitCode() == 77 || log.contains("unshare failed"))
        GTEST_SKIP() << "no user namespace with its own watch limit here: " << log.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
    // The exit code is not enough, as gtest also returns 0 when the filter matches no test.
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
}

// The returned text ends the test's name, as in
// Places/FolderWatcherTest.AMissingRootStaysSilent/Drive.
INSTANTIATE_TEST_SUITE_P(Places, FolderWatcherTest, testing::Values(Place::Home, Place::Drive), [](const auto &info) {
    return info.param == Place::Home ? "TestHome" : "Drive";
});

} // namespace
