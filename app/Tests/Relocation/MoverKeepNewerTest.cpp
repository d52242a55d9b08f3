/*
 * Runs one keep-newer merge on a small test drive and checks what is left on both sides. Four
 * files cover the cases: older and different at the source, older but equal, absent at the
 * destination, and newer at the source. Files and times are laid out before the move is queued;
 * then the test waits for the job to end and reads its manifest and both folders. Writing a file
 * renews its modification time, so a time is set back only after the content is written.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTest>

#include "MoverFixture.h"
#include "Relocation/LocalFolderMover.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"

using namespace Qt::StringLiterals;

namespace
{

using namespace MoverTests;

bool setModified(const QString &path, const QDateTime &at)
{
    // ReadWrite opens the file without emptying it, where WriteOnly alone would truncate it. The
    // time can only be set through an open file.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(at, QFileDevice::FileModificationTime);
}

bool ended(const LocalFolderMover &mover, const QUuid &id)
{
    // A job the mover no longer holds counts as ended too, so a wait on this stops early instead
    // of running to its time limit.
    const std::optional<MoveJob> job = mover.job(id);
    return !job || job->manifest.phase == MovePhase::Done || job->manifest.phase == MovePhase::Failed
        || job->manifest.phase == MovePhase::Cancelled;
}

using KeepNewerTest = MoverFixture;

// A move that keeps the destination's newer files does not send the source's older ones:
// those must stay at the source, and the job must say so instead of ending done.
TEST_F(KeepNewerTest, ASourceFileTheDestinationHoldsNewerStaysAtTheSource)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    const QString copy = parent + u"/Music"_s;
    ASSERT_TRUE(writeText(source + u"/notes [v2].txt"_s, "edited at the source"));
    ASSERT_TRUE(setModified(source + u"/notes [v2].txt"_s, old));
    ASSERT_TRUE(writeText(copy + u"/notes [v2].txt"_s, "newer at the destination"));
    // The same bytes, only newer at the destination: nothing is lost by letting it go.
    ASSERT_TRUE(writeText(source + u"/Album/same.txt"_s, "same bytes"));
    ASSERT_TRUE(setModified(source + u"/Album/same.txt"_s, old));
    ASSERT_TRUE(writeText(copy + u"/Album/same.txt"_s, "same bytes"));
    ASSERT_TRUE(writeText(source + u"/Album/only here.txt"_s, "only at the source"));
    // This one keeps the time of writing, so it is about 30 days newer than the copy that is set
    // back below.
    ASSERT_TRUE(writeText(source + u"/report.txt"_s, "newer at the source"));
    ASSERT_TRUE(writeText(copy + u"/report.txt"_s, "stale"));
    ASSERT_TRUE(setModified(copy + u"/report.txt"_s, old));

    LocalFolderMover mover;
    const std::optional<QUuid> id =
        mover.enqueue(source, parent, MoveConflictPolicy::MergeKeepNewer, false, MoveTriggerSource::UserMove);
    ASSERT_TRUE(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(mover, *id); }, kWaitMs));
    const MoveManifest manifest = mover.job(*id)->manifest;
    EXPECT_EQ(manifest.phase, MovePhase::Failed);
    const QString error = manifest.lastError.value_or(QString());
    EXPECT_TRUE(error.contains(u"notes [v2].txt"_s)) << error.toStdString();
    // An equal file must not be named, or the user would be told to look after something that was
    // not left behind.
    EXPECT_FALSE(error.contains(u"same.txt"_s)) << error.toStdString();

    EXPECT_EQ(FileChecks::contentOf(source + u"/notes [v2].txt"_s), "edited at the source");
    EXPECT_EQ(FileChecks::contentOf(copy + u"/notes [v2].txt"_s), "newer at the destination");
    EXPECT_FALSE(QFile::exists(source + u"/Album"_s)) << "what was sent or already equal goes";
    EXPECT_FALSE(QFile::exists(source + u"/report.txt"_s));
    EXPECT_EQ(FileChecks::contentOf(copy + u"/Album/same.txt"_s), "same bytes");
    EXPECT_EQ(FileChecks::contentOf(copy + u"/Album/only here.txt"_s), "only at the source");
    EXPECT_EQ(FileChecks::contentOf(copy + u"/report.txt"_s), "newer at the source");
}

} // namespace
