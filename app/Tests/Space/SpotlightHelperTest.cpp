// Switching indexing off for the drive: the path check, how the administrator backend's
// answers map to the errors, and the mdutil stand-in on real loop-mounted drives, run as root
// by a broker for this process or for the unprivileged test user.
#include "Space/SpotlightHelper.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "Foundation/PrivilegedSession.h"
#include "Foundation/ShellQuote.h"
#include "Platform/PkexecRunner.h"
#include "Platform/PlatformTools.h"
#include "Support/DriveFixture.h"
#include "Support/RootBroker.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// The limit for one switch-off or one direct run of mdutil, in milliseconds. Waiting ends as soon
// as the work is done, so the full minute passes only when something hangs.
constexpr int kSpotlightWaitMs = 60000;
constexpr const char *kSpotlightMarkers[] = { ".metadata_never_index", ".trackerignore" };

using SpotlightOutcome = Result<void, SpotlightFailure>;

// Waits for the switch-off with the event loop running, as the main thread would.
SpotlightOutcome awaitSwitchOff(const QString &path)
{
    // Blocking on the future would stop the event loop of this thread; qWaitFor keeps handling
    // events while it polls. If time runs out, the code is -999, which none of the expected errors
    // here uses, so a hang cannot pass for an expected failure.
    QFuture<SpotlightOutcome> future = SpotlightHelper::disableSpotlight(path);
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, kSpotlightWaitMs))
        return SpotlightOutcome::failure(SpotlightError::scriptFailed(-999, u"the switch-off never ended"_s));
    return future.result();
}

// Text for failure messages. The error is read only after ok() has said there is one.
std::string describeOutcome(const SpotlightOutcome &outcome)
{
    return outcome.ok() ? std::string("success") : errorDescription(outcome.error()).toStdString();
}

// Empty for a success and also for the path check's own error type, so comparing the result with a
// SpotlightError fails in both cases and never reads the wrong alternative.
std::optional<SpotlightError> spotlightErrorOf(const SpotlightOutcome &outcome)
{
    if (outcome.ok() || !std::holds_alternative<SpotlightError>(outcome.error()))
        return std::nullopt;
    return std::get<SpotlightError>(outcome.error());
}

bool hasBothMarkers(const QString &root)
{
    for (const char *name : kSpotlightMarkers) {
        QFileInfo marker(root + u'/' + QString::fromLatin1(name));
        // isFile() follows links, so a link to a regular file would pass without the second test.
        if (!marker.isFile() || marker.isSymLink())
            return false;
    }
    return true;
}

// Not the opposite of hasBothMarkers: with one of the two files present, that one is false and
// this one true. Tests that expect nothing to be written use this one, since a single marker is
// enough to fail them.
bool hasAnyMarker(const QString &folder)
{
    for (const char *name : kSpotlightMarkers) {
        if (QFileInfo(folder + u'/' + QString::fromLatin1(name)).exists())
            return true;
    }
    return false;
}

// The line the broker runs for `path`, up to the session's status marker.
QString expectedSwitchOffLine(const QString &path)
{
    // The 2>&1 puts mdutil's complaints into the output, which is where the error message is taken
    // from. Callers compare with startsWith because the session adds its own text after this line.
    return shellQuote(PlatformTools::path(Tool::Mdutil)) + u" -i off "_s + shellQuote(path) + u" 2>&1\n"_s;
}

// A root broker and, in a folder every user can read, the pkexec program that hands it its lines.
struct SpotlightBroker {
    // Runs after the members are initialised, so both folders and the program's path exist.
    // QTemporaryDir makes folders for the owner alone: the exchange folder is opened for writing
    // by other users, the tools folder for reading and running. A constructor cannot use ASSERT,
    // so the result is kept in ready for the caller to check.
    SpotlightBroker()
    {
        ready = folder.isValid() && tools.isValid() && ::chmod(QFile::encodeName(folder.path()).constData(), 0777) == 0
            && ::chmod(QFile::encodeName(tools.path()).constData(), 0755) == 0
            && TreeFiles::writeFile(pkexec, RootBroker::pkexec(folder.path()), 0755);
    }

    // The order of the members matters: pkexec is built from tools and broker from folder.
    // Destruction goes the other way, so the broker ends before the folder it was given is
    // removed.
    QTemporaryDir folder;
    QTemporaryDir tools;
    const QString pkexec = tools.path() + u"/pkexec"_s;
    RootBroker broker { folder.path() };
    bool ready = false;
};

// The real pkexec backend with, in place of pkexec, the broker's program: every line runs as root.
class SpotlightHelperTest : public ::testing::Test
{
protected:
    // The session is shared by the whole process, so the runner is set again for each test. If the
    // broker is not ready, the failed ASSERT keeps the test's body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.ready);
        PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(m_root.pkexec));
    }
    // Undoes both process-wide settings, so that later tests do not inherit them. It runs before
    // the fixture's members are destroyed, while the program the runner starts is still on disk.
    void TearDown() override
    {
        PrivilegedSession::shared().setRunner(nullptr);
        PlatformTools::setToolPathForTesting(Tool::Mdutil, std::nullopt);
    }
    // A pkexec of the test's own that answers as pkexec does and records that it was asked.
    void usePkexecAnswering(const QByteArray &body)
    {
        // The program first adds a line to the asked file and then runs the given body, whose exit
        // status becomes its answer. The file's existence therefore tells whether an administrator
        // prompt would have come up. The file's path is quoted because it is set into shell text.
        const QString path = m_tools.path() + u"/answering-pkexec"_s;
        ASSERT_TRUE(TreeFiles::writeFile(
            path, "#!/bin/sh\necho asked >> " + shellQuote(askedFile()).toUtf8() + "\n" + body, 0755));
        PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(path));
    }
    QString askedFile() const
    {
        return m_tools.path() + u"/asked"_s;
    }

    TempHome m_home;
    SpotlightBroker m_root;
    // A shorthand into m_root, which is declared above it and so is already built.
    RootBroker *m_broker = &m_root.broker;
    QTemporaryDir m_tools;
};

struct RejectedPath {
    const char *name;
    QString path;
    // GoogleTest finds this by argument lookup and prints the short name for a failed case, not
    // the raw bytes of the struct.
    friend void PrintTo(const RejectedPath &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The fixture is built anew for each path, so the broker's list of lines starts empty in each
// case.
class SpotlightPathCheckTest : public SpotlightHelperTest, public ::testing::WithParamInterface<RejectedPath>
{
};

// Refused before anything starts: the future is ready at once and the broker hears nothing.
TEST_P(SpotlightPathCheckTest, RefusesWithThePlainErrorAndRunsNothing)
{
    QFuture<SpotlightOutcome> future = SpotlightHelper::disableSpotlight(GetParam().path);
    // Checked without running the event loop in between: the refusal has to be complete when the
    // call returns.
    ASSERT_TRUE(future.isFinished()) << "nothing ran that could take time";
    const SpotlightOutcome outcome = future.result();
    ASSERT_FALSE(outcome.ok());
    ASSERT_TRUE(std::holds_alternative<SpotlightPathError>(outcome.error()));
    EXPECT_STREQ(SpotlightPathError::kDomain, "SpotlightHelper");
    EXPECT_EQ(SpotlightPathError::kCode, -1);
    EXPECT_EQ(errorDescription(outcome.error()),
        u"The drive's mount path contains unexpected characters; skipping Spotlight change for safety."_s);
    // A line already sent would have been heard by now: the broker polls every 20 ms, and a
    // pass of the switch-off below goes through it after any earlier line.
    EXPECT_TRUE(awaitSwitchOff(u"relative"_s).error().index() == 1);
    // "relative" passes the character check and gets as far as mdutil, so it makes one line. A
    // count of 1 with that line first shows that the refused path sent nothing; if it had, there
    // would be two.
    const QStringList lines = m_broker->lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(u"\n---\n"_s).toStdString();
    EXPECT_TRUE(lines[0].startsWith(expectedSwitchOffLine(u"relative"_s)));
}

// One row for each refused character. The Dollar row also holds parentheses, which have rows of
// their own. A space is not refused, as the drive mounted at "My NVMe" further down shows.
const RejectedPath kRejectedPaths[] = {
    { "DoubleQuote", u"/Volumes/NV\"Me"_s },
    { "SingleQuote", u"/Volumes/Bob's Drive"_s },
    { "Backtick", u"/Volumes/`touch x`"_s },
    { "Dollar", u"/Volumes/$(touch x)"_s },
    { "Semicolon", u"/Volumes/a;b"_s },
    { "Ampersand", u"/Volumes/a&b"_s },
    { "Bar", u"/Volumes/a|b"_s },
    { "LessThan", u"/Volumes/a<b"_s },
    { "GreaterThan", u"/Volumes/a>b"_s },
    { "OpeningParenthesis", u"/Volumes/a(b"_s },
    { "ClosingParenthesis", u"/Volumes/a)b"_s },
    { "Backslash", u"/Volumes/a\\b"_s },
    { "LineFeed", u"/Volumes/a\nb"_s },
    { "CarriageReturn", u"/Volumes/a\rb"_s },
};

// The row's name becomes the end of the test's name, so names have to be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Characters, SpotlightPathCheckTest, ::testing::ValuesIn(kRejectedPaths), [](const auto &info) {
    return std::string(info.param.name);
});

// What a pkexec of the test's own does, and the error the caller must get for it.
struct BackendAnswer {
    const char *name;
    QByteArray pkexecBody; // empty: no pkexec at all
    SpotlightError expected;
    friend void PrintTo(const BackendAnswer &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class SpotlightAnswerTest : public SpotlightHelperTest, public ::testing::WithParamInterface<BackendAnswer>
{
};

// The backend never ran the command: its own answer decides the error.
TEST_P(SpotlightAnswerTest, MapsTheAdministratorBackendsAnswer)
{
    // Replaces the broker's runner from SetUp. An empty body stands for a system without the
    // program: the path given does not exist, so nothing can be started.
    const BackendAnswer &answer = GetParam();
    if (answer.pkexecBody.isEmpty())
        PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(m_tools.path() + u"/no-pkexec"_s));
    else
        usePkexecAnswering(answer.pkexecBody);
    const SpotlightOutcome outcome = awaitSwitchOff(m_home.path());
    const std::optional<SpotlightError> error = spotlightErrorOf(outcome);
    ASSERT_TRUE(error) << describeOutcome(outcome);
    EXPECT_EQ(*error, answer.expected) << error->errorDescription().toStdString();
    // The asked file must exist exactly when a program was there to be started, which shows that
    // the error came from its answer and not from an earlier stop.
    EXPECT_EQ(QFile::exists(askedFile()), !answer.pkexecBody.isEmpty());
    EXPECT_FALSE(hasAnyMarker(m_home.path()));
}

// pkexec exits with 126 when the prompt is dismissed and with 127 when authorization is refused.
// The first becomes the cancelled error. The second becomes a script failure with code 127 and a
// general text, without pkexec's own sentence. With no program the script counts as unavailable.
const BackendAnswer kBackendAnswers[] = {
    { "PromptDismissed",
        "echo 'Error executing command as another user: Request dismissed' >&2\nexit 126\n",
        SpotlightError::cancelled() },
    { "Refused",
        "echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
        SpotlightError::scriptFailed(127, u"Unknown AppleScript error 127"_s) },
    { "NoBackend", {}, SpotlightError::scriptUnavailable() },
};

INSTANTIATE_TEST_SUITE_P(Answers, SpotlightAnswerTest, ::testing::ValuesIn(kBackendAnswers), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(SpotlightHelperTest, TheDescriptionsAreTheSentencesShown)
{
    // The code and the message are set into the sentence, and a negative code keeps its sign: -5
    // gives "(code -5)". The other two errors have fixed sentences.
    EXPECT_EQ(SpotlightError::scriptFailed(1, u"mdutil: no"_s).errorDescription(),
        u"Couldn't disable Spotlight (code 1): mdutil: no"_s);
    EXPECT_EQ(
        SpotlightError::scriptFailed(-5, u"x"_s).errorDescription(), u"Couldn't disable Spotlight (code -5): x"_s);
    EXPECT_EQ(
        SpotlightError::scriptUnavailable().errorDescription(), u"Couldn't build the Spotlight-disable script."_s);
    EXPECT_EQ(SpotlightError::cancelled().errorDescription(), u"Password prompt was dismissed."_s);
}

TEST_F(SpotlightHelperTest, WithoutMdutilNothingAsks)
{
    // This program would run whatever it is handed, so a missing asked file means that the helper
    // stopped before asking, not that the asking failed.
    usePkexecAnswering("exec \"$@\"\n");
    PlatformTools::setToolPathForTesting(Tool::Mdutil, m_tools.path() + u"/no-mdutil"_s);
    const SpotlightOutcome outcome = awaitSwitchOff(m_home.path());
    EXPECT_EQ(spotlightErrorOf(outcome), SpotlightError::scriptUnavailable()) << describeOutcome(outcome);
    EXPECT_FALSE(QFile::exists(askedFile()));
}

// The result comes back on the thread that asked, after the work ran elsewhere.
TEST_F(SpotlightHelperTest, TheCommandRunsOffTheMainThreadAndTheCallerContinuesOnIt)
{
    QThread *commandThread = nullptr;
    // Writes the program and sets a plain runner for it. The runner is replaced below by one that
    // starts the same program but also notes its thread.
    usePkexecAnswering("exit 126\n");
    // Passes the line on unchanged and records which thread it was called on. The pointer is held
    // by reference, so the value lands in the test's own variable.
    class ThreadNoting final : public PrivilegedRunner
    {
    public:
        ThreadNoting(std::unique_ptr<PrivilegedRunner> inner, QThread *&noted)
            : m_inner(std::move(inner))
            , m_noted(noted)
        {
        }
        PrivilegedRun run(const QString &line) override
        {
            m_noted = QThread::currentThread();
            return m_inner->run(line);
        }

    private:
        std::unique_ptr<PrivilegedRunner> m_inner;
        QThread *&m_noted;
    };
    PrivilegedSession::shared().setRunner(std::make_unique<ThreadNoting>(
        std::make_unique<PkexecRunner>(m_tools.path() + u"/answering-pkexec"_s), commandThread));
    QObject context;
    QThread *continuedOn = nullptr;
    bool cancelled = false;
    // Given a context object, the continuation runs in that object's thread, through its event
    // loop. The wait below has to keep that loop running, or the continuation would never be
    // called.
    SpotlightHelper::disableSpotlight(m_home.path()).then(&context, [&](const SpotlightOutcome &outcome) {
        continuedOn = QThread::currentThread();
        cancelled = spotlightErrorOf(outcome) == SpotlightError::cancelled();
    });
    // The continuation sets continuedOn before cancelled, but it runs on this same thread, so both
    // are set by the time the condition is looked at again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return continuedOn != nullptr; }, kSpotlightWaitMs));
    EXPECT_EQ(continuedOn, QCoreApplication::instance()->thread());
    // Has to come first: a null pointer also differs from the main thread, so the next check alone
    // would pass even if no command had run.
    ASSERT_NE(commandThread, nullptr);
    EXPECT_NE(commandThread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(cancelled);
}

// What mdutil says about paths it cannot switch off reaches the caller as its message.
struct RefusedOperand {
    const char *name;
    QString path;
    QString message;
    friend void PrintTo(const RefusedOperand &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class SpotlightRefusedOperandTest : public SpotlightHelperTest, public ::testing::WithParamInterface<RefusedOperand>
{
};

TEST_P(SpotlightRefusedOperandTest, PassesTheCheckAndMdutilRefusesIt)
{
    const SpotlightOutcome outcome = awaitSwitchOff(GetParam().path);
    EXPECT_EQ(spotlightErrorOf(outcome), SpotlightError::scriptFailed(1, GetParam().message))
        << describeOutcome(outcome);
    // One line with the path as given shows that the refusal came from mdutil and not from the
    // helper.
    const QStringList lines = m_broker->lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(expectedSwitchOffLine(GetParam().path))) << lines[0].toStdString();
}

// An empty path still travels as a quoted, empty operand. "-s" after "off" is taken as a relative
// path and not as the option, and the missing path holds a space, which must come back in the
// message unchanged.
const RefusedOperand kRefusedOperands[] = {
    { "Empty", QString(), u"mdutil: indexing of an empty path is not available on this system"_s },
    { "Relative",
        u"Volumes/NVMe"_s,
        u"mdutil: indexing of a relative path (Volumes/NVMe) is not available on this system"_s },
    { "Missing", u"/nonexistent/velmora drive"_s, u"mdutil: /nonexistent/velmora drive: No such file or directory"_s },
    { "Dashed", u"-s"_s, u"mdutil: indexing of a relative path (-s) is not available on this system"_s },
};

INSTANTIATE_TEST_SUITE_P(
    Operands, SpotlightRefusedOperandTest, ::testing::ValuesIn(kRefusedOperands), [](const auto &info) {
        return std::string(info.param.name);
    });

// A volume name with a space reaches mdutil as one operand; a folder inside the volume marks
// the volume's root, not the folder.
TEST_F(SpotlightHelperTest, OnTheLoopDriveBothMarkersLandAtTheVolumesRoot)
{
    // The drive is mounted inside this folder, so the folder just above the volume's root belongs
    // to another file system and can be checked for stray markers.
    QTemporaryDir volumes;
    ASSERT_TRUE(volumes.isValid());
    DriveFixture drive(DriveFixture::Options { .mountPath = volumes.path() + u"/My NVMe"_s });
    VELMORA_REQUIRE_DRIVE(drive);
    const QString inside = drive.path() + u"/Users Folder/deep"_s;
    ASSERT_TRUE(QDir().mkpath(inside));

    const SpotlightOutcome atRoot = awaitSwitchOff(drive.path());
    ASSERT_TRUE(atRoot.ok()) << describeOutcome(atRoot);
    EXPECT_TRUE(hasBothMarkers(drive.path()));
    EXPECT_FALSE(hasAnyMarker(volumes.path())) << "the walk stops at the device's edge";

    // The markers of the first pass are removed, so that the second check can only be met by files
    // the second pass wrote.
    for (const char *name : kSpotlightMarkers)
        ASSERT_TRUE(QFile::remove(drive.path() + u'/' + QString::fromLatin1(name)));
    const SpotlightOutcome fromInside = awaitSwitchOff(inside);
    ASSERT_TRUE(fromInside.ok()) << describeOutcome(fromInside);
    EXPECT_TRUE(hasBothMarkers(drive.path()));
    EXPECT_FALSE(hasAnyMarker(inside));

    // The second line carries the inner folder as it was given. Finding the volume's root is
    // therefore mdutil's work, and the helper passes the path on unchanged.
    const QStringList lines = m_broker->lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(expectedSwitchOffLine(drive.path()))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(expectedSwitchOffLine(inside))) << lines[1].toStdString();
}

// A link planted at the volume's root, where root writes, is never followed.
TEST_F(SpotlightHelperTest, APlantedLinkAtTheRootFailsAndItsTargetStaysUntouched)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    // Nothing exists at this path. A write through the link would create the file, which is what
    // the last check looks for.
    const QString target = m_home.file(u"precious"_s);
    ASSERT_TRUE(TreeFiles::makeLink(target, drive.path() + u"/.trackerignore"_s));
    const SpotlightOutcome outcome = awaitSwitchOff(drive.path());
    const std::optional<SpotlightError> error = spotlightErrorOf(outcome);
    ASSERT_TRUE(error) << describeOutcome(outcome);
    EXPECT_EQ(error->kind(), SpotlightError::Kind::ScriptFailed);
    EXPECT_EQ(error->code(), 1);
    // The ending is the system's text for ELOOP, which Linux reports when a file is opened with
    // O_NOFOLLOW and its last component is a link.
    EXPECT_EQ(error->message(), u"mdutil: "_s + drive.path() + u"/.trackerignore: Too many levels of symbolic links"_s);
    EXPECT_FALSE(QFileInfo::exists(target));
}

// As the unprivileged user, who cannot even reach the drives, whose rights come only from the
// broker: the writable drive gets both markers, root's, and the read-only one fails with
// mdutil's 1.
TEST(SpotlightAsUserTest, TheBrokerWritesTheMarkersAndAReadOnlyDriveFails)
{
    // The body runs in two processes. The parent, further down, prepares the drives and the broker
    // and starts this same test again as the other user; that child takes this branch and learns
    // the paths from its environment.
    if (TestUser::isChild()) {
        PrivilegedSession::shared().setRunner(
            std::make_unique<PkexecRunner>(qEnvironmentVariable("VELMORA_TEST_BROKER_PKEXEC")));
        const SpotlightOutcome written = awaitSwitchOff(qEnvironmentVariable("VELMORA_TEST_WRITABLE_DRIVE"));
        EXPECT_TRUE(written.ok()) << describeOutcome(written);
        // Mounted read-only, so not even root can write there. The expected message names
        // .metadata_never_index, the marker on which mdutil gives up.
        const QString readOnly = qEnvironmentVariable("VELMORA_TEST_READ_ONLY_DRIVE");
        const SpotlightOutcome refused = awaitSwitchOff(readOnly);
        EXPECT_EQ(spotlightErrorOf(refused),
            SpotlightError::scriptFailed(
                1, u"mdutil: "_s + readOnly + u"/.metadata_never_index: Read-only file system"_s))
            << describeOutcome(refused);
        // This test has no fixture, so the runner is dropped by hand here.
        PrivilegedSession::shared().setRunner(nullptr);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    DriveFixture writable;
    VELMORA_REQUIRE_DRIVE(writable);
    DriveFixture readOnly(DriveFixture::Options { .readOnly = true });
    VELMORA_REQUIRE_DRIVE(readOnly);
    SpotlightBroker root;
    // Checked before the child starts, since without the broker the child would have no way to act
    // as root.
    ASSERT_TRUE(root.ready);
    TestUser::Home home(user);
    QProcessEnvironment extra;
    extra.insert(u"VELMORA_TEST_BROKER_PKEXEC"_s, root.pkexec);
    extra.insert(u"VELMORA_TEST_WRITABLE_DRIVE"_s, writable.path());
    extra.insert(u"VELMORA_TEST_READ_ONLY_DRIVE"_s, readOnly.path());
    // Two minutes, because the child waits for two switch-offs of up to 60000 ms each.
    const TestUser::Outcome outcome = user.runCurrentTest(home, extra, 120000);
    // A failed expectation in the child gives it a status other than 0, and its output is then
    // shown here.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    // Looked at from the parent, because the child cannot reach the drives.
    EXPECT_TRUE(hasBothMarkers(writable.path()));
    EXPECT_EQ(QFileInfo(writable.path() + u"/.trackerignore"_s).ownerId(), 0u) << "written with the broker's rights";
    EXPECT_FALSE(hasAnyMarker(readOnly.path()));
    // The failed switch-off counts too: it reached the broker and was refused by the file system,
    // not before.
    EXPECT_EQ(root.broker.lines().size(), 2);
}

// The stand-in serves `-i off|on <path>` and `-s <path>`; anything else is refused by name,
// and nothing is written.
TEST(MdutilStandInTest, AnythingButTheThreeCommandsIsRefusedByName)
{
    TempHome home;
    struct Refused {
        QStringList arguments;
        QByteArray error;
    };
    const QString folder = home.path();
    // The error repeats the arguments joined by spaces, and with none it is just the name. The
    // rows cover an extra operand, a word other than on or off and an unknown option. The last has
    // the right form but a relative path, so it gets the sentence about the path.
    const std::vector<Refused> cases {
        { {}, "mdutil: mdutil is not available on this system\n" },
        { { u"-s"_s, folder, folder },
            "mdutil: mdutil -s " + folder.toUtf8() + ' ' + folder.toUtf8() + " is not available on this system\n" },
        { { u"-i"_s, u"maybe"_s, folder },
            "mdutil: mdutil -i maybe " + folder.toUtf8() + " is not available on this system\n" },
        { { u"-E"_s, folder }, "mdutil: mdutil -E " + folder.toUtf8() + " is not available on this system\n" },
        { { u"-i"_s, u"off"_s, folder, folder },
            "mdutil: mdutil -i off " + folder.toUtf8() + ' ' + folder.toUtf8() + " is not available on this system\n" },
        { { u"-s"_s, u"relative"_s }, "mdutil: indexing of a relative path (relative) is not available on this system\n" },
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess mdutil;
        // Started directly, without the broker or a shell, so the arguments arrive exactly as
        // listed.
        mdutil.start(PlatformTools::path(Tool::Mdutil), c.arguments);
        ASSERT_TRUE(mdutil.waitForFinished(kSpotlightWaitMs));
        EXPECT_EQ(mdutil.exitCode(), 1);
        EXPECT_EQ(mdutil.readAllStandardError(), c.error);
        EXPECT_TRUE(mdutil.readAllStandardOutput().isEmpty());
    }
    // Checked once after all the rows, among them "-i off" with one folder too many, which must
    // not be carried out in part.
    EXPECT_FALSE(hasAnyMarker(folder));
}

// On a drive of its own the state is the marker at the volume's root: off writes it, -s reads
// it from any folder of the volume, on removes it (a link in its place as the link alone). The
// output names the path as given.
TEST(MdutilStandInTest, TheVolumesStateFollowsTheMarkerAtItsRoot)
{
    TempHome home;
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QString inside = drive.path() + u"/Apps"_s;
    ASSERT_TRUE(QDir().mkpath(inside));
    // Every call must end with status 0. The checks are EXPECT because ASSERT returns without a
    // value and this lambda returns the output.
    const auto run = [](const QStringList &arguments) {
        QProcess mdutil;
        mdutil.start(PlatformTools::path(Tool::Mdutil), arguments);
        EXPECT_TRUE(mdutil.waitForFinished(kSpotlightWaitMs));
        EXPECT_EQ(mdutil.exitCode(), 0) << mdutil.readAllStandardError().toStdString();
        return mdutil.readAllStandardOutput();
    };
    const QByteArray path = drive.path().toUtf8();
    EXPECT_EQ(run({ u"-s"_s, drive.path() }), path + ":\n\tIndexing enabled.\n");
    // The slash at the end is kept in the output, "/:", although the marker goes to the same root.
    EXPECT_EQ(run({ u"-i"_s, u"off"_s, drive.path() + u"/"_s }), path + "/:\n\tIndexing disabled.\n");
    EXPECT_TRUE(hasBothMarkers(drive.path()));
    EXPECT_EQ(run({ u"-s"_s, inside }), inside.toUtf8() + ":\n\tIndexing disabled.\n");
    // Switched on from a folder inside, yet the markers at the volume's root go. The next check
    // covers both files, not just the one that decides the state.
    EXPECT_EQ(run({ u"-i"_s, u"on"_s, inside }), inside.toUtf8() + ":\n\tIndexing enabled.\n");
    EXPECT_FALSE(hasAnyMarker(drive.path()));
    EXPECT_EQ(run({ u"-s"_s, drive.path() }), path + ":\n\tIndexing enabled.\n");
    // Switching on what is on already changes nothing.
    EXPECT_EQ(run({ u"-i"_s, u"on"_s, drive.path() }), path + ":\n\tIndexing enabled.\n");

    const QString precious = home.file(u"precious"_s);
    ASSERT_TRUE(TreeFiles::writeFile(precious, "keep\n"));
    ASSERT_TRUE(TreeFiles::makeLink(precious, drive.path() + u"/.metadata_never_index"_s));
    // A link under the marker's name counts as the marker, so the state is disabled even though no
    // regular file was written there.
    EXPECT_EQ(run({ u"-s"_s, drive.path() }), path + ":\n\tIndexing disabled.\n");
    EXPECT_EQ(run({ u"-i"_s, u"on"_s, drive.path() }), path + ":\n\tIndexing enabled.\n");
    // isSymLink() looks at the entry itself and not at its target, so false means that the link is
    // gone. The file it pointed to must still be there.
    EXPECT_FALSE(QFileInfo(drive.path() + u"/.metadata_never_index"_s).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(precious));
}

} // namespace
