// The mover's measure of a source's size, and the snapshot thinning after a relinked move.
#include "MoverUpkeepFixture.h"

namespace
{

using namespace MoverTests;

// ---- Source size ----

struct DuCase {
    // One run of a fake du: what it prints, how it exits, and the size in KiB that must be read
    // from it. No value means there is no usable measurement, which is different from a size of 0.
    const char *name;
    QByteArray script; // the fake du's body
    std::optional<qint64> expected;
};

void PrintTo(const DuCase &c, std::ostream *os)
{
    *os << c.name;
}

// UpkeepTest already brings the test base class, so only the parameter interface is added.
// TestWithParam would bring that base in a second time.
class DiskUsageTest : public UpkeepTest, public ::testing::WithParamInterface<DuCase>
{
};

TEST_P(DiskUsageTest, TheWholeNumberBeforeTheFirstTabOfASuccessfulRun)
{
    // With wrong arguments the fake exits with 99 and prints no number, so the cases that expect a
    // size would fail.
    const DuCase &c = GetParam();
    // The fake sees what it was asked: -sk and the path, after the end of options.
    const QString du = fakeTool(home,
        u"du"_s,
        "[ \"$1\" = -sk ] && [ \"$2\" = -- ] && [ \"$3\" = '/some/tree' ] || { echo \"bad arguments: $*\"; exit 99; }\n"
            + c.script);
    ToolOverride override(Tool::Du, du);
    EXPECT_EQ(LocalFolderMover::diskUsageKB(u"/some/tree"_s), c.expected);
}

// Blanks around the number are dropped, so "  42 " gives 42, and 0 is a valid size. Fractions,
// negative numbers, bytes that are not UTF-8 and a number beyond 64 bits give none. The exit
// counts as much as the text: 77 is refused when the tool exits with 1 or is killed. The noisy
// case writes 2,000,000 bytes to standard error, far more than a pipe holds, so a mover that left
// them unread would hang.
const DuCase kDuCases[] = {
    { "tab_then_path", "printf '1234\\t/some/tree\\n'", 1234 },
    { "no_tab", "printf '  42 \\n'", 42 },
    { "zero", "printf '0\\t/some/tree\\n'", 0 },
    { "words", "printf 'du: lots\\t/some/tree\\n'", std::nullopt },
    { "fraction", "printf '12.5\\t/some/tree\\n'", std::nullopt },
    { "negative", "printf -- '-3\\t/some/tree\\n'", std::nullopt },
    { "empty", "exit 0", std::nullopt },
    { "not_utf8", "printf '\\377\\376\\t/some/tree\\n'", std::nullopt },
    { "too_large", "printf '99999999999999999999999\\t/x\\n'", std::nullopt },
    { "failed_with_a_number", "printf '77\\t/some/tree\\n'; exit 1", std::nullopt },
    { "killed", "printf '77\\t/some/tree\\n'; kill -9 $$", std::nullopt },
    // Standard error is never left to fill a pipe nobody reads.
    { "noisy_stderr", "head -c 2000000 /dev/zero | tr '\\0' e >&2; printf '5\\t/some/tree\\n'", 5 },
};

INSTANTIATE_TEST_SUITE_P(
    Mover, DiskUsageTest, ::testing::ValuesIn(kDuCases), [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpkeepTest, DiskUsageOfADuThatCannotStartIsNone)
{
    // The path names a file that is not there, so the failure is in starting the tool and there is
    // no exit code to judge.
    ToolOverride override(Tool::Du, home.file(u"no-such-du"_s));
    EXPECT_EQ(LocalFolderMover::diskUsageKB(home.path()), std::nullopt);
}

// As an unprivileged user a folder that cannot be read makes the real du fail.
TEST(MoverDiskUsageAsUserTest, ARealTreeIsMeasuredAndAnUnreadableSubFolderGivesNone)
{
    // The test body runs twice. The outer run starts this same test again as the test user, and
    // that child run takes this branch. It has to be another user because root can read a folder
    // whatever its mode, so the locked folder would not make du fail.
    if (TestUser::isChild()) {
        const QString tree = QDir::homePath() + u"/tree"_s;
        ASSERT_TRUE(writeText(tree + u"/big.bin"_s, QByteArray(1024 * 1024, 'b')));
        ASSERT_TRUE(writeText(tree + u"/Locked/inside.txt"_s, "i\n"));
        const std::optional<qint64> size = LocalFolderMover::diskUsageKB(tree);
        ASSERT_TRUE(size);
        // The file alone is 1024 KiB. The folders and the small file take space as well, so the
        // size has a lower bound and no exact value.
        EXPECT_GE(*size, 1024);
        ASSERT_EQ(::chmod(QFile::encodeName(tree + u"/Locked"_s).constData(), 0), 0);
        // du still prints a total for what it could read, but it exits with an error, and a
        // partial size must not pass as the size of the tree.
        EXPECT_EQ(LocalFolderMover::diskUsageKB(tree), std::nullopt);
        // The mode is put back because not even its owner can list or empty a folder with no
        // permission bits.
        ASSERT_EQ(::chmod(QFile::encodeName(tree + u"/Locked"_s).constData(), 0755), 0);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const TestUser::Outcome outcome = user.runCurrentTest(home);
    // A failed check in the child shows here only as its exit code, so its output is added to the
    // message.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

TEST_F(UpkeepTest, TheSourceSizeIsFilledOnceAndZeroKeepsItUnmeasured)
{
    // What du prints and the size the job must then hold. In the manifest 0 stands for unmeasured,
    // so an unreadable answer and a real 0 end up the same.
    const struct {
        const char *name;
        QByteArray output;
        qint64 expected;
    } cases[] = { { "zero", "0\t/x", 0 }, { "odd", "n/a\t/x", 0 }, { "measured", "5\t/x", 5 } };
    const QString source = home.file(u"Music"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString du = fakeTool(home, u"du-"_s + QString::fromLatin1(c.name), "printf '" + c.output + "\\n'");
        ToolOverride override(Tool::Du, du);
        LocalFolderMover mover;
        // Paused, the mover leaves the job waiting, so the size can be checked without a copy
        // running.
        mover.setPaused(true);
        const QUuid id = *mover.enqueue(source, home.file(u"dest"_s), MoveConflictPolicy::Merge, false, {});
        settle();
        EXPECT_EQ(mover.job(id)->manifest.srcSizeKB, c.expected);
        // The size must be in the job and in its manifest on disk, so that it outlives the mover.
        EXPECT_EQ(onDisk(id)->srcSizeKB, c.expected);
        // While the size is 0 the job still counts as unmeasured, so recording 99 would be a first
        // measurement and not a second one.
        if (c.expected == 0)
            continue;
        // A second measurement changes nothing.
        mover.recordSourceSize(id, 99);
        EXPECT_EQ(mover.job(id)->manifest.srcSizeKB, c.expected);
        EXPECT_EQ(onDisk(id)->srcSizeKB, c.expected);
    }
    LocalFolderMover mover;
    const QUuid unknown = QUuid::createUuid();
    // A size that arrives for an unknown job must create neither a job nor a manifest file.
    mover.recordSourceSize(unknown, 7);
    EXPECT_FALSE(mover.job(unknown));
    EXPECT_FALSE(QFile::exists(ManifestStore::url(unknown)));
}

// ---- Snapshot thinning after a relinked move ----

TEST_F(UpkeepTest, OnlyARelinkedMoveOffTheInternalDiskThinsSnapshotsWhenItIsDone)
{
    // The fake tmutil adds its arguments to this file, one line for each call, so the file shows
    // both how often it ran and with what.
    const QString calls = home.file(u"tmutil-calls"_s);
    const QString tmutil = fakeTool(home, u"tmutil"_s, "echo \"$*\" >> '" + calls.toUtf8() + "'; echo '  thinned  '");
    ToolOverride override(Tool::Tmutil, tmutil);
    LocalFolderMover mover;
    mover.setPaused(true);
    // Each of the first five cases fails one condition for thinning: the source was not replaced
    // by a link, its size is unknown, it lies under /Volumes or /media, or the job was done
    // already. The last case meets them all.
    const struct {
        const char *name;
        QString src;
        bool links;
        qint64 sizeKB;
        MovePhase from;
        bool thins;
    } cases[] = {
        { "removed_not_relinked", home.file(u"A"_s), false, 100, MovePhase::CleaningUp, false },
        { "size_unknown", home.file(u"B"_s), true, 0, MovePhase::CleaningUp, false },
        { "source_on_a_volume", u"/Volumes/Other/C"_s, true, 100, MovePhase::CleaningUp, false },
        { "source_under_media", u"/media/me/Stick/D"_s, true, 100, MovePhase::CleaningUp, false },
        { "already_done", home.file(u"E"_s), true, 100, MovePhase::Done, false },
        { "relinked_internal", home.file(u"F"_s), true, 1234, MovePhase::CleaningUp, true },
    };
    QUuid thinned;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = *mover.enqueue(c.src, home.file(u"dest"_s), MoveConflictPolicy::Override, c.links, {});
        settle();
        // This case reaches Done before it has a size. The second move to Done below finds the
        // size present, so only the missing change of phase can hold the thinning back.
        if (c.from == MovePhase::Done)
            mover.transition(id, MovePhase::Done);
        // The size goes in before the final transition because the thinning takes its amount from
        // it at that moment.
        if (c.sizeKB > 0)
            mover.recordSourceSize(id, c.sizeKB);
        if (c.from != MovePhase::Done)
            mover.transition(id, c.from);
        mover.transition(id, MovePhase::Done);
        if (c.thins)
            thinned = id;
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return logLineStarting(thinned, u"Post-move snapshot thin"_s).has_value(); }, kWaitMs));
    // The blanks the fake prints around its text are gone from the log line.
    EXPECT_EQ(logLineStarting(thinned, u"Post-move snapshot thin"_s), u"Post-move snapshot thin OK: thinned"_s);
    // Only the one relinked internal move ran the tool, for its bytes at the highest urgency.
    EXPECT_EQ(FileChecks::contentOf(calls), "thinlocalsnapshots / " + QByteArray::number(1234 * 1024) + " 4\n");
    EXPECT_EQ(jobOf(JobKind::LocalSnapshots).lastSummary, u"Tidied old restore points to free up space."_s);
    // The time of the last reclaim is kept in seconds since the epoch. Ten minutes of slack allow
    // for a slow run and still rule out a value that was never set.
    EXPECT_GT(UserDefaults::shared().value(u"velmora.snapshots.lastReclaimAtEpoch"_s).toDouble(),
        QDateTime::currentSecsSinceEpoch() - 600.0);
}

TEST_F(UpkeepTest, AFailedThinIsLoggedAndTheJobStaysDone)
{
    const QString tmutil = fakeTool(home, u"tmutil"_s, "echo 'no snapshots here' >&2; exit 3");
    ToolOverride override(Tool::Tmutil, tmutil);
    LocalFolderMover mover;
    mover.setPaused(true);
    // The log line holds the exit code, the full command and what the tool wrote to standard
    // error. The 2 is in KiB and reaches the tool as 2048 bytes.
    EXPECT_EQ(thinLineAfterDone(mover, 2),
        u"Post-move snapshot thin failed (non-fatal): Time Machine command failed (3): tmutil thinlocalsnapshots / "
        "2048 4\nno snapshots here"_s);
}

TEST_F(UpkeepTest, TheTmutilStandInThinsNothingAndSaysNothing)
{
    LocalFolderMover mover;
    mover.setPaused(true);
    // The tool prints nothing, so the line ends right after the colon and space.
    EXPECT_EQ(thinLineAfterDone(mover, 3), u"Post-move snapshot thin OK: "_s);

    // Its thinning subset: other forms are refused.
    const QString tool = PlatformPaths::toolsPath() + u"/tmutil"_s;
    // The amount and the urgency may be left out, but the mount point may not. An urgency of 4 is
    // accepted and 5 refused, and the amount must be a number that is not negative.
    const struct {
        QStringList args;
        int exitCode;
    } forms[] = {
        { { u"thinlocalsnapshots"_s, u"/"_s, u"3072"_s, u"4"_s }, 0 },
        { { u"thinlocalsnapshots"_s, u"/"_s, u"1"_s }, 0 },
        { { u"thinlocalsnapshots"_s, u"/"_s }, 0 },
        { { u"thinlocalsnapshots"_s, u"/"_s, u"3072"_s, u"5"_s }, 1 },
        { { u"thinlocalsnapshots"_s, u"/"_s, u"lots"_s, u"4"_s }, 1 },
        { { u"thinlocalsnapshots"_s, u"/"_s, u"-1"_s, u"4"_s }, 1 },
        { { u"thinlocalsnapshots"_s }, 1 },
    };
    for (const auto &form : forms) {
        SCOPED_TRACE(form.args.join(u' ').toStdString());
        QProcess process;
        process.start(tool, form.args);
        // This is also false when the tool could not be started, so the exit code below belongs to
        // a run that ended.
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), form.exitCode);
        if (form.exitCode == 0) {
            EXPECT_EQ(process.readAll(), QByteArray());
        }
    }
}

} // namespace
