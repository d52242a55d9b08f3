/*
 * Checks how the volume manager turns entries into an rclone combine remote, probes a remote
 * before use, and picks this computer's folder and the cache folder on a reported drive. Work
 * happens in a VolumeHome, and a call that returns a future is waited for with awaitFuture before
 * its effects are looked at. Config tests read the outcome back from the real rclone's config dump
 * or from the arguments that a small script records. Drive tests mount a DriveFixture and write
 * its path into status.json, where the static lookups find it.
 */
#include <optional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "CloudFixtures.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/RcloneClient.h"
#include "Foundation/PerMacFolder.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using Entry = CloudMountManager::Entry;

// The values fill Entry by position: id, title, icon, local flag, remote, local path, type, peer.
// Without a path the entry is still local, and upstreamsValue ends its member at the colon.
Entry localEntry(const std::optional<QString> &path)
{
    return { u"Home"_s, u"Home"_s, u"externaldrive.fill"_s, true, std::nullopt, path, std::nullopt, std::nullopt };
}

Entry accountEntry(const QString &id, const QString &remote)
{
    return { id, id, u"cloud.fill"_s, false, remote, std::nullopt, u"webdav"_s, std::nullopt };
}

// Sets both a remote and a peer. CloudMountManager::entries gives a device just the peer, so a
// test that wants one in the combine has to name the remote itself.
Entry deviceEntry(const QString &id, const QString &remote)
{
    return { id, id, u"laptopcomputer"_s, false, remote, std::nullopt, u"ruzoda"_s, u"12D3KooWabcd"_s };
}

// A manager in a fresh home with a private rclone configuration, its log lines collected.
class VolumeHome
{
public:
    VolumeHome()
    {
        manager.setRemoteManager(nullptr);
        QObject::connect(&manager, &CloudMountManager::logged, [this](const QString &line) { logged.append(line); });
    }

    // The rclone configuration as JSON.
    nlohmann::json dump() const
    {
        const QString text = cloud.rclone({ u"config"_s, u"dump"_s });
        // The `false` turns parse exceptions off. Unreadable output comes back as discarded and is
        // replaced by an empty object, so a `contains` check fails instead of the test throwing.
        const auto json = nlohmann::json::parse(text.toStdString(), nullptr, false);
        return json.is_discarded() ? nlohmann::json::object() : json;
    }

    QStringList lsf(const QString &location) const
    {
        return cloud.listSorted(location);
    }

    // A program standing in for rclone: records its arguments (one a line) and runs `body`.
    QString fakeRclone(const QByteArray &body) const
    {
        // The path is the same on each call, so a second script replaces the first, while the
        // argument file is only appended to. A run with `lsf a:` adds the lines `lsf`, `a:` and
        // `---`; the exit status of `body` is what the manager sees.
        const QString path = cloud.file(u"bin/rclone"_s);
        CloudHome::writeProgram(path,
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$HOME/rclone-args\"\necho --- >> \"$HOME/rclone-args\"\n"
                + body);
        return path;
    }

    QStringList recordedArguments() const
    {
        return cloud.lines(u"rclone-args"_s);
    }

    void writeStatus(const nlohmann::json &status) const
    {
        ASSERT_TRUE(CloudHome::writeFile(cloud.file(u".velmora/state/status.json"_s), QByteArray::fromStdString(status.dump())));
    }

    // Declared first so that the home exists before the manager is constructed and outlives it, as
    // members are destroyed in reverse order.
    CloudHome cloud;
    CloudMountManager manager;
    QStringList logged;
};

struct ConfigCase {
    const char *name;
    QList<Entry> entries;
    QString expected;
    bool local;
};

// Each member becomes `name=remote:path` inside one pair of double quotes, and a space joins the
// members. The quotes keep `Google Drive` in one piece, and they keep `--dry-run` from standing at
// the start of an argument, where rclone would take it for an option.
const ConfigCase kConfigCases[] = {
    { "ThePartsThreeMembers",
        { localEntry(u"/Volumes/NVMe/VELM-Desk"_s),
            accountEntry(u"Google Drive"_s, u"gdrive"_s),
            deviceEntry(u"Desk Mac"_s, u"VLRuzoda_12D3KooWabcd"_s) },
        uR"("Home=VelmoraLocal:/Volumes/NVMe/VELM-Desk" "Google Drive=gdrive:" "Desk Mac=VLRuzoda_12D3KooWabcd:")"_s,
        true },
    { "NoLocalMember", { accountEntry(u"Work"_s, u"work"_s) }, uR"("Work=work:")"_s, false },
    { "APathlessLocalMemberEndsAtTheColon", { localEntry(std::nullopt) }, uR"("Home=VelmoraLocal:")"_s, true },
    { "NoMembers", {}, QString(), false },
    { "AnOptionLikeNameStaysInsideTheValue", { accountEntry(u"--dry-run"_s, u"--dry-run"_s) }, uR"("--dry-run=--dry-run:")"_s, false },
};

TEST(CloudMountConfigTest, TheCombineRemoteHoldsTheUpstreamsValueByteForByte)
{
    const std::optional<QString> rclone = RcloneClient::locateRclone();
    ASSERT_TRUE(rclone);
    for (const ConfigCase &c : kConfigCases) {
        SCOPED_TRACE(c.name);
        // A new home per case: a VelmoraLocal left by the first case would fail the second, which
        // expects none.
        VolumeHome home;
        EXPECT_EQ(CloudMountManager::upstreamsValue(c.entries, u"VelmoraLocal"_s), c.expected);
        // The future holds a failure message, so an empty optional means success.
        const std::optional<QString> failure = awaitFuture(home.manager.buildConfig(*rclone, c.entries));
        EXPECT_FALSE(failure) << failure.value_or(QString()).toStdString();
        const nlohmann::json config = home.dump();
        ASSERT_TRUE(config.contains("VelmoraCloud")) << config.dump();
        EXPECT_EQ(config["VelmoraCloud"].value("type", ""), "combine");
        EXPECT_EQ(QString::fromStdString(config["VelmoraCloud"].value("upstreams", "<none>")), c.expected);
        EXPECT_EQ(config.contains("VelmoraLocal"), c.local) << config.dump();
        EXPECT_TRUE(home.logged.contains(u"combine upstreams: "_s + c.expected)) << home.logged.join(u'\n').toStdString();
    }
}

// Follows the names through to real files: a local folder, an alias remote with a space in its
// name, and a WebDAV server in the place of a device each have to appear as a top folder with
// their own content.
TEST(CloudMountConfigTest, ThreeRealMembersListAsOneFolderEach)
{
    VolumeHome home;
    const QString local = home.cloud.folder(u"drive/VELM-Desk"_s);
    ASSERT_TRUE(TreeFiles::writeFile(local + u"/notes.txt"_s, "mine"));
    const QString files = home.cloud.folder(u"my files"_s);
    ASSERT_TRUE(TreeFiles::writeFile(files + u"/report.pdf"_s, "pdf"));
    const QString shared = home.cloud.folder(u"shared"_s);
    ASSERT_TRUE(TreeFiles::writeFile(shared + u"/photo.jpg"_s, "jpg"));
    WebDavServer server(shared);
    ASSERT_TRUE(server.isRunning());
    int status = -1;
    // buildConfig creates just the local and combine remotes, so those that the accounts and
    // devices refer to have to be configured beforehand.
    home.cloud.rclone({ u"config"_s, u"create"_s, u"My Files"_s, u"alias"_s, u"remote="_s + files }, &status);
    ASSERT_EQ(status, 0);
    home.cloud.rclone({ u"config"_s, u"create"_s, u"VLRuzoda_12D3KooWabcd"_s, u"webdav"_s, u"url="_s + server.url(), u"vendor=other"_s }, &status);
    ASSERT_EQ(status, 0);
    const QList<Entry> entries = { localEntry(local), accountEntry(u"My Files"_s, u"My Files"_s), deviceEntry(u"Desk Mac"_s, u"VLRuzoda_12D3KooWabcd"_s) };
    const std::optional<QString> failure = awaitFuture(home.manager.buildConfig(*RcloneClient::locateRclone(), entries));
    ASSERT_FALSE(failure) << failure->toStdString();
    EXPECT_EQ(QString::fromStdString(home.dump()["VelmoraCloud"].value("upstreams", "")),
        u"\"Home=VelmoraLocal:"_s + local + u"\" \"My Files=My Files:\" \"Desk Mac=VLRuzoda_12D3KooWabcd:\""_s);
    EXPECT_EQ(home.lsf(u"VelmoraCloud:"_s), (QStringList { u"Desk Mac/"_s, u"Home/"_s, u"My Files/"_s }));
    EXPECT_EQ(home.lsf(u"VelmoraCloud:Home"_s), QStringList { u"notes.txt"_s });
    EXPECT_EQ(home.lsf(u"VelmoraCloud:Desk Mac"_s), QStringList { u"photo.jpg"_s });
    EXPECT_EQ(home.lsf(u"VelmoraCloud:My Files"_s), QStringList { u"report.pdf"_s });
}

// Spaces, quotes, `$(x)` and an apostrophe must arrive unchanged in a single argument, which shows
// that no shell expands them on the way. The recorded list covers both runs, so it also fixes
// their order: the combine's value refers to VelmoraLocal, which is created first.
TEST(CloudMountConfigTest, EachNameIsOneArgumentAndTheLocalRemoteComesFirst)
{
    VolumeHome home;
    const QString rclone = home.fakeRclone("exit 0");
    const QList<Entry> entries = { localEntry(u"/d/VELM-A b"_s), accountEntry(u"a \"q\" $(x)"_s, u"it's"_s) };
    ASSERT_FALSE(awaitFuture(home.manager.buildConfig(rclone, entries)));
    EXPECT_EQ(home.recordedArguments(),
        (QStringList { u"config"_s,
            u"create"_s,
            u"VelmoraLocal"_s,
            u"local"_s,
            u"--non-interactive"_s,
            u"---"_s,
            u"config"_s,
            u"create"_s,
            u"VelmoraCloud"_s,
            u"combine"_s,
            u"upstreams"_s,
            uR"("Home=VelmoraLocal:/d/VELM-A b" "a "q" $(x)=it's:")"_s,
            u"--non-interactive"_s,
            u"---"_s }));
}

// The one entry is an account, so no local remote is created and the script's only run is the
// combine step.
TEST(CloudMountConfigTest, AFailedCombineLogsThreeHundredCharactersAndTellsOneHundredForty)
{
    VolumeHome home;
    // 1,000 characters whose position shows where they were cut.
    QString output;
    // Each pass adds one digit, 0 to 9 over and over, so the loop stops at exactly 1,000. The
    // first 140 end in 9; one more would end in 0.
    for (int i = 0; output.size() < 1000; ++i)
        output += QString::number(i % 10);
    const QString rclone = home.fakeRclone("printf '%s' '" + output.toUtf8() + "'\nexit 3");
    const std::optional<QString> failure = awaitFuture(home.manager.buildConfig(rclone, { accountEntry(u"A"_s, u"a"_s) }));
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, u"Couldn't build the combined drive: "_s + output.left(140));
    EXPECT_TRUE(home.logged.contains(u"combine config rc=3 — "_s + output.left(300))) << home.logged.join(u'\n').toStdString();
    const QStringList lines = home.cloud.lines(u".velmora/state/cloud-mount.log"_s);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(u"  combine config rc=3 — "_s + output.left(300)));
}

// A program that cannot be started has no exit code, and the log shows -1 in its place. Only the
// text before the launch error is compared.
TEST(CloudMountConfigTest, AMissingRcloneFailsWithItsLaunchError)
{
    VolumeHome home;
    const std::optional<QString> failure
        = awaitFuture(home.manager.buildConfig(home.cloud.file(u"bin/missing-rclone"_s), { accountEntry(u"A"_s, u"a"_s) }));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith(u"Couldn't build the combined drive: "_s)) << failure->toStdString();
    EXPECT_TRUE(home.logged.last().startsWith(u"combine config rc=-1 — "_s)) << home.logged.last().toStdString();
}

// The limits bound how long a dead remote can hold up the check, with 10 seconds to connect and a
// few retries. The remote name gets its colon here, and the space in it must not split it.
TEST(CloudMountConfigTest, ThePreflightPassesItsThirteenArguments)
{
    VolumeHome home;
    const QString rclone = home.fakeRclone("exit 0");
    EXPECT_TRUE(awaitFuture(home.manager.preflight(u"Work Dav"_s, rclone)));
    EXPECT_EQ(home.recordedArguments(),
        (QStringList { u"lsf"_s,
            u"Work Dav:"_s,
            u"--dirs-only"_s,
            u"--max-depth"_s,
            u"1"_s,
            u"--timeout"_s,
            u"30s"_s,
            u"--contimeout"_s,
            u"10s"_s,
            u"--low-level-retries"_s,
            u"3"_s,
            u"--retries"_s,
            u"2"_s,
            u"---"_s }));
    // Replaces the script at the same path, so it has to come after the first run. It also follows
    // the comparison, since another run adds to the recorded lines.
    const QString failing = home.fakeRclone("exit 1");
    EXPECT_FALSE(awaitFuture(home.manager.preflight(u"Work Dav"_s, failing)));
}

// The answer depends on whether the listing works, not on what it finds: an empty folder counts as
// available, an unknown remote name does not.
TEST(CloudMountConfigTest, ThePreflightAnswersForRealRemotes)
{
    VolumeHome home;
    const QString rclone = *RcloneClient::locateRclone();
    const QString empty = home.cloud.folder(u"empty"_s);
    home.cloud.folder(u"served/inner"_s);
    WebDavServer server(home.cloud.file(u"served"_s));
    ASSERT_TRUE(server.isRunning());
    int status = -1;
    home.cloud.rclone({ u"config"_s, u"create"_s, u"Empty"_s, u"alias"_s, u"remote="_s + empty }, &status);
    ASSERT_EQ(status, 0);
    home.cloud.rclone({ u"config"_s, u"create"_s, u"Dav"_s, u"webdav"_s, u"url="_s + server.url(), u"vendor=other"_s }, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(awaitFuture(home.manager.preflight(u"Empty"_s, rclone)));
    EXPECT_TRUE(awaitFuture(home.manager.preflight(u"Dav"_s, rclone)));
    EXPECT_FALSE(awaitFuture(home.manager.preflight(u"NoSuchRemote"_s, rclone)));
    // The remote stays configured and has just passed, so the stopped server is what turns the
    // answer to false.
    server.stop();
    EXPECT_FALSE(awaitFuture(home.manager.preflight(u"Dav"_s, rclone)));
}

struct StatusCase {
    const char *name;
    std::optional<QByteArray> file; // none: no status file
    bool present;
};

TEST(CloudMountDriveTest, OnlyAReportedMountedDriveCounts)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QByteArray path = drive.path().toUtf8();
    // This folder exists and its path is absolute, so the lack of a mount is the one thing that
    // rules it out.
    QTemporaryDir plain;
    const QByteArray leftover = plain.path().toUtf8();
    const StatusCase cases[] = {
        { "NoFile", std::nullopt, false },
        { "NotJson", QByteArray("{\"nvme_path\": "), false },
        { "AnArray", QByteArray("[\"" + path + "\"]"), false },
        { "ANumber", QByteArray("{\"nvme_path\": 7}"), false },
        { "Empty", QByteArray("{\"nvme_path\": \"\"}"), false },
        { "Relative", QByteArray("{\"nvme_path\": \"drive\"}"), false },
        { "AFolderThatIsNoMount", QByteArray("{\"nvme_path\": \"" + leftover + "\"}"), false },
        { "TheMountedDrive", QByteArray("{\"nvme_path\": \"" + path + "\"}"), true },
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        VolumeHome home;
        if (c.file) {
            ASSERT_TRUE(CloudHome::writeFile(home.cloud.file(u".velmora/state/status.json"_s), *c.file));
        }
        EXPECT_EQ(CloudMountManager::drivePathFromStatus(), c.present ? std::optional<QString>(drive.path()) : std::nullopt);
    }
}

struct PerMacCase {
    const char *name;
    QStringList names; // "<own>" stands for this computer's own folder
    std::optional<QString> expected;
};

TEST(CloudMountDriveTest, ThisComputersFolderComesFirstElseTheFirstInByteOrder)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QString own = QFileInfo(perMacFolder(drive.path())).fileName();
    // Byte order puts `D` before `O` and `Z`, and capitals before small letters, so `VELM-B` wins
    // over `VELM-b`. The prefix has to match in case too, which leaves `velm-desk` out. This
    // computer's own folder goes ahead of that order, even past `VELM-0`.
    const PerMacCase cases[] = {
        { "OwnBeforeAnEarlierName", { u"VELM-0"_s, u"<own>"_s, u"VELM-A"_s }, u"<own>"_s },
        { "ByteOrderAmongOthers", { u"VELM-Office"_s, u"VELM-Desk"_s, u"VELM-Zed"_s }, u"VELM-Desk"_s },
        { "UpperCaseBeforeLower", { u"VELM-b"_s, u"VELM-B"_s }, u"VELM-B"_s },
        { "LowerCasePrefixIsNone", { u"velm-desk"_s, u"Velm-Desk"_s }, std::nullopt },
        { "HiddenNamesAreListed", { u".x"_s, u"VELM-.hidden"_s }, u"VELM-.hidden"_s },
        { "NothingThere", {}, std::nullopt },
    };
    for (const PerMacCase &c : cases) {
        SCOPED_TRACE(c.name);
        VolumeHome home;
        home.writeStatus({ { "nvme_path", drive.path().toStdString() } });
        // The cases share one drive, so what the last one made has to go: a leftover `VELM-0`
        // would win over `VELM-Desk` in the second case. `lost+found` belongs to the filesystem
        // and is left alone.
        for (const QString &name : QDir(drive.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (name != u"lost+found"_s) {
                ASSERT_TRUE(QDir(drive.path() + u'/' + name).removeRecursively());
            }
        }
        for (const QString &name : c.names)
            ASSERT_TRUE(QDir().mkpath(drive.path() + u'/' + (name == u"<own>"_s ? own : name)));
        std::optional<QString> expected;
        if (c.expected)
            expected = drive.path() + u'/' + (*c.expected == u"<own>"_s ? own : *c.expected);
        EXPECT_EQ(CloudMountManager::perMacFolderOnDrive(), expected);
    }
}

TEST(CloudMountDriveTest, AnUnpluggedDriveGivesNoHomeAndTheCacheStaysOffItsFolder)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    VolumeHome home;
    home.writeStatus({ { "nvme_path", drive.path().toStdString() } });
    const QString folder = perMacFolder(drive.path());
    ASSERT_TRUE(QDir().mkpath(folder));
    QSignalSpy changes(&home.manager, &CloudMountManager::cachedHomeChanged);

    awaitFuture(home.manager.refreshCachedHome());
    EXPECT_EQ(home.manager.cachedHome(), folder);
    EXPECT_EQ(changes.count(), 1);
    ASSERT_FALSE(home.manager.entries().isEmpty());
    EXPECT_EQ(home.manager.entries().first().localPath, folder);
    EXPECT_EQ(CloudMountManager::cacheFolder(), drive.path() + u"/.velmora-cloud-cache"_s);
    // cacheFolder() has created the folder by now. The mask drops the file type bits, and 0700
    // leaves the folder to its owner alone.
    EXPECT_EQ(FileChecks::modeOf(drive.path() + u"/.velmora-cloud-cache"_s) & 07777, 0700);
    // The same folder again publishes nothing.
    awaitFuture(home.manager.refreshCachedHome());
    EXPECT_EQ(changes.count(), 1);

    // status.json still names the path after this, so the manager has to notice by itself that the
    // mount is gone.
    ASSERT_TRUE(drive.unplug());
    awaitFuture(home.manager.refreshCachedHome());
    EXPECT_FALSE(home.manager.cachedHome());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(home.manager.entries().isEmpty());
    EXPECT_EQ(CloudMountManager::cacheFolder(), QDir::homePath() + u"/.velmora/.cloud-cache"_s);
    EXPECT_TRUE(QFileInfo(QDir::homePath() + u"/.velmora/.cloud-cache"_s).isDir());
    // With the drive gone this lists the bare mount point. Anything created there would land on
    // the disk below and be hidden by the next mount.
    EXPECT_TRUE(QDir(drive.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "something was written into the unplugged drive's folder";
}

TEST(CloudMountDriveTest, AReadOnlyDriveKeepsTheCacheAtHome)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    VolumeHome home;
    home.writeStatus({ { "nvme_path", drive.path().toStdString() } });
    // Has to happen before the remount, after which nothing can be created on the drive.
    ASSERT_TRUE(QDir().mkpath(perMacFolder(drive.path())));
    int status = -1;
    QProcess remount;
    // With `bind`, the read-only flag applies to this one mount point and not to the filesystem
    // behind it.
    remount.start(u"mount"_s, { u"-o"_s, u"remount,bind,ro"_s, drive.path() });
    ASSERT_TRUE(remount.waitForFinished(60000));
    status = remount.exitCode();
    ASSERT_EQ(status, 0) << remount.readAllStandardError().toStdString();
    EXPECT_EQ(CloudMountManager::cacheFolder(), QDir::homePath() + u"/.velmora/.cloud-cache"_s);
    EXPECT_FALSE(QFileInfo::exists(drive.path() + u"/.velmora-cloud-cache"_s));
    // The folder is still this computer's, read-only or not.
    EXPECT_EQ(CloudMountManager::perMacFolderOnDrive(), perMacFolder(drive.path()));
}

} // namespace
