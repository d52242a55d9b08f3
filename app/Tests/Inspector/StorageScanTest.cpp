// The scan as the inspector runs it: a real bash running a script in the test's home.
#include "Inspector/StorageScan.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "Inspector/ScanStatusText.h"
#include "Inspector/SizeTexts.h"
#include "InspectorTestSupport.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using namespace InspectorTestSupport;

namespace
{

// Joins each row's path and size, as in "/x/B:9", so that one comparison covers order, paths and
// sizes. Labels, ids and the actionable flag are not part of it and need their own checks.
QStringList paths(const QList<StorageScan::Row> &rows)
{
    QStringList out;
    for (const StorageScan::Row &row : rows)
        out << row.path + u':' + QString::number(row.sizeBytes);
    return out;
}

// Waits (bounded) for a file the script writes, or for the scan to show rows.
bool waitForRows(StorageScan &scan, qsizetype count)
{
    // qWaitFor keeps the event loop running, which lets the script's output reach the model. The
    // test is for at least count rows, because several can arrive together.
    return QTest::qWaitFor([&] { return scan.rows().size() >= count; }, 10000);
}

// A script line that waits for the test to create ~/gate (at most 10 s).
const QString kWaitForGate = u"for i in $(seq 200); do [ -e \"$HOME/gate\" ] && break; sleep 0.05; done"_s;

// Each test writes a script into its own temporary home, starts a scan and compares what the model
// shows. Script and test talk through files in that home: the script appends to "launches" when it
// runs, and holds at the gate until the test creates it.
class StorageScanTest : public ::testing::Test
{
protected:
    // Only the file's existence matters to the script. It stays in place afterwards, so a later
    // run that should wait needs it removed first.
    void openGate()
    {
        ASSERT_TRUE(TreeFiles::writeFile(home.file(u"gate"_s), "1"));
    }
    // Counts one line per run. A missing file gives 0, since no script has written to it yet.
    int launches() const
    {
        QFile file(home.file(u"launches"_s));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    TempHome home;
};

} // namespace

TEST_F(StorageScanTest, FramesArriveInOrderAndTheEndSortsLargestFirstKeepingTies)
{
    // The output mixes good rows with lines that must be dropped. Row B is cut in the middle of
    // "actionable" with a pause between the halves, so the reader has to hold the first half until
    // the rest of the line arrives; it also ends in a carriage return. Row D is dropped because
    // its actionable is a string, and the row printed after "done", without a line end, must not
    // appear either.
    writeStandInScript(home, uR"(printf '{"timestamp":"t","phase":"started"}\n'
printf '\n   \nnot json\n[1,2]\n{}\n'
printf '\xff\xfe\x01 binary\n'
printf '{"path":"/x/A","label":"A","size_bytes":5,"actionable":true}\n'
printf '{"path":"/x/B","label":"B","size_bytes":9,"act'
sleep 0.3
printf 'ionable":false}\r\n'
printf '{"path":"/x/C","label":"C","size_bytes":5,"actionable":1}\n{"path":"/x/A","label":"A","size_bytes":"12","actionable":true}\n'
printf '{"path":"/x/D","label":"D","size_bytes":12.5,"actionable":"true"}\n'
printf '{"phase":"scanning","probed":3}\n'
printf '{"timestamp":"t","phase":"done","probed":4,"total_bytes":19}\n'
printf '{"path":"/x/late","label":"late","actionable":true}')"_s);
    StorageScan scan;
    // The first row arrives before the rest of the output, and rows keep their arrival order.
    QStringList firstSeen;
    QStringList firstTwo;
    // Looks at rows only while the scan runs, because the end sorts them and the arrival order
    // would be lost. Each list is filled once, at the first signal that shows enough rows.
    QObject::connect(&scan, &StorageScan::changed, &scan, [&] {
        if (!scan.isRunning())
            return;
        if (firstSeen.isEmpty() && !scan.rows().isEmpty())
            firstSeen = paths(scan.rows());
        // More than two rows may have arrived by this signal, so the list is cut to the first two.
        if (firstTwo.isEmpty() && scan.rows().size() >= 2)
            firstTwo = paths(scan.rows()).mid(0, 2);
    });
    QSignalSpy ended(&scan, &StorageScan::scanEnded);
    scan.start();
    EXPECT_TRUE(scan.isRunning());
    // start() sets this phase itself: the event loop has not run since, so no output has been
    // read.
    EXPECT_EQ(scan.phase(), u"started"_s);
    ASSERT_TRUE(waitUntilIdle(scan));

    EXPECT_EQ(firstSeen, QStringList { u"/x/A:5"_s });
    EXPECT_EQ(firstTwo, (QStringList { u"/x/A:5"_s, u"/x/B:9"_s }));
    // The 9 comes first, the two rows of size 5 keep their arrival order, A before C, and the
    // second A is last because its string size reads as 0.
    EXPECT_EQ(paths(scan.rows()), (QStringList { u"/x/B:9"_s, u"/x/A:5"_s, u"/x/C:5"_s, u"/x/A:0"_s }));
    EXPECT_FALSE(scan.rows().at(0).actionable);
    // This is C, whose actionable was the number 1.
    EXPECT_TRUE(scan.rows().at(2).actionable);
    // The same path twice is two rows.
    EXPECT_NE(scan.rows().at(1).id, scan.rows().at(3).id);
    EXPECT_EQ(scan.phase(), u"done"_s);
    // The total comes from the "done" line and matches the rows: 9 + 5 + 5 + 0 = 19.
    EXPECT_EQ(scan.totalBytes(), 19);
    EXPECT_EQ(scan.probedCount(), 4);
    EXPECT_TRUE(scan.hasScannedOnce());
    EXPECT_FALSE(scan.lastError());
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(scanStatusText(scan), u"Scan complete · 19 B across 4 paths"_s);
}

TEST_F(StorageScanTest, ASecondStartWhileOneRunsChangesNothing)
{
    // The first row goes out before the gate and the second after it, so the test can act while
    // the run is certain to be unfinished.
    writeStandInScript(home,
        uR"(echo run >> "$HOME/launches"
printf '{"phase":"started"}\n{"path":"/x/one","label":"one","size_bytes":1,"actionable":true}\n'
)"_s + kWaitForGate
            + uR"(
printf '{"path":"/x/two","label":"two","size_bytes":2,"actionable":true}\n{"phase":"done","probed":2,"total_bytes":3}\n')"_s);
    StorageScan scan;
    scan.start();
    ASSERT_TRUE(waitForRows(scan, 1));
    // The spy is made after the first row has arrived, and the event loop does not run before the
    // count is read. Any signal counted would therefore come from the second start() itself.
    QSignalSpy changes(&scan, &StorageScan::changed);
    scan.start();
    EXPECT_EQ(changes.size(), 0);
    EXPECT_TRUE(scan.isRunning());
    EXPECT_EQ(paths(scan.rows()), QStringList { u"/x/one:1"_s });
    EXPECT_EQ(scanStatusText(scan), u"Scanning… 1 paths found so far"_s);
    openGate();
    ASSERT_TRUE(waitUntilIdle(scan));
    // Arrival order was one, two; the sort at the end puts the larger first.
    EXPECT_EQ(paths(scan.rows()), (QStringList { u"/x/two:2"_s, u"/x/one:1"_s }));
    EXPECT_EQ(launches(), 1);

    // A new start clears the earlier run at once, before any output of its own.
    QFile::remove(home.file(u"gate"_s));
    // With the old gate file still there, this run would not wait. It is a real second launch, so
    // the script appends another line and launches() reaches 2 below.
    scan.start();
    EXPECT_TRUE(scan.rows().isEmpty());
    EXPECT_EQ(scan.totalBytes(), 0);
    EXPECT_EQ(scan.probedCount(), 0);
    EXPECT_EQ(scan.phase(), u"started"_s);
    // Clearing the rows and totals does not clear this: it tells that some earlier scan has ended.
    EXPECT_TRUE(scan.hasScannedOnce());
    openGate();
    ASSERT_TRUE(waitUntilIdle(scan));
    EXPECT_EQ(launches(), 2);
}

TEST_F(StorageScanTest, AMissingShellIsALaunchErrorWithItsReason)
{
    // The override outlasts the scan object. It is cleared again before the second start below,
    // which needs a bash that can be launched.
    PlatformTools::setToolPathForTesting(Tool::Bash, u"/nonexistent/velmora-bash"_s);
    writeStandInScript(home, u"printf '{\"phase\":\"done\"}\\n'"_s);
    StorageScan scan;
    scan.start();
    ASSERT_TRUE(waitUntilIdle(scan));
    PlatformTools::setToolPathForTesting(Tool::Bash, std::nullopt);
    // An ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(scan.lastError());
    EXPECT_TRUE(scan.lastError()->startsWith(u"Couldn't launch scan: "_s)) << scan.lastError()->toStdString();
    // Longer than the prefix alone, so a reason must follow it.
    EXPECT_GT(scan.lastError()->size(), qsizetype(u"Couldn't launch scan: "_s.size()));
    EXPECT_TRUE(scan.rows().isEmpty());
    EXPECT_EQ(scan.phase(), u"started"_s);
    // A run that could not be launched does not count as a scan, unlike a script that launches and
    // then fails.
    EXPECT_FALSE(scan.hasScannedOnce());
    EXPECT_EQ(scanStatusText(scan), u"0 paths"_s);

    // The next start clears the error and runs.
    scan.start();
    EXPECT_FALSE(scan.lastError());
    ASSERT_TRUE(waitUntilIdle(scan));
    EXPECT_EQ(scan.phase(), u"done"_s);
}

// How the script ends is not an error for the model. As long as bash itself starts, even a missing
// script file gives an ended scan with no lastError, and the rows and phase received up to then
// are kept.
TEST_F(StorageScanTest, AFailingMissingOrKilledScriptEndsTheRunNormally)
{
    // A body of nullopt means that no script is written at all. The phase is the last one the
    // script reported, such as "measuring" before the kill, or the "started" set by start() when
    // it reported none.
    const struct {
        const char *name;
        std::optional<QString> body;
        QStringList rows;
        QString phase;
    } cases[] = {
        { "ExitsAtOnce", u"echo oops >&2; exit 3"_s, {}, u"started"_s },
        { "Missing", std::nullopt, {}, u"started"_s },
        { "KilledAfterARow",
            u"printf '{\"phase\":\"measuring\"}\\n{\"path\":\"/x/a\",\"label\":\"a\",\"size_bytes\":4,\"actionable\":true}\\n'; kill -9 $$"_s,
            { u"/x/a:4"_s },
            u"measuring"_s },
        // Standard error is never read: a flood there cannot stall the scan.
        { "FloodsStandardError",
            u"head -c 3000000 /dev/zero >&2; printf '{\"path\":\"/x/b\",\"label\":\"b\",\"size_bytes\":1,\"actionable\":false}\\n'"_s,
            { u"/x/b:1"_s },
            u"started"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one home, so the earlier case's script has to go first; otherwise
        // "Missing" would run the script of "ExitsAtOnce".
        QFile::remove(home.file(u".velmora/velmora.sh"_s));
        if (c.body)
            writeStandInScript(home, *c.body);
        StorageScan scan;
        scan.start();
        ASSERT_TRUE(waitUntilIdle(scan));
        EXPECT_EQ(paths(scan.rows()), c.rows);
        EXPECT_EQ(scan.phase(), c.phase);
        EXPECT_FALSE(scan.lastError());
        EXPECT_TRUE(scan.hasScannedOnce());
    }
}

// Destroying the model must leave the running script alone. The script writes "after" only once it
// has passed the gate, so that file can appear only if the process was still alive.
TEST_F(StorageScanTest, AScanOutlivesItsModel)
{
    writeStandInScript(home, u"echo > \"$HOME/started\"\n"_s + kWaitForGate + u"\necho finished > \"$HOME/after\""_s);
    {
        // The inner scope destroys the scan while its script waits at the gate. Waiting for the
        // "started" file first makes sure there is a running script to leave behind.
        StorageScan scan;
        scan.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(home.file(u"started"_s)); }, 10000));
    }
    openGate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(home.file(u"after"_s)); }, 10000));
}

// The real service script over a home with hostile names and planted links.
// The script finds the platform's tools first on its PATH, the bundle's walk among them, as
// every script the application runs does; the rest of the environment is the application's.
TEST_F(StorageScanTest, TheScriptFindsTheBundlesWalkFirstOnItsPath)
{
    ScopedEnvironment environment;
    environment.set("VELMORA_SCAN_MARK", u"kept"_s);
    // The script reports its own surroundings as a row: the path is where its PATH lookup finds
    // velmora-du, and the label is the variable set above, which shows that the application's
    // environment is passed on.
    writeStandInScript(home, uR"sh(printf '{"timestamp":"t","phase":"started"}\n'
printf '{"path":"%s","label":"%s","size_bytes":1,"actionable":true}\n' "$(command -v velmora-du)" "$VELMORA_SCAN_MARK"
printf '{"timestamp":"t","phase":"done","probed":1,"total_bytes":1}\n')sh"_s);
    StorageScan scan;
    scan.start();
    ASSERT_TRUE(waitUntilIdle(scan));
    // An ASSERT, since the checks below index row 0.
    ASSERT_EQ(scan.rows().size(), 1) << paths(scan.rows()).join(u' ').toStdString();
    EXPECT_EQ(scan.rows().at(0).path, PlatformPaths::toolsPath() + u"/velmora-du"_s);
    EXPECT_EQ(scan.rows().at(0).label, u"kept"_s);
}

TEST_F(StorageScanTest, TheRealScriptListsTheWellKnownFoldersWithTheirSizes)
{
    ASSERT_FALSE(installRealScript(home).isEmpty());
    ScopedEnvironment environment;
    // The folder name holds a line feed, quotes, a tab and a command substitution. If the script
    // ever evaluated the name, touch would leave a file called "pwned", which the last two checks
    // look for in the home and in the current directory.
    const QString cache = home.file(u"ca\nche \"x\"\t-$(touch pwned)"_s);
    environment.set("XDG_CACHE_HOME", cache);
    const QString downloads = home.file(u"Downloads"_s);
    ASSERT_TRUE(QDir().mkpath(downloads));
    ASSERT_TRUE(QDir().mkpath(cache + u"/pip/wheels"_s));
    ASSERT_TRUE(TreeFiles::writeFile(downloads + u"/big.iso"_s, QByteArray(3 * 1000 * 1000, 'd')));
    // The name is built from bytes because 0xff is not valid UTF-8 and a QString could not carry
    // it through unchanged.
    ASSERT_TRUE(TreeFiles::writeFile(QFile::encodeName(downloads) + "/bad\xff name", QByteArray(200000, 'u')));
    ASSERT_TRUE(TreeFiles::writeFile(downloads + u"/-rf"_s, QByteArray(1000, 'r')));
    ASSERT_TRUE(TreeFiles::writeFile(downloads + u"/line\nfeed\ttab 'q' \"dq\""_s, QByteArray(1000, 'l')));
    ASSERT_TRUE(TreeFiles::writeFile(cache + u"/pip/wheels/a.whl"_s, QByteArray(1000 * 1000, 'p')));
    // A link to a large tree is not measured through.
    ASSERT_TRUE(TreeFiles::makeLink(u"/usr"_s, cache + u"/pip/usr-link"_s));

    StorageScan scan;
    scan.start();
    // The real script measures actual trees, so it gets a longer limit.
    ASSERT_TRUE(waitUntilIdle(scan, 60000));
    ASSERT_FALSE(scan.lastError());
    EXPECT_EQ(scan.phase(), u"done"_s);
    // At least two rather than exactly two, as the script may list further folders. The two made
    // here are the largest and so come first.
    ASSERT_GE(scan.rows().size(), 2) << paths(scan.rows()).join(u' ').toStdString();
    EXPECT_EQ(scan.rows().at(0).path, downloads);
    // The files hold 3,000,000 + 200,000 + 1,000 + 1,000 bytes. Leaving out the one with the
    // invalid name would give about 3,002,000 and fail this bound.
    EXPECT_GE(scan.rows().at(0).sizeBytes, 3200000);
    EXPECT_EQ(scan.rows().at(1).path, cache + u"/pip"_s);
    EXPECT_GE(scan.rows().at(1).sizeBytes, 1000000);
    // The upper bound catches a walk that follows the link to /usr; the wheel alone accounts for
    // 1,000,000 bytes.
    EXPECT_LT(scan.rows().at(1).sizeBytes, 3000000);
    qint64 sum = 0;
    for (qsizetype i = 0; i < scan.rows().size(); ++i) {
        sum += scan.rows().at(i).sizeBytes;
        if (i > 0) {
            EXPECT_GE(scan.rows().at(i - 1).sizeBytes, scan.rows().at(i).sizeBytes);
        }
    }
    // The script's own total and count must match the rows received, so a row lost or misread on
    // the way would show up here.
    EXPECT_EQ(scan.totalBytes(), sum);
    EXPECT_EQ(scan.probedCount(), scan.rows().size());
    EXPECT_TRUE(scanStatusText(scan).contains(formatBytes(scan.totalBytes())));
    EXPECT_FALSE(QFileInfo::exists(home.file(u"pwned"_s)));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(u"pwned"_s)));
}
