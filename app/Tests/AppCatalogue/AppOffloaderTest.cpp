// Offloading end to end on real drives (ext4 and exFAT images, unplugged too), with real fixture
// apps in a system root of the test's own, the XDG Trash and the lsregister stand-in.
#include <sys/statvfs.h>

#include "AppOffloaderFixture.h"

namespace
{

using namespace OffloaderTests;

// The full round trip with a live process: the offload has to quit the app, move it, and write its
// records; the restore has to bring back the same bytes, and the app has to start again from them.
TEST_F(OffloaderTest, OffloadAndRestoreARunningApp)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    // The process id keeps the identifier of one run apart from that of another on the same
    // machine.
    const QString id = u"com.example.offload.%1"_s.arg(::getpid());
    const FixtureApp app = install(u"Notes Pad"_s, id);
    const std::optional<QString> bundleDigest = treeDigest(app.path());
    const std::optional<QString> cacheDigest = treeDigest(cacheOf(id));
    // Both digests must exist. Two empty optionals compare equal, so the checks after the restore
    // would otherwise pass without comparing anything.
    ASSERT_TRUE(bundleDigest && cacheDigest);
    QProcess running;
    running.start(app.executablePath(), {});
    // Until the app is really up there may be nothing to quit, and the "Quitting" status expected
    // below would be missing.
    ASSERT_TRUE(app.waitUntilStarted().has_value());
    const qint64 runsBefore = appsRelocator().totalRuns;

    // Measured now because the bundle is gone by the time the record's size is checked.
    const qint64 bundleSize = AppUninstaller::allocatedSize(app.path());
    QStringList statuses;
    // The connection lives as long as this object. It is declared after the list, so it goes first
    // and no late signal can write to a list that no longer exists.
    QObject watching;
    QObject::connect(&AppOffloader::shared(), &AppOffloader::statusTextChanged, &watching, [&statuses] {
        // A cleared status is noted as "-", which lets the list show that the text is taken away
        // at the end. The comparison is exact, so a repeated or missing step fails too.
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
    // The state is asked first, because waitForFinished returns false for a process that has
    // already ended.
    EXPECT_TRUE(running.state() == QProcess::NotRunning || running.waitForFinished(5000));

    // Gone from the Mac, laid out on the drive, recorded in three places.
    EXPECT_FALSE(exists(app.path()));
    EXPECT_FALSE(exists(cacheOf(id)));
    const QString archive = archiveOf(id);
    // Each item's name on the drive begins with its place in the list, the bundle first, so two
    // items with the same file name can't collide.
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
    // The file in the records folder and offload.json on the drive must both decode to the record
    // in memory. The copy on the drive lets an archive be recognised without the file on the Mac.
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
    // The restore point names the archive folder as a whole, not the items in it.
    EXPECT_EQ(points[0].items[0].relocatedPath, archive);
    EXPECT_EQ(appsRelocator().totalRuns, runsBefore + 1);
    EXPECT_EQ(appsRelocator().lastSummary, u"Offloaded “Notes Pad” to your fast drive — restore it any time."_s);
    // The footprint is worked out once for each finished operation: once here and once more after
    // the restore.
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
    // The store may be written after the restore has reported, so it is polled, and opened anew
    // each time because the file may not exist yet.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile f(store);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(app.path().toUtf8());
        },
        kWaitMs));
    // Without this, the marker left by the first run would make the second start look successful
    // before the app had done anything.
    app.clearMarker();
    QProcess again;
    again.start(app.executablePath(), {});
    EXPECT_TRUE(app.waitUntilStarted().has_value());
    again.terminate();
    again.waitForFinished(5000);
}

// Two offloads in a row are gathered into one restore point, whose summary counts both. With
// recording off no point is written, but the apps are offloaded and recorded as usual.
TEST_F(OffloaderTest, OffloadsOneAfterTheOtherShareARestorePointUnlessRecordingIsOff)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString points = perMac() + u"/.timemachine/restore-points"_s;
    for (const bool recording : { true, false }) {
        SCOPED_TRACE(recording ? "recording" : "switched off");
        // The reset starts a new restore point for each pass, and the switch is set after it.
        // Together with clearing the folder this keeps the first pass's point out of the second
        // pass's count.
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
        // Walks over a copy of the list, because each removal changes the list that records()
        // gives back.
        for (const OffloadRecord &record : std::vector<OffloadRecord>(AppOffloader::shared().records()))
            remove(record, drive());
        EXPECT_TRUE(AppOffloader::shared().records().empty());
    }
    // The manager is shared by the whole process, so the switch must be on again for the tests
    // that follow.
    TimeMachineManager::shared().setEnabled(true);
}

// An identifier is free text from the app and ends up in names on the drive and on the Mac. It
// must give one plain name there, while the record keeps the identifier as it was.
TEST_F(OffloaderTest, OddIdentifiersGiveSafeFileNames)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example/odd\n'id' $(x)"_s;
    // Slash, line break, quotes, space, dollar sign and brackets each become one underscore. After
    // "odd" the line break and quote give two, and after "id" the quote, space, dollar sign and
    // bracket give four.
    const QString stem = u"com.example_odd__id____x_"_s;
    const FixtureApp app = install(u"Odd"_s, id, Cache::None);
    ASSERT_EQ(entryOf(app).bundleID, id);
    offload(entryOf(app), drive());
    ASSERT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    // One entry directly in the folder shows that the slash in the identifier made no subfolder.
    EXPECT_EQ(entries(perMac() + u"/Offloaded"_s), QStringList { stem });
    EXPECT_EQ(entries(AppOffloader::recordsFolder()), QStringList { stem + u".json"_s });
    ASSERT_TRUE(only());
    // The true identifier is read from the record, not worked out from the file name, which can't
    // be turned back.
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
    // Each value is a state prepared before the offload. None is for the rows where the identifier
    // itself is the reason for the refusal.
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
    // The three dot rows are about the folder name made from the identifier: "." would be the
    // "Offloaded" folder itself, ".." the per-Mac folder above it, and ".hidden.app" a hidden
    // name. An archive there would mix with other data or escape notice, so all three are refused.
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
        // If discovery read another identifier from the app, the row would go through without
        // testing the name it is about.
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
            // The mount point stays behind as an ordinary empty folder on the Mac's own disk.
            // Writing to it would look like an offload but free nothing.
            ASSERT_TRUE(m_drive->unplug());
            break;
        case Setup::RecordLoaded: {
            OffloadRecord record;
            record.id = c.identifier;
            record.displayName = u"Refused"_s;
            record.archiveDir = archive;
            record.offloadedAt = QDateTime::currentDateTimeUtc();
            // Saved and then loaded through the reset, so the refusal comes from a record the
            // offloader knows. It has no items, as the identifier alone must be enough.
            AppOffloader::saveRecord(record);
            AppOffloader::shared().resetForTesting();
            ASSERT_EQ(AppOffloader::shared().records().size(), 1u);
            break;
        }
        case Setup::UnreadableRecordFile:
            // This can't be decoded and so gives no loaded record. The file's presence must still
            // refuse the offload, or it would be overwritten along with whatever it says about an
            // earlier archive.
            ASSERT_TRUE(put(AppOffloader::recordFilePath(c.identifier), "{damaged"));
            break;
        case Setup::ArchiveHasRecord:
            // Here the Mac knows nothing of an offload, but the archive folder holds a record and
            // an earlier copy. Writing into it could destroy the last copy of an app, which is why
            // the file's text is read again below.
            ASSERT_TRUE(put(archive + u"/offload.json"_s, "{}"));
            ASSERT_TRUE(put(archive + u"/1-Refused.app/only-copy"_s, "earlier"));
            break;
        case Setup::LinkedOffloaded:
            // A link takes the place of the folder archives go into. Following it would write
            // outside the drive, and the check that "elsewhere" stays empty would show that.
            ASSERT_TRUE(TreeFiles::makeLink(elsewhere.path(), perMac() + u"/Offloaded"_s));
            break;
        }
        // Both snapshots come after the setup, so the files a row planted are part of the expected
        // state.
        const QStringList driveBefore = driveState();
        const std::optional<QString> before = treeDigest(app.path());
        offload(entry, drivePath);
        EXPECT_EQ(AppOffloader::shared().lastError(), sentence(c.expected, u"Refused"_s));
        expectIdle();
        EXPECT_EQ(treeDigest(app.path()), before);
        if (!dots) {
            EXPECT_TRUE(exists(cacheOf(c.identifier) + u"/blob.bin"_s));
        }
        // With the drive pulled there is no drive content to compare, so the bare mount point is
        // checked for stray files instead.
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
        // Removes the planted link itself and fails without harm on a real folder. It comes before
        // the recursive removal, which could otherwise go through the link.
        QFile::remove(perMac() + u"/Offloaded"_s);
        QDir(perMac() + u"/Offloaded"_s).removeRecursively();
        QDir(AppOffloader::recordsFolder()).removeRecursively();
        QDir(app.path()).removeRecursively();
        if (!dots)
            QDir(cacheOf(c.identifier)).removeRecursively();
    }
}

// The offloader does one thing at a time. A second offload and a restore are turned away while the
// first runs: their callbacks are called, no error is set, and the first carries on to its end.
TEST_F(OffloaderTest, AnotherOperationRunningStartsNothing)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const FixtureApp first = install(u"First"_s, u"com.example.first"_s);
    const FixtureApp second = install(u"Second"_s, u"com.example.second"_s);
    AppOffloader &offloader = AppOffloader::shared();
    bool firstDone = false;
    offloader.offload(entryOf(first), drive(), [&firstDone] { firstDone = true; });
    // The key is set before offload() returns, with no turn of the event loop, so the calls below
    // are sure to meet a busy offloader.
    ASSERT_EQ(offloader.busyKey(), u"com.example.first"_s);
    const std::optional<QString> status = offloader.statusText();
    bool secondDone = false;
    offloader.offload(entryOf(second), drive(), [&secondDone] { secondDone = true; });
    // Checked without waiting: a refused call must report back at once, or its caller would wait
    // for an end that doesn't come.
    EXPECT_TRUE(secondDone);
    OffloadRecord record;
    record.id = u"x"_s;
    record.archiveDir = archiveOf(u"x"_s);
    bool restoreDone = false;
    offloader.restore(record, drive(), [&restoreDone] { restoreDone = true; });
    // The record points to an archive that doesn't exist. As no error is set below, the restore
    // was turned away before the archive was looked at.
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
    // Each row gives the free space as a distance from the exact amount needed, so the limit is
    // tested to the byte in both directions.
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
        // Allocated sizes of the bundle and the cache, the two items this app has, measured before
        // an offload takes them away.
        const qint64 total = AppUninstaller::allocatedSize(app.path()) + AppUninstaller::allocatedSize(cacheOf(id));
        if (!c.offloading) {
            offload(entryOf(app), drive());
            ASSERT_TRUE(only());
        }
        // For a restore the need comes from the sizes kept in the record, not from measuring the
        // copies, as the drive may allocate the same files differently.
        qint64 recordTotal = 0;
        if (!c.offloading) {
            for (const OffloadRecord::Archived &item : only()->items)
                recordTotal += item.sizeBytes;
        }
        // With a total of 1000 and margin M, free space of 1000 + M passes and 999 + M fails, so
        // having exactly enough is enough. Zero means the amount is unknown, not that the volume
        // is full, and lets the operation go on.
        const qint64 free = c.unknown ? 0 : (c.offloading ? total : recordTotal) + AppOffloader::kSpaceMargin + c.extra;
        QStringList asked;
        // Set only now, so the offload that prepares a restore row isn't held back by it. It
        // refers to the local list "asked" and is therefore cleared before the row ends.
        AppOffloader::setAvailableBytesForTesting([free, &asked](const QString &path) {
            asked << path;
            return free;
        });
        if (c.offloading) {
            offload(entryOf(app), drive());
            // An offload that passes takes the app away and a refused one leaves it. For a
            // restore, below, it is the other way round.
            EXPECT_EQ(exists(app.path()), !c.passes);
            EXPECT_EQ(asked, QStringList { drive() });
        } else {
            restore(*only(), drive());
            EXPECT_EQ(exists(app.path()), c.passes);
            // The volume the bundle goes back to, not the home's.
            ASSERT_FALSE(asked.isEmpty());
            EXPECT_EQ(asked.first(), QFileInfo(app.path()).path());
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

// An app whose folder is a small volume of its own: the restore's space check reads that
// volume, not the home's; a copy that still runs out of room there leaves no half bundle, and
// the retry with room again restores.
TEST_F(OffloaderTest, ARestoreOntoAFullAppsVolumeLeavesNothingHalfDone)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString folder = m_system.systemPath(u"/Applications"_s);
    // The small volume is mounted over the applications folder itself, so bundle and home sit on
    // different file systems.
    DriveFixture appsVolume(DriveFixture::Options { .mountPath = folder, .sizeMiB = 16, .label = u"Apps"_s });
    VELMORA_REQUIRE_DRIVE(appsVolume);
    const QString id = u"com.example.roomy"_s;
    // 22 files of 256 KiB make 5.5 MiB: small enough for the 16 MiB volume, but well over the 2
    // MiB that will be left free later.
    const FixtureApp app = m_system.add(
        folder, FixtureApp::Options { .name = u"Roomy"_s, .identifier = id, .fillerFiles = 22, .fillerBytes = 256 * 1024 });
    ASSERT_TRUE(app.isValid());
    offload(entryOf(app), drive());
    ASSERT_TRUE(only()) << AppOffloader::shared().lastError().value_or(QString()).toStdString();
    const OffloadRecord record = *only();
    ASSERT_FALSE(exists(app.path()));
    // Less room left on the apps volume than the bundle takes.
    struct statvfs facts {
    };
    ASSERT_EQ(::statvfs(QFile::encodeName(folder).constData(), &facts), 0);
    // Blocks open to ordinary users times the fragment size, which is the unit statvfs counts them
    // in.
    const qint64 room = qint64(facts.f_bavail) * qint64(facts.f_frsize);
    // Fills the volume up to about 2 MiB. It has to happen after the offload, when the bundle's
    // own space is free again, or the room would be worked out wrongly.
    ASSERT_TRUE(put(folder + u"/filler.bin"_s, QByteArray(room - 2 * 1024 * 1024, 'f')));

    restore(record, drive());
    EXPECT_EQ(AppOffloader::shared().lastError(), sentence(OffloadError::Kind::NotEnoughSpace));
    EXPECT_FALSE(exists(app.path()));
    // A check that is fooled: the copy runs out of room half-way and takes back what it made.
    AppOffloader::setAvailableBytesForTesting([](const QString &) { return qint64(1) << 40; });
    restore(record, drive());
    // Only the presence of an error is checked, because its text comes from the copy that failed
    // and not from the space check.
    EXPECT_TRUE(AppOffloader::shared().lastError().has_value());
    EXPECT_FALSE(exists(app.path())) << "a half bundle was left behind";
    // The archive's record is kept, so the retry below can use it.
    EXPECT_EQ(AppOffloader::shared().records().size(), 1u);

    ASSERT_TRUE(QFile::remove(folder + u"/filler.bin"_s));
    // The hook still reports plenty of room, which is now true enough: with the filler gone the
    // bundle fits. It is cleared right after.
    restore(record, drive());
    AppOffloader::setAvailableBytesForTesting({});
    EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
    EXPECT_TRUE(exists(app.path() + u"/Contents/Info.plist"_s));
    EXPECT_TRUE(AppOffloader::shared().records().empty());
}

// ---- Copies that do not hold everything ----

TEST_F(OffloaderTest, ACopyOneByteShortFailsOnEveryFileSystem)
{
    // Ext4 keeps Unix modes and exFAT doesn't, so the check of a copy must notice a lost byte on
    // both without being misled by what a file system changes.
    for (const DriveFixture::FileSystem fileSystem :
        { DriveFixture::FileSystem::Ext4, DriveFixture::FileSystem::Exfat }) {
        SCOPED_TRACE(fileSystem == DriveFixture::FileSystem::Ext4 ? "ext4" : "exFAT");
        // The drive of the previous pass is let go first, so that the next one is made with the
        // other file system.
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
            // The hook is called before and after each copy with the item's number. Number 2 is
            // the cache, and acting only once it is copied cuts a byte that was written correctly.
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
        // These copies are kept in the home, as the originals are removed by the offload and
        // nothing else would be left to compare the restored app with.
        const QString kept = m_home.file(u"kept"_s);
        ASSERT_TRUE(TreeFiles::makeFolder(kept));
        ASSERT_TRUE(TreeFiles::run(u"cp"_s, { u"-a"_s, app.path(), cacheOf(id), kept }));
        offload(entryOf(app), drive());
        ASSERT_EQ(AppOffloader::shared().lastError(), std::nullopt);
        ASSERT_TRUE(only());
        restore(*only(), drive());
        EXPECT_EQ(AppOffloader::shared().lastError(), std::nullopt);
        // Compared with copyMatches and not by digest, since modes and times needn't survive a
        // trip over exFAT.
        EXPECT_TRUE(AppOffloader::copyMatches(kept + u"/Short.app"_s, app.path()));
        EXPECT_TRUE(AppOffloader::copyMatches(kept + u'/' + id, cacheOf(id)));
        QDir(kept).removeRecursively();
        QDir(app.path()).removeRecursively();
        QDir(cacheOf(id)).removeRecursively();
    }
}

// The drive goes away between the first and second item. No original may have been removed by
// then, although the bundle's copy was already complete.
TEST_F(OffloaderTest, ADriveThatVanishesMidCopyLeavesTheOriginals)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.vanish"_s;
    const FixtureApp app = install(u"Vanish"_s, id);
    const std::optional<QString> before = treeDigest(app.path());
    DriveFixture *drive = m_drive.get();
    AppOffloader::setCopyHookForTesting([drive](int n, const QString &, bool copied) {
        // Before the second copy begins, so the bundle is on the drive and the cache is not. The
        // next write would go to the bare mount point.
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

// Both copies succeed and the bundle's original is removed, but then the cache refuses to go.
// Everything taken away must be put back from the copies before those are deleted.
TEST_F(OffloaderTest, AnOriginalThatCannotBeRemovedPutsEverythingBack)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.busy"_s;
    const FixtureApp app = install(u"Busy"_s, id);
    ASSERT_TRUE(holdFolderOf(id));
    const std::optional<QString> bundle = treeDigest(app.path());
    const std::optional<QString> cache = treeDigest(cacheOf(id));
    // As an empty digest equals another empty one, both are required here for the comparisons
    // below to mean anything.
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

// The bundle can be neither kept nor put back, so its copy on the drive is the last one. The
// general rule of clearing copies after a failure must not apply to it, while the cache's copy, no
// longer needed, is deleted.
TEST_F(OffloaderTest, ACopyWhoseOriginalCannotBePutBackStays)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString id = u"com.example.stuck"_s;
    const FixtureApp app = install(u"Stuck"_s, id);
    ASSERT_TRUE(holdFolderOf(id));
    const QString applications = m_system.systemPath(u"/Applications"_s);
    // Noted before anything is mounted, so that an assertion failing later can't leave the mount
    // unlisted.
    m_mounts << applications;
    // The bundle is removed, the cache cannot be; by then /Applications takes nothing back.
    AppOffloader::setPutBackHookForTesting([applications] {
        // The folder is no mount point of its own, so it is first bound onto itself. Only then can
        // that one mount be made read-only, without touching the rest of the file system it lies
        // on.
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
    // The kept copy is both logged and reported as an issue with its path, since no other message
    // tells the user where the app now is.
    EXPECT_TRUE(
        log.contains(u"AppOffloader: kept "_s + copy + u" because "_s + app.path() + u" could not be put back"_s));
    EXPECT_TRUE(
        hasIssue(u"Kept "_s + copy + u" on your fast drive because "_s + app.path() + u" could not be put back."_s));
}

// A container that can't be copied is left out instead of failing the offload. The items after it
// keep the numbers given by their place in the list, so the archive has a gap.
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
    // The listening server keeps a socket file in the container, so it must live until
    // archiveItems has run.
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
    // Two of three items are returned. Leaving the container behind counts as success, and the
    // result lists only what was really moved.
    ASSERT_EQ(archived.value().size(), 2u);
    EXPECT_EQ(archived.value()[0].archivedPath, archiveOf(id) + u"/1-Boxed.app"_s);
    // The cache is third in the list and stays number 3 though it is the second one archived.
    // Numbering by successes would give it 2.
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
    // The app already lives on the drive and the Mac has just a link to it. Offloading must move
    // the bundle into an archive and clear the link, the old folder and the relocation's own
    // records.
    const FixtureApp onDrive = m_system.add(perMac() + u"/Apps"_s,
        FixtureApp::Options { .name = u"Moved"_s, .identifier = id, .fillerFiles = 2, .fillerBytes = 4000 });
    ASSERT_TRUE(onDrive.isValid());
    const QString link = m_system.systemPath(u"/Applications/Moved.app"_s);
    ASSERT_TRUE(TreeFiles::makeLink(onDrive.path(), link));
    const std::optional<QString> digest = treeDigest(onDrive.path());
    QStringList calls;
    AppOffloader &offloader = AppOffloader::shared();
    offloader.setManifestDelete([&calls](const QUuid &manifest) { calls << u"delete "_s + manifest.toString(); });
    // The reload tells the offloader through "done" that it has finished. A replacement that
    // didn't call it would leave the offload waiting.
    offloader.setRegistryReload([&calls](std::function<void()> done) {
        calls << u"reload"_s;
        done();
    });
    const RelocatedAppEntry entry { QUuid::createUuid(), id, u"Moved"_s, link, onDrive.path(), 8 };
    offload(entry, drive());
    EXPECT_EQ(offloader.lastError(), std::nullopt);
    expectIdle();
    // The manifest is deleted before the registry is read again. The other way round, the reload
    // would still find the moved app.
    EXPECT_EQ(calls, (QStringList { u"delete "_s + entry.id.toString(), u"reload"_s }));
    EXPECT_FALSE(exists(link));
    EXPECT_FALSE(exists(onDrive.path()));
    const std::optional<OffloadRecord> record = only();
    ASSERT_TRUE(record);
    // The record names the link's place on the Mac, so a restore has the applications folder as
    // its target and not the old folder on the drive.
    EXPECT_EQ(record->originalBundlePath, link);
    EXPECT_EQ(record->items.at(0).originalPath, link);
    // The same digest as the bundle before shows that the archive holds the app itself and not a
    // copy of the link.
    EXPECT_EQ(treeDigest(record->items.at(0).archivedPath), digest);
    EXPECT_EQ(appsRelocator().lastSummary, u"Offloaded “Moved” to your fast drive — restore it any time."_s);
    // Unlike the offload of an app on the Mac, this one adds no restore point and asks for no new
    // footprint.
    EXPECT_TRUE(RestorePointStore::loadAll(perMac() + u"/.timemachine/restore-points"_s).empty());
    EXPECT_EQ(footprintCalls(), 0);
}

// A record naming this Mac's Relocated folder (or the folder itself) as its app's copy: the
// offload is refused and every moved folder's copy stays where it is.
TEST_F(OffloaderTest, ARecordNamingAFolderOfOtherMovesIsRefused)
{
    if (!plug())
        GTEST_SKIP() << m_drive->skipReason().toStdString();
    const QString relocated = perMac() + u"/Relocated"_s;
    ASSERT_TRUE(put(relocated + u"/Projects/data.bin"_s, "moved folder data"));
    const QString link = m_system.systemPath(u"/Applications/Planted.app"_s);
    // The link points to the named folder, so the entry looks consistent in the first pass. A
    // check that only compares link and target wouldn't refuse it.
    ASSERT_TRUE(TreeFiles::makeLink(relocated, link));
    QStringList calls;
    AppOffloader &offloader = AppOffloader::shared();
    offloader.setManifestDelete([&calls](const QUuid &manifest) { calls << u"delete "_s + manifest.toString(); });
    // The first folder holds what other moves put there, and the second holds that folder and the
    // archives besides. Taking either for one app's copy would carry off unrelated data.
    for (const QString &named : { relocated, perMac() }) {
        SCOPED_TRACE(named.toStdString());
        const QStringList before = driveState();
        const RelocatedAppEntry entry { QUuid::createUuid(), u"com.example.planted"_s, u"Planted"_s, link, named, 8 };
        offload(entry, drive());
        EXPECT_EQ(offloader.lastError(), sentence(OffloadError::Kind::OutsideDriveFolder));
        expectIdle();
        EXPECT_EQ(driveState(), before);
        // The manifest must outlive a refusal, as the relocation it describes is still in place.
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_TRUE(offloader.records().empty());
    }
    // Checked once more after both passes: the moved data and the link to it are still where they
    // were.
    EXPECT_TRUE(exists(relocated + u"/Projects/data.bin"_s));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

} // namespace
