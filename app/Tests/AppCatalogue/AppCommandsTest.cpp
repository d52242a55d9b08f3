// As a user would: velmora-tool lists a fixture app and one moved behind a link to the drive,
// answers the denylist, plans the linked app's removal and puts it and its leftovers into the
// Trash of the drive and of the home, where gio finds them.
#include <gtest/gtest.h>

#include <map>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include "AppRelocation/AppManifestStore.h"
#include "Foundation/PerMacFolder.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// One finished or failed call of the tool. A status of -1 means it did not finish in time or never
// started, -2 that it crashed; anything else is its own exit code.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the tool ends. The child inherits this process's environment, so whatever a test
// has set there before the call reaches the tool as well. VELMORA_BUILD_DIR must name the build
// folder, or the program is not found and the run comes back with status -1 and empty output.
ToolRun velmoraTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, arguments);
    ToolRun run;
    if (!tool.waitForFinished(120000))
        return run;
    // QProcess gives a meaningful exit code only after a normal exit, so a crash gets a value of
    // its own that no check for 0, 1 or 64 can match.
    run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -2;
    run.out = tool.readAllStandardOutput();
    run.err = tool.readAllStandardError();
    return run;
}

// Disk use as du reports it, in whole KiB turned into bytes: the output "12", tab, path gives 12 *
// 1024 = 12288. A link named as the argument is measured itself, not its target, which the row of
// the linked app relies on. If du prints nothing, the result is 0.
qint64 duBytes(const QString &path)
{
    QProcess du;
    du.start(u"/usr/bin/du"_s, { u"-sk"_s, path });
    du.waitForFinished();
    return QString::fromUtf8(du.readAllStandardOutput()).section(u'\t', 0, 0).toLongLong() * 1024;
}

// Original path of every item gio lists in the Trash of the home and of every mounted volume.
QStringList gioTrashList()
{
    // gio gets a session bus of its own, which ends with the command, so the listing does not
    // depend on a desktop session around the tests.
    QProcess process;
    process.start(u"dbus-run-session"_s, { u"--"_s, u"gio"_s, u"trash"_s, u"--list"_s });
    // A failure comes back as a single entry holding the error text. The checks that look for an
    // original path then fail and print the reason along with the list.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return { u"<gio failed: "_s + QString::fromUtf8(process.readAllStandardError()) + u'>' };
    QStringList originals;
    // gio prints the trash address, a tab and the original path. Taking everything from the second
    // field on keeps a path whole even if it has a tab in it.
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        originals << line.section(u'\t', 1);
    return originals;
}

// Splits tool output into one row per line and one value per tab. The piece after the last newline
// is dropped, while empty fields within a line stay, so columns keep their positions. It counts on
// the tool to escape newlines within values.
QList<QByteArrayList> rows(const QByteArray &out)
{
    QList<QByteArrayList> lines;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            lines << line.split('\t');
    }
    return lines;
}

// The stages build on each other: list and plan look at the untouched fixtures, the run removes
// them, and the last call needs them gone. A stage moved elsewhere would meet a different state.
TEST(AppCommandsTest, ListThenUninstallTheLinkedAppIntoTheTrash)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    TempHome home;
    const QString id = u"com.example.moved"_s;
    const QString apps = home.file(u"Applications"_s);
    ASSERT_TRUE(QDir().mkpath(apps));
    const FixtureApp plain(apps,
        FixtureApp::Options {
            .name = u"Plain"_s, .identifier = u"com.example.plain"_s, .category = u"public.app-category.utilities"_s });
    // A name with a newline and quotes and no identifier: the awkward case for output that has one
    // line per app.
    const FixtureApp odd(apps, FixtureApp::Options { .name = u"Odd\n'quoted'"_s, .identifier = QString() });
    const QString onDrive = perMacFolder(drive.path()) + u"/Apps"_s;
    ASSERT_TRUE(QDir().mkpath(onDrive));
    // Three filler files of 100 KiB give the bundle a known least size, which the plan is checked
    // against further down.
    const FixtureApp moved(onDrive,
        FixtureApp::Options { .name = u"Moved"_s, .identifier = id, .fillerFiles = 3, .fillerBytes = 100 * 1024 });
    ASSERT_TRUE(plain.isValid() && odd.isValid() && moved.isValid());
    const QString link = apps + u"/Moved.app"_s;
    ASSERT_TRUE(TreeFiles::makeLink(moved.path(), link));
    // Both leftovers carry the bundle identifier as their folder name, which ties them to the app.
    // Each gets a file, so neither folder is empty.
    const QString config = home.file(u".config/"_s + id);
    const QString cache = home.file(u".cache/"_s + id);
    ASSERT_TRUE(TreeFiles::makeFolder(config));
    ASSERT_TRUE(TreeFiles::writeFile(config + u"/settings.json"_s, "{}"));
    ASSERT_TRUE(TreeFiles::makeFolder(cache));
    ASSERT_TRUE(TreeFiles::writeFile(cache + u"/blob"_s, QByteArray(50000, 'b')));

    // The catalogue: never used, so by name; the link with its own size and the link flag.
    const ToolRun listed = velmoraTool({ u"apps"_s, u"list"_s });
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    const QList<QByteArrayList> entries = rows(listed.out);
    ASSERT_EQ(entries.size(), 3) << listed.out.toStdString();
    // The fifth field is true for this app alone, as the other two are real bundles in the folder.
    // The dash stands where a fixture has no category; Plain is the one that sets it.
    const QByteArrayList movedRow {
        "never", QByteArray::number(duBytes(link)), "false", "false", "true", "-", id.toUtf8(), link.toUtf8()
    };
    // Without an identifier the path takes its place, so the last two fields are the same. The
    // newline in the name appears as a backslash and an n, two characters, which keeps the app on
    // one line for rows().
    const QByteArrayList oddRow { "never",
        QByteArray::number(duBytes(odd.path())),
        "false",
        "false",
        "false",
        "-",
        (apps + u"/Odd\\n'quoted'.app"_s).toUtf8(),
        (apps + u"/Odd\\n'quoted'.app"_s).toUtf8() };
    const QByteArrayList plainRow { "never",
        QByteArray::number(duBytes(plain.path())),
        "false",
        "false",
        "false",
        "public.app-category.utilities",
        "com.example.plain",
        plain.path().toUtf8() };
    // The fixtures were made in the order Plain, Odd, Moved, so this order can't come from
    // creation; it is the one by name.
    EXPECT_EQ(entries, (QList<QByteArrayList> { movedRow, oddRow, plainRow }));

    // The denylist, with the Linux places of a macOS entry.
    const ToolRun denied = velmoraTool({ u"apps"_s, u"denylist"_s, home.file(u".config/Code/User"_s) });
    EXPECT_EQ(denied.status, 1);
    EXPECT_TRUE(denied.out.startsWith("Visual Studio Code\tVS Code stores extension state"))
        << denied.out.toStdString();
    // This folder begins with the same text as the denied Code folder but is a different one, so a
    // match must end at a path separator.
    const ToolRun allowed = velmoraTool({ u"apps"_s, u"denylist"_s, home.file(u".config/Code - Insiders"_s) });
    EXPECT_EQ(allowed.status, 0);
    EXPECT_EQ(allowed.out, "allowed\n");

    const ToolRun planned = velmoraTool({ u"uninstall"_s, u"plan"_s, link });
    ASSERT_EQ(planned.status, 0) << planned.err.toStdString();
    const QList<QByteArrayList> items = rows(planned.out);
    ASSERT_EQ(items.size(), 4) << planned.out.toStdString();
    // The size is compared with itself here, so this line fixes just the label and the path. The
    // path is the bundle on the drive although the link was given: the plan follows it.
    EXPECT_EQ(items[0], (QByteArrayList { "Application — Moved.app", items[0].value(1), moved.path().toUtf8() }));
    // 3 * 100 KiB of filler is 307200 bytes, and the bundle holds more than its filler, hence
    // strictly greater.
    EXPECT_GT(items[0].value(1).toLongLong(), 300 * 1024);
    // The link is an item of its own with size 0, so removing the bundle does not leave a dangling
    // link behind.
    EXPECT_EQ(items[1], (QByteArrayList { "Leftover shortcut in /Applications", "0", link.toUtf8() }));
    EXPECT_EQ(items[2].value(0), "Application support files");
    EXPECT_EQ(items[2].value(2), config.toUtf8());
    EXPECT_EQ(items[3].value(0), "Cached data");
    EXPECT_EQ(items[3].value(2), cache.toUtf8());

    const ToolRun removed = velmoraTool({ u"uninstall"_s, u"run"_s, link });
    EXPECT_EQ(removed.status, 0) << removed.out.toStdString() << removed.err.toStdString();
    // Three lines for four planned items: the link gets no line of its own, so its removal is
    // checked separately below.
    EXPECT_EQ(
        removed.out, "removed\tApplication — Moved.app\nremoved\tApplication support files\nremoved\tCached data\n");
    // QFileInfo::exists follows links and is false for a link whose target has gone. The isSymLink
    // test is what catches a dangling link left in the folder.
    for (const QString &gone : { link, moved.path(), config, cache })
        EXPECT_FALSE(QFileInfo::exists(gone) || QFileInfo(gone).isSymLink()) << gone.toStdString();
    EXPECT_TRUE(QFileInfo::exists(plain.path()));
    const QStringList trashed = gioTrashList();
    for (const QString &original : { moved.path(), config, cache })
        EXPECT_TRUE(trashed.contains(original))
            << original.toStdString() << " in " << trashed.join(u", "_s).toStdString();
    // The link is not among the trashed items, though it has left the applications folder.
    EXPECT_FALSE(trashed.contains(link));

    // Run again: everything is gone, which is no success.
    const ToolRun again = velmoraTool({ u"uninstall"_s, u"run"_s, link });
    EXPECT_EQ(again.status, 1);
}

// A moved app uninstalled through its link loses its move record too, as the window's plan
// has it: nothing lists it as moved afterwards. Another app's record stays.
TEST(AppCommandsTest, UninstallingAMovedAppDeletesItsMoveRecord)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state"_s)));
    // The JSON is put together by hand and the path goes in unescaped, so the drive's path must
    // not contain a quote or a backslash. A drive at /mnt/x gives {"nvme_path":"/mnt/x"}.
    ASSERT_TRUE(TreeFiles::writeFile(
        home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.path().toUtf8() + "\"}"));
    const QString apps = home.file(u"Applications"_s);
    const QString onDrive = perMacFolder(drive.path()) + u"/Apps"_s;
    ASSERT_TRUE(QDir().mkpath(apps) && QDir().mkpath(onDrive));
    const FixtureApp moved(onDrive, FixtureApp::Options { .name = u"Gone"_s, .identifier = u"com.example.gone"_s });
    const FixtureApp other(onDrive, FixtureApp::Options { .name = u"Stays"_s, .identifier = u"com.example.stays"_s });
    ASSERT_TRUE(moved.isValid() && other.isValid());
    const QString link = apps + u"/Gone.app"_s;
    ASSERT_TRUE(TreeFiles::makeLink(moved.path(), link));
    ASSERT_TRUE(TreeFiles::makeLink(other.path(), apps + u"/Stays.app"_s));
    // Saves a finished move and returns its id. The identifier is made from the name, "Gone"
    // giving com.example.gone, and has to match the one the fixture bundle was created with. The
    // original path is the place of the link, the other path that of the bundle on the drive.
    const auto recordOf = [](const QString &original, const QString &copy, const QString &name) {
        AppMoveManifest m;
        m.id = QUuid::createUuid();
        m.originalPath = original;
        m.nvmePath = copy;
        m.displayName = name;
        m.bundleID = u"com.example."_s + name.toLower();
        m.phase = AppMovePhase::Done;
        m.startedAt = QDateTime::currentDateTimeUtc();
        m.completedAt = m.startedAt;
        AppManifestStore::shared().save(m);
        return m.id;
    };
    const QUuid gone = recordOf(link, moved.path(), u"Gone"_s);
    const QUuid stays = recordOf(apps + u"/Stays.app"_s, other.path(), u"Stays"_s);

    // The record was saved by this process and is deleted by another, so the two meet in what the
    // store keeps on disk.
    const ToolRun removed = velmoraTool({ u"uninstall"_s, u"run"_s, link });
    ASSERT_EQ(removed.status, 0) << removed.out.toStdString() << removed.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(moved.path()));
    QList<QUuid> left;
    // Loaded after the tool has ended, so the list shows its deletion. Ids are compared because
    // they are unique to each record.
    for (const AppMoveManifest &m : AppManifestStore::shared().loadAll())
        left << m.id;
    EXPECT_FALSE(left.contains(gone)) << "the uninstalled app is still recorded as moved";
    EXPECT_TRUE(left.contains(stays));
}

} // namespace

namespace
{

// Headless, as the integration scripts drive it: each offloader command prints its status
// lines and ends with the last error (exit 1) or nothing (exit 0).
TEST(AppCommandsTest, OffloadListRestoreAndRemove)
{
    DriveFixture drive(DriveFixture::Options { .sizeMiB = 400 });
    VELMORA_REQUIRE_DRIVE(drive);
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(perMacFolder(drive.path())));
    const QString apps = home.file(u"Applications"_s);
    ASSERT_TRUE(QDir().mkpath(apps));
    const QString id = u"com.example.tool"_s;
    // The space in the name separates it from the identifier: status lines show the name, while
    // the archive folder and the later commands use the identifier.
    const FixtureApp app(apps, FixtureApp::Options { .name = u"Tool Pad"_s, .identifier = id, .fillerFiles = 2 });
    ASSERT_TRUE(app.isValid());
    const QString cache = home.file(u".cache/"_s + id);
    ASSERT_TRUE(TreeFiles::makeFolder(cache));
    ASSERT_TRUE(TreeFiles::writeFile(cache + u"/blob"_s, QByteArray(5000, 'b')));
    const QString archive = perMacFolder(drive.path()) + u"/Offloaded/"_s + id;
    // Compared byte for byte, so the curly quotes and the ellipsis must be stored as UTF-8 in this
    // source too.
    const QByteArray offloaded =
        "Preparing to offload “Tool Pad”…\nQuitting “Tool Pad”…\nCopying “Tool Pad” and its data to your fast drive…\n";

    const ToolRun out = velmoraTool({ u"offload"_s, app.path(), u"--drive"_s, drive.path() });
    ASSERT_EQ(out.status, 0) << out.err.toStdString();
    EXPECT_EQ(out.out, offloaded);
    EXPECT_TRUE(out.err.isEmpty()) << out.err.toStdString();
    // Offloading moves: the bundle must have left its place, not just been copied.
    EXPECT_FALSE(QFile::exists(app.path()));

    const ToolRun listed = velmoraTool({ u"offload"_s, u"list"_s });
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_EQ(rows(listed.out), (QList<QByteArrayList> { { id.toUtf8(), "Tool Pad", "2", archive.toUtf8() } }));

    // Restore takes the identifier, since the bundle's path no longer exists at this point.
    const ToolRun back = velmoraTool({ u"offload"_s, u"restore"_s, id, u"--drive"_s, drive.path() });
    ASSERT_EQ(back.status, 0) << back.err.toStdString();
    EXPECT_EQ(back.out, "Restoring “Tool Pad” to this Mac…\n");
    // A file deep in the bundle and one in the cache show that contents came back, not just the
    // folders. The archive must be gone, or the app would be kept twice.
    EXPECT_TRUE(QFile::exists(app.path() + u"/Contents/Info.plist"_s));
    EXPECT_TRUE(QFile::exists(cache + u"/blob"_s));
    EXPECT_FALSE(QFile::exists(archive));

    // The restore emptied the archive, so the app is offloaded once more to give remove something
    // to delete.
    ASSERT_EQ(velmoraTool({ u"offload"_s, app.path(), u"--drive"_s, drive.path() }).status, 0);
    const ToolRun removed = velmoraTool({ u"offload"_s, u"remove"_s, id, u"--drive"_s, drive.path() });
    ASSERT_EQ(removed.status, 0) << removed.err.toStdString();
    EXPECT_EQ(removed.out, "Removing “Tool Pad”…\n");
    EXPECT_EQ(rows(velmoraTool({ u"offload"_s, u"list"_s }).out), QList<QByteArrayList> {});

    // Failures end with their sentence and status 1.
    const FixtureApp other(apps, FixtureApp::Options { .name = u"Other"_s, .identifier = u"com.example.other"_s });
    // Unplugging comes last because every earlier step needs the drive.
    ASSERT_TRUE(drive.unplug());
    const ToolRun unplugged = velmoraTool({ u"offload"_s, other.path(), u"--drive"_s, drive.path() });
    EXPECT_EQ(unplugged.status, 1);
    // The first status line is still printed, to standard output, before the missing drive is
    // noticed; the error sentence goes to standard error. The bundle must be left where it was.
    EXPECT_EQ(unplugged.out, "Preparing to offload “Other”…\n");
    EXPECT_EQ(unplugged.err, "Your fast drive isn’t connected. Reconnect it and try again.\n");
    EXPECT_TRUE(QFile::exists(other.path()));
    // An identifier with no archive is a failed command and gives 1, while a call without
    // arguments is a wrong call and gives 64. Scripts can tell the two apart.
    EXPECT_EQ(velmoraTool({ u"offload"_s, u"restore"_s, u"com.example.nothing"_s }).status, 1);
    EXPECT_EQ(velmoraTool({ u"offload"_s }).status, 64);
}

} // namespace

namespace
{

// What GNU du counts for a leftover: the whole tree in bytes of allocated blocks, less the
// folders' own blocks, which the uninstaller's sizes leave out (they count what the folders
// hold).
qint64 duLeftoverBytes(const QString &path)
{
    QProcess du;
    du.start(u"/usr/bin/du"_s, { u"-s"_s, u"-B1"_s, u"--"_s, path });
    du.waitForFinished();
    const qint64 tree = QString::fromUtf8(du.readAllStandardOutput()).section(u'\t', 0, 0).toLongLong();
    QProcess folders;
    // find reports %b in units of 512 bytes whatever the file system's block size, hence the
    // factor below. It does not enter links, so a linked folder adds nothing.
    folders.start(u"/usr/bin/find"_s, { path, u"-type"_s, u"d"_s, u"-printf"_s, u"%b\n"_s });
    folders.waitForFinished();
    qint64 own = 0;
    for (const QString &blocks : QString::fromUtf8(folders.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        own += blocks.toLongLong() * 512;
    return tree - own;
}

// The headless caches total: per app its leftovers as the uninstaller finds them, then the
// sum, checked against du over the same places; an app with none gives 0 and a moved app's
// leftovers count.
TEST(AppCommandsTest, CachesTotalAgreesWithDu)
{
    // No drive fixture here: the moved app sits in an ordinary folder outside Applications, which
    // is enough for a link to point to.
    TempHome home;
    const QString apps = home.file(u"Applications"_s);
    ASSERT_TRUE(QDir().mkpath(apps));
    const FixtureApp plain(apps, FixtureApp::Options { .name = u"Plain"_s, .identifier = u"com.example.plain"_s });
    const FixtureApp bare(apps, FixtureApp::Options { .name = u"Bare"_s, .identifier = u"com.example.bare"_s });
    const QString elsewhere = home.file(u"drive"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const FixtureApp moved(elsewhere, FixtureApp::Options { .name = u"Moved"_s, .identifier = u"com.example.moved"_s });
    ASSERT_TRUE(plain.isValid() && bare.isValid() && moved.isValid());
    ASSERT_TRUE(TreeFiles::makeLink(moved.path(), apps + u"/Moved.app"_s));

    // Expected places per identifier. Bare is left out because it gets no leftovers.
    std::map<QString, QStringList> places;
    for (const QString &id : { u"com.example.plain"_s, u"com.example.moved"_s }) {
        const QString config = home.file(u".config/"_s + id);
        const QString cache = home.file(u".cache/"_s + id);
        // Nested folders make three levels whose own blocks have to be taken off again, so a total
        // that counts folders would show.
        ASSERT_TRUE(TreeFiles::makeFolder(config + u"/deep/er"_s));
        ASSERT_TRUE(TreeFiles::writeFile(config + u"/settings.json"_s, "{}"));
        ASSERT_TRUE(TreeFiles::writeFile(config + u"/deep/er/state"_s, QByteArray(70'000, 's')));
        ASSERT_TRUE(TreeFiles::makeFolder(cache));
        // Sizes run from 3,000 to 60,000 bytes and none is a multiple of 4096, so counting file
        // lengths instead of allocated blocks gives a different sum.
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(TreeFiles::writeFile(cache + u"/blob"_s + QString::number(i), QByteArray(3'000 * (i + 1), 'b')));
        // A link inside is counted as itself, never followed.
        ASSERT_TRUE(TreeFiles::makeLink(u"/usr"_s, cache + u"/usr-link"_s));
        places[id] = { config, cache };
    }

    const ToolRun run = velmoraTool({ u"apps"_s, u"caches-total"_s });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QList<QByteArrayList> lines = rows(run.out);
    // One row for each of the three apps and a last one for the sum.
    ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
    std::map<QString, qint64> perApp;
    // Each row has the size first and the identifier second. Keying by identifier leaves the order
    // of the apps open.
    for (int i = 0; i < 3; ++i)
        perApp[QString::fromUtf8(lines[i].value(1))] = lines[i].value(0).toLongLong();
    qint64 expectedTotal = 0;
    for (const auto &[id, paths] : places) {
        qint64 expected = 0;
        for (const QString &path : paths)
            expected += duLeftoverBytes(path);
        EXPECT_EQ(perApp[id], expected) << id.toStdString();
        // The files written for each app come to 700,002 bytes. This bound keeps a failed du,
        // which reads as 0, from agreeing with a tool that found nothing.
        EXPECT_GT(expected, 100'000);
        expectedTotal += expected;
    }
    EXPECT_EQ(perApp[u"com.example.bare"_s], 0);
    // The sum stands alone on its line, without a label.
    ASSERT_EQ(lines[3].size(), 1);
    EXPECT_EQ(lines[3].value(0).toLongLong(), expectedTotal);
    EXPECT_EQ(velmoraTool({ u"apps"_s, u"caches-total"_s, u"extra"_s }).status, 64);
}

} // namespace
