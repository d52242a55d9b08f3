// velmora-tool assistant, run as a program, and the road from the service's status file to
// the care plan the Home tab shows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <QFile>
#include <QProcess>

#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// The status starts at -1, so a run that never started, ran out of time or crashed matches neither
// the 0 nor the 64 that the tests expect.
struct ToolRun {
    int status = -1;
    QByteArray output;
    QByteArray errors;
    // Parses without exceptions: output that is not JSON gives a discarded value, which equals
    // none of the expected objects, so a comparison fails instead of throwing.
    json parsed() const
    {
        return json::parse(output.toStdString(), nullptr, false);
    }
};

// Runs the built tool with "assistant" put before the arguments, feeds it the input and waits for
// it to end. The process is given no environment of its own, so the child inherits the test's, and
// variables set with ScopedEnvironment reach it. The build directory comes from VELMORA_BUILD_DIR.
ToolRun runTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(
        qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, QStringList { u"assistant"_s } + arguments);
    if (!process.waitForStarted(30000))
        return {};
    process.write(input);
    // Closing the channel gives the tool its end of input once the bytes are written; a tool that
    // reads standard input to the end would otherwise wait until the timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed child to be gone before the QProcess is destroyed.
        process.waitForFinished();
        return {};
    }
    // An exit code means something only after a normal exit, so a crash is reported as -1, with
    // whatever the tool printed up to then.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(),
        process.readAllStandardError() };
}

TEST(AssistantToolTest, RequestsInJsonOut)
{
    TempHome home;
    // The unrecognised key is ignored, whereas a known key with a value of the wrong type is
    // refused in BadInputExits64. The other values are those of lowSpace() in
    // FoundationModelsProviderTest, which expects the same estimate of 17.
    const ToolRun recommend = runTool({ u"recommend"_s },
        R"({"internalFreeGB": 30, "driveConnected": true, "bigAppGB": 12, "snapshotCount": 2, "unknown": "ignored"})");
    ASSERT_EQ(recommend.status, 0) << recommend.errors.toStdString();
    EXPECT_EQ(recommend.parsed(),
        json({ { "title", "Your startup disk is getting full." },
            { "detail", "A quick clean-up will give you room to breathe." },
            { "action", "freeUpSpace" },
            { "estimatedGB", 17 } }));

    const ToolRun plan =
        runTool({ u"plan"_s }, R"({"internalFreeGB": 200, "driveConnected": true, "cloudAccountCount": 1})");
    ASSERT_EQ(plan.status, 0) << plan.errors.toStdString();
    // The library reads a braced list as an object when every element is a pair that starts with a
    // string, so each step is an object and suggestedActions an array of strings. Arrays compare
    // in order, so the order of steps and suggestions counts too. The end-to-end plan further down
    // has neither optimizeCloud nor cloudTransfers.
    EXPECT_EQ(plan.parsed(),
        json({ { "title", "Recommended for you" },
            { "subtitle", "I'll clear caches and rarely-used files and keep cloud files online-only." },
            { "steps", { { { "action", "freeUpSpace" } }, { { "action", "optimizeCloud" } } } },
            { "suggestedActions",
                { "reviewApps", "whatsUsingSpace", "browseTier", "cloudTransfers", "usageHistory" } } }));

    const ToolRun trend = runTool({ u"trend"_s }, R"({"latestFreeGB": 42, "earliestFreeGB": 50, "days": 7})");
    ASSERT_EQ(trend.status, 0);
    // The sentence gives the difference between the two readings: 50 - 42 = 8 GB.
    EXPECT_EQ(trend.parsed()["sentence"],
        "You've used about 8 GB more on your Mac over the last 7 days — Quillo can win some back.");

    EXPECT_EQ(runTool({ u"classify"_s }, R"({"text": "Is iCloud syncing?"})").parsed()["action"], "optimizeCloud");
    EXPECT_TRUE(runTool({ u"classify"_s }, R"({"text": "hello"})").parsed()["action"].is_null());
    // An empty text is valid input that matches nothing; leaving "text" out altogether exits with
    // 64 instead.
    EXPECT_TRUE(runTool({ u"classify"_s }, R"({"text": ""})").parsed()["action"].is_null());
}

TEST(AssistantToolTest, AskAnswersAndCountsTheAsk)
{
    TempHome home;
    const ToolRun host = runTool({ u"ask"_s, u"what's my hostname"_s });
    ASSERT_EQ(host.status, 0) << host.errors.toStdString();
    // The buffer is zeroed and its last byte is kept back from gethostname, so the name ends in a
    // null even if it is cut short.
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(host.parsed()["text"], "Your Mac's network host name is " + std::string(name) + ".");
    EXPECT_TRUE(host.parsed()["action"].is_null());
    // Without --status the tool has no storage figures, so it asks for patience rather than giving
    // numbers.
    EXPECT_EQ(runTool({ u"ask"_s, u"How much space do I have left?"_s }).parsed()["text"],
        "I'm still reading your storage — give me a moment, then ask again.");
    QFile memory(home.file(u".velmora/state/assistant-memory.json"_s));
    ASSERT_TRUE(memory.open(QIODevice::ReadOnly));
    // Each ask ran in its own process, so a total of 2 shows that the second one read and raised
    // the count the first had saved.
    EXPECT_EQ(json::parse(memory.readAll().toStdString(), nullptr, false).value("totalAsks", 0), 2);
}

TEST(AssistantToolTest, FactsOfThisMachine)
{
    TempHome home;
    const ToolRun facts = runTool({ u"facts"_s });
    ASSERT_EQ(facts.status, 0) << facts.errors.toStdString();
    const json parsed = facts.parsed();
    // The lookups by key below need an object, so anything else stops the test here and prints the
    // raw output.
    ASSERT_TRUE(parsed.is_object()) << facts.output.toStdString();
    EXPECT_GT(parsed["physicalMemoryGB"].get<std::int64_t>(), 0);
    // The values differ from machine to machine, so these two are checked only for being there,
    // and the summary further down only for its fixed opening words.
    EXPECT_TRUE(parsed.contains("memoryInUsePercent"));
    EXPECT_TRUE(parsed.contains("localHostName"));
    EXPECT_TRUE(QString::fromStdString(parsed["systemResourcesSummary"].get<std::string>())
                    .startsWith(u"Total memory (RAM): about "_s));
}

TEST(AssistantToolTest, BadInputExits64)
{
    TempHome home;
    struct Case {
        const char *name;
        QStringList arguments;
        QByteArray input;
    };
    // A case without input gets a channel that closes at once, which is what "empty input" tests.
    // Whole-number fields refuse 2.5 rather than round it. The huge text has 2 * 1024 * 1024 =
    // 2097152 letters. A question of only spaces and a newline counts as empty for ask, although
    // classify accepts an empty text.
    const Case cases[] = {
        { "no verb", {}, {} },
        { "unknown verb", { u"sing"_s }, {} },
        { "empty input", { u"plan"_s }, {} },
        { "not JSON", { u"plan"_s }, "internalFreeGB=3" },
        { "an array", { u"recommend"_s }, "[1]" },
        { "a wrong type", { u"plan"_s }, R"({"driveConnected": "yes"})" },
        { "a fractional number", { u"plan"_s }, R"({"internalFreeGB": 2.5})" },
        { "invalid UTF-8", { u"classify"_s }, "{\"text\": \"\xff\xfe\"}" },
        { "text missing", { u"classify"_s }, R"({"words": "hi"})" },
        { "huge", { u"classify"_s }, "{\"text\": \"" + QByteArray(2 * 1024 * 1024, 'a') + "\"}" },
        { "status file missing", { u"plan"_s, u"--status"_s, home.file(u"nope.json"_s) }, {} },
        { "extra argument", { u"facts"_s, u"now"_s }, {} },
        { "ask without a question", { u"ask"_s }, {} },
        { "ask an empty question", { u"ask"_s, u"  \n"_s }, {} },
        { "ask with two questions", { u"ask"_s, u"a"_s, u"b"_s }, {} },
        { "ask with a missing status file", { u"ask"_s, u"status?"_s, u"--status"_s, home.file(u"nope.json"_s) }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(c.arguments, c.input);
        EXPECT_EQ(run.status, 64);
        // A refused call prints nothing on standard output and gives its reason on standard error,
        // so a reader of the JSON never gets a partial result.
        EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
        EXPECT_FALSE(run.errors.isEmpty());
    }
}

// The service reports the startup disk below its critical level (the thresholds set above
// this disk's free space) with the drive mounted and marked.
class AssistantPlanEndToEndTest : public ScriptOnDriveTest
{
};

TEST_F(AssistantPlanEndToEndTest, ANearlyFullDiskGivesThePlanOfTheHomeTab)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    configure(QString(), u"LOW_SPACE_WARN_GB=900000\nLOW_SPACE_CRITICAL_GB=800000\n"_s);
    const ScriptHarness::Result status = m_script.run({ u"json"_s });
    ASSERT_EQ(status.status, 0) << status.output.toStdString();
    const QString statusFile = m_script.statePath(u"status.json"_s);
    const json reported = json::parse(m_script.readFile(statusFile).toStdString(), nullptr, false);
    // The answers below rest on these three facts. Asserting them first separates a problem in the
    // service's report from one in the tool.
    ASSERT_EQ(reported.value("mounted", false), true) << m_script.readFile(statusFile).toStdString();
    ASSERT_EQ(reported.value("marker_ok", false), true);
    ASSERT_LT(reported.value("internal_free_gb", 0), 800000);

    // With --status the signals come from the file: runTool sends no input here, and plan without
    // either one exits with 64.
    const ToolRun plan = runTool({ u"plan"_s, u"--status"_s, statusFile });
    ASSERT_EQ(plan.status, 0) << plan.errors.toStdString();
    EXPECT_EQ(plan.parsed(),
        json({ { "title", "Let's free up space now" },
            { "subtitle", "I'll clear caches and rarely-used files." },
            { "steps", { { { "action", "freeUpSpace" } } } },
            { "suggestedActions", { "reviewApps", "whatsUsingSpace", "browseTier", "usageHistory" } } }));

    const ToolRun recommend = runTool({ u"recommend"_s, u"--status"_s, statusFile });
    ASSERT_EQ(recommend.status, 0);
    EXPECT_EQ(recommend.parsed()["title"], "Your startup disk is almost full.");
    EXPECT_EQ(recommend.parsed()["action"], "freeUpSpace");
    // When there is no estimate the key is left out, not printed as null or zero.
    EXPECT_FALSE(recommend.parsed().contains("estimatedGB"));

    // Asked on the Home tab, the free space is the service's figures.
    const ToolRun space = runTool({ u"ask"_s, u"How much space do I have left?"_s, u"--status"_s, statusFile });
    ASSERT_EQ(space.status, 0) << space.errors.toStdString();
    // A drive too small for a whole gigabyte reports no size, and the answer leaves it out.
    const std::int64_t driveTotal = reported.value("nvme_total_gb", std::int64_t(0));
    const std::string driveSentence = driveTotal > 0
        ? " Your external drive has about " + std::to_string(reported.value("nvme_free_gb", 0)) + " GB free of "
            + std::to_string(driveTotal) + " GB."
        : std::string();
    // The figures are taken from the status file because the disk sizes depend on the machine.
    // With 60 of 100 GB free on the drive, driveSentence reads " Your external drive has about 60
    // GB free of 100 GB."; its leading space joins it to the sentence before.
    const std::string figures = "Your Mac has about " + std::to_string(reported.value("internal_free_gb", 0))
        + " GB free of " + std::to_string(reported.value("internal_total_gb", 0)) + " GB." + driveSentence
        + " That's very low — a Quillo run would help right away.";
    EXPECT_EQ(space.parsed(),
        json({ { "text", figures }, { "action", "whatsUsingSpace" }, { "source", "builtin" },
            { "note", "Apple Intelligence is off or not available on this Mac" } }));

    // Unplugged, the same disk first asks for the drive.
    ASSERT_TRUE(m_drive.unplug());
    // The status file shows the moment it was written, so the service has to run again before the
    // tool can see that the drive is gone.
    ASSERT_EQ(m_script.run({ u"json"_s }).status, 0);
    EXPECT_EQ(runTool({ u"ask"_s, u"Is everything ok?"_s, u"--status"_s, statusFile }).parsed()["text"],
        "Your fast drive isn't connected right now, so moves and transfers are paused until you plug it back in. "
        "Everything already on it is safe. Aside from that, nothing needs your attention.");
    // The disk is as full as before, yet the title is no longer "Let's free up space now" and the
    // recommended action changes from freeUpSpace to manageDrive.
    EXPECT_EQ(runTool({ u"plan"_s, u"--status"_s, statusFile }).parsed()["title"], "Let's tidy up your Mac");
    EXPECT_EQ(runTool({ u"recommend"_s, u"--status"_s, statusFile }).parsed()["action"], "manageDrive");

    // A status file the service did not write whole is bad input.
    QFile broken(statusFile);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // This is valid JSON with a correct field; it is refused because the other fields are absent.
    broken.write(R"({"mounted": true})");
    // Closing flushes the text to disk before the tool opens the file.
    broken.close();
    EXPECT_EQ(runTool({ u"plan"_s, u"--status"_s, statusFile }).status, 64);
}

// As a new user would try it: a question copied from the bundled questions, asked of the
// bundle's own index, prints that entry's answer as shown, without its Markdown marks.
TEST(AssistantToolTest, TheBundledIndexAnswersAQuestionCopiedFromItsQuestions)
{
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_BUNDLE_DIR", QStringLiteral(VELMORA_BUNDLE_DIR));
    const QString bundled = QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/ASSISTANT-QA.md"_s;
    QFile questions(bundled);
    ASSERT_TRUE(questions.open(QIODevice::ReadOnly)) << "the build copies it into the bundle";
    const QString text = QString::fromUtf8(questions.readAll());
    // A slash separates several wordings of one question, and the second wording is the one asked
    // below. Checking the source text first shows whether a later failure comes from the questions
    // file or from the index.
    ASSERT_TRUE(text.contains(u"**Q.** Can I move apps to the external drive / Do moved apps still work"_s));
    ASSERT_TRUE(text.contains(u"**A.** Yes: on the Apps tab, move large apps to the fast drive"_s));

    const ToolRun answer = runTool({ u"index"_s, u"answer"_s, u"Do moved apps still work"_s });
    ASSERT_EQ(answer.status, 0) << answer.errors.toStdString();
    const json printed = answer.parsed();
    const std::string shown = printed["answer"]["text"].get<std::string>();
    // rfind with position 0 can match only at the very start, so a result of 0 means "starts
    // with".
    EXPECT_EQ(shown.rfind("Yes: on the Apps tab, move large apps to the fast drive (they still open normally)", 0), 0U)
        << shown;
    EXPECT_EQ(shown.find("**"), std::string::npos);
    EXPECT_EQ(shown.find('`'), std::string::npos);
    EXPECT_EQ(printed["answer"]["action"], "reviewApps");
    // One wording copied exactly earns the full score, even though the entry lists another wording
    // beside it.
    EXPECT_DOUBLE_EQ(printed["best"]["score"].get<double>(), 1.0);

    // The routing and the grounding notes print their scores and results too.
    const ToolRun match = runTool({ u"index"_s, u"match"_s, u"make a clone of my drive"_s });
    ASSERT_EQ(match.status, 0) << match.errors.toStdString();
    EXPECT_EQ(match.parsed()["howTo"]["action"], "backUp");
    const ToolRun weather = runTool({ u"index"_s, u"match"_s, u"what's the weather in Paris"_s });
    ASSERT_EQ(weather.status, 0);
    EXPECT_EQ(weather.parsed()["routed"]["action"], nullptr);
    // The best entry is still reported when nothing is routed; its score simply stays under the
    // threshold.
    EXPECT_LT(weather.parsed()["best"]["score"].get<double>(), weather.parsed()["routed"]["threshold"].get<double>());
    const ToolRun passages = runTool({ u"index"_s, u"passages"_s, u"an app asks for my password after I moved it"_s });
    ASSERT_EQ(passages.status, 0);
    ASSERT_FALSE(passages.parsed()["grounding"]["passages"].empty());
    EXPECT_EQ(passages.parsed()["grounding"]["passages"][0].get<std::string>().rfind("Apps that update themselves", 0), 0U);
    // The bundled manual's topics ground questions about themselves, title first.
    const std::pair<const char *, const char *> topics[] = {
        { "what are quiet hours", "Quiet hours. " },
        { "how does the bridge pair my computers", "The bridge between your computers. " },
    };
    // The check for the second topic compares pointers, not text. It holds because section refers
    // to the very pair stored in topics. Once unset, the variable stays unset for the two calls
    // after the loop as well.
    for (const auto &[question, section] : topics) {
        // The second as a user runs the tool of a build: bin/velmora-tool finds the bundle
        // that the build lays out beside it.
        if (section == topics[1].second)
            environment.unset("VELMORA_BUNDLE_DIR");
        const ToolRun run = runTool({ u"index"_s, u"passages"_s, QString::fromLatin1(question) });
        ASSERT_EQ(run.status, 0) << question;
        ASSERT_FALSE(run.parsed()["grounding"]["passages"].empty()) << question;
        EXPECT_EQ(run.parsed()["grounding"]["passages"][0].get<std::string>().rfind(section, 0), 0U) << question;
    }

    // The index verbs follow the same rule for bad input: a missing question and an unknown verb
    // both exit with 64.
    EXPECT_EQ(runTool({ u"index"_s, u"answer"_s }).status, 64);
    EXPECT_EQ(runTool({ u"index"_s, u"guess"_s, u"hello"_s }).status, 64);
}

} // namespace
