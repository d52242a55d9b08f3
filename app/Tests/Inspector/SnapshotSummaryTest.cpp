// The local-snapshots card's counts, and the snapshot manager over the tmutil stand-in.
#include "Inspector/SnapshotSummary.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "Foundation/SnapshotManager.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Reads the stamp as local time. A stamp that doesn't fit the pattern gives an invalid QDateTime
// rather than an error.
QDateTime at(const char *stamp)
{
    return QDateTime::fromString(QString::fromLatin1(stamp), u"yyyy-MM-dd-HHmmss"_s);
}

// The result of the parse is dereferenced unchecked, so the name built here must be one that parse
// accepts. A stamp with an impossible date still does, as the "UndatedIsPending" case relies on.
LocalSnapshot dated(const char *stamp)
{
    return *LocalSnapshot::parse(u"com.apple.TimeMachine."_s + QString::fromLatin1(stamp) + u".local"_s);
}

// A system update's name carries no date, so it is neither backed up nor pending.
LocalSnapshot update()
{
    return *LocalSnapshot::parse(u"com.apple.os.update-7"_s);
}

} // namespace

TEST(SnapshotSummary, CountsFollowTheLatestBackup)
{
    // The two destinations differ only in the last backup, which separates "no backup yet" from
    // "no destination"; both leave dated snapshots pending.
    const TimeMachineDestination backedUpTo { u"Backup"_s, u"/mnt/backup"_s, at("2026-05-01-120000") };
    const TimeMachineDestination neverBackedUp { u"Backup"_s, u"/mnt/backup"_s, std::nullopt };
    // The expected triples are total, backed up and pending. With an update and a snapshot of 1
    // April against a backup of 1 May at 12:00:00, the result is 2, 1, 0: the update counts in the
    // total alone. A snapshot of the same second as the backup is backed up, one second later it
    // is pending. Month 13 can't be read as a date, and an undated snapshot that is no update
    // counts as pending.
    const struct {
        const char *name;
        std::vector<LocalSnapshot> snapshots;
        std::optional<TimeMachineDestination> destination;
        SnapshotSummary expected;
    } cases[] = {
        { "None", {}, backedUpTo, { 0, 0, 0 } },
        { "NoDestinationAllPending",
            { dated("2026-04-01-000000"), dated("2026-06-01-000000") },
            std::nullopt,
            { 2, 0, 2 } },
        { "DestinationWithoutBackup", { dated("2026-04-01-000000") }, neverBackedUp, { 1, 0, 1 } },
        { "UpdateCountsInTotalOnly", { update(), dated("2026-04-01-000000") }, backedUpTo, { 2, 1, 0 } },
        { "ExactlyAtTheBackupIsBackedUp", { dated("2026-05-01-120000") }, backedUpTo, { 1, 1, 0 } },
        { "AfterTheBackupIsPending", { dated("2026-05-01-120001") }, backedUpTo, { 1, 0, 1 } },
        { "UndatedIsPending",
            { dated("2026-13-01-000000") },
            backedUpTo,
            { 1, 0, 1 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snapshotSummary(c.snapshots, c.destination), c.expected);
    }
}

TEST(SnapshotSummary, PurgeableTextOnlyForAPositiveValue)
{
    EXPECT_EQ(purgeableText(std::nullopt), std::nullopt);
    // A status without the field, and one with 0 or a negative value, must give no text, just as a
    // missing status does.
    ServiceStatus status;
    EXPECT_EQ(purgeableText(status), std::nullopt);
    status.internalPurgeableBytes = 0;
    EXPECT_EQ(purgeableText(status), std::nullopt);
    status.internalPurgeableBytes = -4;
    EXPECT_EQ(purgeableText(status), std::nullopt);
    // 2,500,000,000 / 1000^3 = 2.5, so the unit is the decimal GB.
    status.internalPurgeableBytes = 2500000000;
    EXPECT_EQ(purgeableText(status), std::optional<QString>(u"2.5 GB"_s));
}

TEST(SnapshotSummary, TmutilOutputIsReadAsTheToolPrintsIt)
{
    // The heading and the blank line at the end must not become snapshots, which leaves two
    // entries in the order printed.
    const auto list = SnapshotManager::parseSnapshotList(
        u"Snapshots for disk /:\ncom.apple.TimeMachine.2026-03-04-050607.local\ncom.apple.os.update-ABC\n\n"_s);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].date, std::optional<QDateTime>(at("2026-03-04-050607")));
    EXPECT_FALSE(list[0].isSystemUpdate);
    EXPECT_TRUE(list[1].isSystemUpdate);
    EXPECT_FALSE(list[1].date);

    EXPECT_FALSE(SnapshotManager::parseDestination(u"No destinations configured.\n"_s));
    // The name and mount point are taken without the padding around the colon, and the separator
    // line and the other fields are passed over.
    const auto destination = SnapshotManager::parseDestination(
        u"====================================================\nName          : Backups\nKind          : Local\n"
        "Mount Point   : /Volumes/Backups\nID            : 1234\n"_s);
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->name, u"Backups"_s);
    EXPECT_EQ(destination->mountPoint, u"/Volumes/Backups"_s);
    // The date comes from the last path component. It has to be found with a line feed after it as
    // well as with a ".backup" suffix.
    EXPECT_EQ(SnapshotManager::parseBackupDate(u"/Volumes/Backups/Backups.backupdb/Lab/2026-05-01-101500\n"_s),
        std::optional<QDateTime>(at("2026-05-01-101500")));
    EXPECT_EQ(SnapshotManager::parseBackupDate(u"/Volumes/.timemachine/x/2026-05-01-101500.backup"_s),
        std::optional<QDateTime>(at("2026-05-01-101500")));
    EXPECT_FALSE(SnapshotManager::parseBackupDate(u""_s));
}

// This system keeps no snapshots and has no backup destination: after loading, all three are 0.
TEST(SnapshotSummary, TheManagerLoadsNothingFromTheLinuxStandIn)
{
    TempHome home;
    // The manager is shared by the whole process, so what an earlier test loaded has to be dropped
    // before the first-load flag means anything.
    SnapshotManager &manager = SnapshotManager::shared();
    manager.resetForTesting();
    EXPECT_FALSE(manager.hasLoadedOnce());
    // The spy is attached before the refresh, or an early signal would be missed.
    QSignalSpy changed(&manager, &SnapshotManager::changed);
    bool done = false;
    manager.refresh([&done] { done = true; });
    // The wait runs the event loop, which lets the refresh finish and call back.
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 20000));
    EXPECT_TRUE(manager.hasLoadedOnce());
    EXPECT_GE(changed.size(), 1);
    EXPECT_TRUE(manager.snapshots().empty());
    EXPECT_FALSE(manager.destination());
    EXPECT_EQ(snapshotSummary(manager.snapshots(), manager.destination()), (SnapshotSummary { 0, 0, 0 }));
}
