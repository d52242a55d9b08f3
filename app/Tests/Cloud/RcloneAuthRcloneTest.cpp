// The browser sign-in with the real rclone and a private configuration. rclone opens the
// sign-in address itself too: a recording xdg-open comes first on its PATH. Every address the
// flow reaches is on 127.0.0.1; anything else would go to a proxy address where nothing listens.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

#include "Cloud/RcloneAuth.h"
#include "CloudFixtures.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/PrivateLoopback.h"
#include "Support/SignInLoopback.h"

using namespace Qt::StringLiterals;

namespace
{

using Kind = RcloneAuth::Step::Kind;
// Upper limit for the waits on rclone. qWaitFor returns as soon as its condition holds and handles
// Qt events meanwhile, so RcloneAuth can move on while a test waits.
constexpr int kRcloneAuthRcloneWaitMs = 60000;

using SignInLoopback::fetchHead;
using SignInLoopback::handBack;
using SignInLoopback::headerOf;
using SignInLoopback::kSignInPort;
using SignInLoopback::somethingListensOn;

// Whether a process runs `rclone config <verb> <name>`.
bool rcloneRunsFor(const QString &name)
{
    // The _qba literal keeps both NULs, so "config" has to be a whole argument in the
    // NUL-separated cmdline.
    const QByteArray needle = "\0config\0"_qba;
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray line = FileChecks::contentOf(u"/proc/"_s + pid + u"/cmdline"_s);
        if (line.contains("rclone") && line.contains(needle) && line.contains("\0" + name.toUtf8() + "\0"))
            return true;
    }
    return false;
}

// Gives each test its own home and rclone configuration, and a sign-in port that must be free
// before and after. Tests drive RcloneAuth until it waits for the sign-in, then look at the
// configuration through separate rclone runs, so they see what was really written.
class RcloneAuthRcloneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Writes to rclone-opened, while opened() reads the file named below. An address that
        // rclone opens by itself therefore does not change the counts the tests check.
        CloudHome::writeProgram(m_home.file(u"stubs/xdg-open"_s), "printf '%s\\n' \"$1\" >> \"$HOME/rclone-opened\"");
        m_home.environment.set("PATH", m_home.file(u"stubs"_s) + u":/usr/bin:/bin"_s);
        m_home.environment.set("VELMORA_TEST_OPENED_ADDRESSES", m_home.file(u"opened"_s));
        for (const char *proxy : { "HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy" })
            m_home.environment.set(proxy, u"http://127.0.0.1:9"_s);
        // An inherited exception list could let an outside address go round the dead proxy.
        m_home.environment.unset("NO_PROXY");
        m_home.environment.unset("no_proxy");
        // The port is fixed, so a foreign listener would keep rclone from binding it or answer in
        // its place. A fatal failure here keeps the test body from running.
        ASSERT_FALSE(somethingListensOn(kSignInPort)) << "port " << kSignInPort << " is taken on this machine";
    }

    void TearDown() override
    {
        // The listener can outlive the end of a run for a moment. Waiting here keeps it from
        // failing the next test's check in SetUp.
        EXPECT_TRUE(QTest::qWaitFor([] { return !somethingListensOn(kSignInPort); }, kRcloneAuthRcloneWaitMs));
    }

    QStringList opened() const
    {
        return m_home.lines(u"opened"_s);
    }

    nlohmann::json dump() const
    {
        // Output that does not parse gives a discarded value: contains() is then false, but
        // indexing it throws. For a remote that is not there, indexing gives null, and value() on
        // null throws, so tests use contains() to check for absence.
        return nlohmann::json::parse(m_home.rclone({ u"config"_s, u"dump"_s }).toStdString(), nullptr, false);
    }

    // A drive account signed in earlier, with its own client and token; its settings.
    nlohmann::json existingAccount(const QString &name) const
    {
        // Starts at -1 so that a status never filled in cannot pass for success.
        int status = -1;
        m_home.rclone({ u"config"_s,
                          u"create"_s,
                          name,
                          u"drive"_s,
                          u"client_id=old-client"_s,
                          u"token={\"access_token\":\"kept-token\"}"_s,
                          u"--non-interactive"_s },
            &status);
        EXPECT_EQ(status, 0);
        // Callers keep this as the state that an abandoned run has to bring back, token included.
        return dump()[name.toStdString()];
    }

    // Waits for a final step and for the run to be over. Callers read the configuration or look
    // for rclone processes straight afterwards, so the step alone would be too early. False means
    // that the time ran out.
    bool waitForEnd(const RcloneAuth &auth) const
    {
        return QTest::qWaitFor(
            [&auth] {
                const Kind kind = auth.step().kind;
                return (kind == Kind::Succeeded || kind == Kind::Failed || kind == Kind::Cancelled)
                    && !auth.isRunning();
            },
            kRcloneAuthRcloneWaitMs);
    }

    // First: every process and server below lives on the private loopback.
    PrivateLoopback m_loopback;
    // Reads m_loopback, so it has to stay declared after it: members are built in this order and
    // destroyed in reverse. It is given true just when the private loopback was not entered.
    SignInPortTurn m_turn { !m_loopback.entered() };
    CloudHome m_home;
};

const QRegularExpression kOpenedAddress(
    u"^http://127\\.0\\.0\\.1:53682/auth\\?state=[A-Za-z0-9_-]+&prompt=select_account$"_s);

} // namespace

TEST_F(RcloneAuthRcloneTest, DriveOpensTheLoopbackAddressOnceAndCancelLeavesNothing)
{
    RcloneAuth auth;
    std::vector<RcloneAuth::Step> steps;
    // Connected before start(), so that the first step is recorded too.
    QObject::connect(&auth, &RcloneAuth::stepChanged, &auth, [&] { steps.push_back(auth.step()); });
    auth.start(u"gd"_s, u"drive"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.step().kind == Kind::WaitingForSignIn; }, kRcloneAuthRcloneWaitMs))
        << auth.output().toStdString();
    ASSERT_EQ(opened().size(), 1);
    EXPECT_TRUE(kOpenedAddress.match(opened().first()).hasMatch()) << opened().first().toStdString();
    // Starting, opening the browser and waiting for the sign-in make three steps, so index 1 holds
    // the address. It must equal the one recorded as opened.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1], RcloneAuth::Step::openingBrowser(QUrl(opened().first())));
    EXPECT_TRUE(somethingListensOn(kSignInPort));

    auth.cancel();
    // The checks below hold only once the run is over; before that, rclone may still be alive or
    // the configuration half undone.
    ASSERT_TRUE(waitForEnd(auth));
    EXPECT_EQ(auth.step().kind, Kind::Cancelled);
    EXPECT_FALSE(rcloneRunsFor(u"gd"_s));
    EXPECT_TRUE(QTest::qWaitFor([] { return !somethingListensOn(kSignInPort); }, kRcloneAuthRcloneWaitMs));
    // Still the one address from before: cancelling opened nothing.
    EXPECT_EQ(opened().size(), 1);
    EXPECT_FALSE(dump().contains("gd"));
}

TEST_F(RcloneAuthRcloneTest, ACustomClientIsWrittenToTheRemoteAndNeverOnACommandLine)
{
    const QByteArray secret = "s3cr3t-Value-42";
    // Sampling begins before the run, so that the short rclone calls at its start are covered as
    // well.
    CommandLineSampler sampler(secret);
    RcloneAuth auth;
    // Both values carry spaces, a newline or a tab around them; the configuration below must hold
    // them trimmed.
    auth.start(u"gc"_s, u"drive"_s, u"  my-client.apps.example \n"_s, u" "_s + QString::fromLatin1(secret) + u"\t"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.step().kind == Kind::WaitingForSignIn; }, kRcloneAuthRcloneWaitMs))
        << auth.output().toStdString() << auth.step().message.toStdString();
    ASSERT_EQ(opened().size(), 1);
    EXPECT_TRUE(kOpenedAddress.match(opened().first()).hasMatch()) << opened().first().toStdString();

    // The remote is already written while the sign-in is pending, which is why cancelling has
    // something to remove.
    const nlohmann::json written = dump();
    ASSERT_TRUE(written.contains("gc")) << written.dump();
    EXPECT_EQ(written["gc"].value("type", ""), "drive");
    EXPECT_EQ(written["gc"].value("client_id", ""), "my-client.apps.example");
    EXPECT_EQ(written["gc"].value("client_secret", ""), secret.toStdString());

    // The browser's first stop: rclone sends it on to the provider with our client.
    const QByteArray head = fetchHead(QUrl(opened().first()));
    // The prefix accepts any status from 300 to 309 in either HTTP version, so the test does not
    // depend on which redirect rclone picks.
    EXPECT_TRUE(head.startsWith("HTTP/1.0 30") || head.startsWith("HTTP/1.1 30")) << head.toStdString();
    const QUrl location(headerOf(head, "Location"));
    EXPECT_EQ(QUrlQuery(location).queryItemValue(u"client_id"_s), u"my-client.apps.example"_s) << head.toStdString();

    auth.cancel();
    ASSERT_TRUE(waitForEnd(auth));
    EXPECT_EQ(auth.step().kind, Kind::Cancelled);
    // Written by this run and not there before: gone again.
    EXPECT_FALSE(dump().contains("gc"));
    // Without a completed round, the empty result below would prove nothing.
    EXPECT_GT(sampler.rounds(), 0);
    EXPECT_EQ(sampler.stop(), QStringList()) << "the secret was on a command line";
    EXPECT_FALSE(auth.output().contains(QString::fromLatin1(secret)));
}

// A provider on 127.0.0.1 that hands out one token, and rclone's drive pointed at it.
class LocalProviderTest : public RcloneAuthRcloneTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first: it prepares the environment that the two provider addresses
        // are added to.
        RcloneAuthRcloneTest::SetUp();
        ASSERT_TRUE(m_provider.isListening());
        // A single answer is queued, for the one exchange of a code for a token. The provider's
        // sign-in page needs none, because the tests take the state from the redirect and hand
        // back a code themselves.
        m_provider.enqueue({ .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body =
                R"({"access_token":"at-local-123","token_type":"Bearer","refresh_token":"rt-local-456","expires_in":3600})",
            .path = u"/token"_s });
        // rclone takes backend options from RCLONE_DRIVE_ variables, so its drive sign-in uses the
        // local provider without a setting in the remote itself.
        m_home.environment.set("RCLONE_DRIVE_AUTH_URL", m_provider.url(u"/auth"_s).toString());
        m_home.environment.set("RCLONE_DRIVE_TOKEN_URL", m_provider.url(u"/token"_s).toString());
    }

    // Starts the sign-in and follows the browser's first stop; the state the provider got.
    QString signInStarted(RcloneAuth &auth, const QString &name)
    {
        auth.start(name, u"drive"_s);
        // A fatal assertion cannot be used in a function that returns a value. The failure is
        // recorded and an empty state returned, which callers check for.
        if (!QTest::qWaitFor([&] { return auth.step().kind == Kind::WaitingForSignIn; }, kRcloneAuthRcloneWaitMs)) {
            ADD_FAILURE() << auth.output().toStdString();
            return {};
        }
        // value(0) gives an empty string when nothing was opened, where first() would not be
        // allowed on an empty list.
        const QUrl toProvider(headerOf(fetchHead(QUrl(opened().value(0))), "Location"));
        // The local provider's port shows that the address override took effect.
        EXPECT_EQ(toProvider.port(), m_provider.port()) << toProvider.toString().toStdString();
        return QUrlQuery(toProvider).queryItemValue(u"state"_s);
    }


    LocalHttpServer m_provider;
};

TEST_F(LocalProviderTest, ASignInSucceedsWithItsTokenHidden)
{
    RcloneAuth auth;
    const QString state = signInStarted(auth, u"gs"_s);
    ASSERT_FALSE(state.isEmpty());
    // Plays the browser coming back from the provider. rclone compares the state with its own,
    // then trades local-code for the token at /token.
    const QByteArray answered = handBack(u"state="_s + state + u"&code=local-code"_s);
    ASSERT_TRUE(waitForEnd(auth)) << auth.output().toStdString();
    ASSERT_EQ(auth.step(), RcloneAuth::Step::succeeded(u"gs"_s))
        << auth.step().message.toStdString() << answered.toStdString();
    // One request means the code was exchanged once; its body must carry the code handed back
    // above.
    ASSERT_EQ(m_provider.requests().size(), 1);
    EXPECT_TRUE(m_provider.requests().first().body.contains("code=local-code"));
    // rclone stores the token as JSON text inside a string, so the access token is searched for
    // within it.
    EXPECT_NE(dump()["gs"].value("token", "").find("at-local-123"), std::string::npos);
    EXPECT_FALSE(auth.output().contains(u"at-local-123"_s)) << auth.output().toStdString();
    EXPECT_FALSE(auth.output().contains(u"rt-local-456"_s));
    // The line itself must still be in the output. This shows that the token was masked, and not
    // that rclone's output was simply lost.
    EXPECT_TRUE(auth.output().contains(u"token = <hidden>"_s)) << auth.output().toStdString();
}

TEST_F(LocalProviderTest, AHandBackWithAnotherStateIsNotTaken)
{
    RcloneAuth auth;
    ASSERT_FALSE(signInStarted(auth, u"gf"_s).isEmpty());
    handBack(u"state=forged&code=stolen"_s);
    // Whether rclone waits on or gives up, no code reaches the provider and nothing is saved.
    (void)QTest::qWaitFor([&] { return auth.step().kind != Kind::WaitingForSignIn; }, 2000);
    EXPECT_NE(auth.step().kind, Kind::Saving);
    EXPECT_NE(auth.step().kind, Kind::Succeeded);
    EXPECT_TRUE(m_provider.requests().isEmpty());
    // The run may have failed by itself already or still be waiting. waitForEnd accepts either
    // ending, and the remote must be gone in both.
    auth.cancel();
    ASSERT_TRUE(waitForEnd(auth));
    EXPECT_FALSE(dump().contains("gf"));
}

// The id and the secret are each given or not on their own.
TEST_F(RcloneAuthRcloneTest, ASecretWithoutAnIdIsWrittenAlone)
{
    RcloneAuth auth;
    // An id of nothing but white space counts as not given.
    auth.start(u"gx"_s, u"drive"_s, u" \n "_s, u"  only-secret\n"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth.step().kind == Kind::WaitingForSignIn; }, kRcloneAuthRcloneWaitMs))
        << auth.output().toStdString() << auth.step().message.toStdString();
    const nlohmann::json written = dump()["gx"];
    EXPECT_EQ(written.value("client_secret", ""), "only-secret");
    // The key has to be missing altogether; an empty client_id would fail here.
    EXPECT_FALSE(written.contains("client_id")) << written.dump();
    auth.cancel();
    ASSERT_TRUE(waitForEnd(auth));
    EXPECT_FALSE(dump().contains("gx"));
}

// rclone's create replaces a whole section: an account that was there keeps what it had.
TEST_F(RcloneAuthRcloneTest, ACancelledCustomClientRunOverAnExistingAccountPutsItBack)
{
    const nlohmann::json before = existingAccount(u"gk"_s);
    ASSERT_EQ(before.value("token", ""), R"({"access_token":"kept-token"})");

    // Both rounds use the same account, so the second also starts from what the first put back.
    for (const bool destroyInstead : { false, true }) {
        SCOPED_TRACE(destroyInstead ? "the sheet goes away" : "cancelled");
        auto auth = std::make_unique<RcloneAuth>();
        auth->start(u"gk"_s, u"drive"_s, u"new-client"_s, u"new-secret"_s);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return auth->step().kind == Kind::WaitingForSignIn; }, kRcloneAuthRcloneWaitMs))
            << auth->output().toStdString() << auth->step().message.toStdString();
        // Shows that the old section really was replaced in the meantime. Without this, a run that
        // never touched the account would pass as well.
        EXPECT_EQ(dump()["gk"].value("client_id", ""), "new-client");
        if (destroyInstead) {
            // Once the object is gone there is no step left to wait for, so the configuration is
            // polled until it equals the earlier settings.
            auth.reset();
            EXPECT_TRUE(QTest::qWaitFor([&] { return dump()["gk"] == before; }, kRcloneAuthRcloneWaitMs))
                << dump().dump();
        } else {
            auth->cancel();
            ASSERT_TRUE(waitForEnd(*auth));
            EXPECT_EQ(dump()["gk"], before) << dump().dump();
        }
        QFile::remove(m_home.file(u"opened"_s));
    }
}

// With rclone's debug lines on standard error (RCLONE_LOG_LEVEL in the user's environment) the
// account that was there is still read as there: a cancelled run, or one whose sheet goes,
// gives it back instead of deleting it, and one the run made is still taken back.
TEST_F(RcloneAuthRcloneTest, WithDebugLoggingAnAbandonedRunKeepsAnExistingAccount)
{
    // Created before debug logging is switched on, so the settings to compare with come from plain
    // rclone output.
    const nlohmann::json before = existingAccount(u"gk"_s);
    ASSERT_EQ(before.value("token", ""), R"({"access_token":"kept-token"})");
    m_home.environment.set("RCLONE_LOG_LEVEL", u"DEBUG"_s);

    struct Case {
        const char *name;
        QString remote;
        bool destroyInstead; // the sheet goes away instead of cancelling
    };
    // gk exists beforehand and has to come back unchanged; gn does not exist and has to be gone
    // again.
    const Case cases[] = {
        { "cancelled over an existing account", u"gk"_s, false },
        { "the sheet goes away over an existing account", u"gk"_s, true },
        { "cancelled, a new account", u"gn"_s, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto auth = std::make_unique<RcloneAuth>();
        auth->start(c.remote, u"drive"_s, u"new-client"_s, u"new-secret"_s);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return auth->step().kind == Kind::WaitingForSignIn; }, kRcloneAuthRcloneWaitMs))
            << auth->output().toStdString() << auth->step().message.toStdString();
        // Guards the premise: had the variable not reached rclone, the rest would pass without
        // testing anything new.
        EXPECT_TRUE(auth->output().contains(u"DEBUG"_s)) << "rclone logged no debug lines";
        EXPECT_EQ(dump()[c.remote.toStdString()].value("client_id", ""), "new-client");
        // contains() comes first because indexing a const json object with a missing key is
        // undefined. For gk, a section that is there but still holds new-client does not count as
        // undone.
        const auto undone = [&] {
            const nlohmann::json now = dump();
            return c.remote == u"gk"_s ? now.contains("gk") && now["gk"] == before : !now.contains("gn");
        };
        if (c.destroyInstead) {
            auth.reset();
            EXPECT_TRUE(QTest::qWaitFor(undone, kRcloneAuthRcloneWaitMs)) << dump().dump();
        } else {
            auth->cancel();
            ASSERT_TRUE(waitForEnd(*auth));
            EXPECT_TRUE(undone()) << dump().dump();
        }
        QFile::remove(m_home.file(u"opened"_s));
        // The next case needs the same fixed port. After a destroyed run nothing else here waits
        // for its listener to close.
        ASSERT_TRUE(QTest::qWaitFor([] { return !somethingListensOn(kSignInPort); }, kRcloneAuthRcloneWaitMs));
    }
}

TEST_F(RcloneAuthRcloneTest, ANicknameRcloneRefusesFailsInItsWordsAndCreatesNothing)
{
    struct Case {
        const char *name;
        std::optional<QString> id;
        std::optional<QString> secret;
    };
    // Run with and without a client of its own, since only the second has values to write into the
    // remote before the sign-in.
    const Case cases[] = {
        { "plain", std::nullopt, std::nullopt },
        { "custom client", u"id"_s, u"secret"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RcloneAuth auth;
        auth.start(u"bad:name"_s, u"drive"_s, c.id, c.secret);
        ASSERT_TRUE(waitForEnd(auth));
        EXPECT_EQ(auth.step().kind, Kind::Failed);
        EXPECT_TRUE(auth.step().message.contains(u"invalid characters"_s)) << auth.step().message.toStdString();
        const nlohmann::json all = dump();
        // is_object() rules out null, which also counts as empty, so this passes only when rclone
        // printed an object with no remotes.
        EXPECT_TRUE(all.is_object() && all.empty()) << all.dump();
        EXPECT_TRUE(opened().isEmpty());
    }
}

// The headless sign-in: the steps and the address printed, nothing opened; a stop signal
// cancels it and removes the remote its custom client was written into.
TEST_F(RcloneAuthRcloneTest, TheToolPrintsTheStepsAndTheAddressAndCancelsOnASignal)
{
    QProcess tool;
    tool.start(
        qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, { u"rclone-auth"_s, u"gt"_s, u"drive"_s });
    ASSERT_TRUE(tool.waitForStarted());
    // The client goes in on standard input, which keeps the secret out of the arguments. Closing
    // the channel tells the tool that the input is complete.
    tool.write(R"({"client_id": "tool-client", "client_secret": "tool-secret-9"})");
    tool.closeWriteChannel();
    QByteArray printed;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            printed += tool.readAllStandardOutput();
            return printed.contains("step waitingForSignIn");
        },
        kRcloneAuthRcloneWaitMs))
        << printed.toStdString() << tool.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(printed).split(u'\n', Qt::SkipEmptyParts);
    // The four lines are starting, openingBrowser, address and waitingForSignIn.
    ASSERT_EQ(lines.size(), 4) << printed.toStdString();
    EXPECT_EQ(lines[0], u"step starting"_s);
    EXPECT_TRUE(lines[1].startsWith(u"step openingBrowser http://127.0.0.1:53682/auth?state="_s));
    // The address line repeats the URL of the step before it: cutting off "step openingBrowser "
    // leaves the same text that follows "address ".
    EXPECT_EQ(lines[2], u"address "_s + lines[1].mid(QStringLiteral("step openingBrowser ").size()));
    // "address " is 8 characters long, so mid(8) leaves the bare URL.
    EXPECT_TRUE(kOpenedAddress.match(lines[2].mid(8)).hasMatch()) << lines[2].toStdString();
    EXPECT_TRUE(opened().isEmpty());
    EXPECT_EQ(dump()["gt"].value("client_secret", ""), "tool-secret-9");

    // On Unix this sends SIGTERM. A normal exit with status 2 then shows that the tool handled the
    // signal, where an unhandled one would count as a crash.
    tool.terminate();
    ASSERT_TRUE(tool.waitForFinished(kRcloneAuthRcloneWaitMs));
    // Adds what was printed after the last poll, since the cancelled step comes only after the
    // signal.
    printed += tool.readAllStandardOutput();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 2);
    EXPECT_TRUE(printed.endsWith("step cancelled\n")) << printed.toStdString();
    EXPECT_FALSE(dump().contains("gt"));

    struct Case {
        const char *name;
        QStringList arguments;
        int status;
    };
    // A name that is refused ends with 1, whether or not it looks like an option; a missing
    // argument ends with 64.
    const Case cases[] = {
        { "a name rclone refuses", { u"bad:name"_s, u"drive"_s }, 1 },
        { "a name that reads as an option", { u"-x"_s, u"drive"_s }, 1 },
        { "a missing type", { u"gd"_s }, 64 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess run;
        run.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
            QStringList { u"rclone-auth"_s } + c.arguments);
        // Closed with nothing written, so these runs are given no client and cannot wait for
        // input.
        run.closeWriteChannel();
        ASSERT_TRUE(run.waitForFinished(kRcloneAuthRcloneWaitMs));
        EXPECT_EQ(run.exitCode(), c.status) << run.readAll().toStdString();
    }
    // Covers the whole configuration: neither the cancelled run nor a refused one left a remote
    // behind.
    EXPECT_TRUE(dump().empty());
}
