/*
 * Checks that a move never gets ahead of its manifest on disk, and that a resumed job does not
 * destroy the last copy of the data. The full-volume tests put the home folder on a small image
 * and fill it, either before the move is queued or as a chosen phase arrives. The source stays in
 * the first temporary home and the destination on another image, so only the journal runs out of
 * space. The lost-source tests save a manifest by hand and let a new mover pick it up. Calls go in
 * the order useDrive, moveHomeTo, writeTree, because moveHomeTo copies the status file useDrive
 * wrote.
 */
#include "Relocation/LocalFolderMover.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Foundation/PerMacFolder.h"
#include "Platform/UniqueFd.h"
#include "MoverFixture.h"
#include "Relocation/ManifestStore.h"
#include "Relocation/MoverSettings.h"
#include "Relocation/MoverTexts.h"
#include "Relocation/TreeDigest.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using namespace MoverTests;

// The name becomes part of the test's name, so GoogleTest needs it unique within the suite and
// made of letters, digits or underscores.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// Writes one file until the volume refuses more; its path, or empty when nothing filled.
QString fillVolume(const QString &folder)
{
    const QString path = folder + u"/filler.bin"_s;
    UniqueFd file(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.valid())
        return {};
    const QByteArray chunk(64 * 1024, 'x');
    // On ENOSPC the write size halves, from 65536 down to 512, so that smaller gaps are filled
    // too; the loop ends when it reaches 256. A short write just leads to another try at the same
    // size. Any other error gives up with an empty path.
    for (qsizetype size = chunk.size(); size >= 512;) {
        const ssize_t written = ::write(file.get(), chunk.constData(), static_cast<size_t>(size));
        if (written < 0 && errno == ENOSPC)
            size /= 2;
        else if (written <= 0)
            return {};
    }
    ::fsync(file.get());
    return path;
}

// The journal on a home folder of its own small drive image, which the test fills.
class MoverJournalTest : public MoverFixture
{
protected:
    // Points HOME at the image, with the status file that names the drive.
    void moveHomeTo(const DriveFixture &homeDisk)
    {
        // `home` still means the first temporary home, even after the variables below change. The
        // file is opened before they do.
        QFile status(home.file(u".velmora/state/status.json"_s));
        ASSERT_TRUE(status.open(QIODevice::ReadOnly));
        for (const auto &[name, value] : TempHome::layOut(homeDisk.path()))
            environment.set(name, value);
        ASSERT_TRUE(writeText(homeDisk.path() + u"/.velmora/state/status.json"_s, status.readAll(), 0600));
        // The result is not needed; the call makes sure the store has been obtained under the new
        // HOME before a test fills the volume.
        ManifestStore::shared();
    }

    // Eight files of 512 KiB make 4 MiB, plus a 12-byte note, which leaves ample room on the 32
    // MiB drives.
    static void writeTree(const QString &root)
    {
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(writeNoise(root + u"/part-"_s + QString::number(i) + u".bin"_s, 512 * 1024));
        ASSERT_TRUE(writeText(root + u"/notes.txt"_s, "first words\n"));
    }
};

struct FullHomeCase {
    const char *name;
    // The phase whose arrival fills the home folder.
    MovePhase fillAt;
};

// GoogleTest finds this by the argument's type and prints the case name instead of the raw bytes.
void PrintTo(const FullHomeCase &c, std::ostream *os)
{
    *os << c.name;
}

class FullHomeTest : public MoverJournalTest, public ::testing::WithParamInterface<FullHomeCase>
{
};

TEST_P(FullHomeTest, TheJobStopsBeforeTheNextStepAndALaterStartFinishesIt)
{
    const FullHomeCase &c = GetParam();
    DriveFixture drive({ .sizeMiB = 64 });
    DriveFixture homeDisk({ .sizeMiB = 16 });
    VELMORA_REQUIRE_DRIVE(drive);
    VELMORA_REQUIRE_DRIVE(homeDisk);
    useDrive(drive);
    moveHomeTo(homeDisk);
    writeTree(source);
    const std::optional<QString> digest = treeDigest(source);
    ASSERT_TRUE(digest);
    const QString finalDst = parent + u"/Music"_s;

    QUuid id;
    QString filler;
    {
        LocalFolderMover mover;
        // Emitted in this thread, the signal calls the lambda directly, so the volume is full
        // before the mover goes on to its next step. The check for an empty `filler` keeps it to
        // one fill.
        QObject::connect(&mover, &LocalFolderMover::jobTransitioned, &mover, [&](const QUuid &, MovePhase, MovePhase to) {
            if (to == c.fillAt && filler.isEmpty())
                filler = fillVolume(homeDisk.path());
        });
        id = *mover.enqueue(source, parent, MoveConflictPolicy::Override, false, MoveTriggerSource::UserMove);
        ASSERT_TRUE(awaitPhase(mover, id, MovePhase::Failed)) << rawValue(phaseOf(mover, id)).toStdString();
        // Without this, a job that failed for some other reason could pass as a full-volume
        // failure.
        ASSERT_FALSE(filler.isEmpty());
        EXPECT_EQ(mover.job(id)->manifest.lastError,
            MoverTexts::journalFailureMessage(source, ManifestStore::folder(), ENOSPC, {}));
        EXPECT_EQ(treeDigest(source), digest) << "the source changed though its journal could not follow";
        const std::optional<MoveManifest> stored = ManifestStore::load(id);
        ASSERT_TRUE(stored);
        // Memory and disk differ here on purpose. With fillAt at Hashing, the mover reports
        // Failed, but that change could not be saved, so the stored manifest still says Hashing,
        // and that is what the next start resumes from.
        EXPECT_EQ(stored->phase, c.fillAt);
        // Matters most for CleaningUp: the phase was recorded but the start of the removal was
        // not, so the source must still be whole.
        EXPECT_FALSE(stored->cleanupStartedAt);
        // In the later phases the copy already exists, so only this case can expect no
        // destination.
        if (c.fillAt == MovePhase::Copying) {
            EXPECT_FALSE(QFileInfo::exists(finalDst)) << "the copy began though its journal could not follow";
        }
    }

    ASSERT_TRUE(QFile::remove(filler));
    // Nothing is queued again: the new mover has to find the job through its stored manifest,
    // which can be updated now that the filler is gone.
    LocalFolderMover next;
    ASSERT_TRUE(awaitPhase(next, id, MovePhase::Done)) << next.job(id)->manifest.lastError.value_or(u""_s).toStdString();
    EXPECT_EQ(treeDigest(finalDst), digest);
    // exists() follows links, so a link to the copy left at the source would fail this as well.
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(ManifestStore::load(id)->phase, MovePhase::Done);
}

constexpr FullHomeCase kFullHomeCases[] = {
    { "WhenTheCopyIsAboutToStart", MovePhase::Copying },
    { "WhileHashing", MovePhase::Hashing },
    { "WhileVerifying", MovePhase::Verifying },
    { "WhenTheCleanupIsAboutToStart", MovePhase::CleaningUp },
};

INSTANTIATE_TEST_SUITE_P(Mover, FullHomeTest, ::testing::ValuesIn(kFullHomeCases), caseName<FullHomeCase>);

TEST_F(MoverJournalTest, AMoveTheJournalCannotRecordNeverStarts)
{
    DriveFixture drive({ .sizeMiB = 32 });
    DriveFixture homeDisk({ .sizeMiB = 16 });
    VELMORA_REQUIRE_DRIVE(drive);
    VELMORA_REQUIRE_DRIVE(homeDisk);
    useDrive(drive);
    moveHomeTo(homeDisk);
    writeTree(source);
    const std::optional<QString> digest = treeDigest(source);
    LocalFolderMover mover;
    // The mover is built while there is still room, so the first thing to meet the full volume is
    // the save for the new job.
    const QString filler = fillVolume(homeDisk.path());
    ASSERT_FALSE(filler.isEmpty());
    const QUuid id = *mover.enqueue(source, parent, MoveConflictPolicy::Override, false, MoveTriggerSource::UserMove);
    // No wait is needed: the job must already be failed when enqueue returns, and it still gets an
    // id to look it up by.
    EXPECT_EQ(phaseOf(mover, id), MovePhase::Failed);
    EXPECT_EQ(mover.job(id)->manifest.lastError,
        MoverTexts::journalFailureMessage(source, ManifestStore::folder(), ENOSPC, {}));
    EXPECT_FALSE(mover.hasActiveJobs());
    EXPECT_FALSE(QFileInfo::exists(parent + u"/Music"_s));
    EXPECT_EQ(treeDigest(source), digest);
}

struct LostSourceCase {
    const char *name;
    // Whether an empty folder stands where the source was.
    bool emptyFolder;
};

void PrintTo(const LostSourceCase &c, std::ostream *os)
{
    *os << c.name;
}

class LostSourceTest : public MoverJournalTest, public ::testing::WithParamInterface<LostSourceCase>
{
};

// A manifest left at copying when the source is gone (removed by a cleanup the journal
// never recorded): its copy may be the only one.
TEST_P(LostSourceTest, AResumedCopyKeepsTheDestinationAndSaysWhereItIs)
{
    DriveFixture drive({ .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(drive);
    useDrive(drive);
    const QString finalDst = parent + u"/Music"_s;
    writeTree(finalDst);
    const std::optional<QString> digest = treeDigest(finalDst);
    // The empty folder is the riskier case: the source path exists, so a plain copy with override
    // would replace the full destination with nothing.
    if (GetParam().emptyFolder) {
        ASSERT_TRUE(QDir().mkpath(source));
    }

    MoveManifest manifest;
    manifest.id = QUuid::createUuid();
    manifest.src = source;
    manifest.dstParent = parent;
    manifest.finalDst = finalDst;
    // Equals the UUID useDrive puts in the marker by default, so the job belongs to the drive that
    // is present.
    manifest.driveUUID = u"UUID-ONE"_s;
    manifest.startedAt = QDateTime::currentDateTimeUtc();
    manifest.updatedAt = manifest.startedAt;
    manifest.phase = MovePhase::Copying;
    manifest.fractionAtLastWrite = 1.0;
    manifest.conflictPolicy = MoveConflictPolicy::Override;
    // Saved before the mover exists, so the job is met as one left over from an earlier run.
    ASSERT_TRUE(ManifestStore::shared().save(manifest));

    LocalFolderMover mover;
    // Tells a job that was never loaded from one that reached the wrong phase.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mover.job(manifest.id).has_value(); }, kWaitMs));
    ASSERT_TRUE(awaitPhase(mover, manifest.id, MovePhase::Failed));
    const QString error = mover.job(manifest.id)->manifest.lastError.value_or(u""_s);
    // The message has to name the destination, as the user may have no other copy to look for.
    EXPECT_TRUE(error.contains(finalDst)) << error.toStdString();
    EXPECT_EQ(treeDigest(finalDst), digest) << "the only copy was wiped";
}

constexpr LostSourceCase kLostSourceCases[] = {
    { "MissingSource", false },
    { "EmptySource", true },
};

INSTANTIATE_TEST_SUITE_P(Mover, LostSourceTest, ::testing::ValuesIn(kLostSourceCases), caseName<LostSourceCase>);

} // namespace
