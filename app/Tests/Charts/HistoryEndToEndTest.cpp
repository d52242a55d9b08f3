// The history as a user meets it: the service script's own `snapshot` and the application's
// recording, both read back by the application's store.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "Charts/HistoryFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// Keeps exit code -1 and empty output unless the tool ran to a normal end, so a start that fails,
// a crash or a timeout cannot pass for an exit code the tests expect.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun velmoraTool(const QStringList &arguments)
{
    QProcess process;
    // QProcess hands the test's own environment on to the tool, so both see the same home. The
    // build folder must be given in VELMORA_BUILD_DIR.
    process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, arguments);
    ToolRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    // The newline that ends the last line leaves an empty piece after the split; without this step
    // the counts below would be one too high.
    lines.removeIf([](const QByteArray &line) { return line.isEmpty(); });
    return lines;
}

using HistoryEndToEndTest = ScriptTest;

TEST_F(HistoryEndToEndTest, TheScriptsSnapshotAndTheAppsRecordingShowTogether)
{
    // The drive path names a plain folder inside the home, made on the next line. Both writers
    // must then give 0 for the drive's sizes instead of those of the disk that holds the home.
    m_script.writeConfig(u"NVMe=\"$HOME/no-drive\"\n"_s);
    QDir().mkpath(m_home.file(u"no-drive"_s));
    QDir().mkpath(m_script.velmoraDir() + u"/state"_s);
    // The user's folders where Linux keeps them, one with an odd name inside.
    makeFile(m_home.file(u"Downloads/big.bin"_s), 3 * 1024 * 1024);
    // Quotes, a shell substitution and a newline in one name: the 2 expected for ~/Videos shows
    // that the script still measures the folder.
    makeFile(m_home.file(u"Videos/clip \"$(x)\"\n.bin"_s), 2 * 1024 * 1024);
    makeFile(m_home.file(u"Pictures/p.bin"_s), 1024 * 1024);
    makeFile(m_home.file(u".cache/thumbs/t.bin"_s), 1024 * 1024);
    // A folder the Mac has but Linux does not: never measured under the Mac's name.
    makeFile(m_home.file(u"Movies/m.bin"_s), 1024 * 1024);
    // Seeds a total that the script's sample must carry. The app's sample is expected to hold 0
    // all the same, so the two lines can be told apart.
    QFile saved(m_script.statePath(u"cumulative-saved-bytes"_s));
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
    saved.write("777\n");
    saved.close();

    const ScriptHarness::Result snapshot = m_script.run({ u"snapshot"_s });
    ASSERT_EQ(snapshot.status, 0) << snapshot.output.toStdString();
    ASSERT_TRUE(snapshot.output.startsWith(u"Snapshot written: "_s)) << snapshot.output.toStdString();

    const ToolRun recorded = velmoraTool({ u"history"_s, u"record"_s });
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err.toStdString();
    const QList<QByteArray> written = linesOf(recorded.out);
    ASSERT_EQ(written.size(), 1);

    const ToolRun shown = velmoraTool({ u"history"_s, u"show"_s });
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    const QList<QByteArray> samples = linesOf(shown.out);
    ASSERT_EQ(samples.size(), 2) << shown.out.toStdString();
    const nlohmann::json script = parsedLine(samples[0]);
    const nlohmann::json app = parsedLine(samples[1]);
    // In time order: the script's first.
    EXPECT_LE(script["ts"].get<std::string>(), app["ts"].get<std::string>());
    EXPECT_EQ(samples[1], written[0]);
    EXPECT_EQ(script["cumulative_saved_bytes"], 777);
    EXPECT_EQ(app["cumulative_saved_bytes"], 0);
    // A list of pairs that each start with a string becomes a JSON object, not an array. The
    // numbers are the sizes made above, in units of 1024 * 1024 bytes; ~/Movies must be absent
    // from both samples.
    const nlohmann::json expectedDirs {
        { "~/.cache", 1 }, { "~/Downloads", 3 }, { "~/Pictures", 1 }, { "~/Videos", 2 }
    };
    EXPECT_EQ(script["dirs_mb"], expectedDirs);
    EXPECT_EQ(app["dirs_mb"], expectedDirs);
    EXPECT_EQ(script["internal_total_gb"], app["internal_total_gb"]);
    // Free space can change between the two runs, so a difference of 1 is allowed; the total has
    // to match exactly.
    EXPECT_NEAR(script["internal_free_gb"].get<double>(), app["internal_free_gb"].get<double>(), 1);
    for (const nlohmann::json &sample : { script, app }) {
        EXPECT_EQ(sample["nvme_free_gb"], 0);
        EXPECT_EQ(sample["nvme_total_gb"], 0);
    }

    // The same hour again: nothing more.
    const ToolRun again = velmoraTool({ u"history"_s, u"record"_s });
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    // A skipped recording still counts as success: exit code 0, but no line printed.
    EXPECT_TRUE(again.out.isEmpty()) << again.out.toStdString();
    EXPECT_EQ(linesOf(velmoraTool({ u"history"_s, u"show"_s }).out).size(), 2);
    // Forced, it records.
    const ToolRun forced = velmoraTool({ u"history"_s, u"record"_s, u"--force"_s });
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_EQ(linesOf(velmoraTool({ u"history"_s, u"show"_s }).out).size(), 3);
}

// A missing subcommand, an option one letter off the accepted --force, and a surplus word must
// each end with 64, so a typing error is never taken for a plain record or show.
TEST_F(HistoryEndToEndTest, TheToolRefusesUnknownArguments)
{
    EXPECT_EQ(velmoraTool({ u"history"_s }).exitCode, 64);
    EXPECT_EQ(velmoraTool({ u"history"_s, u"record"_s, u"--forced"_s }).exitCode, 64);
    EXPECT_EQ(velmoraTool({ u"history"_s, u"show"_s, u"x"_s }).exitCode, 64);
}

} // namespace
