// The offloader end to end on real drives (ext4 and exFAT images, unplugged too), real fixture
// apps in a system root of the test's own, the XDG Trash, the lsregister stand-in and, as the
// unprivileged test user, the administrator backends.
#include "AppCatalogue/AppOffloader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "AppCatalogue/AppDiscovery.h"
#include "AppCatalogue/AppEntry.h"
#include "AppRelocation/RelocatedAppEntry.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/PerMacFolder.h"
#include "Foundation/ShellQuote.h"
#include "Platform/NeighbourCallLog.h"
#include "Platform/PkexecRunner.h"
#include "Platform/PlatformPaths.h"
#include "Platform/SystemLog.h"
#include "Relocation/TreeDigest.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "Space/FreeSpaceResultFake.h"
#include "Support/AppSystemRoot.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/RootBroker.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Writes the file, making its folders first.
bool put(const QString &path, const QByteArray &content, unsigned mode = 0644)
{
    return QDir().mkpath(QFileInfo(path).path()) && TreeFiles::writeFile(path, content, mode);
}

constexpr int kWaitMs = 60000;
const QString kFootprint = u"FreeSpaceResult.refreshAppsFootprint()"_s;

bool exists(const QString &path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString sentence(OffloadError::Kind kind, const QString &payload = {}, const QString &detail = {})
{
    return OffloadError { kind, payload, detail }.description();
}

int footprintCalls()
{
    return int(NeighbourCallLog::calls().count(kFootprint));
}

BackgroundJob appsRelocator()
{
    const auto &jobs = BackgroundJobsStore::shared().jobs();
    const auto found = jobs.find(JobKind::AppsRelocator);
    return found == jobs.end() ? BackgroundJob::fresh(JobKind::AppsRelocator) : found->second;
}

bool hasIssue(const QString &message)
{
    const BackgroundJob job = appsRelocator();
    return std::any_of(
        job.issues.begin(), job.issues.end(), [&message](const BackgroundIssue &i) { return i.message == message; });
}

// A fresh home, system root and offloader; a drive bound at its own path, reported by the
// status file, with this Mac's folder on it.
class OffloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppOffloader &offloader = AppOffloader::shared();
        offloader.resetForTesting();
        offloader.setFreeSpaceResult(&FreeSpaceResultFake::instance());
        TimeMachineManager::shared().resetForTesting();
        NeighbourCallLog::clear();
    }
    void TearDown() override
    {
        for (auto mount = m_mounts.crbegin(); mount != m_mounts.crend(); ++mount)
            TreeFiles::run(u"umount"_s, { u"-l"_s, *mount });
        AppOffloader::shared().resetForTesting();
        TimeMachineManager::shared().resetForTesting();
        PrivilegedSession::shared().setRunner(nullptr);
    }

    bool plug(DriveFixture::FileSystem fileSystem = DriveFixture::FileSystem::Ext4)
    {
        // Sparse: room for the 200 MB margin without writing it.
        m_drive = std::make_unique<DriveFixture>(DriveFixture::Options { .sizeMiB = 400, .fileSystem = fileSystem });
        if (!m_drive->isAvailable())
            return false;
        EXPECT_TRUE(put(
            m_home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + m_drive->path().toUtf8() + R"("})"));
        EXPECT_TRUE(QDir().mkpath(perMac()));
        return true;
    }
    QString drive() const
    {
        return m_drive->path();
    }
    QString perMac() const
    {
        return perMacFolder(m_drive->path());
    }
    QString archiveOf(const QString &stem) const
    {
        return perMac() + u"/Offloaded/"_s + stem;
    }

    enum class Cache { None, Plain, OddNames };
    // An app in /Applications of the system root, with a cache folder of its identifier's.
    FixtureApp install(const QString &name, const QString &identifier, Cache cache = Cache::OddNames)
    {
        FixtureApp::Options options { .name = name, .identifier = identifier, .fillerFiles = 3, .fillerBytes = 50000 };
        FixtureApp app = m_system.add(m_system.systemPath(u"/Applications"_s), options);
        EXPECT_TRUE(app.isValid());
        if (cache != Cache::None) {
            EXPECT_TRUE(put(cacheOf(identifier) + u"/blob.bin"_s, QByteArray(70000, 'c')));
            EXPECT_TRUE(put(cacheOf(identifier) + u"/nested/empty"_s, QByteArray()));
        }
        if (cache == Cache::OddNames)
            EXPECT_TRUE(put(cacheOf(identifier) + u"/odd 'name'\nline $(id).txt"_s, "odd"));
        return app;
    }
    // What the offloads may change on the drive: everything in this Mac's folder but the
    // restore points, which the manager keeps on its own schedule.
    QStringList driveState() const
    {
        QStringList state;
        QDirIterator it(perMac(),
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next().mid(perMac().size());
            if (!path.startsWith(u"/.timemachine"_s))
                state << path;
        }
        state.sort();
        return state;
    }
    QString cacheOf(const QString &identifier) const
    {
        return m_home.file(u".cache/"_s + identifier);
    }

    static AppEntry entryOf(const FixtureApp &app)
    {
        return AppDiscovery::buildEntry(app.path(), {});
    }

    static void offload(const AppEntry &app, const QString &drivePath)
    {
        bool done = false;
        AppOffloader::shared().offload(app, drivePath, [&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
    }
    static void offload(const RelocatedAppEntry &app, const QString &drivePath)
    {
        bool done = false;
        AppOffloader::shared().offload(app, drivePath, [&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
    }
    static void restore(const OffloadRecord &record, const QString &drivePath)
    {
        bool done = false;
        AppOffloader::shared().restore(record, drivePath, [&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
    }
    static void remove(const OffloadRecord &record, const QString &drivePath)
    {
        bool done = false;
        AppOffloader::shared().removeOffloaded(record, drivePath, [&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
    }
    static std::optional<OffloadRecord> only()
    {
        const std::vector<OffloadRecord> &records = AppOffloader::shared().records();
        return records.size() == 1 ? std::optional(records.front()) : std::nullopt;
    }
    static void expectIdle()
    {
        EXPECT_EQ(AppOffloader::shared().busyKey(), std::nullopt);
        EXPECT_EQ(AppOffloader::shared().statusText(), std::nullopt);
    }

    // Makes <cache>/held a mount point holding a file: a removal takes the file, never the
    // folder, so removing the cache fails halfway.
    bool holdFolderOf(const QString &identifier)
    {
        const QString held = cacheOf(identifier) + u"/held"_s;
        if (!put(m_mounted.filePath(u"inside.txt"_s), "inside") || !QDir().mkpath(held)
            || !TreeFiles::run(u"mount"_s, { u"--bind"_s, m_mounted.path(), held }))
            return false;
        m_mounts << held;
        return true;
    }

    TempHome m_home;
    AppSystemRoot m_system;
    std::unique_ptr<DriveFixture> m_drive;
    QTemporaryDir m_mounted;
    QStringList m_mounts; // unmounted, last first, when the test ends
};

// ---- As a user would ----

TEST_F(OffloaderTest, OffloadAndRestoreARunningApp)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.offload.%1"_s.arg(::getpid());
    const FixtureApp app = install(u"Notes Pad"_s, id);
    const std::optional<QString> bundleDigest = treeDigest(app.path());
    const std::optional<QString> cacheDigest = treeDigest(cacheOf(id));
    ASSERT_TRUE(bundleDigest && cacheDigest);
    QProcess running;
    running.start(app.executablePath(), {});
    ASSERT_TRUE(app.waitUntilStarted().has_value());
    const qint64 runsBefore = appsRelocator().totalRuns;

    const qint64 bundleSize = AppUninstaller::allocatedSize(app.path());
    QStringList statuses;
    QObject watching;
    QObject::connect(&AppOffloader::shared(), &AppOffloader::statusTextChanged, &watching, [&statuses] {
        statuses << AppOffloader::shared().statusText().value_or(u"-"_s);
    });
    offload(entryOf(app), drive());
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    expectIdle();
    EXPECT_EQ(statuses,
        (QStringList { u"Preparing to offload “Notes Pad”…"_s,
            u"Quitting “Notes Pad”…"_s,
            u"Copying “Notes Pad” and its data to your fast drive…"_s,
            u"-"_s }));
    EXPECT_TRUE(running.state() == QProcess::NotRunning || running.waitForFinished(5000));

    // Gone from the Mac, laid out on the drive, recorded in three places.
    EXPECT_FALSE(exists(app.path()));
    EXPECT_FALSE(exists(cacheOf(id)));
    const QString archive = archiveOf(id);
    EXPECT_EQ(entries(archive), (QStringList { u"1-Notes Pad.app"_s, u"2-"_s + id, u"offload.json"_s }));
    const std::optional<OffloadRecord> record = only();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, id);
    EXPECT_EQ(record->archiveDir, archive);
    EXPECT_EQ(record->originalBundlePath, app.path());
    ASSERT_EQ(record->items.size(), 2u);
    EXPECT_EQ(
        record->items[0], (OffloadRecord::Archived { app.path(), archive + u"/1-Notes Pad.app"_s, true, bundleSize }));
    EXPECT_EQ(record->items[1].originalPath, cacheOf(id));
    EXPECT_FALSE(record->items[1].isBundle);
    QFile file(AppOffloader::recordFilePath(id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(OffloadRecord::decode(file.readAll()), record);
    QFile onDrive(archive + u"/offload.json"_s);
    ASSERT_TRUE(onDrive.open(QIODevice::ReadOnly));
    EXPECT_EQ(OffloadRecord::decode(onDrive.readAll()), record);
    const std::vector<RestorePoint> points = RestorePointStore::loadAll(perMac() + u"/.timemachine/restore-points"_s);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].summary, u"Offloaded 1 app"_s);
    EXPECT_EQ(points[0].trigger, RestoreTrigger::Offload);
    ASSERT_EQ(points[0].items.size(), 1u);
    EXPECT_EQ(points[0].items[0].op, RestoreOp::Offload);
    EXPECT_EQ(points[0].items[0].relocatedPath, archive);
    EXPECT_EQ(appsRelocator().totalRuns, runsBefore + 1);
    EXPECT_EQ(appsRelocator().lastSummary, u"Offloaded “Notes Pad” to your fast drive — restore it any time."_s);
    EXPECT_EQ(footprintCalls(), 1);

    // Back, byte for byte, and running again.
    restore(*record, drive());
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    expectIdle();
    EXPECT_EQ(treeDigest(app.path()), bundleDigest);
    EXPECT_EQ(treeDigest(cacheOf(id)), cacheDigest);
    EXPECT_FALSE(exists(archive));
    EXPECT_TRUE(AppOffloader::shared().records().empty());
    EXPECT_FALSE(exists(AppOffloader::recordFilePath(id)));
    EXPECT_EQ(appsRelocator().lastSummary, u"Restored “Notes Pad” from your fast drive."_s);
    EXPECT_EQ(footprintCalls(), 2);
    const QString store = qEnvironmentVariable("XDG_DATA_HOME") + u"/Velmora/metadata.json"_s;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile f(store);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(app.path().toUtf8());
        },
        kWaitMs));
    app.clearMarker();
    QProcess again;
    again.start(app.executablePath(), {});
    EXPECT_TRUE(app.waitUntilStarted().has_value());
    again.terminate();
    again.waitForFinished(5000);
}

TEST_F(OffloaderTest, OffloadsOneAfterTheOtherShareARestorePointUnlessRecordingIsOff)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString points = perMac() + u"/.timemachine/restore-points"_s;
    for (const bool recording : { true, false }) {
        SCOPED_TRACE(recording ? "recording" : "switched off");
        TimeMachineManager::shared().resetForTesting();
        TimeMachineManager::shared().setEnabled(recording);
        QDir(points).removeRecursively();
        const FixtureApp one = install(u"One"_s, u"com.example.one"_s, Cache::Plain);
        const FixtureApp two = install(u"Two"_s, u"com.example.two"_s, Cache::Plain);
        offload(entryOf(one), drive());
        offload(entryOf(two), drive());
        EXPECT_EQ(AppOffloader::shared().records().size(), 2u);
        EXPECT_FALSE(exists(one.path()) || exists(two.path()));
        const std::vector<RestorePoint> saved = RestorePointStore::loadAll(points);
        if (recording) {
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(saved[0].summary, u"Offloaded 2 apps"_s);
            EXPECT_EQ(saved[0].items.size(), 2u);
        } else {
            EXPECT_TRUE(saved.empty());
        }
        for (const OffloadRecord &record : std::vector<OffloadRecord>(AppOffloader::shared().records()))
            remove(record, drive());
        EXPECT_TRUE(AppOffloader::shared().records().empty());
    }
    TimeMachineManager::shared().setEnabled(true);
}

TEST_F(OffloaderTest, OddIdentifiersGiveSafeFileNames)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example/odd\n'id' $(x)"_s;
    const QString stem = u"com.example_odd__id____x_"_s;
    const FixtureApp app = install(u"Odd"_s, id, Cache::None);
    ASSERT_EQ(entryOf(app).bundleID, id);
    offload(entryOf(app), drive());
    ASSERT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    EXPECT_EQ(entries(perMac() + u"/Offloaded"_s), QStringList { stem });
    EXPECT_EQ(entries(AppOffloader::recordsFolder()), QStringList { stem + u".json"_s });
    ASSERT_TRUE(only());
    EXPECT_EQ(only()->id, id);
    restore(*only(), drive());
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    EXPECT_TRUE(exists(app.path() + u"/Contents/Info.plist"_s));
    EXPECT_TRUE(entries(perMac() + u"/Offloaded"_s).isEmpty());
}

// ---- Refusals before anything changes ----

TEST_F(OffloaderTest, RefusalsLeaveTheMacAndTheDriveAlone)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    enum class Setup {
        None,
        EmptyDrivePath,
        Unplugged,
        RecordLoaded,
        UnreadableRecordFile,
        ArchiveHasRecord,
        LinkedOffloaded
    };
    struct Case {
        const char *name;
        QString identifier; // of the app
        Setup setup;
        OffloadError::Kind expected;
    };
    const Case cases[] = {
        { "EmptyDrivePath", u"com.example.a"_s, Setup::EmptyDrivePath, OffloadError::Kind::DriveNotConnected },
        { "UnpluggedDrive", u"com.example.b"_s, Setup::Unplugged, OffloadError::Kind::DriveNotConnected },
        { "RecordLoaded", u"com.example.c"_s, Setup::RecordLoaded, OffloadError::Kind::AlreadyOffloaded },
        { "UnreadableRecordFile",
            u"com.example.d"_s,
            Setup::UnreadableRecordFile,
            OffloadError::Kind::AlreadyOffloaded },
        { "ArchiveHoldsItsRecord", u"com.example.e"_s, Setup::ArchiveHasRecord, OffloadError::Kind::AlreadyOffloaded },
        { "DotDotIdentifier", u".."_s, Setup::None, OffloadError::Kind::OutsideDriveFolder },
        { "DotIdentifier", u"."_s, Setup::None, OffloadError::Kind::OutsideDriveFolder },
        { "HiddenStem", u".hidden.app"_s, Setup::None, OffloadError::Kind::OutsideDriveFolder },
        { "LinkPlantedForTheOffloadedFolder",
            u"com.example.f"_s,
            Setup::LinkedOffloaded,
            OffloadError::Kind::OutsideDriveFolder },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppOffloader::shared().resetForTesting();
        // "." and ".." name no cache folder of their own.
        const bool dots = c.identifier == u"."_s || c.identifier == u".."_s;
        const FixtureApp app = install(u"Refused"_s, c.identifier, dots ? Cache::None : Cache::OddNames);
        const AppEntry entry = entryOf(app);
        ASSERT_EQ(entry.bundleID, c.identifier);
        const QString archive = AppOffloader::archiveFolder(drive(), c.identifier, u"Refused"_s);
        QString drivePath = drive();
        QTemporaryDir elsewhere;
        switch (c.setup) {
        case Setup::None:
            break;
        case Setup::EmptyDrivePath:
            drivePath.clear();
            break;
        case Setup::Unplugged:
            ASSERT_TRUE(m_drive->unplug());
            break;
        case Setup::RecordLoaded: {
            OffloadRecord record;
            record.id = c.identifier;
            record.displayName = u"Refused"_s;
            record.archiveDir = archive;
            record.offloadedAt = QDateTime::currentDateTimeUtc();
            AppOffloader::saveRecord(record);
            AppOffloader::shared().resetForTesting();
            ASSERT_EQ(AppOffloader::shared().records().size(), 1u);
            break;
        }
        case Setup::UnreadableRecordFile:
            ASSERT_TRUE(put(AppOffloader::recordFilePath(c.identifier), "{damaged"));
            break;
        case Setup::ArchiveHasRecord:
            ASSERT_TRUE(put(archive + u"/offload.json"_s, "{}"));
            ASSERT_TRUE(put(archive + u"/1-Refused.app/only-copy"_s, "earlier"));
            break;
        case Setup::LinkedOffloaded:
            ASSERT_TRUE(TreeFiles::makeLink(elsewhere.path(), perMac() + u"/Offloaded"_s));
            break;
        }
        const QStringList driveBefore = driveState();
        const std::optional<QString> before = treeDigest(app.path());
        offload(entry, drivePath);
        EXPECT_EQ(AppOffloader::shared().lastError(), sentence(c.expected, u"Refused"_s));
        expectIdle();
        EXPECT_EQ(treeDigest(app.path()), before);
        if (!dots)
            EXPECT_TRUE(exists(cacheOf(c.identifier) + u"/blob.bin"_s));
        if (m_drive->isPlugged())
            EXPECT_EQ(driveState(), driveBefore);
        else
            EXPECT_TRUE(entries(drive()).isEmpty()) << "nothing written below the empty mount point";
        EXPECT_TRUE(entries(elsewhere.path()).isEmpty());
        EXPECT_EQ(footprintCalls(), 0);
        if (c.setup == Setup::ArchiveHasRecord) {
            QFile earlier(archive + u"/1-Refused.app/only-copy"_s);
            ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
            EXPECT_EQ(earlier.readAll(), "earlier");
        }
        // Clean slate for the next row.
        m_drive->replug();
        QFile::remove(perMac() + u"/Offloaded"_s);
        QDir(perMac() + u"/Offloaded"_s).removeRecursively();
        QDir(AppOffloader::recordsFolder()).removeRecursively();
        QDir(app.path()).removeRecursively();
        if (!dots)
            QDir(cacheOf(c.identifier)).removeRecursively();
    }
}

TEST_F(OffloaderTest, AnotherOperationRunningStartsNothing)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const FixtureApp first = install(u"First"_s, u"com.example.first"_s);
    const FixtureApp second = install(u"Second"_s, u"com.example.second"_s);
    AppOffloader &offloader = AppOffloader::shared();
    bool firstDone = false;
    offloader.offload(entryOf(first), drive(), [&firstDone] { firstDone = true; });
    ASSERT_EQ(offloader.busyKey(), u"com.example.first"_s);
    const std::optional<QString> status = offloader.statusText();
    bool secondDone = false;
    offloader.offload(entryOf(second), drive(), [&secondDone] { secondDone = true; });
    EXPECT_TRUE(secondDone);
    OffloadRecord record;
    record.id = u"x"_s;
    record.archiveDir = archiveOf(u"x"_s);
    bool restoreDone = false;
    offloader.restore(record, drive(), [&restoreDone] { restoreDone = true; });
    EXPECT_TRUE(restoreDone);
    EXPECT_EQ(offloader.busyKey(), u"com.example.first"_s);
    EXPECT_EQ(offloader.statusText(), status);
    EXPECT_EQ(offloader.lastError(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&firstDone] { return firstDone; }, kWaitMs));
    EXPECT_FALSE(exists(first.path()));
    EXPECT_TRUE(exists(second.path()));
}

// ---- Space, to the byte ----

TEST_F(OffloaderTest, SpaceMargins)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    struct Case {
        const char *name;
        bool offloading; // else restoring
        qint64 extra; // free = total + margin + extra; nullopt-like: unknown below
        bool unknown;
        bool passes;
    };
    const Case cases[] = {
        { "OffloadExactMargin", true, 0, false, true },
        { "OffloadOneByteShort", true, -1, false, false },
        { "OffloadUnknownFree", true, 0, true, true },
        { "RestoreExactMargin", false, 0, false, true },
        { "RestoreOneByteShort", false, -1, false, false },
        { "RestoreUnknownFree", false, 0, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppOffloader::shared().resetForTesting();
        const QString id = u"com.example.space.%1"_s.arg(QString::fromLatin1(c.name));
        const FixtureApp app = install(u"Space"_s, id);
        const qint64 total = AppUninstaller::allocatedSize(app.path()) + AppUninstaller::allocatedSize(cacheOf(id));
        if (!c.offloading) {
            offload(entryOf(app), drive());
            ASSERT_TRUE(only());
        }
        qint64 recordTotal = 0;
        if (!c.offloading) {
            for (const OffloadRecord::Archived &item : only()->items)
                recordTotal += item.sizeBytes;
        }
        const qint64 free = c.unknown ? 0 : (c.offloading ? total : recordTotal) + AppOffloader::kSpaceMargin + c.extra;
        QStringList asked;
        AppOffloader::setAvailableBytesForTesting([free, &asked](const QString &path) {
            asked << path;
            return free;
        });
        if (c.offloading) {
            offload(entryOf(app), drive());
            EXPECT_EQ(exists(app.path()), !c.passes);
            EXPECT_EQ(asked, QStringList { drive() });
        } else {
            restore(*only(), drive());
            EXPECT_EQ(exists(app.path()), c.passes);
            EXPECT_EQ(asked, QStringList { QDir::homePath() });
        }
        EXPECT_EQ(AppOffloader::shared().lastError(),
            c.passes ? std::nullopt : std::optional(sentence(OffloadError::Kind::NotEnoughSpace)));
        AppOffloader::setAvailableBytesForTesting({});
        QDir(archiveOf(id)).removeRecursively();
        QDir(AppOffloader::recordsFolder()).removeRecursively();
        QDir(app.path()).removeRecursively();
        QDir(cacheOf(id)).removeRecursively();
    }
}

// ---- Copies that do not hold everything ----

TEST_F(OffloaderTest, ACopyOneByteShortFailsOnEveryFileSystem)
{
    for (const DriveFixture::FileSystem fileSystem :
        { DriveFixture::FileSystem::Ext4, DriveFixture::FileSystem::Exfat }) {
        SCOPED_TRACE(fileSystem == DriveFixture::FileSystem::Ext4 ? "ext4" : "exFAT");
        m_drive.reset();
        if (!plug(fileSystem))
            GTEST_SKIP() << m_drive->skipReason().toStdString();
        AppOffloader::shared().resetForTesting();
        const QString id = u"com.example.short"_s;
        // exFAT holds no control characters in names.
        const FixtureApp app = install(u"Short"_s, id, Cache::Plain);
        const std::optional<QString> before = treeDigest(app.path());
        // The cache's copy loses its last byte before it is verified.
        AppOffloader::setCopyHookForTesting([](int n, const QString &copy, bool copied) {
            if (n == 2 && copied) {
                QFile blob(copy + u"/blob.bin"_s);
                blob.resize(blob.size() - 1);
            }
        });
        offload(entryOf(app), drive());
        AppOffloader::setCopyHookForTesting({});
        EXPECT_EQ(AppOffloader::shared().lastError(), sentence(OffloadError::Kind::IncompleteCopy));
        EXPECT_TRUE(hasIssue(u"Couldn’t offload “Short”: "_s + sentence(OffloadError::Kind::IncompleteCopy)));
        EXPECT_EQ(treeDigest(app.path()), before);
        EXPECT_TRUE(exists(cacheOf(id) + u"/blob.bin"_s));
        // The bundle's copy is undone; the failing copy stays where it was made.
        EXPECT_EQ(entries(archiveOf(id)), QStringList { u"2-"_s + id });
        EXPECT_TRUE(AppOffloader::shared().records().empty());

        // Undamaged, the same app goes to this drive and comes back whole, though the drive
        // allocates (and on exFAT, moderates) its files its own way.
        QDir(archiveOf(id)).removeRecursively();
        const QString kept = m_home.file(u"kept"_s);
        ASSERT_TRUE(TreeFiles::makeFolder(kept));
        ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, app.path(), cacheOf(id), kept }));
        offload(entryOf(app), drive());
        ASSERT_EQ(AppOffloader::shared().lastError(), std::nullopt);
        ASSERT_TRUE(only());
        restore(*only(), drive());
        EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
        EXPECT_TRUE(AppOffloader::copyMatches(kept + u"/Short.app"_s, app.path()));
        EXPECT_TRUE(AppOffloader::copyMatches(kept + u'/' + id, cacheOf(id)));
        QDir(kept).removeRecursively();
        QDir(app.path()).removeRecursively();
        QDir(cacheOf(id)).removeRecursively();
    }
}

TEST_F(OffloaderTest, ADriveThatVanishesMidCopyLeavesTheOriginals)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.vanish"_s;
    const FixtureApp app = install(u"Vanish"_s, id);
    const std::optional<QString> before = treeDigest(app.path());
    DriveFixture *drive = m_drive.get();
    AppOffloader::setCopyHookForTesting([drive](int n, const QString &, bool copied) {
        if (n == 2 && !copied)
            drive->unplug();
    });
    offload(entryOf(app), m_drive->path());
    AppOffloader::setCopyHookForTesting({});
    EXPECT_TRUE(AppOffloader::shared().lastError().has_value());
    EXPECT_EQ(treeDigest(app.path()), before);
    EXPECT_TRUE(exists(cacheOf(id) + u"/blob.bin"_s));
    EXPECT_TRUE(entries(m_drive->path()).isEmpty()) << "nothing written below the empty mount point";
    EXPECT_TRUE(AppOffloader::shared().records().empty());
    EXPECT_EQ(footprintCalls(), 0);
}

TEST_F(OffloaderTest, AnOriginalThatCannotBeRemovedPutsEverythingBack)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.busy"_s;
    const FixtureApp app = install(u"Busy"_s, id);
    ASSERT_TRUE(holdFolderOf(id));
    const std::optional<QString> bundle = treeDigest(app.path());
    const std::optional<QString> cache = treeDigest(cacheOf(id));
    ASSERT_TRUE(bundle && cache);
    offload(entryOf(app), drive());
    EXPECT_TRUE(AppOffloader::shared().lastError().value_or(QString()).contains(u"held"_s))
        << AppOffloader::shared().lastError().value_or(u"none"_s).toStdString();
    // The bundle, removed first, and the cache's removed entries are back; the copies are gone.
    EXPECT_EQ(treeDigest(app.path()), bundle);
    EXPECT_EQ(treeDigest(cacheOf(id)), cache);
    EXPECT_FALSE(exists(archiveOf(id)));
    EXPECT_TRUE(AppOffloader::shared().records().empty());
}

TEST_F(OffloaderTest, ACopyWhoseOriginalCannotBePutBackStays)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.stuck"_s;
    const FixtureApp app = install(u"Stuck"_s, id);
    ASSERT_TRUE(holdFolderOf(id));
    const QString applications = m_system.systemPath(u"/Applications"_s);
    m_mounts << applications;
    // The bundle is removed, the cache cannot be; by then /Applications takes nothing back.
    AppOffloader::setPutBackHookForTesting([applications] {
        TreeFiles::run(u"mount"_s, { u"--bind"_s, applications, applications });
        TreeFiles::run(u"mount"_s, { u"-o"_s, u"remount,bind,ro"_s, applications });
    });
    SystemLog::Capture log;
    offload(entryOf(app), drive());
    AppOffloader::setPutBackHookForTesting({});
    const QString copy = archiveOf(id) + u"/1-Stuck.app"_s;
    EXPECT_TRUE(AppOffloader::shared().lastError().value_or(QString()).contains(u"held"_s));
    EXPECT_FALSE(exists(app.path()));
    EXPECT_TRUE(exists(copy + u"/Contents/Info.plist"_s)) << "the only copy of the bundle is kept";
    EXPECT_FALSE(exists(archiveOf(id) + u"/2-"_s + id)) << "the cache is whole again, its copy goes";
    EXPECT_TRUE(
        log.contains(u"AppOffloader: kept "_s + copy + u" because "_s + app.path() + u" could not be put back"_s));
    EXPECT_TRUE(
        hasIssue(u"Kept "_s + copy + u" on your fast drive because "_s + app.path() + u" could not be put back."_s));
}

TEST_F(OffloaderTest, AContainerThatCannotBeCopiedStaysInPlaceAndKeepsItsNumber)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.boxed"_s;
    const FixtureApp app = install(u"Boxed"_s, id);
    // A socket in the container: no copy of it can be made.
    const QString container = m_home.file(u"Library/Containers/"_s + id);
    ASSERT_TRUE(put(container + u"/Data/prefs"_s, "boxed"));
    QLocalServer socket;
    ASSERT_TRUE(socket.listen(container + u"/Data/listener"_s));
    const auto item = [](const QString &path, bool bundle) {
        return AppUninstaller::Item {
            QUuid::createUuid(), path, u"x"_s, AppUninstaller::allocatedSize(path), bundle, false
        };
    };
    SystemLog::Capture log;
    const auto archived =
        AppOffloader::archiveItems({ item(app.path(), true), item(container, false), item(cacheOf(id), false) },
            archiveOf(id),
            drive(),
            id,
            u"Boxed"_s,
            app.path());
    ASSERT_TRUE(archived) << archived.error().failure.description().toStdString();
    ASSERT_EQ(archived.value().size(), 2u);
    EXPECT_EQ(archived.value()[0].archivedPath, archiveOf(id) + u"/1-Boxed.app"_s);
    EXPECT_EQ(archived.value()[1].archivedPath, archiveOf(id) + u"/3-"_s + id);
    EXPECT_EQ(entries(archiveOf(id)), (QStringList { u"1-Boxed.app"_s, u"3-"_s + id }));
    EXPECT_TRUE(exists(container + u"/Data/prefs"_s));
    EXPECT_FALSE(exists(app.path()));
    EXPECT_FALSE(exists(cacheOf(id)));
    EXPECT_TRUE(log.contains(
        u"AppOffloader: left 1 macOS-protected sandbox container(s) in place for “Boxed” — bundle and other data "
        u"offloaded."_s));
}

// ---- Relocated apps ----

TEST_F(OffloaderTest, ARelocatedAppLeavesItsLinkManifestAndRegistry)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.moved"_s;
    const FixtureApp onDrive = m_system.add(perMac() + u"/Apps"_s,
        FixtureApp::Options { .name = u"Moved"_s, .identifier = id, .fillerFiles = 2, .fillerBytes = 4000 });
    ASSERT_TRUE(onDrive.isValid());
    const QString link = m_system.systemPath(u"/Applications/Moved.app"_s);
    ASSERT_TRUE(TreeFiles::makeLink(onDrive.path(), link));
    const std::optional<QString> digest = treeDigest(onDrive.path());
    QStringList calls;
    AppOffloader &offloader = AppOffloader::shared();
    offloader.setManifestDelete([&calls](const QUuid &manifest) { calls << u"delete "_s + manifest.toString(); });
    offloader.setRegistryReload([&calls](std::function<void()> done) {
        calls << u"reload"_s;
        done();
    });
    const RelocatedAppEntry entry { QUuid::createUuid(), id, u"Moved"_s, link, onDrive.path(), 8 };
    offload(entry, drive());
    EXPECT_EQ(offloader.lastError(), std::nullopt);
    expectIdle();
    EXPECT_EQ(calls, (QStringList { u"delete "_s + entry.id.toString(), u"reload"_s }));
    EXPECT_FALSE(exists(link));
    EXPECT_FALSE(exists(onDrive.path()));
    const std::optional<OffloadRecord> record = only();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->originalBundlePath, link);
    EXPECT_EQ(record->items.at(0).originalPath, link);
    EXPECT_EQ(treeDigest(record->items.at(0).archivedPath), digest);
    EXPECT_EQ(appsRelocator().lastSummary, u"Offloaded “Moved” to your fast drive — restore it any time."_s);
    EXPECT_TRUE(RestorePointStore::loadAll(perMac() + u"/.timemachine/restore-points"_s).empty());
    EXPECT_EQ(footprintCalls(), 0);
}

// ---- Restoring and removing ----

TEST_F(OffloaderTest, RestoreRefusals)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.restore"_s;
    const FixtureApp app = install(u"Back"_s, id);
    // Application data as Linux programs keep it, beside the cache.
    ASSERT_TRUE(put(m_home.file(u".config/"_s + id), "prefs"));
    offload(entryOf(app), drive());
    ASSERT_TRUE(only());
    const OffloadRecord good = *only();
    ASSERT_EQ(good.items.size(), 3u);
    const QString archive = good.archiveDir;

    enum class Edit {
        None,
        Reinstalled,
        PrefsBack,
        SharedFolder,
        DotDot,
        EmptyDrive,
        ArchiveGone,
        DotDotStem,
        ArchivedOutside,
        ItemMissing
    };
    struct Case {
        const char *name;
        Edit edit;
        QString expected;
    };
    const Case cases[] = {
        { "Reinstalled",
            Edit::Reinstalled,
            sentence(OffloadError::Kind::RestoreConflict,
                u"Back"_s,
                u"a copy is already installed at "_s + app.path()
                    + u" (it looks like it was reinstalled while offloaded)."_s) },
        { "PreferencesReappeared",
            Edit::PrefsBack,
            sentence(OffloadError::Kind::RestoreConflict,
                u"Back"_s,
                u"some of its data is already present at "_s + id + u", which would be overwritten."_s) },
        { "SharedFolderTarget", Edit::SharedFolder, sentence(OffloadError::Kind::UnsafeRestorePath) },
        { "DotDotTarget", Edit::DotDot, sentence(OffloadError::Kind::UnsafeRestorePath) },
        { "EmptyDrivePath", Edit::EmptyDrive, sentence(OffloadError::Kind::ArchiveMissing, u"Back"_s) },
        { "ArchiveFolderGone", Edit::ArchiveGone, sentence(OffloadError::Kind::ArchiveMissing, u"Back"_s) },
        { "ItemGone", Edit::ItemMissing, sentence(OffloadError::Kind::ArchiveMissing, u"Back"_s) },
        { "DotDotStem", Edit::DotDotStem, sentence(OffloadError::Kind::OutsideDriveFolder) },
        { "ArchivedPathOutside", Edit::ArchivedOutside, sentence(OffloadError::Kind::OutsideDriveFolder) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OffloadRecord record = good;
        QString drivePath = drive();
        switch (c.edit) {
        case Edit::None:
            break;
        case Edit::Reinstalled:
            ASSERT_TRUE(put(app.path() + u"/Contents/Info.plist"_s, "new"));
            break;
        case Edit::PrefsBack:
            ASSERT_TRUE(put(m_home.file(u".config/"_s + id), "again"));
            break;
        case Edit::SharedFolder:
            record.items[0].originalPath = m_system.systemPath(u"/Users/Shared/Back.app"_s);
            break;
        case Edit::DotDot:
            record.items[1].originalPath = m_home.file(u".cache/../../escape"_s);
            break;
        case Edit::EmptyDrive:
            drivePath.clear();
            break;
        case Edit::ArchiveGone:
            record.archiveDir = archiveOf(u"not-there"_s);
            break;
        case Edit::ItemMissing:
            record.items[1].archivedPath = archive + u"/9-missing"_s;
            break;
        case Edit::DotDotStem:
            // The whole per-Mac folder would be cleared.
            record.archiveDir = perMac() + u"/Offloaded/.."_s;
            break;
        case Edit::ArchivedOutside:
            record.items[1].archivedPath = perMac() + u"/.timemachine"_s;
            break;
        }
        const QStringList driveBefore = driveState();
        restore(record, drivePath);
        EXPECT_EQ(AppOffloader::shared().lastError(), c.expected);
        expectIdle();
        EXPECT_EQ(driveState(), driveBefore);
        EXPECT_EQ(AppOffloader::shared().records().size(), 1u);
        EXPECT_TRUE(exists(AppOffloader::recordFilePath(id)));
        EXPECT_FALSE(exists(cacheOf(id)));
        if (c.edit == Edit::Reinstalled)
            QDir(app.path()).removeRecursively();
        else
            EXPECT_FALSE(exists(app.path()));
        if (c.edit == Edit::PrefsBack)
            QFile::remove(m_home.file(u".config/"_s + id));
        if (c.edit != Edit::EmptyDrive && c.edit != Edit::ArchiveGone)
            EXPECT_TRUE(hasIssue(u"Couldn’t restore “Back”: "_s + c.expected));
    }
    // Untouched by all of it, the record still restores.
    restore(good, drive());
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    QFile prefs(m_home.file(u".config/"_s + id));
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    EXPECT_EQ(prefs.readAll(), "prefs");
}

TEST_F(OffloaderTest, ARecordWithNoItemsRestores)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    OffloadRecord record;
    record.id = u"com.example.empty"_s;
    record.displayName = u"Empty"_s;
    record.originalBundlePath = m_system.systemPath(u"/Applications/Empty.app"_s);
    record.archiveDir = archiveOf(record.id);
    record.offloadedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    ASSERT_TRUE(put(record.archiveDir + u"/offload.json"_s, *record.encode()));
    AppOffloader::saveRecord(record);
    AppOffloader::shared().resetForTesting();
    restore(record, drive());
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    EXPECT_FALSE(exists(record.archiveDir));
    EXPECT_TRUE(AppOffloader::shared().records().empty());
    EXPECT_FALSE(exists(AppOffloader::recordFilePath(record.id)));
}

TEST_F(OffloaderTest, RemovalGoesToTheDrivesTrashOnlyFromAnArchiveFolder)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.remove"_s;
    const FixtureApp app = install(u"Gone"_s, id);
    offload(entryOf(app), drive());
    ASSERT_TRUE(only());
    const OffloadRecord good = *only();

    for (const QString &outside : { perMac() + u"/Offloaded/.."_s, drive() + u"/Elsewhere/x"_s, perMac() }) {
        SCOPED_TRACE(outside.toStdString());
        QDir().mkpath(outside);
        OffloadRecord edited = good;
        edited.archiveDir = outside;
        const QStringList before = entries(drive());
        remove(edited, drive());
        EXPECT_EQ(AppOffloader::shared().lastError(), sentence(OffloadError::Kind::OutsideDriveFolder));
        EXPECT_EQ(entries(drive()), before);
        EXPECT_TRUE(exists(good.archiveDir + u"/offload.json"_s));
        EXPECT_EQ(AppOffloader::shared().records().size(), 1u);
    }

    remove(good, drive());
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    EXPECT_FALSE(exists(good.archiveDir));
    EXPECT_TRUE(AppOffloader::shared().records().empty());
    EXPECT_FALSE(exists(AppOffloader::recordFilePath(id)));
    EXPECT_EQ(appsRelocator().lastSummary, u"Removed offloaded app “Gone” (moved to Trash)."_s);
    const QString trash = drive() + u"/.Trash-"_s + QString::number(::getuid());
    EXPECT_TRUE(exists(trash + u"/files/"_s + id + u"/offload.json"_s))
        << entries(trash + u"/files"_s).join(u',').toStdString();
    EXPECT_FALSE(exists(app.path()));
}

// ---- Small checks ----

TEST_F(OffloaderTest, Places)
{
    const QString apps = PlatformPaths::applicationsFolder();
    const QString home = QDir::homePath();
    struct Case {
        QString path;
        bool applications;
        bool restoreTarget;
        bool container;
    };
    const Case cases[] = {
        { apps + u"/Example.app"_s, true, true, false },
        { apps + u"/Utilities/Example.app"_s, true, true, false },
        { home + u"/Applications/Example.app"_s, true, true, false },
        { apps + u"/Example"_s, false, true, false },
        { home + u"/Library/Preferences/com.example.plist"_s, false, true, false },
        { home + u"/.cache/com.example"_s, false, true, false },
        { home + u"/.config/com.example"_s, false, true, false },
        { home + u"/.local/share/com.example"_s, false, true, false },
        { home + u"/Library/Containers/com.example"_s, false, true, true },
        { home + u"/Library/Group Containers/T.com.example"_s, false, true, true },
        { home + u"/Documents/x"_s, false, false, false },
        { u"/Users/Shared/Example.app"_s, false, false, false },
        { home + u"/.cache/../../etc"_s, false, false, false },
        { u"relative/Example.app"_s, false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(AppOffloader::isInApplicationsFolder(c.path), c.applications);
        EXPECT_EQ(AppOffloader::isSafeRestoreTarget(c.path), c.restoreTarget);
        EXPECT_EQ(AppOffloader::isSandboxContainer(c.path), c.container);
    }
}

TEST_F(OffloaderTest, MeasuresAndComparesRealTrees)
{
    const QString root = m_home.file(u"trees"_s);
    ASSERT_TRUE(put(root + u"/a/one.bin"_s, QByteArray(5000, 'x')));
    ASSERT_TRUE(put(root + u"/a/sub/two"_s, QByteArray()));
    ASSERT_TRUE(TreeFiles::makeLink(u"one.bin"_s, root + u"/a/link"_s));
    EXPECT_EQ(AppOffloader::measureItem(root + u"/a"_s).files, 2);
    EXPECT_EQ(AppOffloader::measureItem(root + u"/a"_s).bytes, AppUninstaller::allocatedSize(root + u"/a/one.bin"_s));
    EXPECT_EQ(AppOffloader::measureItem(root + u"/a/one.bin"_s).files, 1);
    EXPECT_EQ(AppOffloader::measureItem(root + u"/none"_s), (AppOffloader::Measure { 0, 0 }));

    struct Case {
        const char *name;
        std::function<void(const QString &copy)> change;
        bool matches;
    };
    const Case cases[] = {
        { "Same", [](const QString &) {}, true },
        { "OtherModes", [](const QString &c) { QFile::setPermissions(c + u"/one.bin"_s, QFile::ReadOwner); }, true },
        { "OtherTimes", [](const QString &c) { TreeFiles::setModified(c + u"/one.bin"_s, 1000); }, true },
        { "OneByteShort", [](const QString &c) { QFile(c + u"/one.bin"_s).resize(4999); }, false },
        { "ShortWithOtherModes",
            [](const QString &c) {
                QFile(c + u"/one.bin"_s).resize(4999);
                QFile::setPermissions(c + u"/one.bin"_s, QFile::ReadOwner);
            },
            false },
        { "Missing", [](const QString &c) { QFile::remove(c + u"/sub/two"_s); }, false },
        { "Extra", [](const QString &c) { put(c + u"/three"_s, "3"); }, false },
        { "LinkElsewhere",
            [](const QString &c) {
                QFile::remove(c + u"/link"_s);
                TreeFiles::makeLink(u"sub"_s, c + u"/link"_s);
            },
            false },
        { "FileForFolder",
            [](const QString &c) {
                QDir(c + u"/sub"_s).removeRecursively();
                put(c + u"/sub"_s, "");
            },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = root + u"/copy-"_s + QString::fromLatin1(c.name);
        ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, root + u"/a"_s, copy }));
        c.change(copy);
        EXPECT_EQ(AppOffloader::copyMatches(root + u"/a"_s, copy), c.matches);
    }
}

TEST_F(OffloaderTest, ArchivingChecksEveryItemFirst)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.items"_s;
    const FixtureApp app = install(u"Items"_s, id);
    const QString stray = m_home.file(u"Documents/notes.txt"_s);
    ASSERT_TRUE(put(stray, "mine"));
    const auto item = [](const QString &path, bool bundle) {
        return AppUninstaller::Item { QUuid::createUuid(), path, u"x"_s, 10, bundle, false };
    };
    struct Case {
        const char *name;
        std::vector<AppUninstaller::Item> items;
        QString archive;
        OffloadError expected;
    };
    const QString archive = archiveOf(id);
    const Case cases[] = {
        { "Missing",
            { item(app.path(), true), item(cacheOf(u"gone"_s), false) },
            archive,
            { OffloadError::Kind::SourceMissing, u"gone"_s } },
        { "NotTheApps",
            { item(app.path(), true), item(stray, false) },
            archive,
            { OffloadError::Kind::NotRemovable, u"notes.txt"_s } },
        { "ArchiveOutsideThisMac",
            { item(app.path(), true) },
            drive() + u"/Offloaded/"_s + id,
            { OffloadError::Kind::OutsideDriveFolder, drive() + u"/Offloaded/"_s + id } },
        { "ArchiveOnAnotherDrive",
            { item(app.path(), true) },
            perMacFolder(u"/elsewhere"_s) + u"/Offloaded/x"_s,
            { OffloadError::Kind::OutsideDriveFolder, perMacFolder(u"/elsewhere"_s) + u"/Offloaded/x"_s } },
        { "NestedArchive",
            { item(app.path(), true) },
            archive + u"/deeper"_s,
            { OffloadError::Kind::OutsideDriveFolder, archive + u"/deeper"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = AppOffloader::archiveItems(c.items, c.archive, drive(), id, u"Items"_s, app.path());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().failure, OffloadFailure(c.expected));
        EXPECT_FALSE(exists(perMac() + u"/Offloaded"_s));
        EXPECT_TRUE(exists(app.path()));
        EXPECT_TRUE(exists(stray));
    }
}

// ---- As the unprivileged user, with a root-owned app ----

const QString kQuotedName = u"It's Here"_s;
const QString kQuotedID = u"com.example.rooted"_s;

struct Layout {
    QString systemRoot;
    QString drive;
};

Layout layoutFromEnvironment()
{
    return { qEnvironmentVariable("VELMORA_TEST_SYSTEM_ROOT"), qEnvironmentVariable("VELMORA_TEST_DRIVE") };
}

// In the child: the offload as the user, with the backend the parent chose.
void offloadTheRootedApp(bool expectCancelled)
{
    const Layout layout = layoutFromEnvironment();
    PlatformPaths::setSystemRootForTesting(layout.systemRoot);
    PrivilegedSession::shared().setRunner(std::make_unique<PkexecRunner>(qEnvironmentVariable("VELMORA_TEST_PKEXEC")));
    AppOffloader::shared().resetForTesting();
    const QString bundle = layout.systemRoot + u"/Applications/"_s + kQuotedName + u".app"_s;
    const QString cache = QDir::homePath() + u"/.cache/"_s + kQuotedID;
    ASSERT_TRUE(put(cache + u"/mine.bin"_s, "user's own"));
    ASSERT_TRUE(put(
        QDir::homePath() + u"/.velmora/state/status.json"_s, R"({"nvme_path":")" + layout.drive.toUtf8() + R"("})"));
    const std::optional<QString> before = treeDigest(bundle);
    const AppEntry entry = AppDiscovery::buildEntry(bundle, {});
    bool done = false;
    AppOffloader::shared().offload(entry, layout.drive, [&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
    const QString archive = perMacFolder(layout.drive) + u"/Offloaded/"_s + kQuotedID;
    if (expectCancelled) {
        EXPECT_EQ(AppOffloader::shared().lastError(), sentence(OffloadError::Kind::AdminPromptCancelled));
        EXPECT_EQ(treeDigest(bundle), before);
        EXPECT_TRUE(exists(cache + u"/mine.bin"_s));
        EXPECT_FALSE(exists(archive)) << entries(archive).join(u',').toStdString();
        EXPECT_TRUE(AppOffloader::shared().records().empty());
        return;
    }
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    EXPECT_FALSE(exists(bundle));
    EXPECT_FALSE(exists(cache));
    ASSERT_EQ(AppOffloader::shared().records().size(), 1u);
    EXPECT_EQ(treeDigest(archive + u"/1-"_s + kQuotedName + u".app"_s), before);
}

class OffloaderAsUserTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(OffloaderAsUserTest, RootOwnedAppGoesThroughOneAdministratorLine)
{
    const bool cancel = GetParam();
    if (TestUser::isChild()) {
        offloadTheRootedApp(cancel);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    // The user must reach the drive's mount point.
    QTemporaryDir mounts(u"/tmp/velmora-offload-drive-XXXXXX"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(mounts.path()).constData(), 0755), 0);
    DriveFixture drive(DriveFixture::Options { .mountPath = mounts.filePath(u"NVMe"_s), .sizeMiB = 400 });
    VELMORA_REQUIRE_DRIVE(drive);
    QTemporaryDir system(u"/tmp/velmora-offload-root-XXXXXX"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(system.path()).constData(), 0755), 0);
    // The user may change /Applications (as an administrator may on a Mac), not the bundle.
    ASSERT_TRUE(TreeFiles::makeFolder(system.path() + u"/Applications"_s, 0777));
    const FixtureApp app(system.path() + u"/Applications"_s,
        FixtureApp::Options { .name = kQuotedName, .identifier = kQuotedID, .fillerFiles = 2, .fillerBytes = 3000 });
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(TreeFiles::run(u"chmod"_s, { u"-R"_s, u"go-w,a+rX"_s, app.path() }));
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(TreeFiles::makeFolder(perMacFolder(drive.path()), 0777));

    QTemporaryDir brokerDir(u"/tmp/velmora-offload-broker-XXXXXX"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(brokerDir.path()).constData(), 0777), 0);
    RootBroker broker(brokerDir.path());
    const QString pkexec = brokerDir.filePath(u"pkexec"_s);
    ASSERT_TRUE(put(pkexec,
        cancel
            ? QByteArray("#!/bin/sh\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n")
            : RootBroker::pkexec(brokerDir.path()),
        0755));
    QProcessEnvironment extra;
    extra.insert(u"VELMORA_TEST_SYSTEM_ROOT"_s, system.path());
    extra.insert(u"VELMORA_TEST_DRIVE"_s, drive.path());
    extra.insert(u"VELMORA_TEST_PKEXEC"_s, pkexec);
    const TestUser::Outcome out = user.runCurrentTest(home, extra, kWaitMs);
    EXPECT_EQ(out.exitCode, 0) << out.output.toStdString();
    EXPECT_FALSE(out.output.contains("[  SKIPPED ]")) << out.output.toStdString();
    const QStringList lines = broker.lines();
    if (cancel) {
        EXPECT_TRUE(lines.isEmpty());
        EXPECT_TRUE(exists(app.path()));
        return;
    }
    // One line, the bundle's path quoted as one word.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].count(u"/bin/rm -rf "_s), 1) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(u"/bin/rm -rf '"_s + system.path() + u"/Applications/It'\\''s Here.app'"_s))
        << lines[0].toStdString();
    EXPECT_FALSE(exists(app.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, OffloaderAsUserTest, ::testing::Values(false, true), [](const ::testing::TestParamInfo<bool> &info) {
        return info.param ? "PromptCancelled" : "House";
    });

TEST_F(OffloaderTest, PrivilegedRemovalRefusesUnexpectedPaths)
{
    SystemLog::Capture log;
    const QString unexpected = m_home.file(u"Documents/x"_s);
    EXPECT_EQ(AppOffloader::privilegedRemove({ m_system.systemPath(u"/Applications/A.app"_s), unexpected }),
        PrivilegedOutcome::Failed);
    EXPECT_TRUE(log.contains(u"AppOffloader.privilegedRemove: refusing unexpected path "_s + unexpected));
    EXPECT_EQ(AppOffloader::privilegedRemove({}), PrivilegedOutcome::Success);
}

} // namespace
