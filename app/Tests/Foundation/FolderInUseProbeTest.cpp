/*
 * Tests FolderInUseProbe, which runs lsof on a folder and groups the processes it reports into
 * entries by application or by command name. Most tests put a shell script in lsof's place and
 * point application lookups at a fake process table, then wait in an event loop for the
 * asynchronous answer. An answer without a value means that the probe could not tell, while an
 * empty list means that nothing is open. The end-to-end tests use real processes and the real
 * process table, so the fixture has to undo its overrides.
 */
#include "Foundation/FolderInUseProbe.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTest>

#include "Foundation/ShellQuote.h"
#include "Platform/PlatformTools.h"
#include "Platform/RunningApps.h"
#include "Support/FileChecks.h"
#include "Support/FixtureApp.h"
#include "Support/HomeProcesses.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Bounds each wait, so a lost answer fails a test instead of hanging it.
constexpr int kFolderInUseProbeWaitMs = 30000;

// A timeout also returns nullopt, and only the failed expectation tells it from a probe that gave
// no answer.
std::optional<FolderInUseProbe::Entries> probeAndWait(const QString &path)
{
    QObject context;
    bool called = false;
    std::optional<FolderInUseProbe::Entries> result;
    // The callback holds references to locals. The context dies with them on return, which keeps a
    // late answer from being written into a dead frame.
    FolderInUseProbe::probe(path, &context, [&](std::optional<FolderInUseProbe::Entries> entries) {
        called = true;
        result = std::move(entries);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, kFolderInUseProbeWaitMs)) << "no answer";
    return result;
}

bool processIsGone(pid_t pid)
{
    // Signal 0 delivers nothing and only checks the pid. A permission error means that the process
    // exists, and so does an unreaped child, so this turns true only after the process has been
    // reaped.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A fresh home with a real folder to probe, a stand-in in lsof's place and a fake process
// table for application lookups.
class FolderInUseProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TreeFiles::makeFolder(folder()));
        // The folder does not exist until fakeProcess() fills it, so by default no pid belongs to
        // an application.
        RunningApps::setProcRootForTesting(m_home.file(u"proc"_s));
    }

    void TearDown() override
    {
        // Both overrides are static and outlive the fixture; left in place, they would reach the
        // end-to-end tests.
        FolderInUseProbe::setLsofForTesting(std::nullopt);
        RunningApps::setProcRootForTesting({});
    }

    QString folder() const
    {
        return m_home.file(u"Music"_s);
    }

    // A stand-in that counts its runs, keeps its arguments and prints `output`.
    void useStandIn(const QByteArray &output, double timeLimit = 8.0)
    {
        // The output goes through a file, so quotes and invalid bytes in it never become part of
        // the script's text.
        const QString canned = m_home.file(u"canned.txt"_s);
        ASSERT_TRUE(TreeFiles::writeFile(canned, output));
        // Each argument is stored with a NUL after it, which keeps an argument with a line feed in
        // one piece. The script prints its output and exits with 1, so the tests also require that
        // the probe accepts an answer with that status.
        useScript(u"echo run >> %1\nprintf '%s\\0' \"$@\" > %2\ncat %3\nexit 1\n"_s.arg(
                      shellQuote(runLog()), shellQuote(argumentFile()), shellQuote(canned)),
            timeLimit);
    }

    void useScript(const QString &body, double timeLimit = 8.0)
    {
        const QString script = m_home.file(u"lsof"_s);
        // Mode 0755 because the probe has to execute the file.
        ASSERT_TRUE(TreeFiles::writeFile(script, (u"#!/bin/sh\n"_s + body).toUtf8(), 0755));
        FolderInUseProbe::setLsofForTesting(FolderInUseProbe::TestLsof { script, timeLimit, 0.2 });
    }

    QString runLog() const
    {
        return m_home.file(u"runs.log"_s);
    }

    QString argumentFile() const
    {
        return m_home.file(u"args"_s);
    }

    // A process of the fake table in `cgroup`, with a desktop entry when `entry` is given.
    void fakeProcess(qint32 pid, const QString &cgroup)
    {
        const QString dir = m_home.file(u"proc/"_s + QString::number(pid));
        ASSERT_TRUE(QDir().mkpath(dir));
        // `0::path` is the form of a cgroup v2 entry in the process table.
        ASSERT_TRUE(TreeFiles::writeFile(dir + u"/cgroup"_s, (u"0::"_s + cgroup + u'\n').toUtf8()));
        // Nothing here creates the link's target; the tests only compare its path.
        ASSERT_TRUE(TreeFiles::makeLink(u"/opt/editor/bin/editor.bin"_s, dir + u"/exe"_s));
    }

    void desktopEntry(const QString &id, const QByteArray &body)
    {
        ASSERT_TRUE(QDir().mkpath(m_home.file(u".local/share/applications"_s)));
        ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u".local/share/applications/"_s + id + u".desktop"_s), body));
    }

    TempHome m_home;
};

// A case is the raw lsof output and the entries expected from it; an empty `expected` still
// requires an answer.
struct GroupCase {
    const char *name;
    QByteArray output;
    // id, name and pids of each entry, in order.
    std::vector<std::tuple<QString, QString, QList<qint32>>> expected;
    friend void PrintTo(const GroupCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// In lsof's field output the first character names the field: p a pid, c a command, f a
// descriptor, n a path. A bad pid also voids the command after it: 12x is no number, 99999999999
// overflows 32 bits and a bare p is empty, so only pid 7 is left. For pid 5 the names ab, abcd and
// ca leave abcd, the longest. System services match by prefix, so `lsdtool` is dropped too.
const GroupCase kGroupCases[] = {
    { "OneProcessManyFiles",
        "p100\ncvim\nf3\nn/x/a\np100\ncvim\nf4\nn/x/b\n",
        { { u"cmd-vim"_s, u"vim"_s, { 100 } } } },
    { "TwoProcessesOneCommand",
        "p300\ncpython3\np200\ncpython3\n",
        { { u"cmd-python3"_s, u"python3"_s, { 200, 300 } } } },
    { "NoCommandName", "p4242\n", { { u"cmd-pid-4242"_s, u"Process 4242"_s, { 4242 } } } },
    { "EmptyCommandLineIsNoName", "p77\nc\n", { { u"cmd-pid-77"_s, u"Process 77"_s, { 77 } } } },
    { "SystemServicesFilteredByPrefix",
        "p10\ncmds_stores\np11\ncmdworker_shared\np12\ncfsck_apfs\np13\nclsdtool\np14\ncbash\n",
        { { u"cmd-bash"_s, u"bash"_s, { 14 } } } },
    { "InvalidPidIgnoresTheNextCommand",
        "p12x\ncghost\np99999999999\ncghost2\np\ncghost3\np7\nckeeper\n",
        { { u"cmd-keeper"_s, u"keeper"_s, { 7 } } } },
    { "LongerNameReplacesShorter", "p5\ncab\np5\ncabcd\np5\nca\n", { { u"cmd-abcd"_s, u"abcd"_s, { 5 } } } },
    { "UnknownLinesIgnored", "x\nfoo\n\n\nn/path\np9\nctool\nf12\ntREG\n", { { u"cmd-tool"_s, u"tool"_s, { 9 } } } },
    { "SortedByNameIgnoringCase",
        "p1\nczeta\np2\ncAlpha\np3\ncbeta\n",
        { { u"cmd-Alpha"_s, u"Alpha"_s, { 2 } },
            { u"cmd-beta"_s, u"beta"_s, { 3 } },
            { u"cmd-zeta"_s, u"zeta"_s, { 1 } } } },
    { "InvalidUtf8IsAnEmptyList", "p5\nc\xff\xfe\n", {} },
    { "NothingOpen", "", {} },
};

class FolderInUseGroupTest : public FolderInUseProbeTest, public ::testing::WithParamInterface<GroupCase>
{
};

TEST_P(FolderInUseGroupTest, CannedOutputBecomesEntries)
{
    const GroupCase &c = GetParam();
    useStandIn(c.output);
    const std::optional<FolderInUseProbe::Entries> entries = probeAndWait(folder());
    ASSERT_TRUE(entries.has_value());
    // Asserted before the loop, which indexes `expected` with positions from `entries`.
    ASSERT_EQ(entries->size(), qsizetype(c.expected.size()));
    for (qsizetype i = 0; i < entries->size(); ++i) {
        const FolderInUseEntry &entry = entries->at(i);
        EXPECT_EQ(entry.id, std::get<0>(c.expected[i]));
        EXPECT_EQ(entry.name, std::get<1>(c.expected[i]));
        EXPECT_EQ(entry.pids, std::get<2>(c.expected[i]));
        // The fake table has none of these pids, so an entry rests on its command name and carries
        // no application data.
        EXPECT_FALSE(entry.bundleID.has_value());
        EXPECT_FALSE(entry.iconName.has_value());
        EXPECT_TRUE(entry.apps.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderInUseGroupTest, ::testing::ValuesIn(kGroupCases), [](const ::testing::TestParamInfo<GroupCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(FolderInUseProbeTest, OwnProcessIsNeverListed)
{
    // The real pid of this test process has to be used, as the probe leaves out the process it
    // runs in.
    useStandIn("p" + QByteArray::number(::getpid()) + "\nctest_Foundation\np8\ncother\n");
    const std::optional<FolderInUseProbe::Entries> entries = probeAndWait(folder());
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1);
    EXPECT_EQ(entries->first().pids, QList<qint32> { 8 });
}

// Through the process table: pids in an application's scope group under its desktop id,
// with the entry's name and icon and one handle per process.
TEST_F(FolderInUseProbeTest, ApplicationProcessesGroupUnderTheirDesktopId)
{
    // The translated name and the name in the action group are decoys: the entry must take the
    // plain Name of the main group.
    desktopEntry(u"org.example.Editor"_s,
        "[Desktop Entry]\nType=Application\nName=Editor\nName[xx]=Redacteur\nIcon=accessories-text-editor\n"
        "[Desktop Action new]\nName=New Window\n");
    // The desktop id is what remains of the unit name without `app-`, the launcher part `gnome-`
    // and the trailing `-4711`.
    const QString scope =
        u"/user.slice/user-0.slice/user@0.service/app.slice/app-gnome-org.example.Editor-4711.scope"_s;
    fakeProcess(502, scope);
    // Sits one level below the scope, so the unit has to be found in a parent part of the path and
    // not only in the last one.
    fakeProcess(501, scope + u"/helper"_s);
    // A login session is not an application unit, so this process falls back to its command name.
    fakeProcess(503, u"/user.slice/user-0.slice/session-2.scope"_s);
    useStandIn("p502\nceditor\np501\nceditor-helper\np503\ncbash\n");

    const std::optional<FolderInUseProbe::Entries> entries = probeAndWait(folder());
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2);
    // bash comes before Editor because sorting ignores case; by byte value the capital E would
    // come first.
    const FolderInUseEntry &bash = entries->at(0);
    EXPECT_EQ(bash.id, u"cmd-bash"_s);
    const FolderInUseEntry &editor = entries->at(1);
    EXPECT_EQ(editor.id, u"org.example.Editor"_s);
    EXPECT_EQ(editor.name, u"Editor"_s);
    EXPECT_EQ(editor.bundleID, u"org.example.Editor"_s);
    EXPECT_EQ(editor.iconName, u"accessories-text-editor"_s);
    // The pids must arrive in ascending order although lsof reported 502 first.
    EXPECT_EQ(editor.pids, (QList<qint32> { 501, 502 }));
    ASSERT_EQ(editor.apps.size(), 2);
    QList<qint32> handlePids;
    for (const RunningApplication &app : editor.apps) {
        EXPECT_EQ(app.desktopId, u"org.example.Editor"_s);
        EXPECT_EQ(app.executablePath, u"/opt/editor/bin/editor.bin"_s);
        handlePids.append(app.pid);
    }
    // The order of the handles is left open, so they are sorted before the comparison.
    std::sort(handlePids.begin(), handlePids.end());
    EXPECT_EQ(handlePids, (QList<qint32> { 501, 502 }));
}

TEST_F(FolderInUseProbeTest, SystemAndOwnApplicationsAreLeftOut)
{
    // The thumbnail service is left out while TextEdit stays, so the filter must be narrower than
    // the shared com.apple prefix.
    desktopEntry(u"com.apple.quicklook.thumbnail"_s, "[Desktop Entry]\nName=Thumbnails\n");
    desktopEntry(u"com.apple.TextEdit"_s, "[Desktop Entry]\nName=TextEdit\n");
    desktopEntry(u"com.velmora.app"_s, "[Desktop Entry]\nName=Velmora\n");
    fakeProcess(601, u"/app.slice/app-com.apple.quicklook.thumbnail@1.service"_s);
    fakeProcess(602, u"/app.slice/app-com.apple.TextEdit-9.scope"_s);
    fakeProcess(603, u"/app.slice/app-com.velmora.app-12.scope"_s);
    // A scope named for no installed entry is no application.
    fakeProcess(604, u"/app.slice/app-gnome-org.example.Missing-3.scope"_s);
    useStandIn("p601\ncthumbs\np602\nctextedit\np603\ncVelmora\np604\ncmissing\n");

    const std::optional<FolderInUseProbe::Entries> entries = probeAndWait(folder());
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2);
    EXPECT_EQ(entries->at(0).id, u"cmd-missing"_s);
    EXPECT_EQ(entries->at(1).id, u"com.apple.TextEdit"_s);
    EXPECT_EQ(entries->at(1).name, u"TextEdit"_s);
}

TEST_F(FolderInUseProbeTest, MissingFolderStartsNoProgram)
{
    useStandIn("p1\ncvim\n");
    // A folder that does not exist gives an empty list and not a missing answer.
    const std::optional<FolderInUseProbe::Entries> entries = probeAndWait(m_home.file(u"nowhere"_s));
    ASSERT_TRUE(entries.has_value());
    EXPECT_TRUE(entries->isEmpty());
    // The log is written by the script's first command, so its absence shows that nothing was
    // started.
    EXPECT_FALSE(QFile::exists(runLog()));

    // The same stand-in does run for a folder that exists.
    ASSERT_TRUE(probeAndWait(folder()).has_value());
    EXPECT_EQ(FileChecks::contentOf(runLog()), "run\n");
}

TEST_F(FolderInUseProbeTest, AwkwardPathsReachLsofAsOneArgument)
{
    useStandIn("");
    const QString names[] = { u"with blank"_s, u"it's \"quoted\""_s, u"line\nfeed"_s, u"-leading"_s, u"$(touch x)"_s };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = m_home.file(name);
        ASSERT_TRUE(TreeFiles::makeFolder(path));
        ASSERT_TRUE(probeAndWait(path).has_value());
        // The literals carry their length, so the NULs inside them survive. The expected arguments
        // are +D, the path, -F and pc, with the path neither quoted nor split.
        EXPECT_EQ(FileChecks::contentOf(argumentFile()), "+D\0"_qba + QFile::encodeName(path) + "\0-F\0pc\0"_qba);
    }
    // A relative path that starts with a dash is still the folder, not an option.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_home.path()));
    const std::optional<FolderInUseProbe::Entries> relative = probeAndWait(u"-leading"_s);
    // Restored before the assert, because a failure there would leave the following tests in this
    // folder.
    QDir::setCurrent(saved);
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(FileChecks::contentOf(argumentFile()), "+D\0-leading\0-F\0pc\0"_qba);
    EXPECT_FALSE(QFile::exists(m_home.file(u"x"_s)));
}

TEST_F(FolderInUseProbeTest, ProgramThatCannotStartGivesNoAnswer)
{
    // The probe cannot tell anything here, which must not look like an empty list.
    FolderInUseProbe::setLsofForTesting(FolderInUseProbe::TestLsof { m_home.file(u"no-such-lsof"_s) });
    EXPECT_FALSE(probeAndWait(folder()).has_value());
}

// An lsof that overruns its limit is terminated, or killed when it ignores that, and the
// probe cannot tell; nothing of it is left running.
TEST_F(FolderInUseProbeTest, OverrunGivesNoAnswerAndLeavesNoProcess)
{
    const QString pidFile = m_home.file(u"lsof.pid"_s);
    // exec keeps the shell's pid, so the number written from $$ is that of the sleeping process.
    // In the second script the ignored TERM stays ignored across exec, so that process ends only
    // by a kill.
    const QString bodies[] = {
        u"echo $$ > %1\nexec sleep 600\n"_s.arg(shellQuote(pidFile)),
        u"trap '' TERM\necho $$ > %1\nexec sleep 600\n"_s.arg(shellQuote(pidFile)),
    };
    for (const QString &body : bodies) {
        SCOPED_TRACE(body.toStdString());
        // Without this, the second round could read the pid left by the first.
        QFile::remove(pidFile);
        useScript(body, 0.3);
        EXPECT_FALSE(probeAndWait(folder()).has_value());
        const pid_t pid = FileChecks::contentOf(pidFile).trimmed().toInt();
        // A missing or empty pid file gives 0, and kill() with pid 0 would address the test's own
        // process group.
        ASSERT_GT(pid, 0);
        // Checked without waiting, so the process must already be reaped when the answer arrives.
        EXPECT_TRUE(processIsGone(pid)) << "the stand-in is still running";
    }
}

TEST_F(FolderInUseProbeTest, AnswerIsDroppedWhenTheContextGoes)
{
    useStandIn("p1\ncvim\n");
    bool called = false;
    {
        // The context is destroyed at the end of the block, before this test runs its event loop,
        // while `called` lives on to show a stray callback.
        QObject context;
        FolderInUseProbe::probe(folder(), &context, [&](std::optional<FolderInUseProbe::Entries>) { called = true; });
    }
    // A second probe after the first has run: by its answer the first one's had nobody to go to.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(runLog()).size() > 0; }, kFolderInUseProbeWaitMs));
    ASSERT_TRUE(probeAndWait(folder()).has_value());
    // Two runs show that the first probe did start its program, so the missing callback is due to
    // the lost context.
    EXPECT_EQ(FileChecks::contentOf(runLog()), "run\nrun\n");
    EXPECT_FALSE(called);
}

TEST(RunningAppsTest, UnitNamesGiveDesktopIds)
{
    struct Case {
        const char *unit;
        QStringList ids;
    };
    // A unit can name its launcher before the id, and the two cannot be told apart, so both
    // readings are expected. \x2d is systemd's escape for a dash within a name. It is decoded
    // after the split, so google\x2dchrome gives `google-chrome` and never `chrome`. Only scopes
    // and services with the app- prefix give ids, so app-thing.mount gives none.
    const Case cases[] = {
        { "app-gnome-org.gnome.Terminal-12345.scope", { u"gnome-org.gnome.Terminal"_s, u"org.gnome.Terminal"_s } },
        { "app-org.kde.konsole@0a1b2c.service", { u"org.kde.konsole"_s } },
        { "app-flatpak-org.mozilla.firefox-999.scope", { u"flatpak-org.mozilla.firefox"_s, u"org.mozilla.firefox"_s } },
        { "app-gnome-google\\x2dchrome-77.scope", { u"gnome-google-chrome"_s, u"google-chrome"_s } },
        { "app-firefox.service", { u"firefox"_s } },
        { "session-2.scope", {} },
        { "app.slice", {} },
        { "user@1000.service", {} },
        { "app-thing.mount", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(RunningApps::desktopIdsInUnitName(QString::fromUtf8(c.unit)), c.ids);
    }
}

// As a user would see it: programs holding files open under a real folder are listed by
// command name with their pids ascending, and once stopped through those pids, no longer.
// (lsof cuts command names to nine characters, so the holder's name is shorter.)
TEST(FolderInUseEndToEndTest, RealHoldersAreListedUntilStopped)
{
    TempHome home;
    const QString folder = home.file(u"Photos 'of' \"2024\""_s);
    ASSERT_TRUE(QDir().mkpath(folder + u"/deep/inside"_s));
    ASSERT_TRUE(TreeFiles::writeFile(folder + u"/deep/inside/picture.jpg"_s, "jpeg"));
    const QString holder = home.file(u"vmholder"_s);
    // The copy gives the process a command name of its own, which other running sleeps do not
    // share.
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, holder));
    ASSERT_TRUE(QFile::setPermissions(holder, QFile::ReadOwner | QFile::ExeOwner));

    QProcess holders[2];
    QList<qint32> pids;
    for (QProcess &process : holders) {
        // The shell takes the picture as $0 and the holder as $1. It opens the picture on
        // descriptor 3 and then replaces itself, so the holder inherits the open file and keeps
        // the pid that QProcess knows.
        process.start(u"/bin/sh"_s,
            { u"-c"_s, u"exec 3< \"$0\"; exec \"$1\" 600"_s, folder + u"/deep/inside/picture.jpg"_s, holder });
        ASSERT_TRUE(process.waitForStarted());
        pids.append(static_cast<qint32>(process.processId()));
    }
    for (qint32 pid : pids) {
        // waitForStarted() can return while the process is still the shell. Probing before the
        // second exec could report `sh` as the command name.
        const QString comm = u"/proc/%1/comm"_s.arg(pid);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return FileChecks::contentOf(comm) == "vmholder\n"; }, kFolderInUseProbeWaitMs));
    }
    std::sort(pids.begin(), pids.end());

    const std::optional<FolderInUseProbe::Entries> entries = probeAndWait(folder);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1);
    const FolderInUseEntry &entry = entries->first();
    // When the tests are started from within an application's scope, the holders inherit it and
    // are listed under that application. The name checks apply only outside such a scope; the pids
    // must match in both cases.
    if (!RunningApps::applicationFor(pids.first())) {
        EXPECT_EQ(entry.id, u"cmd-vmholder"_s);
        EXPECT_EQ(entry.name, u"vmholder"_s);
    }
    EXPECT_EQ(entry.pids, pids);

    for (qint32 pid : entry.pids)
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // Waits until both have ended and are reaped, so the next probe cannot still find them.
    for (QProcess &process : holders)
        ASSERT_TRUE(process.waitForFinished(kFolderInUseProbeWaitMs));
    const std::optional<FolderInUseProbe::Entries> after = probeAndWait(folder);
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->isEmpty());
}

// A bundle application started through open, through a link to its copy on another folder,
// is listed under its identifier and shown name when that copy's folder is probed (its
// program is a file held open there), and is gone from the answer once terminated.
TEST(FolderInUseEndToEndTest, ABundleApplicationIsListedUnderItsIdentifier)
{
    TempHome home;
    const QString apps = home.file(u"Applications"_s);
    const QString drive = home.file(u"drive 'copy' \"1\""_s);
    ASSERT_TRUE(QDir().mkpath(apps) && QDir().mkpath(drive));
    FixtureApp::Options options;
    // Name and display name differ on purpose, so the check below can tell which one the entry
    // shows.
    options.name = u"Probed Notes"_s;
    options.identifier = u"com.example.probed"_s;
    options.displayName = u"Probed Display"_s;
    const FixtureApp app(drive, options);
    ASSERT_TRUE(app.isValid());
    const QString link = apps + u"/Probed Notes.app"_s;
    // The application is opened through this link, but its program file lies under `drive`, and
    // that is the folder to be probed.
    ASSERT_TRUE(TreeFiles::makeLink(app.path(), link));

    app.clearMarker();
    QProcess open;
    open.start(PlatformTools::path(Tool::Open), { link });
    ASSERT_TRUE(open.waitForFinished(kFolderInUseProbeWaitMs));
    ASSERT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();
    const std::optional<qint32> pid = app.waitUntilStarted();
    ASSERT_TRUE(pid.has_value());
    // The application is started by `open` and is not a QProcess child of this test, so a failed
    // assert would leave it running. The destructor runs on every return and kills it.
    struct Reaper {
        qint32 pid;
        QString home;
        ~Reaper()
        {
            HomeProcesses::signal(pid, SIGKILL, home);
        }
    } reaper { *pid, home.path() };

    const std::optional<FolderInUseProbe::Entries> entries = probeAndWait(drive);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1);
    const FolderInUseEntry &entry = entries->first();
    EXPECT_EQ(entry.id, u"com.example.probed"_s);
    EXPECT_EQ(entry.name, u"Probed Display"_s);
    EXPECT_EQ(entry.bundleID, u"com.example.probed"_s);
    EXPECT_EQ(entry.pids, QList<qint32> { *pid });
    ASSERT_EQ(entry.apps.size(), 1);
    EXPECT_EQ(entry.apps.first().pid, *pid);
    // The path is the real program file in the copy, not one that goes through the link.
    EXPECT_EQ(entry.apps.first().executablePath, app.executablePath());

    const QList<RunningBundleApplication> running = RunningApps::bundleApplications(u"com.example.probed"_s);
    ASSERT_EQ(running.size(), 1);
    ASSERT_TRUE(RunningApps::terminate(running.first()));
    // terminate() reports only that the request was made, so the second probe waits until the
    // process no longer holds its program file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return processIsGone(*pid); }, kFolderInUseProbeWaitMs));
    const std::optional<FolderInUseProbe::Entries> after = probeAndWait(drive);
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->isEmpty());
}

} // namespace
