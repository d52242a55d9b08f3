// Through velmora-tool as a user would: the manifests the store loads, one line each, with a
// control character in a name escaped, a bundle's version text, and a signed app moved to a
// real drive, started through its old path and moved back; recovery of an interrupted move.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "AppRelocation/AppManifestStore.h"
#include "AppCatalogue/EngineFiles.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformPaths.h"
#include "Relocation/MoveManifest.h"
#include "Relocation/TreeDigest.h"
#include "RestorePoints/RestorePointStore.h"
#include "Support/AppSystemRoot.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/VelmoraToolRun.h"

using namespace Qt::StringLiterals;

namespace
{

// Result of one run: status is the exit code, -1 if the tool didn't start or finish in time, -2 if
// it crashed. Neither negative value can pass for a real code such as 0 or 64.
struct ToolRun {
    int status = -1;
    QByteArray out;
};

// Runs the built tool with the test process's own environment, so whatever a test sets there
// before the call also holds for the child.
ToolRun velmoraTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, arguments);
    ToolRun run;
    // The early return keeps status at -1 and out empty, so a hung or unstartable tool shows up as
    // a status mismatch in the caller.
    if (!tool.waitForFinished(60000))
        return run;
    // An exit code means something only after a normal exit, so a crash is mapped to its own value
    // first.
    run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -2;
    run.out = tool.readAllStandardOutput();
    return run;
}

// The drive with this Mac's folder, named by the service status in the home.
bool useDrive(const TempHome &home, const QString &drive)
{
    // Both folders have to exist before the status file is written. The drive path goes into the
    // JSON unescaped, so it must hold no quote or backslash: /media/x gives
    // {"nvme_path":"/media/x"}.
    return QDir().mkpath(perMacFolder(drive)) && QDir().mkpath(home.file(u".velmora/state"_s))
        && TreeFiles::writeFile(
            home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.toUtf8() + "\"}");
}

// Builds a record in memory; the caller saves it. The original path is made from the name, so a
// control character in the name ends up in both columns of the listing.
AppMoveManifest manifest(const QString &name, qint64 startedAt, AppMovePhase phase, const QString &nvmePath)
{
    AppMoveManifest m;
    m.id = QUuid::createUuid();
    m.originalPath = u"/Applications/"_s + name + u".app"_s;
    m.nvmePath = nvmePath;
    m.displayName = name;
    m.startedAt = QDateTime::fromSecsSinceEpoch(startedAt, Qt::UTC);
    m.phase = phase;
    return m;
}

TEST(AppRelocationCommandsTest, ManifestsNewestFirst)
{
    TempHome home;
    // The older record is saved first, so a listing in the order of saving would fail the
    // newest-first check.
    const AppMoveManifest older = manifest(u"Old"_s, 1700000000, AppMovePhase::Done, u"/media/fast/Apps/Old.app"_s);
    // The drive path is left empty on purpose: this row has to end right after the arrow and its
    // space.
    const AppMoveManifest newer = manifest(u"Two\nLines"_s, 1710000000, AppMovePhase::Copying, QString());
    AppManifestStore::shared().save(older);
    AppManifestStore::shared().save(newer);
    const ToolRun run = velmoraTool({ u"app-manifests"_s });
    ASSERT_EQ(run.status, 0);
    // The expected text holds a backslash followed by the letter n, not a line break, so each
    // manifest stays on one line even when its name spans two.
    EXPECT_EQ(run.out,
        uuidText(newer.id).toUtf8() + "\tcopying\tTwo\\nLines\t/Applications/Two\\nLines.app → \n"
            + uuidText(older.id).toUtf8() + "\tdone\tOld\t/Applications/Old.app → /media/fast/Apps/Old.app\n");
    // A surplus argument is a usage error, reported as 64.
    EXPECT_EQ(velmoraTool({ u"app-manifests"_s, u"extra"_s }).status, 64);
}

TEST(AppRelocationCommandsTest, VersionOfABundle)
{
    TempHome home;
    QTemporaryDir dir;
    FixtureApp::Options options;
    options.shortVersion = u"2.4.1"_s;
    options.version = u"1187"_s;
    const FixtureApp fixture(dir.path(), options);
    ASSERT_TRUE(fixture.isValid());
    const ToolRun run = velmoraTool({ u"app-version"_s, fixture.path() });
    ASSERT_EQ(run.status, 0);
    // Both bundle values appear: short version 2.4.1 and version 1187 become "v2.4.1 (1187)".
    EXPECT_EQ(run.out, "v2.4.1 (1187)\n");
    // A bundle that isn't there still gets a line of text, so a reader of the output finds an
    // answer either way.
    EXPECT_EQ(velmoraTool({ u"app-version"_s, dir.path() + u"/Missing.app"_s }).out, "unknown version\n");
    EXPECT_EQ(velmoraTool({ u"app-version"_s }).status, 64);
}

TEST(AppRelocationCommandsTest, MoveStartThroughTheOldPathAndMoveBack)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_BUNDLE_DIR", QStringLiteral(VELMORA_BUNDLE_DIR));
    AppSystemRoot system;
    ASSERT_TRUE(system.isValid());
    // app-move below is given just the app's path; the drive it moves to comes from the status
    // file written here.
    ASSERT_TRUE(useDrive(home, drive.path()));
    const FixtureApp app = system.add(PlatformPaths::applicationsFolder(),
        FixtureApp::Options { .name = u"Signed Viewer"_s,
            .identifier = u"com.example.signedviewer"_s,
            .withFramework = true,
            .fillerFiles = 4,
            .fillerBytes = 30000 });
    ASSERT_TRUE(app.isValid());
    QString signError;
    // Signing changes the bundle's files, so it has to come before the digest that every later
    // comparison uses.
    ASSERT_TRUE(app.sign(u"-"_s, {}, &signError)) << signError.toStdString();
    const std::optional<QString> before = treeDigest(app.path());
    // Without this check a failed digest here and another one later would be two empty optionals,
    // which compare equal.
    ASSERT_TRUE(before);
    const QString copy = perMacFolder(drive.path()) + u"/Apps/Signed Viewer.app"_s;

    const VelmoraToolRun out = runVelmoraTool(u"app-move"_s, { app.path() });
    ASSERT_TRUE(out.finished);
    ASSERT_EQ(out.exitCode, 0) << out.err.toStdString();
    ASSERT_TRUE(out.out.startsWith("done\t")) << out.out.toStdString();
    // The output is "done", a tab and the id. mid(5) skips those five characters and trimmed()
    // drops the line end; text that is no id parses to a null one, caught next.
    const QUuid id = QUuid::fromString(QString::fromUtf8(out.out.mid(5).trimmed()));
    ASSERT_FALSE(id.isNull());
    // A failed Dock refresh doesn't change the exit code, so it can be noticed only in the error
    // output.
    EXPECT_FALSE(out.err.contains("AppRelocatorEngine.step7: Dock refresh failed (non-fatal): "))
        << out.err.toStdString();
    // The old place must now be a link to exactly the drive copy, and that copy must have the same
    // digest as the signed original.
    EXPECT_EQ(EngineFiles::readLink(app.path()), copy);
    EXPECT_EQ(treeDigest(copy), before);

    // Started through its old place, it runs from the drive.
    app.clearMarker();
    QProcess started;
    started.start(app.path() + u"/Contents/MacOS/Signed Viewer"_s, {});
    // The pid is asked of the fixture and checked before use, since the signal below goes to that
    // very process.
    const std::optional<qint32> pid = app.waitUntilStarted();
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGTERM);
    // Gives the app up to ten seconds to end, so that it isn't still running from the drive copy
    // while the next step moves that copy away.
    started.waitForFinished(10000);

    // The way back is found from the manifest id alone; no path is passed.
    const VelmoraToolRun back = runVelmoraTool(u"app-move-back"_s, { uuidText(id) });
    ASSERT_TRUE(back.finished);
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    // A link to a directory could also pass for a directory, so the link is ruled out separately.
    EXPECT_FALSE(EngineFiles::isSymlink(app.path()));
    EXPECT_TRUE(EngineFiles::isDirectory(app.path()));
    EXPECT_EQ(treeDigest(app.path()), before);
    EXPECT_FALSE(EngineFiles::exists(copy));
    // Read in this process from the store the tool wrote to. One record means the move back
    // updated the move's own manifest instead of adding a second.
    const auto manifests = AppManifestStore::shared().loadAll();
    ASSERT_EQ(manifests.size(), 1u);
    // A successful move back ends as Cancelled, and lastError then carries a restored_by_user_at_
    // marker, so text in that field doesn't by itself mean a failure.
    EXPECT_EQ(manifests[0].phase, AppMovePhase::Cancelled);
    EXPECT_TRUE(manifests[0].lastError->startsWith(u"restored_by_user_at_"_s));

    // Both moves left a restore-point item and a transfer event; each tool run finished its
    // point before it ended.
    std::vector<RestoreOp> ops;
    for (const RestorePoint &point :
        RestorePointStore::loadAll(perMacFolder(drive.path()) + u"/.timemachine/restore-points"_s)) {
        for (const RestorePointItem &item : point.items) {
            // Matching by manifest id leaves out items that belong to anything other than this
            // move.
            if (item.moveManifestID == id) {
                ops.push_back(item.op);
                EXPECT_EQ(rawValue(point.status), u"active"_s) << point.summary.toStdString();
            }
        }
    }
    // The order in which points load isn't part of the check, so the operations are sorted by enum
    // value. The list must then be exactly one Move and one MoveBack; a missing or doubled item
    // fails.
    std::sort(ops.begin(), ops.end());
    EXPECT_EQ(ops, (std::vector<RestoreOp> { RestoreOp::Move, RestoreOp::MoveBack }));
    QFile events(home.file(u".velmora/state/transfer-events.ndjson"_s));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    const QByteArray lines = events.readAll();
    // Two events, one per tool run, and between them both directions have to appear.
    EXPECT_EQ(lines.count("\"apps_relocator\""), 2) << lines.toStdString();
    EXPECT_TRUE(lines.contains("\"out\"") && lines.contains("\"in\"")) << lines.toStdString();

    // A second move back has nothing to bring: the move is no longer committed.
    const VelmoraToolRun again = runVelmoraTool(u"app-move-back"_s, { uuidText(id) });
    // The id is valid and its manifest exists, so this is exit code 1 and not the usage code 64;
    // the message names the phase the first move back left.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("currently: cancelled")) << again.err.toStdString();
}

// The tool's rollback of an app's restore point brings the app back through the same engine
// as the application does.
TEST(AppRelocationCommandsTest, RestorePointRollbackMovesTheAppBack)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_BUNDLE_DIR", QStringLiteral(VELMORA_BUNDLE_DIR));
    AppSystemRoot system;
    ASSERT_TRUE(system.isValid());
    ASSERT_TRUE(useDrive(home, drive.path()));
    const FixtureApp app = system.add(PlatformPaths::applicationsFolder(),
        FixtureApp::Options { .name = u"Rolled Viewer"_s, .identifier = u"com.example.rolledviewer"_s, .fillerFiles = 2 });
    ASSERT_TRUE(app.isValid());
    QString signError;
    ASSERT_TRUE(app.sign(u"-"_s, {}, &signError)) << signError.toStdString();
    const std::optional<QString> before = treeDigest(app.path());
    const QString copy = perMacFolder(drive.path()) + u"/Apps/Rolled Viewer.app"_s;
    const VelmoraToolRun moved = runVelmoraTool(u"app-move"_s, { app.path() });
    ASSERT_EQ(moved.exitCode, 0) << moved.err.toStdString();
    // Kept as text because it is handed straight to the next command as its --manifest value.
    const QString id = QString::fromUtf8(moved.out.mid(5).trimmed());
    ASSERT_TRUE(EngineFiles::isSymlink(app.path()));

    // Ties a restore point to the move through the manifest id. It is recorded after the move, so
    // that "latest" in the rollback below picks it.
    const VelmoraToolRun recorded = runVelmoraTool(u"restore-points"_s,
        { u"record"_s, app.path(), copy, u"--kind"_s, u"app"_s, u"--trigger"_s, u"appMove"_s, u"--manifest"_s, id });
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err.toStdString();
    const VelmoraToolRun rolled = runVelmoraTool(u"restore-points"_s, { u"rollback"_s, u"latest"_s });
    EXPECT_EQ(rolled.exitCode, 0) << rolled.out.toStdString() << rolled.err.toStdString();
    // Checked besides the exit code, so that a rollback which merely reports the app as immovable
    // can't pass.
    EXPECT_FALSE(rolled.out.contains("can’t be moved back")) << rolled.out.toStdString();
    EXPECT_FALSE(EngineFiles::isSymlink(app.path()));
    // The app has to come back whole, with the digest taken before it left, and the drive copy has
    // to be gone.
    EXPECT_EQ(treeDigest(app.path()), before);
    EXPECT_FALSE(EngineFiles::exists(copy));
}

// A bundle name that is not valid UTF-8 reaches the tool as bytes: it is refused for what it
// is, and a bundle whose name the lossy reading would give is never moved in its place.
TEST(AppRelocationCommandsTest, ANameTheEncodingCannotHoldIsRefusedAndNothingMoves)
{
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_BUNDLE_DIR", QStringLiteral(VELMORA_BUNDLE_DIR));
    // A plain temporary folder serves as the drive, since no move in this test is meant to get as
    // far as copying.
    QTemporaryDir drive;
    ASSERT_TRUE(useDrive(home, drive.path()));
    // With the target folder in place, its absence can't be the reason for the refusal.
    ASSERT_TRUE(QDir().mkpath(perMacFolder(drive.path()) + u"/Apps"_s));
    const QString apps = home.file(u"Applications"_s);
    // The look-alike the replacement character spells, a real app.
    const FixtureApp lookAlike(apps, u"Caf\uFFFD"_s, u"com.example.lookalike"_s);
    ASSERT_TRUE(lookAlike.isValid());
    // The byte E9 followed by a dot is not valid UTF-8, and a lossy decoding turns it into U+FFFD,
    // the look-alike's name. The path stays a QByteArray because a QString couldn't carry that
    // byte. The script below spells it in octal: 351 is 3*64 + 5*8 + 1 = 233, or E9.
    const QByteArray odd = QFile::encodeName(apps) + "/Caf\xe9.app";
    // The system call takes the bytes as they are, with no conversion from a QString on the way.
    ASSERT_EQ(::mkdir(odd.constData(), 0755), 0);
    // The refusal must hold with --override too. For the empty list value(0) is an empty string,
    // and the script's ${2:+...} then passes no argument at all instead of an empty one.
    for (const QStringList &flags : { QStringList {}, QStringList { u"--override"_s } }) {
        SCOPED_TRACE(flags.join(u' ').toStdString());
        QProcess tool;
        // The refusal is looked for in the error output and "done" in the standard output, so the
        // two must not be merged.
        tool.setProcessChannelMode(QProcess::SeparateChannels);
        // The shell hands the tool the bytes themselves, as a Finder drop or a terminal would.
        tool.start(u"/bin/sh"_s,
            QStringList { u"-c"_s, u"exec \"$0\" app-move \"$(printf '%s/Caf\\351.app' \"$1\")\" ${2:+\"$2\"}"_s,
                qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, apps, flags.value(0) });
        ASSERT_TRUE(tool.waitForFinished(60000));
        const QByteArray err = tool.readAllStandardError();
        // The script uses exec, so the tool replaces the shell and this is the tool's own exit
        // code.
        EXPECT_EQ(tool.exitCode(), 2) << err.toStdString();
        // The message shows the bad byte percent-encoded as %E9, which keeps the line itself
        // readable text.
        EXPECT_TRUE(err.contains("Caf%E9.app is not valid in this system's file-name encoding")) << err.toStdString();
        EXPECT_FALSE(tool.readAllStandardOutput().contains("done"));
        EXPECT_FALSE(EngineFiles::isSymlink(lookAlike.path()));
        EXPECT_TRUE(EngineFiles::isDirectory(lookAlike.path()));
        struct stat facts {
        };
        // lstat doesn't follow links, so a link left in place of the folder would fail the
        // directory check below.
        EXPECT_EQ(::lstat(odd.constData(), &facts), 0);
        EXPECT_TRUE(S_ISDIR(facts.st_mode));
        EXPECT_TRUE(AppManifestStore::shared().loadAll().empty());
    }
}

TEST(AppRelocationCommandsTest, RefusedMovesWriteNothingAndRecoveryReports)
{
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_BUNDLE_DIR", QStringLiteral(VELMORA_BUNDLE_DIR));
    QTemporaryDir drive;
    ASSERT_TRUE(useDrive(home, drive.path()));
    const QString apps = home.file(u"Applications"_s);
    const FixtureApp app(apps, u"Viewer"_s, u"com.example.viewer"_s);
    ASSERT_TRUE(app.isValid());
    // Already on the drive: the pre-check refuses before anything is written.
    ASSERT_TRUE(QDir().mkpath(perMacFolder(drive.path()) + u"/Apps/Viewer.app"_s));
    // The empty Viewer.app folder made just above is enough to count as an existing copy.
    const VelmoraToolRun refused = runVelmoraTool(u"app-move"_s, { app.path() });
    EXPECT_EQ(refused.exitCode, 2) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("There's already a copy on NVMe at ")) << refused.err.toStdString();
    EXPECT_TRUE(AppManifestStore::shared().loadAll().empty());
    // Calls that are malformed give 64, while a well-formed move that is refused gives 2.
    EXPECT_EQ(runVelmoraTool(u"app-move"_s, {}).exitCode, 64);
    EXPECT_EQ(runVelmoraTool(u"app-move-back"_s, { u"not-an-id"_s }).exitCode, 64);

    // Sets up the state of a move cut off while copying: the source is still a real folder, the
    // empty drive folder stands for the partial copy, and the manifest says Copying.
    AppMoveManifest interrupted =
        manifest(u"Viewer"_s, 1710000000, AppMovePhase::Copying, perMacFolder(drive.path()) + u"/Apps/Viewer.app"_s);
    // The helper points below /Applications; recovery has to find the fixture in the temporary
    // home instead.
    interrupted.originalPath = app.path();
    AppManifestStore::shared().save(interrupted);
    const VelmoraToolRun recovered = runVelmoraTool(u"app-recover"_s, {});
    ASSERT_EQ(recovered.exitCode, 0) << recovered.err.toStdString();
    // The first line is the number of recovered moves, followed by one line with the id and the
    // actions. The source was intact, so only the partial copy had to go.
    EXPECT_EQ(recovered.out,
        "1\n" + uuidText(interrupted.id).toUtf8()
            + "\tRecovered at launch — actions: [source_is_real_directory_no_restore_needed, "
              "removed_partial_nvme_copy]\n");
    EXPECT_FALSE(QFileInfo::exists(perMacFolder(drive.path()) + u"/Apps/Viewer.app"_s));
    EXPECT_TRUE(QFileInfo(app.path()).isDir());
    // Recovery settles the record, so a second run finds nothing to do and prints a zero.
    EXPECT_EQ(runVelmoraTool(u"app-recover"_s, {}).out, "0\n");
}

} // namespace
