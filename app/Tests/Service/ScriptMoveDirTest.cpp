// move-dir on a real drive: every status, the source intact and no copy left on failure.
#include <sys/xattr.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "Support/DriveFixture.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// Returns the exit code, or a negative number when the program cannot be started, so a comparison
// with 0 also catches a missing tool.
int runQuiet(const QString &program, const QStringList &args)
{
    return QProcess::execute(program, args);
}

// Sets up the script, a home folder and a real drive for the tests below. They ask for the drive
// first, because without one SetUp leaves the configuration unwritten and m_drivePath empty.
class MoveDirTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // The name printed here shows up in the working folder on the drive, which the
        // expectations spell VELM-Lab.
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        m_script.setEnv(u"VL_HOUR"_s, u"12"_s);
        if (m_drive.isAvailable())
            prepare(m_drive.path());
    }
    void prepare(const QString &drivePath)
    {
        m_drivePath = drivePath;
        // Marks the folder before the configuration points the script at the drive, so the first
        // run already finds both in place.
        ScriptHarness::markWorkingFolder(drivePath);
        m_script.writeConfig(u"NVMe=\""_s + drivePath + u"\"\n"_s);
    }
    // Builds a tree whose files all differ, so that a lost or swapped file shows in listing().
    // File i goes to sub(i % 4) with 1000 + i bytes of one letter: file 27 is 1027 bytes of 'b' in
    // sub3, while file 1 is 1001 bytes of 'b' in sub1. With zero files not even the root folder is
    // made.
    QString makeTree(const QString &relative, int files = 20)
    {
        const QString root = m_home.file(relative);
        for (int i = 0; i < files; ++i) {
            const QString dir = root + u"/sub%1"_s.arg(i % 4);
            QDir().mkpath(dir);
            QFile f(dir + u"/file%1.txt"_s.arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(1000 + i, char('a' + i % 26)));
        }
        return root;
    }
    // Gives one "relative path:content hash" entry per file, so trees at different places compare
    // equal when names and bytes match. Empty folders, modes and times do not show up. The hashes
    // are compared within one test process and are not meant to be stored.
    QStringList listing(const QString &root) const
    {
        QStringList names;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            // Cutting off the root is what makes the source, the destination and the parked copy
            // comparable.
            names << path.mid(root.size()) + u':' + QString::number(qHash(f.readAll()));
        }
        // Directory order is unspecified and may differ between the home folder and the drive, so
        // the lists are sorted before they are compared.
        names.sort();
        return names;
    }
    // Nothing relocated: the source as it was, nothing in Relocated, no journal row.
    void expectUntouched(const QString &source, const QStringList &before)
    {
        // The link check is needed beside the listing: read through a link to a good copy, the
        // listing would match as well.
        EXPECT_FALSE(QFileInfo(source).isSymLink());
        EXPECT_EQ(listing(source), before);
        // A folder that was never created lists as empty too, so this holds both for a refusal
        // before the copy and for a copy that was removed again.
        EXPECT_TRUE(QDir(m_drivePath + u"/VELM-Lab/Relocated"_s)
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty());
        EXPECT_FALSE(QFileInfo::exists(source + u".tandrel-old"_s));
        // An empty journal can be expected only while no earlier move in the same test has
        // succeeded.
        EXPECT_TRUE(m_script.readFile(m_script.velmoraDir() + u"/velmora.actions.tsv"_s).isEmpty());
    }

    // The test framework builds a new fixture object per test, so the drive that one test unplugs
    // is not the one the next test uses.
    DriveFixture m_drive;
    // Stays empty when no drive is available; expectUntouched() would then look in a folder off
    // the root directory.
    QString m_drivePath;
};

// Follows one successful move through its output, the link, the copies, the markers, the batch,
// the journal and the status file, then moves a second folder of the same name to force a clash.
TEST_F(MoveDirTest, RelocatesTheFolderAndLeavesALink)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString source = makeTree(u"Projects-old"_s, 40);
    const QStringList before = listing(source);
    const auto result = m_script.run({ u"move-dir"_s, source });
    ASSERT_EQ(result.status, 0) << result.output.toStdString();
    const QString dest = m_drive.path() + u"/VELM-Lab/Relocated/Projects-old"_s;
    EXPECT_TRUE(result.output.contains(u"Source: "_s + source + u"\nTarget: "_s + dest + u"\nSize:   "_s));
    EXPECT_TRUE(result.output.contains(u"Step 1/3 — copying via rsync (this is the slow part)…\n"_s));
    EXPECT_TRUE(
        result.output.contains(u"  copy complete\n\nStep 2/3 — parking original at "_s + source + u".tandrel-old\n"_s));
    EXPECT_TRUE(result.output.contains(u"\nStep 3/3 — creating symlink\n"_s));
    // The text is matched up to the bracket because the size after it depends on the file system.
    EXPECT_TRUE(result.output.contains(u"OK: relocated "_s + source + u" ("_s));
    EXPECT_TRUE(result.output.contains(u"Bytes now live on NVMe at: "_s + dest + u'\n'));
    EXPECT_TRUE(result.output.contains(u"  rm -rf \""_s + source + u".tandrel-old\"\n"_s + QString(66, u'-') + u'\n'));
    // Three trees must agree with the listing taken before: the one seen through the link, the one
    // on the drive and the parked original. The parked one stays on disk, and the output merely
    // prints the command that removes it.
    EXPECT_TRUE(QFileInfo(source).isSymLink());
    EXPECT_EQ(QFileInfo(source).symLinkTarget(), dest);
    // A program opened in the folder afterwards sees every file, now on the drive.
    EXPECT_EQ(listing(source), before);
    EXPECT_EQ(listing(dest), before);
    EXPECT_EQ(listing(source + u".tandrel-old"_s), before);
    EXPECT_TRUE(QFile::exists(m_drive.path() + u"/.velmora-managed"_s));
    EXPECT_TRUE(QFile::exists(m_drive.path() + u"/.tandrel-managed"_s));
    const QStringList batch =
        m_script.readFile(m_script.statePath(u"last-batch.tsv"_s)).split(u'\n', Qt::SkipEmptyParts);
    // The folder is recorded as a single row, although forty files were copied.
    ASSERT_EQ(batch.size(), 1);
    EXPECT_TRUE(batch.first().startsWith(u"relocate\t"_s + source + u'\t' + dest + u'\t'));
    const auto actions =
        nlohmann::json::parse(m_script.run({ u"actions"_s, u"1"_s }).output.toStdString(), nullptr, false);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0]["action"], "relocate");
    EXPECT_EQ(actions[0]["src"], source.toStdString());
    // Disk usage varies with block size, so no exact number is expected here.
    EXPECT_GT(actions[0]["bytes"].get<qint64>(), 0);
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"status.json"_s)).contains(u"\"marker_ok\": true"_s));

    // The same name again: a time-stamped destination and parked copy.
    const QString again = makeTree(u"Projects-old"_s.replace(u"Projects-old"_s, u"x/Projects-old"_s), 3);
    // Takes the plain parked name in advance. The last path component also repeats the first
    // move's, so both the destination and the parking place are occupied for this run.
    QDir().mkpath(again + u".tandrel-old"_s);
    const auto second = m_script.run({ u"move-dir"_s, again });
    ASSERT_EQ(second.status, 0) << second.output.toStdString();
    // The destination gets a suffix after a dot; it changes with the time, so the check ends at
    // the dot.
    EXPECT_TRUE(second.output.contains(u"Target: "_s + dest + u"."_s));
    EXPECT_TRUE(second.output.contains(u"Step 2/3 — parking original at "_s + again + u".tandrel-old\n"_s));
    // The step line above names the plain parked path, while this closing line names one with a
    // suffix after the dot.
    EXPECT_TRUE(second.output.contains(u"Original parked at:        "_s + again + u".tandrel-old."_s));
}

TEST_F(MoveDirTest, BadArgumentsAreRefusedWithStatusTwo)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString file = m_home.file(u"plain.txt"_s);
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    const QString real = makeTree(u"real"_s, 2);
    // The link leads to an existing folder, so the refusal must come from its being a link and not
    // from a missing target.
    QFile::link(real, m_home.file(u"linked"_s));
    QDir().mkpath(m_drive.path() + u"/VELM-Lab/ondrive"_s);
    // With usage set, the complete output must be the usage line. Otherwise output holds the
    // expected first line, and more text may follow it.
    struct Case {
        QStringList args;
        QString output;
        bool usage;
    };
    // The usage cases are no path, a relative path and a path with a tab, the character that
    // separates the journal's fields. The others are well-formed paths that fail on what lies at
    // them.
    const Case cases[] = {
        { { u"move-dir"_s }, {}, true },
        { { u"move-dir"_s, u"relative/dir"_s }, {}, true },
        { { u"move-dir"_s, m_home.file(u"a\tb"_s) }, {}, true },
        { { u"move-dir"_s, m_home.file(u"absent"_s) }, u"ERR: source missing: "_s + m_home.file(u"absent"_s), false },
        { { u"move-dir"_s, m_home.file(u"linked"_s) },
            u"ERR: already a symlink (already relocated?): "_s + m_home.file(u"linked"_s),
            false },
        { { u"move-dir"_s, file }, u"ERR: not a directory: "_s + file, false },
        { { u"move-dir"_s, m_drive.path() + u"/VELM-Lab/ondrive"_s },
            u"ERR: path is already on NVMe: "_s + m_drive.path() + u"/VELM-Lab/ondrive"_s,
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto result = m_script.run(c.args);
        EXPECT_EQ(result.status, 2);
        if (c.usage)
            EXPECT_EQ(result.output, u"usage: velmora move-dir <absolute-path>\n"_s);
        else
            EXPECT_TRUE(result.output.startsWith(c.output + u'\n')) << result.output.toStdString();
    }
    EXPECT_TRUE(QFileInfo(m_home.file(u"linked"_s)).isSymLink());
    // One check after the loop covers every case, since all of them share the same home and
    // journal.
    EXPECT_TRUE(m_script.readFile(m_script.velmoraDir() + u"/velmora.actions.tsv"_s).isEmpty());
}

// The busy folder is tried first because it needs the drive mounted; the second half then takes
// the drive away and expects a different status for the same folder.
TEST_F(MoveDirTest, AbsentDriveAndBusyFolderAreRefused)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString source = makeTree(u"Busy"_s, 3);
    const QStringList before = listing(source);
    QProcess shell;
    // The process opens no file in the folder; having it as working directory is enough to make it
    // busy.
    shell.setWorkingDirectory(source);
    shell.start(u"/bin/sleep"_s, { u"30"_s });
    // Without this wait the script could look for users of the folder before the process exists.
    ASSERT_TRUE(shell.waitForStarted());
    auto result = m_script.run({ u"move-dir"_s, source });
    shell.kill();
    shell.waitForFinished();
    EXPECT_EQ(result.status, 4) << result.output.toStdString();
    EXPECT_EQ(result.output,
        u"ERR: directory is in use by another process. Quit related apps and retry.\n     Tip: try `lsof +D \""_s
            + source + u"\"` to see which processes.\n"_s);
    // Must run before the drive is unplugged, because it looks into the Relocated folder there.
    expectUntouched(source, before);

    ASSERT_TRUE(m_drive.unplug());
    result = m_script.run({ u"move-dir"_s, source });
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, u"ERR: NVMe not mounted at "_s + m_drive.path() + u'\n');
    // The refused run still refreshes the status file, which now reports the drive as gone.
    EXPECT_TRUE(m_script.readFile(m_script.statePath(u"status.json"_s)).contains(u"\"mounted\": false"_s));
}

TEST_F(MoveDirTest, WithoutGnuRsyncNothingMoves)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString source = makeTree(u"NoRsync"_s, 3);
    const QStringList before = listing(source);
    // Replaces the list of places to look for rsync, so that a copy installed on the test machine
    // does not count.
    m_script.setEnv(u"VL_RSYNC_CANDIDATES"_s, QString());
    const auto result = m_script.run({ u"move-dir"_s, source });
    EXPECT_EQ(result.status, 6);
    // A failed copy ends with status 6 as well, so the message is what tells the two apart.
    EXPECT_TRUE(result.output.contains(u"ERR: GNU rsync 3.x is required for moves but isn't installed.\n"_s))
        << result.output.toStdString();
    expectUntouched(source, before);
}

// Breaks the move at two late points, the rename and the link, both after the copy has succeeded.
// An empty Relocated folder therefore shows that the script removed a finished copy.
TEST_F(MoveDirTest, ParkingAndLinkFailuresPutEverythingBack)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    // A read-only parent: the copy works, the rename does not.
    QTemporaryDir parent(QDir::tempPath() + u"/velmora-ro-XXXXXX"_s);
    QDir().mkpath(parent.path() + u"/Locked/a"_s);
    QFile(parent.path() + u"/Locked/a/f.txt"_s).open(QIODevice::WriteOnly);
    // Binding the folder onto itself turns it into a mount of its own, which can be made read-only
    // separately. Removing write permission would not do, since mode bits do not stop root.
    ASSERT_EQ(runQuiet(u"mount"_s, { u"--bind"_s, parent.path(), parent.path() }), 0);
    ASSERT_EQ(runQuiet(u"mount"_s, { u"-o"_s, u"remount,ro,bind"_s, parent.path() }), 0);
    const QString locked = parent.path() + u"/Locked"_s;
    const QStringList lockedBefore = listing(locked);
    auto result = m_script.run({ u"move-dir"_s, locked });
    // The mount has to go before the temporary folder is deleted at the end of the test; -l
    // detaches it even if something still uses it.
    runQuiet(u"umount"_s, { u"-l"_s, parent.path() });
    EXPECT_EQ(result.status, 7) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"ERR: couldn't move original out of the way\n"_s));
    expectUntouched(locked, lockedBefore);

    // A link that cannot be made: the parked folder comes back.
    const QString source = makeTree(u"NoLink"_s, 3);
    const QStringList before = listing(source);
    // /bin/false fails without printing anything. By then the folder is copied and parked, so the
    // script has two steps to undo.
    m_script.setEnv(u"VL_LN"_s, u"/bin/false"_s);
    result = m_script.run({ u"move-dir"_s, source });
    EXPECT_EQ(result.status, 8) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(
        u"ERR: couldn't create symlink; restoring original from "_s + source + u".tandrel-old\n"_s));
    expectUntouched(source, before);
    // A successful move leaves this marker at the top of the drive; after two failed ones it must
    // not be there.
    EXPECT_FALSE(QFile::exists(m_drive.path() + u"/.velmora-managed"_s));
}

// ramfs keeps no extended attributes (tmpfs does on this kernel), so rsync -X fails there.
TEST(MoveDirNoXattrTest, CopyFailureRemovesThePartialTarget)
{
    QTemporaryDir work(QDir::tempPath() + u"/velmora-ramfs-XXXXXX"_s);
    const QString drivePath = work.path() + u"/NVMe"_s;
    QDir().mkpath(drivePath);
    // Returning here needs no cleanup, because nothing was mounted.
    if (runQuiet(u"mount"_s, { u"-t"_s, u"ramfs"_s, u"ramfs"_s, drivePath }) != 0)
        GTEST_SKIP() << "mounting a ramfs is not permitted here";
    // Unmounts on every way out, including a failed ASSERT. Locals are destroyed in reverse order,
    // so this runs before the temporary folder declared above is deleted.
    struct Unmount {
        QString path;
        ~Unmount()
        {
            QProcess::execute(u"umount"_s, { u"-l"_s, path });
        }
    } unmount { drivePath };
    TempHome home;
    ScriptHarness script(home);
    script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
    // A new ramfs is empty, so the working folder and its marker can be made only after the mount.
    QDir().mkpath(drivePath + u"/VELM-Lab"_s);
    QFile(drivePath + u"/VELM-Lab/.tandrel-managed"_s).open(QIODevice::WriteOnly);
    script.writeConfig(u"NVMe=\""_s + drivePath + u"\"\n"_s);
    const QString source = home.file(u"Tagged"_s);
    QDir().mkpath(source);
    QFile file(source + u"/tagged.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    // Closing writes the buffered data out before the attribute is set and the script reads the
    // file.
    file.close();
    // This attribute is what rsync cannot store on the target. The home folder's own file system
    // must support user attributes, or the test stops here.
    ASSERT_EQ(::setxattr(QFile::encodeName(source + u"/tagged.txt"_s).constData(), "user.velmora", "x", 1, 0), 0);
    const auto result = script.run({ u"move-dir"_s, source });
    EXPECT_EQ(result.status, 6) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"ERR: rsync failed; cleaning up partial target and aborting\n"_s));
    EXPECT_FALSE(QFileInfo(source).isSymLink());
    EXPECT_TRUE(QFile::exists(source + u"/tagged.txt"_s));
    // The copy had begun when the attribute failed, so a target folder left here would be a
    // partial one.
    EXPECT_FALSE(QFileInfo::exists(drivePath + u"/VELM-Lab/Relocated/Tagged"_s));
}

} // namespace
