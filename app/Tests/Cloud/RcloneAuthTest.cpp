// The browser sign-in against bundle bin/rclone stand-ins: the command line, the address scan,
// the output and the exits. The real rclone's sign-in is in RcloneAuthRcloneTest.cpp.
#include "Cloud/RcloneAuth.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "CloudFixtures.h"
#include "Platform/PlatformTexts.h"
#include "Platform/PlatformTools.h"
#include "Support/TestBundle.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using Kind = RcloneAuth::Step::Kind;
// An upper limit only: qWaitFor comes back as soon as its condition holds, so a passing run does
// not take this long.
constexpr int kRcloneAuthWaitMs = 30000;

// For steps that carry no address, name or message. The payload keeps its defaults, which matters
// because comparing two steps looks at the payload too.
RcloneAuth::Step plain(Kind kind)
{
    return RcloneAuth::Step { kind };
}

// Appends whole patterns until the text is long enough, then cuts it, so the last copy may be
// partial. An empty pattern would loop for ever. The length counts UTF-16 units, not visible
// characters: "e" with a combining accent takes two, so the 1600 in
// LimitsCountCharactersAsTheReaderSeesThem stands for the last 800 of the 900 accented letters
// printed.
QString repeated(const QString &pattern, int length)
{
    QString text;
    while (text.size() < length)
        text += pattern;
    return text.left(length);
}

const QString kLoopback = u"http://127.0.0.1:53682/auth?state=AbC"_s;
const QString kThousand = repeated(u"0123456789abcdefghij"_s, 1000);
// The pattern has 32 characters, so 282 copies (9024) are made and cut to 9000. The last 8000
// begin at offset 1000, which is 31 * 32 + 8 and so the letter I; keeping the first 8000 instead
// would begin with A and fail the comparison.
const QString kNineThousand = repeated(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"_s, 9000);

struct AuthCase {
    const char *name;
    // kPlainLine and kSucceeded repeat this default, so the three have to change together.
    QString nickname = u"work"_s;
    // Unset and blank are expected to act alike: "  \n" adds no argument to the command line.
    std::optional<QString> clientId;
    std::optional<QString> clientSecret;
    // The stand-in's bash body; `gate` waits until the test lets it go on.
    QByteArray body;
    // The gates open once the output holds these texts (empty: no gate).
    QString gateAfter;
    // Waited for after gateAfter. Both are looked for in auth.output(), where secrets are already
    // masked, so neither may contain secret text.
    QString gate2After;
    // The arguments rclone got; empty: rclone never ran.
    QStringList arguments;
    // The full sequence from start() on, compared for equality: a step too many fails just as a
    // missing one does. It must not be empty, because the test reads its last entry.
    std::vector<RcloneAuth::Step> steps;
    QStringList opened;
    // Checks of the output when the run has ended.
    std::function<void(const RcloneAuth &)> check;
};

// The command line for the nickname "work" without client details, one entry per argument as the
// program received it.
const QStringList kPlainLine { u"config"_s, u"create"_s, u"work"_s, u"drive"_s, u"config_is_local=true"_s };
// A run whose output had no address worth opening: it goes from Starting straight to Saving,
// without OpeningBrowser or WaitingForSignIn.
const std::vector<RcloneAuth::Step> kSucceeded {
    plain(Kind::Starting), plain(Kind::Saving), RcloneAuth::Step::succeeded(u"work"_s)
};

// Takes the address as it is opened, with the prompt already added, not as rclone printed it.
std::vector<RcloneAuth::Step> openedThenSucceeded(const QString &address)
{
    return { plain(Kind::Starting),
        RcloneAuth::Step::openingBrowser(QUrl(address)),
        plain(Kind::WaitingForSignIn),
        plain(Kind::Saving),
        RcloneAuth::Step::succeeded(u"work"_s) };
}

std::vector<AuthCase> authCases()
{
    const QString withPrompt = kLoopback + u"&prompt=select_account"_s;
    return {
        { .name = "PlainAccount", .body = "exit 0", .arguments = kPlainLine, .steps = kSucceeded },
        { .name = "BlankClientGivesNoArguments",
            .clientId = u"  \n"_s,
            .clientSecret = u""_s,
            .body = "exit 0",
            .arguments = kPlainLine,
            .steps = kSucceeded },
        { .name = "NicknameWithSpacesAndQuotesIsOneArgument",
            .nickname = u"my \"work\" 'drive'"_s,
            .body = "exit 0",
            .arguments = { u"config"_s, u"create"_s, u"my \"work\" 'drive'"_s, u"drive"_s, u"config_is_local=true"_s },
            .steps = { plain(Kind::Starting),
                plain(Kind::Saving),
                RcloneAuth::Step::succeeded(u"my \"work\" 'drive'"_s) } },
        { .name = "LoopbackAfterAnUnmarkedLine",
            .body = "printf 'Docs at https://rclone.org/drive/\\n" + kLoopback.toUtf8() + "\\n'",
            .arguments = kPlainLine,
            .steps = openedThenSucceeded(withPrompt),
            .opened = { withPrompt } },
        { .name = "OnlyTheFirstAddressOfALineCounts",
            .body = "printf 'see https://rclone.org/x then " + kLoopback.toUtf8() + "\\n'",
            .arguments = kPlainLine,
            .steps = kSucceeded },
        { .name = "OnlyTheFirstQualifyingAddressOpens",
            .body = "printf '" + kLoopback.toUtf8() + "\\n'; gate; printf 'http://localhost:1/again\\n'",
            .gateAfter = kLoopback,
            .arguments = kPlainLine,
            .steps = openedThenSucceeded(withPrompt),
            .opened = { withPrompt } },
        { .name = "AnExistingPromptIsKept",
            .body = "echo 'https://accounts.google.com/o/oauth2/auth?client_id=x&prompt=consent' >&2",
            .arguments = kPlainLine,
            .steps = openedThenSucceeded(u"https://accounts.google.com/o/oauth2/auth?client_id=x&prompt=consent"_s),
            .opened = { u"https://accounts.google.com/o/oauth2/auth?client_id=x&prompt=consent"_s } },
        { .name = "OauthMarkerWithoutQuery",
            .body = "printf 'Go to https://example.com/oauth2/start\\r\\n'",
            .arguments = kPlainLine,
            .steps = openedThenSucceeded(u"https://example.com/oauth2/start?prompt=select_account"_s),
            .opened = { u"https://example.com/oauth2/start?prompt=select_account"_s } },
        { .name = "AnAddressSplitAcrossChunksIsReadAsTwoHalves",
            .body = "printf 'http://127.0.'; gate; printf '0.1:53682/auth\\n'",
            .gateAfter = u"http://127.0."_s,
            .arguments = kPlainLine,
            .steps = kSucceeded,
            .check =
                [](const RcloneAuth &auth) {
                    EXPECT_EQ(auth.output(), u"http://127.0.0.1:53682/auth\n"_s);
                } },
        { .name = "AChunkCutInsideACharacterIsDropped",
            .body = "printf 'price 10 \\xe2\\x82' >&2; printf 'ok\\n'",
            .arguments = kPlainLine,
            .steps = kSucceeded,
            .check =
                [](const RcloneAuth &auth) {
                    // The bytes e2 82 begin a three-byte UTF-8 character that never ends. The
                    // readable "price 10 " goes with them, because the chunk is dropped as a
                    // whole; the line on standard output is a chunk of its own and stays.
                    EXPECT_EQ(auth.output(), u"ok\n"_s);
                } },
        { .name = "FailureCarriesTheLast800Characters",
            .body = "printf '%s' '" + kThousand.toUtf8() + "'; exit 1",
            .arguments = kPlainLine,
            .steps = { plain(Kind::Starting),
                RcloneAuth::Step::failed(u"rclone exited with code 1.\n\nLast output:\n"_s + kThousand.right(800)) } },
        { .name = "OutputKeepsTheLast8000Characters",
            .body = "printf '%s' '" + kNineThousand.toUtf8() + "'",
            .arguments = kPlainLine,
            .steps = kSucceeded,
            .check =
                [](const RcloneAuth &auth) {
                    // Of 9000 characters the oldest 1000 are gone, and what is left is the end of
                    // the text, not its start.
                    EXPECT_EQ(auth.output(), kNineThousand.right(8000));
                } },
        { .name = "LimitsCountCharactersAsTheReaderSeesThem",
            .body = "for i in $(seq 900); do printf 'e\\xcc\\x81'; done; exit 2",
            .arguments = kPlainLine,
            .steps = { plain(Kind::Starting),
                RcloneAuth::Step::failed(
                    u"rclone exited with code 2.\n\nLast output:\n"_s + repeated(u"e\u0301"_s, 1600)) } },
        { .name = "ASignalEndIsCancelled",
            .body = "kill -KILL $$",
            .arguments = kPlainLine,
            .steps = { plain(Kind::Starting), plain(Kind::Cancelled) } },
        { .name = "NicknameRcloneRefuses",
            .body = "echo 'Error: invalid remote name \"bad:name\"' >&2; exit 1",
            .arguments = kPlainLine,
            .steps = { plain(Kind::Starting),
                RcloneAuth::Step::failed(
                    u"rclone exited with code 1.\n\nLast output:\nError: invalid remote name \"bad:name\"\n"_s) } },
        { .name = "NicknameWithALeadingDashNeverRuns",
            .nickname = u"-work"_s,
            .body = "exit 0",
            .steps = { plain(Kind::Starting),
                RcloneAuth::Step::failed(
                    u"\"-work\" begins with \"-\", which rclone would read as an option; it was not run."_s) } },
        { .name = "TokensSplitAcrossChunksAreHidden",
            .body =
                "printf '[work]\\ntype = drive\\nclient_secret = sec-ret\\ntoken = {\"access_token\":\"ya29.SEC'; gate;"
                " printf 'RET\",\"refresh_token\":\"1//REFRESH\"}\\n'; printf '{\"access_token\": \"ab'; gate2;"
                " printf 'cd\", \"expiry\":\"2030\"}\\n'",
            .gateAfter = u"token = <hidden>"_s,
            .gate2After = u"{\"access_token\": \""_s,
            .arguments = kPlainLine,
            .steps = kSucceeded,
            .check =
                [](const RcloneAuth &auth) {
                    // Both halves of the two split values are listed, since either could leak
                    // alone. The search is case-sensitive, so "SEC" and "RET" do not match the key
                    // client_secret, which stays visible.
                    for (const QString &secret :
                        { u"ya29"_s, u"SEC"_s, u"RET"_s, u"REFRESH"_s, u"sec-ret"_s, u"ab"_s, u"cd\""_s })
                        EXPECT_FALSE(auth.output().contains(secret)) << secret.toStdString();
                    // The later chunks start in the middle of a value: 'RET",' and 'cd",' have no
                    // key before them, so masking a chunk by itself would let them through. They
                    // are hidden only if the mask still covers the value begun in the chunk
                    // before.
                    EXPECT_EQ(auth.output(),
                        u"[work]\ntype = drive\nclient_secret = <hidden>\ntoken = <hidden>\n"
                        u"{\"access_token\": \"<hidden>\", \"expiry\":\"2030\"}\n"_s);
                } },
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AuthCase. Without it a failure would show the struct's bytes instead of the case's name.
void PrintTo(const AuthCase &c, std::ostream *os)
{
    *os << c.name;
}

// A throw-away bundle whose bin/rclone is the case's stand-in, with its gates, and the
// addresses opened recorded instead of going to a browser.
class AuthFixture
{
public:
    AuthFixture()
        : bundle(std::nullopt, std::nullopt)
    {
        home.environment.set("VELMORA_TEST_OPENED_ADDRESSES", home.file(u"opened"_s));
        home.environment.set("VELMORA_TEST_TIME_SCALE", u"0.05"_s);
        // Just the path is handed over. The folder does not exist until openGate() makes it, so
        // both gates start shut.
        home.environment.set("GATES", home.file(u"gates"_s));
        PlatformTools::setRcloneCandidatesForTesting(QStringList());
        // The stand-ins' own tools; the bundle's rclone comes before any on the path.
        home.environment.set("PATH", u"/usr/bin:/bin"_s);
    }
    // The override is static and would outlive the fixture, leaving the next test with the empty
    // list.
    ~AuthFixture()
    {
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }
    // A copy's destructor would lift the override while the first fixture still relies on it.
    AuthFixture(const AuthFixture &) = delete;
    AuthFixture &operator=(const AuthFixture &) = delete;

    QString rclone() const
    {
        return bundle.resources() + u"/bin/rclone"_s;
    }
    // The lines put before the body write one argument per line to the file "arguments", so that
    // file's existence also proves that the program ran. They come first because a body may exit
    // at once. A gate polls for its file every 10 ms, and a body that calls none of them runs
    // straight through.
    void writeStandIn(const QByteArray &body)
    {
        CloudHome::writeProgram(rclone(),
            "printf '%s\\n' \"$@\" > \"$HOME/arguments\"\n"
            "gate() { while [ ! -e \"$GATES/1\" ]; do sleep 0.01; done; }\n"
            "gate2() { while [ ! -e \"$GATES/2\" ]; do sleep 0.01; done; }\n"
                + body);
    }
    void openGate(int number)
    {
        QDir().mkpath(home.file(u"gates"_s));
        EXPECT_TRUE(TreeFiles::writeFile(home.file(u"gates/%1"_s.arg(number)), ""));
    }
    // Waits until the run is over: a final step and nothing of it left running.
    bool waitForEnd(const RcloneAuth &auth)
    {
        // qWaitFor keeps the event loop turning, without which the process's output and exit would
        // not be delivered. The step alone is not enough: cancel() sets Cancelled at once, while
        // the program may still be running.
        return QTest::qWaitFor(
            [&auth] {
                const Kind kind = auth.step().kind;
                return (kind == Kind::Succeeded || kind == Kind::Failed || kind == Kind::Cancelled)
                    && !auth.isRunning();
            },
            kRcloneAuthWaitMs);
    }

    CloudHome home;
    TestBundle bundle;
};

class RcloneAuthCaseTest : public ::testing::TestWithParam<AuthCase>
{
};

} // namespace

TEST_P(RcloneAuthCaseTest, RunsAsTheCaseSays)
{
    const AuthCase &c = GetParam();
    AuthFixture fixture;
    fixture.writeStandIn(c.body);
    RcloneAuth auth;
    std::vector<RcloneAuth::Step> steps;
    // Connected before start() so that Starting is recorded too. The step is read inside the
    // handler, because by the end of the run only the last one is left.
    QObject::connect(&auth, &RcloneAuth::stepChanged, &auth, [&] { steps.push_back(auth.step()); });
    auth.start(c.nickname, u"drive"_s, c.clientId, c.clientSecret);
    // The name is there as soon as start() returns, even for "-work", which is refused without a
    // run.
    EXPECT_EQ(auth.remoteName(), c.nickname);
    int gate = 0;
    // The number goes up for an empty text as well, so a case using only the second gate would
    // still open file 2 and not file 1.
    for (const QString &after : { c.gateAfter, c.gate2After }) {
        ++gate;
        if (after.isEmpty())
            continue;
        // Opening the gate only after the text has been read is what forces a chunk boundary at
        // this place; without the wait both parts could arrive in one read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return auth.output().contains(after); }, kRcloneAuthWaitMs))
            << "gate " << gate << ", output: " << auth.output().toStdString();
        fixture.openGate(gate);
    }
    ASSERT_TRUE(fixture.waitForEnd(auth)) << "last step: " << ::testing::PrintToString(auth.step());
    // The delayed success, when one is due, lands as well.
    if (c.steps.back().kind == Kind::Succeeded)
        ASSERT_TRUE(QTest::qWaitFor([&] { return auth.step().kind == Kind::Succeeded; }, kRcloneAuthWaitMs));
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(fixture.home.lines(u"arguments"_s), c.arguments);
    EXPECT_EQ(fixture.home.lines(u"opened"_s), c.opened);
    EXPECT_EQ(auth.hasOpenedBrowser(), !c.opened.isEmpty());
    if (c.check)
        c.check(auth);
}

// ValuesIn copies the vector, so the temporary that authCases() returns need not outlive this
// line.
INSTANTIATE_TEST_SUITE_P(StandIn, RcloneAuthCaseTest, ::testing::ValuesIn(authCases()), caseName<AuthCase>);

// A cancelled run must not turn into a failed one when the program's exit arrives later. The trap
// ends with status 3, which would count as a failure if it were looked at. Bash runs a trap only
// once the current command is done, so the short sleeps keep the end quick.
TEST(RcloneAuthTest, CancelWhileWaitingStaysCancelled)
{
    AuthFixture fixture;
    // rclone's own end, as a terminated sign-in reports it: a status of its own after the signal.
    fixture.writeStandIn(
        "trap 'echo bye; exit 3' TERM\nprintf '" + kLoopback.toUtf8() + "\\n'\nwhile :; do sleep 0.05; done");
    RcloneAuth auth;
    auth.start(u"work"_s, u"drive"_s);
    // The trap is set before the address is printed, so once this step is reached the signal
    // cannot come too early for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.step().kind == Kind::WaitingForSignIn; }, kRcloneAuthWaitMs));
    auth.cancel();
    // No event loop runs between the two lines, so cancel() itself must have set the step.
    EXPECT_EQ(auth.step().kind, Kind::Cancelled);
    // Not running any more: rclone's exit has been handled, and left the step alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !auth.isRunning(); }, kRcloneAuthWaitMs));
    EXPECT_EQ(auth.step().kind, Kind::Cancelled);
}

// A start that finds no rclone changes the step alone. Output and remote name keep telling of the
// run before, so after it they do not belong to the step shown.
TEST(RcloneAuthTest, WithoutRcloneNothingRunsAndThePreviousRunStays)
{
    AuthFixture fixture;
    fixture.writeStandIn("printf 'first run\\n'; exit 1");
    RcloneAuth auth;
    auth.start(u"first"_s, u"drive"_s);
    ASSERT_TRUE(fixture.waitForEnd(auth));
    ASSERT_TRUE(QFile::remove(fixture.rclone()));
    // Left by the first run. With it gone, its return would give away a second one.
    ASSERT_TRUE(QFile::remove(fixture.home.file(u"arguments"_s)));
    // The bundle's copy is deleted and the fixed locations are empty, so the search path is the
    // last place to close.
    fixture.home.environment.set("PATH", fixture.home.folder(u"empty"_s));
    auth.start(u"second"_s, u"drive"_s);
    // Checked without waiting: this failure is reported before start() returns.
    EXPECT_EQ(auth.step(), RcloneAuth::Step::failed(PlatformTexts::rcloneInstallText()));
    EXPECT_EQ(auth.output(), u"first run\n"_s);
    EXPECT_EQ(auth.remoteName(), u"first"_s);
    EXPECT_FALSE(auth.isRunning());
    EXPECT_FALSE(QFile::exists(fixture.home.file(u"arguments"_s)));
}

// The file has its execute bit, so it is accepted as rclone, but its interpreter does not exist
// and the launch itself fails. Only the start of the message is compared, as the rest is the
// reason for the failed launch.
TEST(RcloneAuthTest, AProgramThatCannotStartFails)
{
    AuthFixture fixture;
    QDir().mkpath(QFileInfo(fixture.rclone()).path());
    ASSERT_TRUE(TreeFiles::writeFile(fixture.rclone(), "#!/nonexistent/interpreter\n", 0755));
    RcloneAuth auth;
    auth.start(u"work"_s, u"drive"_s);
    ASSERT_TRUE(fixture.waitForEnd(auth));
    EXPECT_EQ(auth.step().kind, Kind::Failed);
    EXPECT_TRUE(auth.step().message.startsWith(u"Could not launch rclone: "_s)) << auth.step().message.toStdString();
}

// The prompt is added with "?" or "&", depending on whether there is a query. A prompt already
// there is kept whatever its value, even empty, and is not doubled.
TEST(RcloneAuthTest, SelectAccountPrompt)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        { "http://127.0.0.1:53682/auth?state=x", "http://127.0.0.1:53682/auth?state=x&prompt=select_account" },
        { "https://accounts.google.com/o/oauth2/auth",
            "https://accounts.google.com/o/oauth2/auth?prompt=select_account" },
        { "https://a.example/o?prompt=consent&x=1", "https://a.example/o?prompt=consent&x=1" },
        { "https://a.example/o?x=1&prompt=", "https://a.example/o?x=1&prompt=" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // Fully encoded text is compared, so a change in the escaping would show as well.
        EXPECT_EQ(RcloneAuth::addingSelectAccountPrompt(QUrl(QString::fromUtf8(c.in))).toString(QUrl::FullyEncoded),
            QString::fromUtf8(c.out));
    }
}

// A secret's value runs to the end of its line after "key =", or to the next quote in JSON, or to
// the end of the text while it is still arriving. In the nested case the value of "token"
// therefore ends at the first inner quote: just "{" is hidden there, and the inner access_token is
// then masked by itself. The key must match as a whole word, so my_token and token_type stay.
TEST(RcloneAuthTest, MaskingSecrets)
{
    struct Case {
        const char *name;
        QString in;
        QString out;
    };
    const Case cases[] = {
        { "key lines",
            u"type = drive\nclient_id = id\nclient_secret = s\ntoken = {\"a\":1}\n"_s,
            u"type = drive\nclient_id = id\nclient_secret = <hidden>\ntoken = <hidden>\n"_s },
        { "indented lines",
            u"  refresh_token=abc\r\naccess_token\t=  xyz"_s,
            u"  refresh_token=<hidden>\r\naccess_token\t=  <hidden>"_s },
        { "json members",
            u"{\"access_token\":\"a\",\"token_type\":\"Bearer\",\"refresh_token\" : \"r\"}"_s,
            u"{\"access_token\":\"<hidden>\",\"token_type\":\"Bearer\",\"refresh_token\" : \"<hidden>\"}"_s },
        { "json inside json",
            u"{\"token\":\"{\\\"access_token\\\":\\\"a\\\"}\"}"_s,
            u"{\"token\":\"<hidden>\\\"access_token\\\":\\\"<hidden>\\\"}\"}"_s },
        { "a value still arriving", u"{\"client_secret\":\"abc"_s, u"{\"client_secret\":\"<hidden>"_s },
        { "words that only look alike",
            u"tokens = 3\nmy_token = x\nthe token is here\n"_s,
            u"tokens = 3\nmy_token = x\nthe token is here\n"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RcloneAuth::maskingSecrets(c.in), c.out);
        // Masking text that is already masked must change nothing, or repeated passes would spoil
        // it.
        EXPECT_EQ(RcloneAuth::maskingSecrets(c.out), c.out);
    }
}

// The step lists in RunsAsTheCaseSays rest on this equality. Two addresses that differ only in the
// query are different steps, and the same text under another kind is too.
TEST(RcloneAuthTest, StepsCompareByCaseAndPayload)
{
    EXPECT_EQ(RcloneAuth::Step::failed(u"a"_s), RcloneAuth::Step::failed(u"a"_s));
    EXPECT_NE(RcloneAuth::Step::failed(u"a"_s), RcloneAuth::Step::failed(u"b"_s));
    EXPECT_NE(RcloneAuth::Step::succeeded(u"a"_s), RcloneAuth::Step::failed(u"a"_s));
    EXPECT_EQ(RcloneAuth::Step::openingBrowser(QUrl(u"http://x/?a=1"_s)),
        RcloneAuth::Step::openingBrowser(QUrl(u"http://x/?a=1"_s)));
    EXPECT_NE(RcloneAuth::Step::openingBrowser(QUrl(u"http://x/?a=1"_s)),
        RcloneAuth::Step::openingBrowser(QUrl(u"http://x/?a=2"_s)));
    EXPECT_EQ(plain(Kind::Idle), RcloneAuth::Step {});
}

// The name is found in two moves: xdg-settings prints the entry's file name, then that entry is
// read from the applications folder for its Name. A failure in either gives no name rather than an
// error.
TEST(RcloneAuthTest, DefaultBrowserNameFromItsDesktopEntry)
{
    struct Case {
        const char *name;
        QByteArray xdgSettings; // the stand-in's body
        QByteArray entry; // the desktop entry written for "web.desktop" (empty: none)
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { "named entry",
            "echo web.desktop",
            "[Desktop Entry]\nType=Application\nName=Web Browser\nExec=web %u\n",
            u"Web Browser"_s },
        { "no default", "exit 1", "[Desktop Entry]\nName=Web Browser\n", std::nullopt },
        { "entry missing", "echo web.desktop", "", std::nullopt },
        { "entry without a name", "echo web.desktop", "[Desktop Entry]\nType=Application\n", std::nullopt },
        { "a path is no entry id", "echo ../web.desktop", "[Desktop Entry]\nName=Web Browser\n", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CloudHome home;
        const QString tool = home.file(u"tools/xdg-settings"_s);
        CloudHome::writeProgram(tool, c.xdgSettings);
        PlatformTools::setToolPathForTesting(Tool::XdgSettings, tool);
        // Both data locations point into the test's own folders, so the desktop entries installed
        // on the machine cannot answer.
        home.environment.set("XDG_DATA_HOME", home.folder(u"data"_s));
        home.environment.set("XDG_DATA_DIRS", home.folder(u"none"_s));
        if (!c.entry.isEmpty())
            ASSERT_TRUE(CloudHome::writeFile(home.file(u"data/applications/web.desktop"_s), c.entry));
        EXPECT_EQ(RcloneAuth::defaultBrowserName(), c.expected);
        // The tool path is static like the rclone candidates. Left set, it would point later tests
        // at a program in this case's folder.
        PlatformTools::setToolPathForTesting(Tool::XdgSettings, std::nullopt);
    }
}
