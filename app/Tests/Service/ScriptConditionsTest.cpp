// Capacity, quiet time and the safety tests of the service script, against
// fake tools where the case needs exact figures and real ones elsewhere.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// Gives the parameterized fixtures below a common base with fakes for the disk tools and a way to
// print several capacity functions at once.
class ConditionsTest : public ScriptTest
{
protected:
    // The text travels in an environment variable, so its quotes and line breaks need no shell
    // escaping. The fake answers only the info subcommand and fails for others.
    void fakeDiskutil(const QString &output)
    {
        m_script.setEnv(u"FAKE_DISKUTIL_OUT"_s, output);
        m_script.fakeTool(u"DISKUTIL"_s, u"[ \"$1\" = info ] && printf '%s' \"$FAKE_DISKUTIL_OUT\""_s);
    }
    // Figures are in 1024-byte blocks, as the header line says; the script has to multiply them to
    // get bytes.
    void fakeDf(qint64 totalBlocks, qint64 availBlocks)
    {
        m_script.fakeTool(u"DF"_s,
            u"echo 'Filesystem 1024-blocks Used Available Capacity Mounted on'\n"
            "echo \"/dev/x %1 0 %2 0% /v\""_s.arg(totalBlocks)
                .arg(availBlocks));
    }
    // Prints name=[value] and a space for each function, so an empty result shows as [] instead of
    // vanishing. Both disk tools are faked, so /v need not exist.
    QString capacity(const QString &functions)
    {
        return m_script.eval(u"for f in "_s + functions + u"; do printf '%s=[%s] ' \"$f\" \"$($f /v)\"; done"_s).output;
    }
};

struct DiskutilCase {
    const char *name;
    QString output;
    QString expectedBytes;
    // Decimal gigabytes, rounded down: 5500000000 bytes are expected as 5.
    QString expectedGb;
    friend void PrintTo(const DiskutilCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The "Important" figure wins over the headline, but only inside the Volume Available Space
// section, which the next key line closes. That is why the 9,000,000,000 after "Other Thing:" is
// ignored. No section, or a figure of 0, counts as no answer, and df is asked instead.
const DiskutilCase kDiskutilCases[] = {
    { "ImportantWithColon",
        u"   Volume Name:               NVMe\n"
        "   Volume Available Space:    120.0 GB (120,000,000,000 Bytes) (exactly 234375000 512-Byte-Units)\n"
        "                              (Important: 110,343,344,128 Bytes, 110.3 GB)\n"
        "   Device Location:           External\n"_s,
        u"110343344128"_s,
        u"110"_s },
    { "ImportantWithEquals",
        u"   Volume Available Space:    120.0 GB (120,000,000,000 Bytes)\n"
        "                              (Important = 110,343,344,128 Bytes, 110.3 GB)\n"_s,
        u"110343344128"_s,
        u"110"_s },
    { "HeadlineWithoutImportant",
        u"   Volume Available Space:   5,500,000,000 Bytes (5.5 GB)\n   Removable Media: Fixed\n"_s,
        u"5500000000"_s,
        u"5"_s },
    { "ImportantAfterTheSectionClosedIsIgnored",
        u"   Volume Available Space:   2,000,000,000 Bytes\n   Other Thing:  x\n   (Important: 9,000,000,000 Bytes)\n"_s,
        u"2000000000"_s,
        u"2"_s },
    { "NoSectionFallsBackToDf", u"   Volume Name:   NVMe\n"_s, u"1024000000"_s, u"1"_s },
    { "ZeroFallsBackToDf", u"   Volume Available Space:   0 Bytes\n"_s, u"1024000000"_s, u"1"_s },
};

// Takes the helpers from the fixture and the parameter from WithParamInterface, so plain TEST_F
// tests can share the same base.
class DiskutilParseTest : public ConditionsTest, public ::testing::WithParamInterface<DiskutilCase>
{
};

TEST_P(DiskutilParseTest, FreeSpaceFromImportantUseElseHeadlineElseDf)
{
    const DiskutilCase &c = GetParam();
    fakeDiskutil(c.output);
    // 1000000 free blocks are 1024000000 bytes, a value that no diskutil text here contains, so a
    // result taken from df is easy to recognise.
    fakeDf(2000000, 1000000);
    EXPECT_EQ(capacity(u"volume_free_bytes volume_free_decimal_gb"_s),
        u"volume_free_bytes=[%1] volume_free_decimal_gb=[%2] "_s.arg(c.expectedBytes, c.expectedGb));
}

INSTANTIATE_TEST_SUITE_P(Diskutil, DiskutilParseTest, ::testing::ValuesIn(kDiskutilCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(ConditionsTest, TotalsComeFromDfAndWrappersNeverPrintNothing)
{
    fakeDiskutil(u""_s);
    fakeDf(3000000, 1000000);
    // 3000000 blocks of 1024 bytes are 3072000000 bytes, shown as 3 decimal GB.
    EXPECT_EQ(capacity(u"volume_total_bytes volume_total_decimal_gb"_s),
        u"volume_total_bytes=[3072000000] volume_total_decimal_gb=[3] "_s);
    // With diskutil empty and df failing, no figure is left. The plain volume function then prints
    // nothing, while the wrappers print 0, so their callers still get a number.
    m_script.fakeTool(u"DF"_s, u"exit 1"_s);
    m_script.writeConfig(u"NVMe=/nowhere\n"_s);
    const auto result = m_script.eval(
        u"load_cfg; printf '[%s]' \"$(volume_free_bytes /v)\" \"$(nvme_free_gb)\" \"$(nvme_total_gb)\" "
        "\"$(nvme_free_bytes)\" \"$(nvme_total_bytes)\" \"$(internal_free_gb)\" \"$(internal_total_bytes)\""_s);
    EXPECT_EQ(result.output, u"[][0][0][0][0][0][0]"_s);
}

// Quiet time: the Part's table of cases, with the hour, idle time, power and
// meeting flag set by the test.
struct QuietCase {
    // One set of conditions and the expected answer of is_quiet_now. An answer of true comes with
    // a reason; an answer of false leaves the reason empty.
    const char *name;
    QString config;
    int hour;
    qint64 idleSecs; // -1: ioreg prints no idle line
    QString pmset; // pmset -g batt output
    int meetingAge; // seconds since the flag was touched; -1 no flag
    bool quiet;
    QString reason;
    friend void PrintTo(const QuietCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const QString kOnAc =
    u"Now drawing from 'AC Power'\n -InternalBattery-0 (id=4653155)\t80%; charged; 0:00 remaining present: true\n"_s;
const QString kOnBattery25 =
    u"Now drawing from 'Battery Power'\n -InternalBattery-0 (id=4653155)\t25%; discharging; 1:10 remaining present: true\n"_s;
// No battery line at all, as on a machine that has none.
const QString kDesktop = u"Now drawing from 'AC Power'\n"_s;

// A range includes its first hour and excludes its last: 9-19 blocks 9 and 18 but not 19. A range
// that runs past midnight, 22-7, blocks nothing and has to be written 22-24,0-7. Schedule mode
// also applies when no mode is set. It wants 600 s without input, smart mode 5 minutes, so 400 s
// passes only in smart mode. The always modes ignore input, battery and meetings, while an unknown
// mode is always quiet.
const QuietCase kQuietCases[] = {
    { "ScheduleNineteenIdleIsNotQuiet",
        u"QUIET_MODE=schedule\nQUIET_HOURS_BLOCKED=9-19\n"_s,
        19,
        700,
        kOnAc,
        -1,
        false,
        u""_s },
    { "ScheduleEighteenIsBlocked",
        u"QUIET_MODE=schedule\nQUIET_HOURS_BLOCKED=9-19\n"_s,
        18,
        700,
        kOnAc,
        -1,
        true,
        u"scheduled window 9-19"_s },
    { "ScheduleNineIsBlocked", u"QUIET_HOURS_BLOCKED=9-19\n"_s, 9, 700, kOnAc, -1, true, u"scheduled window 9-19"_s },
    { "ScheduleTwentyActiveUser",
        u"QUIET_MODE=schedule\nQUIET_HOURS_BLOCKED=9-19\n"_s,
        20,
        120,
        kOnAc,
        -1,
        true,
        u"user active (idle 120s < 600s)"_s },
    { "ScheduleNoIdleReportCountsAsActive",
        u"QUIET_MODE=schedule\n"_s,
        20,
        -1,
        kOnAc,
        -1,
        true,
        u"user active (idle 0s < 600s)"_s },
    { "ScheduleAcrossMidnightBlocksNothing", u"QUIET_HOURS_BLOCKED=22-7\n"_s, 23, 700, kOnAc, -1, false, u""_s },
    { "ScheduleTwoRanges",
        u"QUIET_HOURS_BLOCKED=22-24,0-7\n"_s,
        3,
        700,
        kOnAc,
        -1,
        true,
        u"scheduled window 22-24,0-7"_s },
    { "ScheduleLeadingZeroHourIsNotOctal",
        u"QUIET_HOURS_BLOCKED=8-10\n"_s,
        9,
        700,
        kOnAc,
        -1,
        true,
        u"scheduled window 8-10"_s },
    { "SmartLowBattery", u"QUIET_MODE=smart\n"_s, 12, 400, kOnBattery25, -1, true, u"battery low (25% < 30%)"_s },
    { "SmartActiveUser", u"QUIET_MODE=smart\n"_s, 12, 200, kOnAc, -1, true, u"user active (idle 200s < 5m)"_s },
    { "SmartFreshMeeting", u"QUIET_MODE=smart\n"_s, 12, 400, kOnAc, 10, true, u"camera or mic in use (meeting)"_s },
    { "SmartStaleMeeting", u"QUIET_MODE=smart\n"_s, 12, 400, kOnAc, 31, false, u""_s },
    { "SmartMeetingsIgnoredWhenSwitchedOff",
        u"QUIET_MODE=smart\nSMART_RESPECT_MEETINGS=0\n"_s,
        12,
        400,
        kOnAc,
        10,
        false,
        u""_s },
    { "SmartDesktopWithoutBattery",
        u"QUIET_MODE=smart\nSMART_MIN_BATTERY=101\n"_s,
        12,
        400,
        kDesktop,
        -1,
        false,
        u""_s },
    { "AlwaysOnNeverQuiet", u"QUIET_MODE=always-on\n"_s, 12, 0, kOnBattery25, 1, false, u""_s },
    { "AlwaysNeverQuiet", u"QUIET_MODE=always\n"_s, 12, 0, kOnAc, -1, false, u""_s },
    { "UnknownModeAlwaysQuiet", u"QUIET_MODE=quiet\n"_s, 3, 99999, kOnAc, -1, true, u"unknown QUIET_MODE='quiet'"_s },
};

class QuietTimeTest : public ConditionsTest, public ::testing::WithParamInterface<QuietCase>
{
};

TEST_P(QuietTimeTest, DecidesAndGivesTheReason)
{
    const QuietCase &c = GetParam();
    m_script.writeConfig(c.config);
    // Hours below 10 get a leading zero. Shell arithmetic takes "09" for an invalid octal number,
    // so the script must read it as decimal.
    m_script.setEnv(u"VL_HOUR"_s, c.hour < 10 ? u"0"_s + QString::number(c.hour) : QString::number(c.hour));
    // HIDIdleTime is in nanoseconds. The added fraction must be dropped: 120 s becomes
    // 120123456789 and still has to be reported as 120 s.
    if (c.idleSecs >= 0)
        m_script.fakeTool(
            u"IOREG"_s, u"echo '  | |   \"HIDIdleTime\" = %1'"_s.arg(c.idleSecs * 1000000000LL + 123456789LL));
    else
        m_script.fakeTool(u"IOREG"_s, u"echo '+-o IOHIDSystem'"_s);
    m_script.setEnv(u"FAKE_PMSET_OUT"_s, c.pmset);
    m_script.fakeTool(u"PMSET"_s, u"printf '%s' \"$FAKE_PMSET_OUT\""_s);
    QString setup;
    // Backdates the flag by the given age. The variable is expanded inside the script's shell,
    // which knows where the flag lives. arg() replaces only % followed by a digit, so date's +%s
    // is left alone.
    if (c.meetingAge >= 0)
        setup = u"touch -d \"@$(( $(date +%s) - %1 ))\" \"$MEETING_FLAG\"\n"_s.arg(c.meetingAge);
    // The function is called in the same shell that prints QUIET_REASON; in a command substitution
    // the variable would be set in a subshell and lost.
    const auto result = m_script.eval(
        setup + u"load_cfg; if is_quiet_now; then echo yes; else echo no; fi; printf '%s' \"$QUIET_REASON\""_s);
    EXPECT_EQ(result.output, (c.quiet ? u"yes\n"_s : u"no\n"_s) + c.reason);
}

INSTANTIATE_TEST_SUITE_P(Quiet, QuietTimeTest, ::testing::ValuesIn(kQuietCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(ConditionsTest, PowerAndIdleFallBackWhenToolsFail)
{
    m_script.fakeTool(u"PMSET"_s, u"exit 1"_s);
    m_script.fakeTool(u"IOREG"_s, u"exit 1"_s);
    const auto result = m_script.eval(
        u"printf '%s %s ' \"$(battery_pct)\" \"$(idle_secs)\"; on_battery_power && echo battery || echo ac; "
        "meeting_active && echo meeting || echo none"_s);
    // A failed pmset reads as a full battery on mains power, so it cannot hold work back as low
    // battery. A failed ioreg reads as 0 s idle, that is, as a user who is active.
    EXPECT_EQ(result.output, u"100 0 ac\nnone\n"_s);
}

// The delete guard resolves the folder first: every spelling of a root is refused.
struct GuardCase {
    const char *name;
    // The test replaces a leading "~" itself before the script sees the path.
    QString path; // "~" is the home
    bool safe;
    friend void PrintTo(const GuardCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Only the roots themselves are refused, not everything below them: /usr/ is refused and
// /usr/local/share allowed. Dots, doubled slashes and links must lead to the same refusal as the
// plain spelling. An empty or missing path is refused too, so the allowed folders have to exist;
// the test creates those in the home, and /usr/local/share must be on the machine.
const GuardCase kGuardCases[] = {
    { "Root", u"/"_s, false },
    { "DoubleSlash", u"//"_s, false },
    { "Users", u"/Users/"_s, false },
    { "Home", u"~"_s, false },
    { "HomeWithSlash", u"~/"_s, false },
    { "HomeDot", u"~/."_s, false },
    { "DownloadsDotDot", u"~/Downloads/.."_s, false },
    { "LinkToRoot", u"~/link-to-root"_s, false },
    { "LinkToHome", u"~/Downloads/link-to-home"_s, false },
    { "SystemLibrary", u"/System/Library"_s, false },
    { "Etc", u"/etc"_s, false },
    { "EtcViaDotDot", u"/usr/../etc"_s, false },
    { "Bin", u"/bin"_s, false },
    { "Usr", u"/usr/"_s, false },
    { "Var", u"/var"_s, false },
    { "Tmp", u"/tmp"_s, false },
    { "LinuxHome", u"/home"_s, false },
    { "LinuxProc", u"/proc"_s, false },
    { "LinuxSys", u"/sys"_s, false },
    { "LinuxLib64", u"/lib64"_s, false },
    { "LinuxRun", u"/run"_s, false },
    { "LinuxMedia", u"/media"_s, false },
    { "Empty", u""_s, false },
    { "Missing", u"~/does/not/exist"_s, false },
    { "UsrLocalShareAllowed", u"/usr/local/share"_s, true },
    { "DownloadsAllowed", u"~/Downloads"_s, true },
    { "DownloadsSlashAllowed", u"~/Downloads/"_s, true },
    { "DriveFolderAllowed", u"~/drive/VELM-Lab/_pending-delete"_s, true },
};

class DeleteGuardTest : public ConditionsTest, public ::testing::WithParamInterface<GuardCase>
{
};

TEST_P(DeleteGuardTest, RefusesEverySpellingOfARoot)
{
    const GuardCase &c = GetParam();
    QDir(m_home.path()).mkpath(u"Downloads"_s);
    QDir(m_home.path()).mkpath(u"drive/VELM-Lab/_pending-delete"_s);
    // One link leads to the file system root and one, placed inside the allowed Downloads folder,
    // back to the home. Both look harmless until they are resolved.
    QFile::link(u"/"_s, m_home.file(u"link-to-root"_s));
    QFile::link(m_home.path(), m_home.file(u"Downloads/link-to-home"_s));
    QString path = c.path;
    // The script gets the path in a quoted variable, where the shell does not expand "~". Dropping
    // just that character keeps the rest as spelled, so "~/." is still tested with its dot.
    if (path.startsWith(u'~'))
        path = m_home.path() + path.mid(1);
    m_script.setEnv(u"GUARD_PATH"_s, path);
    const auto result = m_script.eval(u"delete_root_is_safe \"$GUARD_PATH\" && echo safe || echo refused"_s);
    EXPECT_EQ(result.output, c.safe ? u"safe\n"_s : u"refused\n"_s);
}

INSTANTIATE_TEST_SUITE_P(Guard, DeleteGuardTest, ::testing::ValuesIn(kGuardCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST_F(ConditionsTest, DeleteGuardRefusesWhenPathsCannotBeResolved)
{
    QDir(m_home.path()).mkpath(u"Downloads"_s);
    // Points the resolver at a program that does not exist. The same folder is allowed in the
    // table above, so the refusal here can only come from the failed resolution.
    m_script.setEnv(u"VL_PERL"_s, m_home.file(u"no-perl"_s));
    const auto result = m_script.eval(u"delete_root_is_safe \"$HOME/Downloads\" && echo safe || echo refused"_s);
    EXPECT_EQ(result.output, u"refused\n"_s);
}

// The open-file test with the real lsof, and with lsof hanging, failing or missing.
TEST_F(ConditionsTest, FolderThatIsAShellsWorkingDirectoryIsOpen)
{
    const QString dir = m_home.file(u"busy"_s);
    QDir().mkpath(dir);
    // Created and closed again, so the file exists but nobody holds it open.
    QFile unused(m_home.file(u"unused.txt"_s));
    ASSERT_TRUE(unused.open(QIODevice::WriteOnly));
    unused.close();
    QProcess shell;
    // The child opens nothing in the folder; having it as working directory must be enough to make
    // it count as open.
    shell.setWorkingDirectory(dir);
    shell.start(u"/bin/sleep"_s, { u"30"_s });
    ASSERT_TRUE(shell.waitForStarted());
    m_script.setEnv(u"BUSY"_s, dir);
    // The real lsof: on a loaded machine it may need more than the product's 3 s to answer.
    m_script.setEnv(u"VL_LSOF_LIMIT_SECS"_s, u"30"_s);
    const auto result = m_script.eval(u"is_open \"$BUSY\" && echo open || echo free; "
                                      "is_open \"$HOME/unused.txt\" && echo open || echo free"_s,
        90000);
    // Stopped before the check, so the child is gone whether or not the expectation holds.
    shell.kill();
    shell.waitForFinished();
    EXPECT_EQ(result.output, u"open\nfree\n"_s);
}

struct LsofCase {
    const char *name;
    QString body; // fake lsof; empty: no lsof at all
    bool open;
    // Defaults to empty, so rows that do not care about the limit can leave it out.
    QString limit = {}; // VL_LSOF_LIMIT_SECS; empty: the product's 3 s
    friend void PrintTo(const LsofCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Only status 1 with no output, given in time, means free; other answers count as in use. The same
// body, "sleep 5; exit 1", is in use under the 3 s limit and free under 12 s. "30s" is not a
// number, so the 3 s limit stays in force. In the hanging rows exec replaces the shell, so the
// process to be killed is the sleep itself.
const LsofCase kLsofCases[] = {
    { "NothingAndStatusOneIsFree", u"exit 1"_s, false },
    { "HangingLsofIsInUse", u"exec sleep 30"_s, true },
    { "HangingAfterOutputIsInUse", u"echo 'COMMAND PID'; exec sleep 30"_s, true },
    { "OtherFailureIsInUse", u"echo 'lsof: WARNING' >&2; exit 2"_s, true },
    { "StatusZeroWithoutOutputIsInUse", u"exit 0"_s, true },
    { "MissingLsofIsInUse", u""_s, true },
    { "AnAnswerAfterTheLimitIsInUse", u"sleep 5; exit 1"_s, true },
    { "ALongerLimitWaitsForTheAnswer", u"sleep 5; exit 1"_s, false, u"12"_s },
    { "ALimitThatIsNoNumberIsTheProducts", u"exec sleep 30"_s, true, u"30s"_s },
};

class OpenFileTest : public ConditionsTest, public ::testing::WithParamInterface<LsofCase>
{
};

TEST_P(OpenFileTest, NotOpenOnlyWhenLsofSaysSoInTime)
{
    const LsofCase &c = GetParam();
    // An empty body stands for a missing program, so the variable names a path where nothing
    // exists instead of an empty script.
    if (c.body.isEmpty())
        m_script.setEnv(u"VL_LSOF"_s, m_home.file(u"no-lsof"_s));
    else
        m_script.fakeTool(u"LSOF"_s, c.body);
    if (!c.limit.isEmpty())
        m_script.setEnv(u"VL_LSOF_LIMIT_SECS"_s, c.limit);
    QElapsedTimer timer;
    timer.start();
    const auto result = m_script.eval(u"is_open \"$HOME\" && echo open || echo free"_s, 20000);
    EXPECT_EQ(result.output, c.open ? u"open\n"_s : u"free\n"_s);
    // The kill after three seconds must happen: a hang never holds the rules for 30 s.
    EXPECT_LT(timer.elapsed(), 15000);
}

INSTANTIATE_TEST_SUITE_P(Lsof, OpenFileTest, ::testing::ValuesIn(kLsofCases), CaseName());

// The kill at the limit reaches lsof only: a process that is given lsof's pid once lsof has
// ended (the namespace's next pid set to it) lives on. Needs the test program's own process
// namespace, whose pids it may hand out.
TEST_F(ConditionsTest, AProcessGivenLsofsPidAfterItEndedIsNeverSignalled)
{
    QFile init(u"/proc/1/cmdline"_s);
    // Process 1 must carry the marker in its command line, and the file that sets the next pid
    // must be writable. Without both, pids would be steered in a namespace shared with others, so
    // the test is skipped.
    if (!init.open(QIODevice::ReadOnly) || !init.readAll().contains("private-processes")
        || !QFileInfo(u"/proc/sys/kernel/ns_last_pid"_s).isWritable())
        GTEST_SKIP() << "needs a process namespace of its own";
    // Records its own pid and ends at once with the answer "free", which leaves that pid to be
    // handed out again.
    m_script.fakeTool(u"LSOF"_s, u"echo $$ >\"$HOME/lsof.pid\"; exit 1"_s);
    // Writing pid - 1 makes the next process started get lsof's old pid. Another process may take
    // it first, so there are up to five tries, and a sleep with the wrong pid is killed. The
    // victim sleeps 8 s, longer than the 4 s wait, so it cannot have ended by itself when kill -0
    // checks that it still exists.
    const auto result = m_script.eval(uR"sh(victim=""
for try in 1 2 3 4 5; do
    is_open "$HOME/x" && echo open || echo free
    read -r pid <"$HOME/lsof.pid"
    echo "$((pid - 1))" >/proc/sys/kernel/ns_last_pid
    sleep 8 &
    [ "$!" = "$pid" ] && { victim=$!; break; }
    kill "$!"
done
[ -n "$victim" ] || { echo "lsof's pid was never handed out again"; exit 0; }
# Past the 3 s at which a probe's kill would come.
sleep 4
kill -0 "$victim" 2>/dev/null && echo alive || echo killed
kill "$victim" 2>/dev/null
wait "$victim" 2>/dev/null)sh"_s,
        60000);
    EXPECT_TRUE(result.output.startsWith(u"free\n"_s)) << result.output.toStdString();
    // Also fails if the pid was never reused, since that path ends with its own message instead of
    // "alive".
    EXPECT_TRUE(result.output.endsWith(u"free\nalive\n"_s)) << result.output.toStdString();
}

TEST_F(ConditionsTest, CloudPathsAreRecognised)
{
    QDir home(m_home.path());
    home.mkpath(u"Library/CloudStorage/GoogleDrive-me/x"_s);
    home.mkpath(u"Documents/report"_s);
    home.mkpath(u"Projects"_s);
    // A link from a local folder into a cloud one. It must count as cloud while Projects, which
    // holds it, stays local.
    QFile::link(m_home.file(u"Library/CloudStorage/GoogleDrive-me"_s), m_home.file(u"Projects/gdrive"_s));
    // Starts a new evaluation for each path, so folders and settings changed between two checks
    // are seen by the next one.
    const auto check = [&](const QString &path) {
        m_script.setEnv(u"CLOUD_PATH"_s, path);
        return m_script.eval(u"is_cloud_path \"$CLOUD_PATH\" && echo cloud || echo local"_s).output.trimmed();
    };
    EXPECT_EQ(check(m_home.file(u"Library/CloudStorage/GoogleDrive-me/x"_s)), u"cloud"_s);
    // Neither this folder nor the OneDrive one below has been created: they are recognised by name
    // alone.
    EXPECT_EQ(check(m_home.file(u"Dropbox/a"_s)), u"cloud"_s);
    EXPECT_EQ(check(m_home.file(u"OneDrive - Work"_s)), u"cloud"_s);
    EXPECT_EQ(check(m_home.file(u"Projects/gdrive"_s)), u"cloud"_s);
    EXPECT_EQ(check(m_home.file(u"Projects"_s)), u"local"_s);
    EXPECT_EQ(check(m_home.file(u"Documents/report"_s)), u"local"_s);
    // While iCloud keeps Desktop and Documents, both are cloud paths.
    home.mkpath(u"Library/Mobile Documents/com~apple~CloudDocs/Documents"_s);
    // The same path was local a moment ago; only the new Documents folder in the iCloud tree makes
    // the difference. DocumentsOld guards against comparing bare prefixes.
    EXPECT_EQ(check(m_home.file(u"Documents/report"_s)), u"cloud"_s);
    EXPECT_EQ(check(m_home.file(u"Documents"_s)), u"cloud"_s);
    EXPECT_EQ(check(m_home.file(u"DocumentsOld"_s)), u"local"_s);

    // The Linux sync clients' folders that list-cloud-roots names, a default one and one a
    // client's settings name, are cloud paths themselves, and so is all they hold.
    EXPECT_EQ(check(m_home.file(u"Nextcloud"_s)), u"local"_s);
    for (const char *folder : { "Nextcloud/notes", "NextcloudOld", "sync/work", ".config/Nextcloud", "Dropbox" })
        home.mkpath(QString::fromLatin1(folder));
    QFile settings(m_home.file(u".config/Nextcloud/nextcloud.cfg"_s));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Accounts]\n0\\Folders\\1\\localPath=" + QFile::encodeName(m_home.file(u"sync/work"_s)) + "/\n");
    // Flushes the text to disk; the script reads the file in the checks that follow.
    settings.close();
    // plan.txt does not exist, yet it is cloud because it lies below a synced folder. The trailing
    // slash in the settings must not hinder the match.
    for (const char *path : { "Nextcloud", "Nextcloud/notes", "sync/work", "sync/work/plan.txt", "Dropbox" })
        EXPECT_EQ(check(m_home.file(QString::fromLatin1(path))), u"cloud"_s) << path;
    // The parent of a synced folder and names that merely resemble one stay local, so matches must
    // end at a path separator.
    for (const char *path : { "NextcloudOld", "sync", "syncwork" })
        EXPECT_EQ(check(m_home.file(QString::fromLatin1(path))), u"local"_s) << path;
}

} // namespace
