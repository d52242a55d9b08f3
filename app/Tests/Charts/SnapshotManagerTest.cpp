// The local snapshot manager against a scripted tmutil run as a real process through the
// process engine: listings, destinations, deletions, thinning, failures and time limits.
#include "Foundation/SnapshotManager.h"

#include <csignal>
#include <optional>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include "Charts/ScriptedTmutil.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Platform/UserDefaults.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper bound for waiting on one callback. It is longer than the 10-second default limit of run(),
// so a command that times out can still report that itself before the wait gives up.
constexpr int kSnapshotManagerWaitMs = 20000;

// Reads a stamp such as 2024-05-01-093000 as wall-clock time in the system's zone. Setting the
// zone keeps the date and time fields and only changes how they are interpreted. A stamp that is
// no real date gives an invalid QDateTime, so expected values without a date are written as
// nullopt instead.
QDateTime local(const char *stamp)
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(stamp), u"yyyy-MM-dd-HHmmss"_s);
    date.setTimeZone(QTimeZone::systemTimeZone());
    return date;
}

// Parses a line the test expects to be valid. A line that does not parse records a failure and
// gives a default snapshot; EXPECT is used because gtest's ASSERT macros cannot return from a
// function that has a result.
LocalSnapshot snapshotNamed(const QString &line)
{
    std::optional<LocalSnapshot> snapshot = LocalSnapshot::parse(line);
    EXPECT_TRUE(snapshot) << line.toStdString();
    return snapshot.value_or(LocalSnapshot {});
}

// Builds a Time Machine snapshot from its stamp alone. The stamp needs the right shape but not a
// real date: 2024-13-01-000000 parses and yields a snapshot without a date.
LocalSnapshot machine(const char *stamp)
{
    return snapshotNamed(u"com.apple.TimeMachine."_s + QString::fromLatin1(stamp) + u".local"_s);
}

// Drives the shared manager against a scripted tool. The manager works through callbacks, so each
// helper starts one operation, runs the event loop until the callback has fired and hands the
// outcome back as a plain value. The singleton outlives each test, hence the reset on both
// construction and destruction.
class SnapshotManagerTest : public ::testing::Test
{
protected:
    SnapshotManagerTest()
        : tool(home.file(u"fake-tmutil"_s))
    {
        manager.resetForTesting();
        // A volume without purgeable space, as Linux reports it.
        manager.setCapacityReaderForTesting([] { return SnapshotManager::VolumeCapacities { 100, 100 }; });
    }
    ~SnapshotManagerTest() override
    {
        manager.resetForTesting();
    }

    // The ASSERT leaves only this helper, not the calling test, so after a timeout the test goes
    // on with its own checks and is already marked as failed.
    void refresh()
    {
        bool done = false;
        manager.refresh([&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kSnapshotManagerWaitMs));
    }
    // Runs the tool once with a limit in seconds. The tmutilNotFound value at the end merely fills
    // the return type when no callback came; the EXPECT before it has then already failed the
    // test, so it cannot pass for a genuine result.
    SnapshotManager::RunResult run(const QStringList &args, double limit = 10)
    {
        std::optional<SnapshotManager::RunResult> result;
        manager.runTmutilCapturingStdout(args, limit, nullptr, [&result](SnapshotManager::RunResult r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&result] { return result.has_value(); }, kSnapshotManagerWaitMs));
        return result.value_or(SnapshotManager::RunResult::failure(SnapshotManagerError::tmutilNotFound()));
    }
    SnapshotManager::ThinResult thin(qint64 bytes, int urgency)
    {
        std::optional<SnapshotManager::ThinResult> result;
        // Passed as the context of the request; it stays alive for the whole wait below.
        QObject context;
        manager.thinLocalSnapshots(bytes, urgency, &context, [&result](SnapshotManager::ThinResult r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&result] { return result.has_value(); }, kSnapshotManagerWaitMs));
        return result.value_or(SnapshotManager::ThinResult::failure(SnapshotManagerError::tmutilNotFound()));
    }
    // An empty DeleteResult means the deletion worked and a filled one carries the error.
    // Emptiness therefore cannot also mean "no answer yet", which is why a separate flag tracks
    // the callback here while the other helpers wrap their result in an optional.
    SnapshotManager::DeleteResult remove(const LocalSnapshot &snapshot)
    {
        bool done = false;
        SnapshotManager::DeleteResult result;
        manager.deleteSnapshot(snapshot, nullptr, [&](SnapshotManager::DeleteResult r) {
            result = r;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&done] { return done; }, kSnapshotManagerWaitMs));
        return result;
    }
    // Takes the list by value and moves it on, so a caller can pass a braced list. If no callback
    // arrives, the result has no deletions and no failures, next to the recorded test failure.
    SnapshotManager::DeleteAllResult removeAll(std::vector<LocalSnapshot> snapshots)
    {
        std::optional<SnapshotManager::DeleteAllResult> result;
        manager.deleteAll(std::move(snapshots), nullptr, [&result](SnapshotManager::DeleteAllResult r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&result] { return result.has_value(); }, kSnapshotManagerWaitMs));
        return result.value_or(SnapshotManager::DeleteAllResult {});
    }
    // Keeps the manager's own order, so comparing with an expected list checks the order as well
    // as the contents.
    QStringList names() const
    {
        QStringList list;
        for (const LocalSnapshot &snapshot : manager.snapshots())
            list << snapshot.name;
        return list;
    }

    // Declaration order matters: the constructor derives the tool's path from home, so home has to
    // be built before tool and is destroyed after it.
    TempHome home;
    ScopedEnvironment environment;
    SnapshotManager &manager = SnapshotManager::shared();
    ScriptedTmutil tool;
};

} // namespace

// Each expected snapshot lists the trimmed name, the identifier, the date and whether it is a
// system update. For Time Machine the identifier is the stamp between prefix and suffix; for an
// update it is whatever follows "update-", even nothing. A stamp of the right shape but with month
// 13 still gives a snapshot, only without a date.
TEST(LocalSnapshotParsing, OnlyTheTwoKindsBecomeSnapshots)
{
    const struct {
        const char *name;
        QString line;
        std::optional<LocalSnapshot> expected;
    } cases[] = {
        { "TimeMachine",
            u"com.apple.TimeMachine.2024-05-01-093000.local"_s,
            LocalSnapshot { u"com.apple.TimeMachine.2024-05-01-093000.local"_s,
                u"2024-05-01-093000"_s,
                local("2024-05-01-093000"),
                false } },
        { "BlanksTrimmed",
            u" \tcom.apple.TimeMachine.2024-05-01-093000.local \t"_s,
            LocalSnapshot { u"com.apple.TimeMachine.2024-05-01-093000.local"_s,
                u"2024-05-01-093000"_s,
                local("2024-05-01-093000"),
                false } },
        { "MonthThirteenHasNoDate",
            u"com.apple.TimeMachine.2024-13-01-093000.local"_s,
            LocalSnapshot {
                u"com.apple.TimeMachine.2024-13-01-093000.local"_s, u"2024-13-01-093000"_s, std::nullopt, false } },
        { "SystemUpdate",
            u"com.apple.os.update-8F1A2B"_s,
            LocalSnapshot { u"com.apple.os.update-8F1A2B"_s, u"8F1A2B"_s, std::nullopt, true } },
        { "SystemUpdateWithoutText",
            u"com.apple.os.update-"_s,
            LocalSnapshot { u"com.apple.os.update-"_s, QString(), std::nullopt, true } },
        { "StampFourDigitsShort", u"com.apple.TimeMachine.2024-05-01-0930.local"_s, std::nullopt },
        { "NoStamp", u"com.apple.TimeMachine.local"_s, std::nullopt },
        { "Header", u"Snapshots for disk /:"_s, std::nullopt },
        { "OtherOwner", u"com.example.backup.2024-05-01-093000.local"_s, std::nullopt },
        { "NonAsciiDigits", u"com.apple.TimeMachine.\u0662\u0660\u0662\u0664-05-01-093000.local"_s, std::nullopt },
        { "TabInside", u"com.apple.os.update-a\tb"_s, std::nullopt },
        { "CarriageReturnAtEnd", u"com.apple.TimeMachine.2024-05-01-093000.local\r"_s, std::nullopt },
        { "UpdateWithCarriageReturn", u"com.apple.os.update-7\r"_s, std::nullopt },
        { "Blank", u"  \t "_s, std::nullopt },
    };
    // Spaces and tabs around a line are trimmed, but a carriage return at the end is not: it makes
    // both kinds of name invalid. A tab in the middle of an update's name does the same.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalSnapshot::parse(c.line), c.expected);
    }
}

// The check wants the shape 4-2-2-6, numerals joined by hyphens, 17 characters in all; one numeral
// more or less fails. It is wider than parsing: an identifier with Arabic-Indic digits passes
// here, while a line with such digits in its year is refused by LocalSnapshot::parse. An update's
// identifier such as 8F1A2B does not fit the shape.
TEST(LocalSnapshotParsing, TheIdentifierCheckAcceptsUnicodeNumerals)
{
    const struct {
        QString identifier;
        bool valid;
    } cases[] = {
        { u"2024-05-01-093000"_s, true },
        // Arabic-Indic and full-width digits are numeric characters too.
        { u"\u0662\u0660\u0662\u0664-\u0660\u0665-\u0660\u0661-\u0660\u0669\u0663\u0660\u0660\u0660"_s, true },
        { u"\uff12\uff10\uff12\uff14-05-01-093000"_s, true },
        { u"2024-05-01-0930000"_s, false },
        { u"2024-05-01-09300"_s, false },
        { u"2024/05-01-093000"_s, false },
        { u"2024-05-01-09300a"_s, false },
        { u"2024-05-01-09 000"_s, false },
        { u"-rf /;echo-0000"_s, false },
        { u"8F1A2B"_s, false },
        { QString(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        EXPECT_EQ(LocalSnapshot::isValidIdentifier(c.identifier), c.valid);
    }
}

// A snapshot counts as backed up when its date is not later than the latest backup: with a backup
// at 09:30:00, one from 09:30:00 is covered and one from 09:30:01 is not. Without a destination,
// or with one that has no latest backup, a dated snapshot is not backed up.
TEST(LocalSnapshotParsing, BackupStatesFollowTheLatestBackupToTheSecond)
{
    const TimeMachineDestination backedUp { u"Backups"_s, u"/Volumes/Backups"_s, local("2024-05-01-093000") };
    const TimeMachineDestination never { u"Backups"_s, u"/Volumes/Backups"_s, std::nullopt };
    const struct {
        const char *name;
        LocalSnapshot snapshot;
        std::optional<TimeMachineDestination> destination;
        SnapshotBackupState expected;
    } cases[] = {
        { "ExactlyAtTheBackup", machine("2024-05-01-093000"), backedUp, SnapshotBackupState::BackedUp },
        { "OneSecondLater", machine("2024-05-01-093001"), backedUp, SnapshotBackupState::NotBackedUp },
        { "Earlier", machine("2024-04-01-000000"), backedUp, SnapshotBackupState::BackedUp },
        { "NoDestination", machine("2024-04-01-000000"), std::nullopt, SnapshotBackupState::NotBackedUp },
        { "NoLatestBackup", machine("2024-04-01-000000"), never, SnapshotBackupState::NotBackedUp },
        { "Undated", machine("2024-13-01-000000"), backedUp, SnapshotBackupState::Undetermined },
        { "SystemUpdate", snapshotNamed(u"com.apple.os.update-3"_s), backedUp, SnapshotBackupState::RequiredByMacOS },
    };
    // The update case has no date either, yet expects RequiredByMacOS and not Undetermined, so the
    // kind of snapshot has to be looked at before the missing date.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.snapshot.backupState(c.destination), c.expected);
    }
}

// From 09:30 to 11:30 is two hours, hence the first text. Snapshots without a date, be it an
// update or a stamp with month 13, show their identifier, so the reference time makes no
// difference to them and the last call can omit it.
TEST(LocalSnapshotParsing, RelativeDateTextFallsBackToTheIdentifier)
{
    const LocalSnapshot dated = machine("2024-05-01-093000");
    EXPECT_EQ(dated.relativeDateText(local("2024-05-01-113000")), u"2 hours ago"_s);
    EXPECT_EQ(snapshotNamed(u"com.apple.os.update-ABC"_s).relativeDateText(local("2024-05-01-113000")), u"ABC"_s);
    EXPECT_EQ(machine("2024-13-01-093000").relativeDateText(), u"2024-13-01-093000"_s);
}

TEST(LocalSnapshotParsing, DestinationLinesAndBackupPaths)
{
    const struct {
        const char *name;
        QString output;
        std::optional<TimeMachineDestination> expected;
    } destinations[] = {
        { "None", u"No destinations configured.\n"_s, std::nullopt },
        { "Empty", QString(), std::nullopt },
        { "Full",
            u"====\nName          : Backups\nKind          : Local\nMount Point   : /Volumes/Backups\n"_s,
            TimeMachineDestination { u"Backups"_s, u"/Volumes/Backups"_s, std::nullopt } },
        { "ColonInValueStaysWhole",
            u"Name : smb://nas:445/TM\nMount Point : /Volumes/TM: 2\n"_s,
            TimeMachineDestination { u"smb://nas:445/TM"_s, u"/Volumes/TM: 2"_s, std::nullopt } },
        { "LastOfEachKeyWins",
            u"Name : A\nMount Point : /a\nName : B\n"_s,
            TimeMachineDestination { u"B"_s, u"/a"_s, std::nullopt } },
        { "NameWithoutMountPoint",
            u"Name : Cloud\nKind : Network\n"_s,
            TimeMachineDestination { u"Cloud"_s, QString(), std::nullopt } },
        { "EmptyValuesAreNoDestination", u"Name :\nMount Point :   \n"_s, std::nullopt },
    };
    // The date in each expected destination is empty because this output has none; it comes from a
    // separate latestbackup command.
    for (const auto &c : destinations) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SnapshotManager::parseDestination(c.output), c.expected);
    }

    // In these cases the stamp opens the last path component, and an ending such as .backup or
    // .previous does not matter. Blank space and empty lines around the path are ignored. A stamp
    // that is no real date, or a component without a stamp, gives no value.
    const struct {
        QString output;
        std::optional<QDateTime> expected;
    } backups[] = {
        { u"/Volumes/Backups/Backups.backupdb/Lab/2026-05-01-101500\n"_s, local("2026-05-01-101500") },
        { u"  /Volumes/.timemachine/x/2026-05-01-101500.backup\n\n"_s, local("2026-05-01-101500") },
        { u"2026-05-01-101500.previous"_s, local("2026-05-01-101500") },
        { u"/Volumes/Backups/2026-13-01-101500.backup"_s, std::nullopt },
        { u"\n \n"_s, std::nullopt },
        { u"/Volumes/Backups/Latest"_s, std::nullopt },
    };
    for (const auto &c : backups) {
        SCOPED_TRACE(c.output.toStdString());
        EXPECT_EQ(SnapshotManager::parseBackupDate(c.output), c.expected);
    }
}

// Compares complete strings, so punctuation and line breaks are part of the contract. A failed
// command puts its status in brackets, then the command, then the tool's text on a new line; a
// launch failure consists of the given text alone.
TEST(LocalSnapshotParsing, ErrorMessagesAreTheUsersWholeText)
{
    const struct {
        SnapshotManagerError error;
        QString message;
    } cases[] = {
        { SnapshotManagerError::timedOut(u"tmutil listlocalsnapshots /"_s),
            u"Time Machine command timed out: tmutil listlocalsnapshots /"_s },
        { SnapshotManagerError::commandFailed(u"tmutil deletelocalsnapshots 2024-05-01-093000"_s, -3, u"busy"_s),
            u"Time Machine command failed (-3): tmutil deletelocalsnapshots 2024-05-01-093000\nbusy"_s },
        { SnapshotManagerError::invalidIdentifier(u"com.apple.TimeMachine.x.local"_s),
            u"Snapshot identifier doesn't match the expected format: com.apple.TimeMachine.x.local"_s },
        { SnapshotManagerError::requiredByMacOS(u"com.apple.os.update-3"_s),
            u"Snapshot com.apple.os.update-3 is required by macOS and can't be removed."_s },
        { SnapshotManagerError::tmutilNotFound(),
            u"Couldn't find /usr/bin/tmutil. Reinstall macOS or check System Integrity Protection."_s },
        { SnapshotManagerError::launchFailed(u"Permission denied"_s), u"Permission denied"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(c.error.message(), c.message);
    }
}

TEST_F(SnapshotManagerTest, RefreshReadsListDestinationAndLatestBackup)
{
    // A little over one mebibyte of lines that end in a plausible stamp but carry a foreign
    // prefix. The listing has to be read to its end and still produce no snapshot.
    QByteArray huge;
    while (huge.size() < 1024 * 1024)
        huge += "com.example.other.2024-05-01-093000.local with some trailing words\n";
    // Each row scripts three commands and names the calls they should lead to. A listing that
    // exits with 1 is discarded even though its line is valid, and one with broken UTF-8 is
    // discarded whole, including the good line before the bad bytes. The destination is asked for
    // in every row, whatever became of the listing; latestbackup is asked for only when a mount
    // point is known.
    const struct {
        const char *name;
        QByteArray list;
        int listStatus;
        bool listHangs;
        QByteArray destination;
        int destinationStatus;
        QByteArray latest;
        QStringList expectedNames;
        std::optional<TimeMachineDestination> expectedDestination;
        QStringList expectedCalls;
    } cases[] = {
        { "HeaderOnly",
            "Snapshots for disk /:\n",
            0,
            false,
            "No destinations configured.\n",
            1,
            "",
            {},
            std::nullopt,
            { u"listlocalsnapshots /"_s, u"destinationinfo"_s } },
        { "FailingListing",
            "com.apple.TimeMachine.2024-05-01-093000.local\n",
            1,
            false,
            "",
            1,
            "",
            {},
            std::nullopt,
            { u"listlocalsnapshots /"_s, u"destinationinfo"_s } },
        { "HangingListing",
            "",
            0,
            true,
            "",
            1,
            "",
            {},
            std::nullopt,
            { u"listlocalsnapshots /"_s, u"destinationinfo"_s } },
        { "InvalidUtf8",
            "com.apple.TimeMachine.2024-05-01-093000.local\n\xff\xfe\n",
            0,
            false,
            "",
            1,
            "",
            {},
            std::nullopt,
            { u"listlocalsnapshots /"_s, u"destinationinfo"_s } },
        { "HugeGarbage",
            huge,
            0,
            false,
            "",
            1,
            "",
            {},
            std::nullopt,
            { u"listlocalsnapshots /"_s, u"destinationinfo"_s } },
        { "ListingOrderKept",
            "Snapshots for disk /:\ncom.apple.TimeMachine.2024-05-02-000000.local\n\ncom.apple.os.update-9\n"
            "com.apple.TimeMachine.2024-05-01-000000.local\nSomething else\n",
            0,
            false,
            "",
            1,
            "",
            { u"com.apple.TimeMachine.2024-05-02-000000.local"_s,
                u"com.apple.os.update-9"_s,
                u"com.apple.TimeMachine.2024-05-01-000000.local"_s },
            std::nullopt,
            { u"listlocalsnapshots /"_s, u"destinationinfo"_s } },
        { "DestinationWithoutMountPoint",
            "",
            0,
            false,
            "Name : Cloud\n",
            0,
            "/x/2024-05-01-093000.backup",
            {},
            TimeMachineDestination { u"Cloud"_s, QString(), std::nullopt },
            { u"listlocalsnapshots /"_s, u"destinationinfo"_s } },
        { "DestinationWithLatestBackup",
            "",
            0,
            false,
            "Name : Backups\nMount Point : /Volumes/My Backups\n",
            0,
            "/Volumes/My Backups/2024-05-01-093000.backup\n",
            {},
            TimeMachineDestination { u"Backups"_s, u"/Volumes/My Backups"_s, local("2024-05-01-093000") },
            { u"listlocalsnapshots /"_s, u"destinationinfo"_s, u"latestbackup -d /Volumes/My Backups"_s } },
        { "LatestBackupFails",
            "",
            0,
            false,
            "Name : Backups\nMount Point : /Volumes/B\n",
            0,
            "",
            {},
            TimeMachineDestination { u"Backups"_s, u"/Volumes/B"_s, std::nullopt },
            { u"listlocalsnapshots /"_s, u"destinationinfo"_s, u"latestbackup -d /Volumes/B"_s } },
    };
    // A hanging listing meets its limit at a twentieth of the real 10 seconds.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.05"_s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a tool in a directory of its own, so the calls compared at the end come
        // from this refresh alone.
        ScriptedTmutil scripted(home.file(u"case-"_s + QString::fromLatin1(c.name)));
        scripted.answer(u"listlocalsnapshots"_s, c.list, c.listStatus);
        if (c.listHangs)
            scripted.hang(u"listlocalsnapshots"_s);
        scripted.answer(u"destinationinfo"_s, c.destination, c.destinationStatus);
        // An empty answer is paired with exit status 1, so LatestBackupFails sees a failing
        // command. The row without a mount point does have a working answer here, which shows that
        // the command is not run in that case, not that it failed.
        scripted.answer(u"latestbackup"_s, c.latest, c.latest.isEmpty() ? 1 : 0);
        // Leaves an old error behind so that the check for nullopt below proves the refresh
        // cleared it. The same check holds for the failing and hanging listings, so those do not
        // set a new error either.
        manager.setLastError(u"from before"_s);
        refresh();
        EXPECT_EQ(names(), c.expectedNames);
        EXPECT_EQ(manager.destination(), c.expectedDestination);
        EXPECT_TRUE(manager.hasLoadedOnce());
        EXPECT_FALSE(manager.isWorking());
        EXPECT_EQ(manager.lastError(), std::nullopt);
        EXPECT_EQ(scripted.calls(), c.expectedCalls);
    }
}

// Reclaimable space is the first capacity minus the second, and the estimate divides it by the
// snapshots that may be deleted. In the first row 20,000 - 10,000 = 10,000 is shared by three Time
// Machine snapshots, one of them undated, giving 3,333 after integer division; the update is not
// counted. With updates only there is nothing to divide by, so the estimate is empty while the
// reclaimable figure stays.
TEST_F(SnapshotManagerTest, TheEstimateSpreadsReclaimableSpaceOverDeletableSnapshots)
{
    const struct {
        const char *name;
        QByteArray list;
        SnapshotManager::VolumeCapacities capacities;
        std::optional<qint64> reclaimable;
        std::optional<qint64> estimate;
    } cases[] = {
        { "ThreeAndAnUpdate",
            "com.apple.TimeMachine.2024-05-01-000000.local\ncom.apple.TimeMachine.2024-05-02-000000.local\n"
            "com.apple.TimeMachine.2024-13-03-000000.local\ncom.apple.os.update-1\n",
            { 20'000, 10'000 },
            10'000,
            3'333 },
        { "OnlyUpdates", "com.apple.os.update-1\ncom.apple.os.update-2\n", { 20'000, 10'000 }, 10'000, std::nullopt },
        { "ImportantNotAboveAvailable",
            "com.apple.TimeMachine.2024-05-01-000000.local\n",
            { 10'000, 10'000 },
            std::nullopt,
            std::nullopt },
        { "MissingAvailableCountsAsZero",
            "com.apple.TimeMachine.2024-05-01-000000.local\n",
            { 500, std::nullopt },
            500,
            500 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tool.answer(u"listlocalsnapshots"_s, c.list);
        // The lambda owns a copy of the capacities, so the reader kept by the manager does not
        // depend on the loop variable.
        manager.setCapacityReaderForTesting([capacities = c.capacities] { return capacities; });
        refresh();
        EXPECT_EQ(manager.reclaimableBytes(), c.reclaimable);
        EXPECT_EQ(manager.estimatedBytesPerSnapshot(), c.estimate);
    }
    // No capacities at all must lead to no figure, unlike the row above where only the available
    // part is missing and counts as zero.
    manager.setCapacityReaderForTesting([] { return std::nullopt; });
    refresh();
    EXPECT_EQ(manager.reclaimableBytes(), std::nullopt);
    // The real reader: Linux has one available figure for both, so never a value.
    manager.setCapacityReaderForTesting({});
    refresh();
    EXPECT_EQ(manager.reclaimableBytes(), std::nullopt);
}

// At least 1 byte is requested and the urgency is held within 1 to 4: (0, 9) becomes "1 4" and
// (-5, 0) becomes "1 1". The third row is in range and must pass unchanged; 12,000,000,000 does
// not fit in 32 bits, so it also shows that the size is not narrowed on its way to the command
// line.
TEST_F(SnapshotManagerTest, ThinningClampsItsArgumentsAndRecordsOnlySuccess)
{
    const struct {
        qint64 bytes;
        int urgency;
        QString call;
    } clamps[] = {
        { 0, 9, u"thinlocalsnapshots / 1 4"_s },
        { -5, 0, u"thinlocalsnapshots / 1 1"_s },
        { 12'000'000'000, 3, u"thinlocalsnapshots / 12000000000 3"_s },
    };
    for (const auto &c : clamps) {
        SCOPED_TRACE(c.call.toStdString());
        tool.clearCalls();
        tool.answer(u"thinlocalsnapshots"_s, "Thinned local snapshots:\n\n");
        // Without the stored time a run that records nothing reads back as 0 and fails the
        // comparison below; a value from the previous round could hide that.
        UserDefaults::shared().remove(QString::fromUtf16(SnapshotManager::kLastReclaimKey));
        // A copy taken before the run, so the later count is compared with an unchanged one.
        const auto before = BackgroundJobsStore::shared().jobs();
        // The job may have no entry before the first run, and at() throws on a missing key, so
        // count() is asked first.
        const qint64 runsBefore =
            before.count(JobKind::LocalSnapshots) ? before.at(JobKind::LocalSnapshots).totalRuns : 0;
        // Seconds since the epoch, the unit in which the time of the last reclaim is stored. The
        // comparison allows one second of slack.
        const double started = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        const SnapshotManager::ThinResult result = thin(c.bytes, c.urgency);
        ASSERT_TRUE(result);
        // The tool's output comes back as it was written, trailing empty line included.
        EXPECT_EQ(result.value(), u"Thinned local snapshots:\n\n"_s);
        EXPECT_EQ(tool.calls(), QStringList { c.call });
        EXPECT_GE(
            UserDefaults::shared().value(QString::fromUtf16(SnapshotManager::kLastReclaimKey)).toDouble(), started - 1);
        const BackgroundJob &job = BackgroundJobsStore::shared().jobs().at(JobKind::LocalSnapshots);
        EXPECT_EQ(job.totalRuns, runsBefore + 1);
        EXPECT_EQ(job.lastOutcome, JobOutcome::Ok);
        EXPECT_EQ(job.lastSummary, u"Tidied old restore points to free up space."_s);
    }

    // The error text comes from standard error when there is any and from standard output
    // otherwise; the two are not joined. The arguments 5 and 4 are already in range and so appear
    // unchanged in the message.
    const struct {
        const char *name;
        QByteArray out;
        QByteArray err;
        QString message;
    } failures[] = {
        { "OnlyStandardOutput",
            "not permitted\n",
            "",
            u"Time Machine command failed (1): tmutil thinlocalsnapshots / 5 4\nnot permitted\n"_s },
        { "StandardErrorWins",
            "some progress\n",
            "the real reason",
            u"Time Machine command failed (1): tmutil thinlocalsnapshots / 5 4\nthe real reason"_s },
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        tool.answer(u"thinlocalsnapshots"_s, c.out, 1, c.err);
        // A recognisable old value: a failed run must leave it as it is, where a successful one
        // would replace it with the current time.
        UserDefaults::shared().setValue(QString::fromUtf16(SnapshotManager::kLastReclaimKey), 42.0);
        // The successful runs above have created the job's entry, so at() can be used directly.
        // Its count must not move, since a failed thinning is not recorded as a run.
        const qint64 runsBefore = BackgroundJobsStore::shared().jobs().at(JobKind::LocalSnapshots).totalRuns;
        const SnapshotManager::ThinResult result = thin(5, 4);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), SnapshotManagerError::Kind::CommandFailed);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(UserDefaults::shared().value(QString::fromUtf16(SnapshotManager::kLastReclaimKey)).toDouble(), 42.0);
        EXPECT_EQ(BackgroundJobsStore::shared().jobs().at(JobKind::LocalSnapshots).totalRuns, runsBefore);
    }
}

TEST_F(SnapshotManagerTest, AHangingToolIsStoppedAtItsLimitAndLeavesNoProcess)
{
    // The tool ignores the terminate request, so only the kill 0.2 s later ends it.
    tool.hang(u"deletelocalsnapshots"_s);
    // Shortens the manager's time limits to a fiftieth, so the hanging deletion ends quickly.
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.02"_s);
    tool.answer(u"listlocalsnapshots"_s, "com.apple.TimeMachine.2024-05-01-093000.local\n");
    refresh();
    // Has to come after the refresh, whose own listing calls would otherwise appear in the
    // comparison further down.
    tool.clearCalls();
    const SnapshotManager::DeleteResult result = remove(machine("2024-05-01-093000"));
    // A filled result is the error here, so this asserts that the deletion failed and makes the
    // two accesses below valid.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), SnapshotManagerError::Kind::TimedOut);
    EXPECT_EQ(result->message(), u"Time Machine command timed out: tmutil deletelocalsnapshots 2024-05-01-093000"_s);
    EXPECT_FALSE(manager.isWorking());
    // No refresh after a failed deletion.
    EXPECT_EQ(tool.calls(), QStringList { u"deletelocalsnapshots 2024-05-01-093000"_s });
    // toInt() gives 0 when the file is missing or holds no number. That must not reach kill(),
    // where 0 addresses the caller's own process group, so the next line stops the test first.
    const pid_t pid = FileChecks::contentOf(tool.pidFile(u"deletelocalsnapshots"_s)).trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only tests whether the process exists. A process that has
    // ended but has not been waited for still exists in this sense, so ESRCH shows that it was
    // reaped as well as killed.
    EXPECT_TRUE(QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 2000));
}

TEST_F(SnapshotManagerTest, AToolWritingAMegabyteOnBothStreamsEndsWellInsideItsLimit)
{
    // One mebibyte per stream is far more than a Linux pipe holds by default (64 KiB), so the tool
    // can only finish if both pipes are read while it runs.
    tool.answer(u"listlocalsnapshots"_s, QByteArray(1024 * 1024, 'o'), 0, QByteArray(1024 * 1024, 'e'));
    // Were either pipe left undrained the tool would stall until this limit.
    const SnapshotManager::RunResult result = run({ u"listlocalsnapshots"_s, u"/"_s }, 30);
    ASSERT_TRUE(result) << result.error().message().left(200).toStdString();
    // Exactly the size of one stream: standard error is drained but not mixed into the result.
    EXPECT_EQ(result.value().size(), 1024 * 1024);
}

// Separates two failures: a path with no file behind it is TmutilNotFound, while a file that
// exists and is marked executable but cannot be started is LaunchFailed.
TEST_F(SnapshotManagerTest, AMissingOrUnrunnableToolIsReported)
{
    PlatformTools::setToolPathForTesting(Tool::Tmutil, home.file(u"no-such-tmutil"_s));
    const SnapshotManager::RunResult missing = run({ u"listlocalsnapshots"_s, u"/"_s });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), SnapshotManagerError::Kind::TmutilNotFound);
    // A refresh without a tool still has to finish and count as loaded, with an empty list; a
    // callback that never came would fail in the helper.
    refresh();
    EXPECT_TRUE(manager.snapshots().empty());
    EXPECT_TRUE(manager.hasLoadedOnce());

    // Executable but no program the system can start.
    const QString broken = home.file(u"broken-tmutil"_s);
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The literal is split on purpose. E is a hexadecimal digit, so written in one piece it would
    // be taken into the \x7f escape.
    file.write("\x7f"
               "ELF garbage");
    file.close();
    // The execute permission gets the file past a check for an executable, so that the failure
    // arises at the launch itself.
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    PlatformTools::setToolPathForTesting(Tool::Tmutil, broken);
    const SnapshotManager::RunResult unstartable = run({ u"destinationinfo"_s });
    ASSERT_FALSE(unstartable);
    EXPECT_EQ(unstartable.error().kind(), SnapshotManagerError::Kind::LaunchFailed);
    EXPECT_FALSE(unstartable.error().message().isEmpty());
}

TEST_F(SnapshotManagerTest, DeletionsRefuseBeforeRunningAndRefreshAfterSuccess)
{
    tool.answer(u"listlocalsnapshots"_s, "com.apple.TimeMachine.2024-05-02-000000.local\n");
    // Built by hand because parsing would refuse this name. The identifier contains shell syntax
    // and has to be rejected by its shape before a command is run.
    const LocalSnapshot oddlyNamed {
        u"com.apple.TimeMachine.$(touch x).local"_s, u"$(touch x)"_s, std::nullopt, false
    };
    const struct {
        const char *name;
        LocalSnapshot snapshot;
        std::optional<QString> message;
        QStringList calls;
    } cases[] = {
        { "SystemUpdate",
            snapshotNamed(u"com.apple.os.update-ABC"_s),
            u"Snapshot com.apple.os.update-ABC is required by macOS and can't be removed."_s,
            {} },
        { "OddIdentifier",
            oddlyNamed,
            u"Snapshot identifier doesn't match the expected format: com.apple.TimeMachine.$(touch x).local"_s,
            {} },
        { "Deleted",
            machine("2024-05-01-000000"),
            std::nullopt,
            { u"deletelocalsnapshots 2024-05-01-000000"_s, u"listlocalsnapshots /"_s, u"destinationinfo"_s } },
    };
    // The two refused snapshots expect no calls whatsoever, not even a refresh. The accepted one
    // expects the deletion first and then the two commands of a refresh, with no latestbackup
    // since no destination is configured.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tool.clearCalls();
        QList<bool> working;
        // Notes the working state at each change signal, so a brief switch to true and back during
        // a refusal would be noticed although isWorking() is false again afterwards.
        const QMetaObject::Connection watch =
            QObject::connect(&manager, &SnapshotManager::changed, [&] { working << manager.isWorking(); });
        const SnapshotManager::DeleteResult result = remove(c.snapshot);
        // The slot writes to a list local to this round, so it must be gone before the round ends;
        // the manager lives on.
        QObject::disconnect(watch);
        // Turns the result into an optional message, so that success compares equal to nullopt and
        // a failure is checked by its full text.
        EXPECT_EQ(result ? std::optional<QString>(result->message()) : std::nullopt, c.message);
        EXPECT_EQ(tool.calls(), c.calls);
        EXPECT_FALSE(manager.isWorking());
        if (c.calls.isEmpty()) {
            EXPECT_TRUE(working.isEmpty()); // a refusal leaves isWorking alone
        }
    }
    // The test never calls refresh() itself, so this list can only come from the refresh that
    // followed the successful deletion.
    EXPECT_EQ(names(), QStringList { u"com.apple.TimeMachine.2024-05-02-000000.local"_s });
}

// Covers an empty request first and then a mixed one in which refusals and a failing command stand
// between snapshots that can be deleted.
TEST_F(SnapshotManagerTest, DeleteAllGoesOnPastFailuresAndRefreshes)
{
    tool.answer(u"deletelocalsnapshots"_s, "", 0);
    QList<bool> working;
    QObject::connect(&manager, &SnapshotManager::changed, &manager, [&] { working << manager.isWorking(); });
    // Nothing to delete still means a full round: the working state goes on and off again and the
    // list is refreshed.
    const SnapshotManager::DeleteAllResult none = removeAll({});
    EXPECT_EQ(none.deleted, 0);
    EXPECT_TRUE(none.failures.empty());
    EXPECT_EQ(tool.calls(), (QStringList { u"listlocalsnapshots /"_s, u"destinationinfo"_s }));
    // Guards front() and back(), which need a non-empty list, and asks for at least one signal for
    // the start and one for the end.
    ASSERT_GE(working.size(), 2);
    EXPECT_TRUE(working.front());
    EXPECT_FALSE(working.back());
    // The connection uses the manager as its receiver, and the manager outlives this test. Left in
    // place it would go on writing to the local list after that is gone.
    QObject::disconnect(&manager, &SnapshotManager::changed, &manager, nullptr);

    // A tool that refuses the second Time Machine snapshot only.
    tool.clearCalls();
    PlatformTools::setToolPathForTesting(Tool::Tmutil, home.file(u"picky"_s));
    {
        QFile picky(home.file(u"picky"_s));
        ASSERT_TRUE(picky.open(QIODevice::WriteOnly));
        // The script appends its arguments to the file the scripted tool keeps its calls in, so
        // tool.calls() goes on working. The second argument of a deletion is the identifier; for
        // 2024-05-02-000000 it writes "busy" to standard error and exits with 5. Everything else
        // succeeds without output, including the listing.
        picky.write(("#!/bin/bash\nprintf '%s\\n' \"$*\" >> '" + home.file(u"fake-tmutil/calls"_s).toUtf8()
            + "'\n[ \"$2\" = 2024-05-02-000000 ] && { echo 'busy' >&2; exit 5; }\nexit 0\n"));
        // Linux refuses to execute a file that is still open for writing, so it is closed before
        // the manager runs it.
        picky.close();
        picky.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }
    const LocalSnapshot update = snapshotNamed(u"com.apple.os.update-1"_s);
    // Another snapshot made by hand: its identifier "x" does not have the shape of a stamp, so it
    // is refused without a call.
    const LocalSnapshot odd { u"com.apple.TimeMachine.x.local"_s, u"x"_s, std::nullopt, false };
    const SnapshotManager::DeleteAllResult mixed = removeAll(
        { machine("2024-05-01-000000"), update, machine("2024-05-02-000000"), odd, machine("2024-13-03-000000") });
    // The two are 2024-05-01 and 2024-13-03. The latter has no valid date, but deletion only looks
    // at the shape of the identifier, and that is correct.
    EXPECT_EQ(mixed.deleted, 2);
    // Failures keep the order of the request: the update, the snapshot the tool refused, then the
    // odd name. The size is asserted because the lines below index into the list.
    ASSERT_EQ(mixed.failures.size(), 3u);
    EXPECT_EQ(mixed.failures[0].first, update);
    EXPECT_EQ(mixed.failures[0].second.kind(), SnapshotManagerError::Kind::RequiredByMacOS);
    EXPECT_EQ(mixed.failures[1].second.message(),
        u"Time Machine command failed (5): tmutil deletelocalsnapshots 2024-05-02-000000\nbusy\n"_s);
    EXPECT_EQ(mixed.failures[2].first, odd);
    EXPECT_EQ(mixed.failures[2].second.kind(), SnapshotManagerError::Kind::InvalidIdentifier);
    // Refused snapshots leave no trace among the calls, the deletion after the failing one still
    // takes place, and there is a single refresh at the end instead of one per snapshot.
    EXPECT_EQ(tool.calls(),
        (QStringList { u"deletelocalsnapshots 2024-05-01-000000"_s,
            u"deletelocalsnapshots 2024-05-02-000000"_s,
            u"deletelocalsnapshots 2024-13-03-000000"_s,
            u"listlocalsnapshots /"_s,
            u"destinationinfo"_s }));
    EXPECT_FALSE(manager.isWorking());
}
