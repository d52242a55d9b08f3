/*
 * Runs the updater scripts under bash with fake tools that record their calls, over small
 * text-file bundles in a temporary folder. prepare() lays out an installed bundle A and an offered
 * bundle B and keeps a text of each tree. A test changes that layout or steers the fakes, builds
 * the script from imageValues() or mountedValues(), and runs it. What it then compares is the exit
 * status, the log, the recorded calls and the tree at the destination. Changes to the layout have
 * to come after prepare(), which wipes it, and before the run.
 */
#include "Updates/UpdaterScripts.h"

#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "FakeUpdateTools.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;

namespace
{

// Every hostile character a path may hold and a shell could act on.
const QString kOddName = u"a 'q' \"d\" $HOME `id` \\n"_s;

// Makes the missing parent folders first, so one call can place a file at any depth, and replaces
// what the file held. A failed ASSERT_TRUE leaves just this helper: the test is marked as failed,
// but its caller goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// The version goes into both the plist and the program, so bundles A and B differ in two files.
// Files already at the path under other names stay. A padding above 0 adds one file of that many
// bytes, to give the bundle a real size.
void makeBundle(const QString &path, const QByteArray &version, qint64 padding = 0)
{
    writeFile(path + u"/Contents/Info.plist"_s, "<plist>" + version + "</plist>");
    writeFile(path + u"/Contents/MacOS/Velmora"_s, "#!/bin/sh\necho " + version + "\n");
    if (padding > 0)
        writeFile(path + u"/Contents/Resources/padding"_s, QByteArray(padding, 'p'));
}

// Every path below `root` with its content: equal texts mean equal trees.
QString treeText(const QString &root)
{
    // Kept apart from an empty folder, whose text is empty.
    if (!QFileInfo(root).isDir())
        return u"<missing>"_s;
    QStringList entries;
    // Hidden entries are included, so a stray dot file also makes two trees differ.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The root is cut off so that trees at different places can be compared: for bundle A the
        // plist gives "/Contents/Info.plist=<plist>A</plist>", and a folder gives its path with
        // "=<dir>".
        entries << path.mid(root.size()) + u'=' + (info.isFile() ? QString::fromUtf8(contentOf(path)) : u"<dir>"_s);
    }
    // The iterator promises no order, and the texts are compared as a whole.
    entries.sort();
    return entries.join(u'\n');
}

// The pid of a process that has already ended.
qint64 goneProcess()
{
    QProcess process;
    process.start(u"/bin/true"_s, {});
    process.waitForFinished();
    return process.processId() > 0 ? process.processId() : 999999;
}

// The outcome of one script run. A status of -1 stands for a script that did not end by itself.
struct ToolRun {
    int status = -1;
    QString log;
};

// Public, so the cases' arrange steps can reach the layout.
class UpdaterScript : public testing::Test
{
public:
    void SetUp() override
    {
        // Checked first, as every path of the layout is derived from this folder.
        ASSERT_TRUE(m_tmp.isValid());
        prepare();
    }

    // A fresh layout, at the same paths each time: bundle A installed, bundle B on the
    // "mounted" image.
    void prepare()
    {
        // The path has to stay the same from call to call: the tables of cases build their source
        // paths and expected log lines once, before the loop that calls prepare() again.
        m_root = m_tmp.filePath(u"case"_s);
        // Takes away what the last case left, including the control files beside the image.
        QDir(m_root).removeRecursively();
        // The marker and the record of calls belong to the fakes and are reset by hand. A
        // ditto.fail left over from one case would make the copy of the next one fail too.
        m_fakes.setMarker(u"ditto.fail"_s, false);
        QFile::remove(m_fakes.file(u"calls"_s));
        m_dest = path(kOddName + u"/Applications/Velmora.app"_s);
        m_image = path(u"Down loads "_s + kOddName + u"/velmora-update.dmg"_s);
        m_mount = path(u"Volumes/Velmora "_s + kOddName);
        m_log = path(u"updater "_s + kOddName + u".log"_s);
        makeBundle(m_dest, "A");
        makeBundle(m_mount + u"/Velmora.app"_s, "B");
        writeFile(m_image, "image bytes");
        // Tells the fake attach which folder to report as the mount point of this image.
        writeFile(m_image + u".mount"_s, m_mount.toUtf8());
        // Both texts are taken once the bundles are complete. A test that later moves or changes
        // the installed bundle on purpose has to take its text again.
        m_installed = treeText(m_dest);
        m_offered = treeText(m_mount + u"/Velmora.app"_s);
    }

    QString path(const QString &relative) const
    {
        return m_root + u'/' + relative;
    }

    // The parent named here is not running, so the script has nothing to wait for. The check of
    // the copy keeps its default, which is on: the plain install expects an spctl call without
    // asking for it.
    UpdaterScripts::ImageInstall imageValues(bool downloaded = true) const
    {
        UpdaterScripts::ImageInstall values;
        values.logPath = m_log;
        values.parentPid = goneProcess();
        values.imagePath = m_image;
        values.destination = m_dest;
        values.deleteImage = downloaded;
        return values;
    }

    // Names the bundle on the mounted volume directly, so there is no image to attach or delete.
    UpdaterScripts::MountedInstall mountedValues() const
    {
        return { m_log, goneProcess(), m_mount + u"/Velmora.app"_s, m_dest };
    }

    // The script lies within the layout, so the next prepare() removes it.
    QString writeScript(const QString &text) const
    {
        const QString script = path(u"helper.sh"_s);
        writeFile(script, text.toUtf8());
        return script;
    }

    // Waits for bash to end before it reads the log, so the text returned is the finished one. A
    // test that has to look at the state while the script runs can't use this and starts bash
    // itself.
    ToolRun run(const QString &text) const
    {
        QProcess bash;
        bash.start(u"/bin/bash"_s, { writeScript(text) });
        EXPECT_TRUE(bash.waitForFinished(120000));
        return { bash.exitStatus() == QProcess::NormalExit ? bash.exitCode() : -1,
            QString::fromUtf8(contentOf(m_log)) };
    }

    // No half bundle and nothing beside the installed one.
    void expectNoLeftovers() const
    {
        // The copy is made under .new, and .old holds the earlier bundle while the two change
        // places; after a finished run, good or bad, neither may remain.
        EXPECT_FALSE(QFileInfo::exists(m_dest + u".new"_s));
        EXPECT_FALSE(QFileInfo::exists(m_dest + u".old"_s));
    }

    // Lines appear in this order in the log (other lines may stand between them).
    static void expectInOrder(const QString &log, const QStringList &lines)
    {
        // The search for a line starts behind the one found before. With the log "b a" and the
        // lines a, b, the a is found at 0-based place 2, the search for b starts at 3 and fails,
        // although b is in the log.
        qsizetype at = 0;
        for (const QString &line : lines) {
            const qsizetype found = log.indexOf(line, at);
            EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\nlog:\n"
                                << log.toStdString();
            // A missing line doesn't move the place, so the lines after it are still checked from
            // the last match.
            if (found >= 0)
                at = found + line.size();
        }
    }

    QTemporaryDir m_tmp;
    // The folder of the current layout; path() builds the paths below it.
    QString m_root;
    FakeUpdateTools m_fakes { false };
    // Where the installed bundle stands. One test moves it to a small drive.
    QString m_dest;
    QString m_image;
    QString m_mount;
    QString m_log;
    // The tree texts of bundles A and B: a failed run must leave the first at m_dest, a successful
    // one the second.
    QString m_installed;
    QString m_offered;
};

TEST_F(UpdaterScript, ReplacesTheBundleFromADownloadedImageAndRelaunchesIt)
{
    const ToolRun result = run(UpdaterScripts::imageInstallText(imageValues(true), m_fakes.tools()));

    EXPECT_EQ(result.status, 0) << result.log.toStdString();
    // The destination must equal B in full, so files of A that B lacks would show up here.
    EXPECT_EQ(treeText(m_dest), m_offered);
    expectNoLeftovers();
    EXPECT_FALSE(QFileInfo::exists(m_image)) << "a downloaded image is deleted";
    expectInOrder(result.log,
        { u"] Updater started, parent PID "_s,
            u"/dev/loop9\tsquashfs\t"_s + m_mount,
            u"Mounted at "_s + m_mount,
            u"Source app: "_s + m_mount + u"/Velmora.app"_s,
            u"Replaced "_s + m_dest,
            u"Quarantine attributes stripped from "_s + m_dest,
            u"] Updater finished, relaunched"_s });
    // The order carries the meaning: the copy goes to .new and is assessed there, before it gets
    // the installed name. The quarantine attribute is removed from the bundle in its final place,
    // and the image is detached before the app is opened.
    expectInOrder(m_fakes.calls().join(u'\n'),
        { u"hdiutil attach -nobrowse -noautoopen "_s + m_image,
            u"ditto "_s + m_mount + u"/Velmora.app "_s + m_dest + u".new"_s,
            u"spctl --assess --type execute "_s + m_dest + u".new"_s,
            u"xattr -r -d com.apple.quarantine "_s + m_dest,
            u"hdiutil detach "_s + m_mount + u" -force"_s,
            u"open "_s + m_dest });
}

TEST_F(UpdaterScript, KeepsAnImageTheUserChose)
{
    const ToolRun result = run(UpdaterScripts::imageInstallText(imageValues(false), m_fakes.tools()));

    EXPECT_EQ(result.status, 0) << result.log.toStdString();
    EXPECT_EQ(treeText(m_dest), m_offered);
    // Apart from the image that stays, the result is the same as for a downloaded one.
    EXPECT_TRUE(QFileInfo::exists(m_image));
    expectInOrder(result.log, { u"Replaced "_s, u"Keeping user-supplied DMG"_s, u"Updater finished, relaunched"_s });
}

TEST_F(UpdaterScript, WithoutTheCopyCheckNothingIsAssessed)
{
    UpdaterScripts::ImageInstall values = imageValues();
    // With the check off the install still succeeds, so the script must not depend on a verdict it
    // didn't ask for.
    values.checkCopy = false;
    const ToolRun result = run(UpdaterScripts::imageInstallText(values, m_fakes.tools()));

    EXPECT_EQ(result.status, 0) << result.log.toStdString();
    EXPECT_FALSE(m_fakes.calls().join(u'\n').contains(u"spctl"_s));
}

TEST_F(UpdaterScript, PutsBackABundleAnEarlierRunLeftAside)
{
    // The state of a run that stopped between its two renames: the earlier bundle is set aside and
    // nothing stands at the destination.
    ASSERT_TRUE(QDir().rename(m_dest, m_dest + u".old"_s));
    // If the new copy were merged into this leftover folder, /Contents/stale would be part of the
    // installed tree and the comparison with B would fail.
    writeFile(m_dest + u".new/Contents/stale"_s, "from an earlier run");

    const ToolRun result = run(UpdaterScripts::imageInstallText(imageValues(), m_fakes.tools()));

    EXPECT_EQ(result.status, 0) << result.log.toStdString();
    EXPECT_EQ(treeText(m_dest), m_offered);
    expectNoLeftovers();
}

TEST_F(UpdaterScript, AFailedEarlierRunThatLeftOnlyOldIsRestoredEvenWhenThisOneFails)
{
    ASSERT_TRUE(QDir().rename(m_dest, m_dest + u".old"_s));
    // With the copy made to fail, bundle A can come back to its place just by being restored from
    // .old.
    m_fakes.setMarker(u"ditto.fail"_s, true);

    const ToolRun result = run(UpdaterScripts::imageInstallText(imageValues(), m_fakes.tools()));

    EXPECT_EQ(result.status, 1);
    // A comparison with the text taken before the rename, so the restored bundle has to be
    // complete.
    EXPECT_EQ(treeText(m_dest), m_installed);
    expectNoLeftovers();
}

// Each failure leaves the installed bundle as it was, logs its line, does not relaunch
// and ends with status 1.
TEST_F(UpdaterScript, EveryFailureKeepsTheInstalledBundle)
{
    // One way to fail: arrange breaks a fresh layout, line is what the log must then say.
    struct Case {
        const char *name;
        std::function<void(UpdaterScript &)> arrange;
        QString line;
        // Whether a usable mount point had been found before the failure, in which case the script
        // has to detach it again.
        bool detaches;
    };
    // Captured by value in the steps below, and still right after each prepare(), which uses the
    // same paths.
    const QString src = m_mount + u"/Velmora.app"_s;
    // The first three cases steer the fake attach through files beside the image: .fail makes it
    // fail, .output replaces what it prints. A line with two tab-separated fields names no mount
    // point, and a third field that is no existing folder is refused with the same message.
    const Case cases[] = {
        { "attach fails",
            [](UpdaterScript &t) { writeFile(t.m_image + u".fail"_s, ""); },
            u"hdiutil attach failed:\nhdiutil: attach failed - not a recognizable image"_s,
            false },
        { "no mount line",
            [](UpdaterScript &t) { writeFile(t.m_image + u".output"_s, "/dev/loop9\tsquashfs\n"); },
            u"Couldn't find mount point in hdiutil output."_s,
            false },
        { "mount point is no folder",
            [](UpdaterScript &t) { writeFile(t.m_image + u".output"_s, "/dev/loop9\tsquashfs\t/Volumes/nowhere-9\n"); },
            u"Couldn't find mount point in hdiutil output."_s,
            false },
        { "no bundle on the image",
            [src](UpdaterScript &) { QDir(src).removeRecursively(); },
            u"No .app found inside DMG."_s,
            true },
        { "the bundle is a link",
            [src](UpdaterScript &t) {
                // The link leads to a complete bundle B, yet it must not be accepted as the app on
                // the image.
                QDir().rename(src, t.path(u"elsewhere.app"_s));
                QFile::link(t.path(u"elsewhere.app"_s), src);
            },
            u"No .app found inside DMG."_s,
            true },
        { "the copy fails",
            [](UpdaterScript &t) { t.m_fakes.setMarker(u"ditto.fail"_s, true); },
            u"ditto failed copying "_s + src + u" to "_s + m_dest + u"."_s,
            true },
        { "the copy does not pass the check",
            [src](UpdaterScript &) { writeFile(src + u"/Contents/tampered"_s, "changed after the check"); },
            u"Refused the copy at "_s + m_dest + u".new: it did not pass the signature check; "_s + m_dest
                + u" was kept."_s,
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has prepared a layout already, but each case spoils its own, so each starts with a
        // new one.
        prepare();
        c.arrange(*this);

        const ToolRun result = run(UpdaterScripts::imageInstallText(imageValues(), m_fakes.tools()));

        EXPECT_EQ(result.status, 1) << result.log.toStdString();
        EXPECT_TRUE(result.log.contains(c.line)) << result.log.toStdString();
        // Holds for failures before the copy as well as for those during or after it.
        EXPECT_EQ(treeText(m_dest), m_installed);
        expectNoLeftovers();
        EXPECT_TRUE(QFileInfo::exists(m_image)) << "the image is only deleted after a success";
        const QString calls = m_fakes.calls().join(u'\n');
        // Anchored at the start of the call, because the recorded attach has "-noautoopen " in it,
        // and a plain search for "open " would find that.
        EXPECT_TRUE(m_fakes.calls().filter(QRegularExpression(u"^open "_s)).isEmpty()) << calls.toStdString();
        // Compared both ways: a missing detach fails the case, and so does a detach where no mount
        // point was found.
        EXPECT_EQ(calls.contains(u"hdiutil detach "_s + m_mount + u" -force"_s), c.detaches) << calls.toStdString();
        EXPECT_FALSE(result.log.contains(u"Replaced"_s));
    }
}

TEST_F(UpdaterScript, WaitsForTheParentToQuit)
{
    QProcess parent;
    // Sleeps for ten minutes, far longer than the test waits, so it can't end by itself in
    // between.
    parent.start(u"/bin/sleep"_s, { u"600"_s });
    ASSERT_TRUE(parent.waitForStarted());
    UpdaterScripts::ImageInstall values = imageValues();
    values.parentPid = parent.processId();

    QProcess bash;
    // Started by hand, since run() would block until the script ends, and the script waits for a
    // parent that is still alive.
    bash.start(u"/bin/bash"_s, { writeScript(UpdaterScripts::imageInstallText(values, m_fakes.tools())) });
    ASSERT_TRUE(bash.waitForStarted());
    // While the parent lives the bundle is not touched.
    EXPECT_FALSE(bash.waitForFinished(2000));
    EXPECT_EQ(treeText(m_dest), m_installed);
    // Not even the attach may happen while the script waits.
    EXPECT_TRUE(m_fakes.calls().isEmpty());

    parent.kill();
    // A killed child keeps its pid until it is reaped. This wait reaps it, so the pid is free
    // before the script is given its time to finish.
    parent.waitForFinished();
    ASSERT_TRUE(bash.waitForFinished(60000));
    EXPECT_EQ(bash.exitCode(), 0);
    EXPECT_EQ(treeText(m_dest), m_offered);
    EXPECT_TRUE(contentOf(m_log).contains("Updater started, parent PID " + QByteArray::number(values.parentPid)));
}

// The new bundle does not fit beside the installed one: the copy fails, the installed one
// stays whole.
TEST_F(UpdaterScript, AFullApplicationsVolumeFailsAtTheCopy)
{
    // The size is chosen against the bundles below: the installed one takes 4 MiB, and the new one
    // has 20 MiB of padding, 20971520 bytes against the drive's 16777216. The copy can't fit,
    // however much of the drive is free.
    DriveFixture drive(DriveFixture::Options { .sizeMiB = 16 });
    VELMORA_REQUIRE_DRIVE(drive);
    m_dest = drive.path() + u"/Applications "_s + kOddName + u"/Velmora.app"_s;
    makeBundle(m_dest, "A", 4 << 20);
    // The text from prepare() describes the small bundle at the other path, so it is taken again
    // for this one.
    m_installed = treeText(m_dest);
    makeBundle(m_mount + u"/Velmora.app"_s, "B", 20 << 20);

    const ToolRun result = run(UpdaterScripts::imageInstallText(imageValues(), m_fakes.tools()));

    EXPECT_EQ(result.status, 1) << result.log.toStdString();
    EXPECT_TRUE(result.log.contains(u"ditto failed copying "_s)) << result.log.toStdString();
    // The 4 MiB of padding are part of this comparison, so a bundle cut short would show.
    EXPECT_EQ(treeText(m_dest), m_installed);
    expectNoLeftovers();
}

TEST_F(UpdaterScript, MountUpdaterCopiesTheMountedBundle)
{
    // The mounted script goes through the same copy, check and relaunch as the image one, but
    // without attach and detach.
    const ToolRun result = run(UpdaterScripts::mountedInstallText(mountedValues(), m_fakes.tools()));

    EXPECT_EQ(result.status, 0) << result.log.toStdString();
    EXPECT_EQ(treeText(m_dest), m_offered);
    expectNoLeftovers();
    expectInOrder(result.log, { u"] DMG-mount updater started, parent PID "_s, u"] relaunched "_s + m_dest });
    const QString calls = m_fakes.calls().join(u'\n');
    expectInOrder(calls,
        { u"ditto "_s + m_mount + u"/Velmora.app "_s + m_dest + u".new"_s,
            u"spctl --assess --type execute "_s + m_dest + u".new"_s,
            u"xattr -r -d com.apple.quarantine "_s + m_dest,
            u"open "_s + m_dest });
    EXPECT_FALSE(calls.contains(u"hdiutil"_s)) << "the mount updater neither mounts nor ejects";
}

TEST_F(UpdaterScript, MountUpdaterFailuresKeepTheInstalledBundle)
{
    // There is no field about detaching, as this script doesn't handle the mount.
    struct Case {
        const char *name;
        std::function<void(UpdaterScript &)> arrange;
        QString line;
    };
    const QString src = m_mount + u"/Velmora.app"_s;
    const Case cases[] = {
        { "source missing",
            [src](UpdaterScript &) { QDir(src).removeRecursively(); },
            u"source app missing at "_s + src },
        { "source is a link",
            [src](UpdaterScript &t) {
                // A link in place of the source is reported just like a missing one, although it
                // leads to a complete bundle.
                QDir().rename(src, t.path(u"elsewhere.app"_s));
                QFile::link(t.path(u"elsewhere.app"_s), src);
            },
            u"source app missing at "_s + src },
        { "the copy fails", [](UpdaterScript &t) { t.m_fakes.setMarker(u"ditto.fail"_s, true); }, u"ditto failed"_s },
        { "changed after the watcher's check",
            [src](UpdaterScript &) { writeFile(src + u"/Contents/tampered"_s, "swapped on a writable volume"); },
            u"Refused the copy at "_s + m_dest + u".new"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        c.arrange(*this);

        const ToolRun result = run(UpdaterScripts::mountedInstallText(mountedValues(), m_fakes.tools()));

        // Exactly 1, so a script ended by a signal, which gives -1, doesn't pass as an orderly
        // failure.
        EXPECT_EQ(result.status, 1) << result.log.toStdString();
        EXPECT_TRUE(result.log.contains(c.line)) << result.log.toStdString();
        EXPECT_EQ(treeText(m_dest), m_installed);
        expectNoLeftovers();
        EXPECT_TRUE(m_fakes.calls().filter(QRegularExpression(u"^open "_s)).isEmpty());
    }
}

} // namespace
