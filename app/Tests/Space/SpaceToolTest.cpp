// velmora-tool's free-space, optimize-cloud and free-space-result over stub scripts (the stream,
// the closing JSON, the job file and the exit status), verify, and spotlight-off on a real drive.
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Space/SpaceStubs.h"
#include "Space/VerifyFixtures.h"
#include "Support/DriveFixture.h"

using namespace Qt::StringLiterals;

namespace
{

// Passed to QProcess::waitForFinished, in milliseconds: one minute for a whole run of the tool,
// the script it starts included.
constexpr int kToolWaitMs = 60000;

// One run of the tool. The status stays -1 when the wait ran out, the program could not be started
// or it crashed, so a comparison with any expected exit code fails in those cases.
struct ToolRun {
    int status = -1;
    QByteArray output;
    QByteArray errors;
    nlohmann::json last; // the closing JSON line
};

// Without a display the tool's administrator commands go through `sudo -A`, which asks root
// for nothing.
ToolRun runSpaceTool(const QStringList &arguments, bool headless = false)
{
    QProcess process;
    // Stderr is kept apart so that a test can tell which stream the tool itself wrote to.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (headless) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        process.setProcessEnvironment(environment);
    }
    process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, arguments);
    ToolRun run;
    // False also when the program never started. The run then goes back with -1 and empty output,
    // and the QProcess destructor kills a child that is still alive.
    if (!process.waitForFinished(kToolWaitMs))
        return run;
    // exitCode() means something only after a normal exit, so a crash is turned into -1.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    QByteArray trimmed = run.output;
    if (trimmed.endsWith('\n'))
        trimmed.chop(1);
    // Takes what follows the last line feed once the final one is cut: "a\n{}\n" gives "{}". With
    // a single line lastIndexOf is -1, so mid(0) keeps it whole. The last argument turns
    // exceptions off, so plain text, as from verify, gives a discarded value and does not throw.
    run.last = nlohmann::json::parse(trimmed.mid(trimmed.lastIndexOf('\n') + 1).toStdString(), nullptr, false);
    return run;
}

// The record of `kind` in the job file the tool flushed.
nlohmann::json storedJob(const TempHome &home, const char *kind)
{
    // The file holds one JSON object per line. The first one of the wanted kind is returned;
    // without the file or a match the result is a null value, on which value() throws and so fails
    // the test.
    QFile file(home.file(u".velmora/state/background-jobs.ndjson"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The piece after the final line feed is empty and parses to a discarded value, which the
        // is_object check passes over.
        nlohmann::json json = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (json.is_object() && json.value("kind", std::string()) == kind)
            return json;
    }
    return {};
}

// GoogleTest builds a new fixture for each test, so the script, the summary and the job file of
// one test are not seen by the next.
class SpaceToolTest : public ::testing::Test
{
protected:
    TempHome m_home;
};

// The same outcome is looked for in three places: the closing JSON, the job file, and the answer
// of a second command that reads what the first run left behind.
TEST_F(SpaceToolTest, FreeSpaceStreamsEverythingAndEndsWithTheRecord)
{
    // 40,000 characters: more than the console keeps, all of them printed.
    SpaceStubs::installScript(m_home,
        u"for i in $(seq 1 4000); do printf '%09d\\n' $i; done\necho 'to stderr' >&2\n"_s
            + SpaceStubs::writeSummaryLine(u"files_moved=2\nbytes_moved=4000\n"_s));
    const ToolRun run = runSpaceTool({ u"free-space"_s });
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    // Rebuilds the script's output: 1 becomes "000000001" and a line feed, ten bytes, as printf's
    // %09d gives it. 4000 such lines make the 40,000 characters.
    QByteArray expected;
    for (int i = 1; i <= 4000; ++i)
        expected += QByteArray::number(i).rightJustified(9, '0') + '\n';
    EXPECT_TRUE(run.output.startsWith(expected)) << run.output.left(200).toStdString();
    // The channels are read separately, so finding this line in the output shows that the tool
    // passes the script's stderr on to its own stdout.
    EXPECT_TRUE(run.output.contains("to stderr\n"));
    ASSERT_TRUE(run.last.is_object()) << run.output.right(400).toStdString();
    // The fallback values here differ from the expected ones, so a missing key fails the check
    // just as a wrong value does.
    EXPECT_EQ(run.last.value("exitCode", -2), 0);
    EXPECT_FALSE(run.last.value("isRunning", true));
    // The run is const, and the const operator[] of the JSON type needs the key to exist, so its
    // absence has to end the test here.
    ASSERT_TRUE(run.last.contains("job"));
    EXPECT_EQ(run.last["job"].value("lastOutcome", std::string()), "ok");
    EXPECT_EQ(run.last["job"].value("itemsHandled", -1), 2);
    const nlohmann::json stored = storedJob(m_home, "free_up_space");
    EXPECT_EQ(stored.value("lastOutcome", std::string()), "ok") << stored.dump();
    EXPECT_EQ(stored.value("bytesHandled", -1), 4000);

    // A new process, so the figures come from the files under the home. The 4000 bytes are shown
    // as 4 KB, in units of 1000, and the summary names no caches, hence the 0.
    const ToolRun result = runSpaceTool({ u"free-space-result"_s });
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.last["latest"].value("filesMoved", -1), 2) << result.output.toStdString();
    EXPECT_EQ(result.last["latest"].value("headline", std::string()), "Freed 4 KB \u2014 2 files moved, 0 caches cleaned");
}

TEST_F(SpaceToolTest, TheToolEndsWithTheScriptsStatus)
{
    struct StatusCase {
        const char *name;
        QString script; // empty: none installed
        int status;
        const char *outcome;
    };
    const std::vector<StatusCase> cases {
        { "Refused", u"echo 'Manager is paused.'; exit 1"_s, 1, "failed" },
        { "Three", u"exit 3"_s, 3, "failed" },
        { "NoScript", {}, 127, "failed" },
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one home. Without this the script of the case before would still be
        // there for NoScript, which expects 127, a shell's status for a command not found.
        QFile::remove(m_home.file(u".velmora/velmora.sh"_s));
        if (!c.script.isEmpty())
            SpaceStubs::installScript(m_home, c.script);
        const ToolRun run = runSpaceTool({ u"free-space"_s });
        EXPECT_EQ(run.status, c.status) << run.output.toStdString();
        EXPECT_EQ(run.last.value("exitCode", -2), c.status);
        EXPECT_EQ(storedJob(m_home, "free_up_space").value("lastOutcome", std::string()), c.outcome);
    }
}

TEST_F(SpaceToolTest, OptimiseCloudPassesTheFolderAsOneArgument)
{
    // Prints each argument in angle brackets, so a folder split into several arguments would show
    // up as several pairs.
    SpaceStubs::installScript(m_home, u"printf '<%s>\\n' \"$@\""_s);
    // A leading dash, a space, both quotes, a dollar name and a line feed: a shell that read this
    // text again would change it.
    const QString folder = u"-a b'c\"d $HOME\nnext"_s;
    const ToolRun run = runSpaceTool({ u"optimize-cloud"_s, folder });
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.startsWith((u"<optimize-icloud>\n<"_s + folder + u">\n"_s).toUtf8())) << run.output.toStdString();
    EXPECT_EQ(run.last.value("targetPath", std::string()), folder.toStdString());
    EXPECT_EQ(run.last["job"].value("lastOutcome", std::string()), "ok");
    EXPECT_EQ(storedJob(m_home, "optimise_cloud").value("lastSummary", std::string()),
        "Made cloud files online-only to free up local space.");

    // Replaces the script at the same path. The record was "ok" after the first run, so "failed"
    // shows that the second run overwrote it.
    SpaceStubs::installScript(m_home, u"exit 4"_s);
    EXPECT_EQ(runSpaceTool({ u"optimize-cloud"_s, folder }).status, 4);
    EXPECT_EQ(storedJob(m_home, "optimise_cloud").value("lastOutcome", std::string()), "failed");
}

TEST_F(SpaceToolTest, UsageErrorsAndAMissingSummary)
{
    // 64 is the usual Unix status for a command used wrongly. optimize-cloud takes exactly one
    // folder, so none and two are both refused; free-space takes no argument.
    EXPECT_EQ(runSpaceTool({ u"optimize-cloud"_s }).status, 64);
    EXPECT_EQ(runSpaceTool({ u"optimize-cloud"_s, u"/a"_s, u"/b"_s }).status, 64);
    EXPECT_EQ(runSpaceTool({ u"free-space"_s, u"extra"_s }).status, 64);
    // Nothing has run in this home yet. That is a normal answer and not an error: status 0 with a
    // null result.
    const ToolRun result = runSpaceTool({ u"free-space-result"_s });
    ASSERT_EQ(result.status, 0);
    EXPECT_TRUE(result.last["latest"].is_null()) << result.output.toStdString();
    EXPECT_FALSE(result.last.value("hasUnacknowledgedResult", true));
}

TEST_F(SpaceToolTest, VerifyDiscardPrintsTheSummaryAndKeepsTheOnlyCopy)
{
    EXPECT_EQ(runSpaceTool({ u"verify"_s, u"--both"_s }).status, 64);
    const QString drive = m_home.file(u"drive"_s);
    ASSERT_TRUE(SpaceStubs::writeBytes(m_home.file(u".velmora/state/status.json"_s), VerifyFixtures::statusJson(drive)));
    const QString partial = drive + u"/VELM-test/Half.app"_s;
    const QString whole = drive + u"/VELM-test/Whole.app"_s;
    // Two unfinished moves, one bundle partial and one whole. Discard deletes the partial one and
    // keeps the whole one, which gives "cleaned 1", one left for Resume, status 1 and a single
    // record out of two.
    VerifyFixtures::bundle(partial, false);
    VerifyFixtures::bundle(whole, true);
    VerifyFixtures::record(m_home.file(u"Applications/Half.app"_s), partial, AppMovePhase::Failed);
    VerifyFixtures::record(m_home.file(u"Applications/Whole.app"_s), whole, AppMovePhase::Copying);

    const ToolRun run = runSpaceTool({ u"verify"_s, u"--discard"_s });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Discard complete: cleaned 1 leftover. (1 couldn't be auto-cleaned — use Resume.)\n");
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFile::exists(whole + u"/Contents/Info.plist"_s));
    EXPECT_EQ(AppManifestStore::shared().loadAll().size(), 1u);
}

TEST_F(SpaceToolTest, VerifyPrintsEveryRowAndTheSummary)
{
    const ToolRun run = runSpaceTool({ u"verify"_s });
    EXPECT_EQ(run.status, 1);
    // Trimming drops the final line feed, which would otherwise add an empty tenth element. Index
    // 8 is the summary; the rows checked have three fields parted by tabs: name, state and
    // message.
    const QList<QByteArray> lines = run.output.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 9) << run.output.toStdString();
    EXPECT_EQ(lines.at(1), "appConfig\tneedsAttention\tRules file is empty or unreachable.");
    EXPECT_EQ(lines.at(5), "nvmeFolder\tneedsAttention\tCouldn't read the NVMe status. Try Remount NVMe.");
    EXPECT_EQ(lines.at(6), "appRelocator\tok\tNo apps have been moved yet. Ready when you are.");
    EXPECT_TRUE(lines.at(8).endsWith(" need attention.")) << lines.at(8).toStdString();
}

// The drive's root gets both markers through the administrator backend; an unsafe path runs
// nothing and says why.
TEST_F(SpaceToolTest, SpotlightOffMarksTheDrivesRootOrSaysWhyNot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "sudo would ask for a password: needs root";
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_TRUE(QDir().mkpath(drive.path() + u"/inside"_s));
    // Without a path the command is a usage error, as for the commands above.
    EXPECT_EQ(runSpaceTool({ u"spotlight-off"_s }).status, 64);

    const ToolRun refused = runSpaceTool({ u"spotlight-off"_s, drive.path() + u"/$(touch x)"_s }, true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors,
        "The drive's mount path contains unexpected characters; skipping Spotlight change for safety.\n");

    // This path passes the character check and fails in mdutil, whose status and message are set
    // into the tool's sentence. It comes before the successful run, so the drive's root must still
    // be without a marker afterwards.
    const ToolRun missing = runSpaceTool({ u"spotlight-off"_s, drive.path() + u"/gone"_s }, true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.errors,
        "Couldn't disable Spotlight (code 1): mdutil: " + drive.path().toUtf8() + "/gone: No such file or directory\n");
    EXPECT_FALSE(QFileInfo::exists(drive.path() + u"/.trackerignore"_s));

    // The folder given lies inside the drive, yet the markers are expected at the root and not in
    // the folder.
    const ToolRun run = runSpaceTool({ u"spotlight-off"_s, drive.path() + u"/inside"_s }, true);
    EXPECT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
    EXPECT_TRUE(QFileInfo(drive.path() + u"/.metadata_never_index"_s).isFile());
    EXPECT_TRUE(QFileInfo(drive.path() + u"/.trackerignore"_s).isFile());
    EXPECT_FALSE(QFileInfo::exists(drive.path() + u"/inside/.trackerignore"_s));
}

} // namespace
