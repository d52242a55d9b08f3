/*
 * Checks how rclone is found, how a run's two streams and exit status become one result, and what
 * the remote operations answer when rclone is absent, fails or is given a name that looks like an
 * option. The tests write small shell programs in rclone's place, call RcloneClient and wait for
 * the future it returns. The fixed locations are static state, which Candidates replaces for as
 * long as it lives, so it has to be built before the call and outlast it. Tests that need it are
 * skipped where VELMORA_TEST_BUILD is not defined.
 */
#include "Cloud/RcloneClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "CloudFixtures.h"
#include "Platform/PlatformTools.h"
#include "Support/QtPrinters.h"
#include "Support/FileChecks.h"
#include "Support/TestBundle.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Points the fixed locations at the test's own folders for one test.
class Candidates
{
public:
    // The setter is used only in test builds; elsewhere the class still compiles and does nothing.
    explicit Candidates(const QStringList &paths)
    {
#ifdef VELMORA_TEST_BUILD
        PlatformTools::setRcloneCandidatesForTesting(paths);
#endif
    }
    // Runs on an early return as well, so a failed assertion does not leave the override to the
    // next test.
    ~Candidates()
    {
#ifdef VELMORA_TEST_BUILD
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
#endif
    }
    // A copy going out of scope would lift the override too early.
    Candidates(const Candidates &) = delete;
    Candidates &operator=(const Candidates &) = delete;
};

struct LocateCase {
    const char *name;
    bool inBundle; // an executable bin/rclone in the bundle
    // The fixed locations in order, each "x" (executable), "-" (a file we may not run) or
    // "" (nothing there).
    std::vector<const char *> fixed;
    bool onPath; // an rclone in the one folder of PATH
    // N counts from 0: "fixed1" is the second location.
    const char *expected; // "bundle", "fixed<N>", "path" or "" (none)
};

// The order is the bundle, then the fixed locations from first to last, then the search path. With
// "-", "x", "x" the first is not executable and is passed over, so the second wins although the
// third and the search path would do.
const LocateCase kLocateCases[] = {
    { "the bundle's copy wins over an installed one", true, { "", "x", "x" }, true, "bundle" },
    { "a fixed location we may not run is passed over", false, { "-", "x", "x" }, true, "fixed1" },
    { "the first executable fixed location wins", false, { "", "x", "x" }, true, "fixed1" },
    { "the last fixed location still counts", false, { "-", "", "x" }, false, "fixed2" },
    { "found on the search path alone", false, { "", "-", "" }, true, "path" },
    { "nowhere", false, { "", "-", "" }, false, "" },
};

void PrintTo(const LocateCase &c, std::ostream *os)
{
    *os << c.name;
}

class LocateTest : public ::testing::TestWithParam<LocateCase>
{
};

TEST_P(LocateTest, FindsTheProgramInItsOrder)
{
#ifndef VELMORA_TEST_BUILD
    GTEST_SKIP() << "the candidates' override exists only in test builds";
#endif
    const LocateCase &c = GetParam();
    CloudHome home;
    TestBundle bundle(std::nullopt, std::nullopt);
    const QString bundled = bundle.resources() + u"/bin/rclone"_s;
    if (c.inBundle)
        CloudHome::writeProgram(bundled, "exit 0");

    QStringList fixed;
    for (std::size_t i = 0; i < c.fixed.size(); ++i) {
        const QString path = home.file(u"fixed%1/rclone"_s.arg(i));
        // Added even when nothing is written there, so that positions in the list match those in
        // the case.
        fixed.append(path);
        if (std::string_view(c.fixed[i]) == "x") {
            CloudHome::writeProgram(path, "exit 0");
        } else if (std::string_view(c.fixed[i]) == "-") {
            QDir().mkpath(QFileInfo(path).path());
            // Without an execute bit the file exists but does not count as a program.
            ASSERT_TRUE(TreeFiles::writeFile(path, "#!/bin/sh\n", 0644));
        }
    }
    // Has to stay alive until locateRclone() has returned.
    Candidates candidates(fixed);
    const QString searched = home.folder(u"searched"_s);
    if (c.onPath)
        CloudHome::writeProgram(searched + u"/rclone"_s, "exit 0");
    // The search path holds `which` and, in some cases, an rclone; never the distribution's.
    const QString tools = home.folder(u"tools"_s);
    ASSERT_TRUE(TreeFiles::makeLink(u"/usr/bin/which"_s, tools + u"/which"_s));
    home.environment.set("PATH", searched + u':' + tools);

    const std::optional<QString> found = RcloneClient::locateRclone();
    const std::string expected = c.expected;
    if (expected.empty()) {
        EXPECT_EQ(found, std::nullopt);
    } else if (expected == "bundle") {
        EXPECT_EQ(found, bundled);
    } else if (expected == "path") {
        // which's answer ends with a line feed: it is trimmed.
        EXPECT_EQ(found, searched + u"/rclone"_s);
    } else {
        // Cuts off the five letters of "fixed": "fixed2" gives "2" and so the third path.
        EXPECT_EQ(found, fixed.at(std::stoi(expected.substr(5))));
    }
}

INSTANTIATE_TEST_SUITE_P(RcloneClient,
    LocateTest,
    ::testing::ValuesIn(kLocateCases),
    caseName<LocateCase>);

struct OutputCase {
    const char *name;
    const char *body;
    // Success, joined text, standard output and standard error, in that order; what a case leaves
    // out is empty.
    RcloneRunResult expected;
};

// The streams are joined with a line feed only if both have text: "out" and "err" give "out\nerr",
// while "warned" alone gets none. Bytes that are not UTF-8 empty their own stream and leave the
// other as it is.
const OutputCase kOutputCases[] = {
    { "only standard error", "printf 'warned' >&2", { true, u"warned"_s, {}, u"warned"_s } },
    { "both streams, standard output first",
        "printf 'err' >&2; printf 'out'",
        { true, u"out\nerr"_s, u"out"_s, u"err"_s } },
    { "nothing at all", "exit 0", { true, QString() } },
    { "failure after text", "printf 'no such remote'; exit 1", { false, u"no such remote"_s, u"no such remote"_s } },
    { "an undecodable stream counts as empty",
        "printf '\\377\\376'; printf 'err' >&2",
        { true, u"err"_s, {}, u"err"_s } },
    { "arguments stay whole", "printf '%s|' \"$@\"", { true, u"copy|a b|$(x)|"_s, u"copy|a b|$(x)|"_s } },
};

void PrintTo(const OutputCase &c, std::ostream *os)
{
    *os << c.name;
}

class OutputTest : public ::testing::TestWithParam<OutputCase>
{
};

TEST_P(OutputTest, JoinsTheStreamsAsTheCallerReadsThem)
{
    const OutputCase &c = GetParam();
    CloudHome home;
    const QString program = home.file(u"bin/rclone"_s);
    CloudHome::writeProgram(program, c.body);
    // The same three arguments go to all cases, though only the last body prints them. "a b" must
    // stay one argument and "$(x)" must arrive unexpanded, which shows that no shell stands in
    // between.
    const RcloneRunResult result = awaitFuture(RcloneClient::run(program, { u"copy"_s, u"a b"_s, u"$(x)"_s }));
    EXPECT_EQ(result.ok, c.expected.ok);
    EXPECT_EQ(result.output.toStdString(), c.expected.output.toStdString());
    // Each stream also on its own, for callers that read data from standard output alone.
    EXPECT_EQ(result.standardOutput.toStdString(), c.expected.standardOutput.toStdString());
    EXPECT_EQ(result.standardError.toStdString(), c.expected.standardError.toStdString());
}

INSTANTIATE_TEST_SUITE_P(RcloneClient,
    OutputTest,
    ::testing::ValuesIn(kOutputCases),
    caseName<OutputCase>);

// Reading one stream to its end before the other would hang here: the program would block on the
// full pipe nobody reads, and the first stream would never close.
TEST(RcloneClientTest, MuchOutputOnBothStreamsDoesNotStall)
{
    CloudHome home;
    const QString program = home.file(u"bin/rclone"_s);
    // 300 KB on each stream, interleaved, far more than a pipe holds.
    CloudHome::writeProgram(program,
        "for i in $(seq 1 3000); do printf '%099d\\n' \"$i\"; printf '%099d\\n' \"$i\" >&2; done");
    const RcloneRunResult result = awaitFuture(RcloneClient::run(program, {}));
    EXPECT_TRUE(result.ok);
    // A line is 99 digits and a line feed, so 3000 lines make 300000 characters per stream. The 1
    // is the line feed that joins them.
    EXPECT_EQ(result.output.size(), 2 * 300000 + 1);
    EXPECT_TRUE(result.output.startsWith(u"0000"_s));
}

// run() takes the path as given and does not search, so a missing file shows up as a launch
// failure and not as rclone being uninstalled.
TEST(RcloneClientTest, AMissingProgramReportsTheLaunchFailure)
{
    CloudHome home;
    const RcloneRunResult result = awaitFuture(RcloneClient::run(home.file(u"nowhere/rclone"_s), { u"version"_s }));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.output, u"Failed to launch rclone: No such file or directory"_s);
}

TEST(RcloneClientTest, WithoutRcloneTheOperationsSayItIsNotInstalled)
{
#ifndef VELMORA_TEST_BUILD
    GTEST_SKIP() << "the candidates' override exists only in test builds";
#endif
    CloudHome home;
    Candidates candidates({});
    home.environment.set("PATH", home.folder(u"empty"_s));
    const QString install = u"rclone is not installed. Install with: sudo apt install rclone"_s;
    // The two configuration commands also say how to install rclone; the operations on a remote
    // give just the short sentence.
    EXPECT_EQ(awaitFuture(RcloneClient::configCreate(u"a"_s, u"local"_s, {})), (RcloneRunResult { false, install }));
    EXPECT_EQ(awaitFuture(RcloneClient::configUpdate(u"a"_s, u"k"_s, u"v"_s)), (RcloneRunResult { false, install }));
    const RcloneRunResult short_ { false, u"rclone is not installed."_s };
    EXPECT_EQ(awaitFuture(RcloneClient::makeRemoteFolder(u"a:b"_s, true)), short_);
    EXPECT_EQ(awaitFuture(RcloneClient::purge(u"a:b"_s)), short_);
    EXPECT_EQ(awaitFuture(RcloneClient::deleteFile(u"a:b"_s)), short_);
    // Calls that return a value have no room for a message, so a missing rclone looks like a
    // missing value.
    EXPECT_EQ(awaitFuture(RcloneClient::remoteConfigValue(u"a"_s, u"type"_s)), std::nullopt);
    EXPECT_EQ(awaitFuture(RcloneClient::reveal(u"x"_s)), std::nullopt);
}

// A stand-in rclone for what 1.60.1 cannot be made to do: it logs each call, makes folders
// and refuses every upload with a long complaint.
class FakeRcloneTest : public ::testing::Test
{
protected:
    // Skipping in SetUp keeps the test body from running too. The log gets one line per call, with
    // the arguments joined by spaces. The rcat branch reads its input to the end before it fails,
    // so the failure comes from its status and not from a broken pipe; its complaint is 400 times
    // the letter E.
    void SetUp() override
    {
#ifndef VELMORA_TEST_BUILD
        GTEST_SKIP() << "the candidates' override exists only in test builds";
#endif
        CloudHome::writeProgram(m_program,
            "printf '%s\\n' \"$*\" >> \"" + m_calls.toUtf8() + "\"\n"
            "case \"$1\" in\n"
            "mkdir) exit 0 ;;\n"
            "rcat) cat >/dev/null; printf 'E%.0s' $(seq 1 400) >&2; exit 1 ;;\n"
            "esac\n");
    }
    // The log appears with the first call, so no file means no calls.
    QStringList calls() const
    {
        if (!QFileInfo::exists(m_calls))
            return {};
        return QString::fromUtf8(FileChecks::contentOf(m_calls)).split(u'\n', Qt::SkipEmptyParts);
    }

    // The order of these members counts: the paths are made from m_home, and m_candidates takes
    // m_program, so each must be declared after what it uses.
    CloudHome m_home;
    QString m_program = m_home.file(u"fake/rclone"_s);
    QString m_calls = m_home.file(u"calls.log"_s);
    Candidates m_candidates { { m_program } };
};

// The folder exists even if its marker could not be written, so the result is a success with a
// remark. Of the 400 letters in the error the first 150 are quoted.
TEST_F(FakeRcloneTest, AFailedMarkerUploadKeepsTheFolderAndQuotesTheStartOfTheError)
{
    const RcloneRunResult result = awaitFuture(RcloneClient::makeRemoteFolder(u"remote:bucket/new"_s, true));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.output,
        u"Folder created; marker not written ("_s + QString(150, u'E')
            + u"). The folder will appear once you put something in it."_s);
    // Exactly two calls: the failed upload is neither tried again nor followed by removing the
    // folder.
    EXPECT_EQ(calls(), QStringList({ u"mkdir remote:bucket/new"_s, u"rcat remote:bucket/new/.velmora-keep"_s }));
}

TEST_F(FakeRcloneTest, AnOptionLikeLocationNeverReachesRclone)
{
    // All five operations are called while the list is built, before the first is waited for. They
    // cover both remote locations and remote names.
    for (const auto &run : {
             RcloneClient::makeRemoteFolder(u"-rf"_s, false),
             RcloneClient::purge(u"--delete-excluded"_s),
             RcloneClient::deleteFile(u"-v"_s),
             RcloneClient::configCreate(u"-x"_s, u"local"_s, {}),
             RcloneClient::configUpdate(u"-x"_s, u"k"_s, u"v"_s),
         }) {
        const RcloneRunResult result = awaitFuture(run);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.output.contains(u"begins with \"-\""_s)) << result.output.toStdString();
    }
    const RcloneRunResult result = awaitFuture(RcloneClient::purge(u"--delete-excluded"_s));
    EXPECT_EQ(result.output,
        u"\"--delete-excluded\" begins with \"-\", which rclone would read as an option; it was not run."_s);
    // Checked after the results are in, so a call that did reach the program would be in the log
    // by now.
    EXPECT_TRUE(calls().isEmpty()) << calls().join(u'\n').toStdString();
}

} // namespace
