/*
 * Checks the sentences shown for moves: why one failed, what its status is, and how rsync's
 * progress figures are read. A raw reason or exit code is turned into a sentence that names the
 * item and says what became of the original. Such a sentence may be passed through the explanation
 * again, so several tests feed the output of one function into another. The wording is compared in
 * full where it matters, because a wrong promise that the original is safe could cost the user
 * data.
 */
#include "Relocation/MoverTexts.h"

#include <cerrno>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "Relocation/MoveJob.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using namespace MoverTexts;

namespace
{

// The four sentences that a raw reason can be turned into, with the item's name filled in as it is
// for the path ending in Movies.
const QString kNoMatch =
    u"The copy of \u201CMovies\u201D didn't match the original closely enough to be sure it's complete, so "
    u"the move was stopped before touching your original. Your data is safe \u2014 try again, and if it "
    u"keeps happening the source may be changing while it's being copied."_s;
const QString kDrive =
    u"The drive became unavailable while moving \u201CMovies\u201D. Your original is safe \u2014 reconnect the drive "
    u"and try again."_s;
const QString kCleanup =
    u"\u201CMovies\u201D was copied successfully, but the original couldn't be removed afterwards, so it's "
    u"still using space. Your data is safe."_s;
const QString kUnfinished =
    u"Velmora couldn't finish moving \u201CMovies\u201D. Your original is safe and untouched."_s;

TEST(MoverTextsTest, FailureExplanationsInTheirOrder)
{
    // Some reasons match more than one sentence, and the order decides. "hash mismatch after drive
    // came back" names the drive but is explained as a mismatch, and so is a drive that
    // disappeared during verification. Case does not count: "Drive DISCONNECTED" gives the drive
    // sentence. A missing reason, an empty one and a bare rsync exit code give the general
    // sentence.
    const struct {
        std::optional<QString> reason;
        QString expected;
    } rows[] = {
        { u"Post-copy size sanity check failed (12 vs 13)"_s, kNoMatch },
        { u"hash mismatch after drive came back"_s, kNoMatch },
        { u"Destination drive disappeared during verification. Will resume on reconnect."_s, kNoMatch },
        { u"Drive DISCONNECTED"_s, kDrive },
        { u"Cleanup of source failed (exit 1)"_s, kCleanup },
        { u"Relocate cleanup partial: 3 left"_s, kCleanup },
        { std::nullopt, kUnfinished },
        { u""_s, kUnfinished },
        { u"rsync exited with code 23"_s, kUnfinished },
        { u"Cancelled by user."_s, u"Cancelled by user."_s },
        // What filled up is said as it is, not as a lost drive.
        { driveFullMessage(u"/home/me/Movies"_s), driveFullMessage(u"/home/me/Movies"_s) },
        { journalFailureMessage(u"/home/me/Movies"_s, u"/home/me/.velmora/state/folder-moves"_s, ENOSPC, {}),
            journalFailureMessage(u"/home/me/Movies"_s, u"/home/me/.velmora/state/folder-moves"_s, ENOSPC, {}) },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.reason.value_or(u"(none)"_s).toStdString());
        // The path ends in a slash, which must not leave the item without a name.
        EXPECT_EQ(friendlyFailureMessage(u"/home/me/Movies/"_s, row.reason), row.expected);
    }
    // Without a path there is no name to quote, so the sentence speaks of "this item".
    EXPECT_TRUE(friendlyFailureMessage({}, u"cleanup failed"_s).startsWith(u"this item was copied"_s));
    // The root has no last component, so its name is the slash itself.
    EXPECT_EQ(itemName(u"/"_s), u"\u201C/\u201D"_s);
    // Status 11 speaks of the drive, so explaining it again gives the drive sentence; 1 has no keyword.
    EXPECT_EQ(friendlyFailureMessage(u"/x/Movies"_s, rsyncFailureMessage(11, u"/x/Movies"_s)), kDrive);
    const QString one = rsyncFailureMessage(1, u"/x/Movies"_s);
    EXPECT_EQ(friendlyFailureMessage(u"/x/Movies"_s, one), one);
}

// A failed move whose original is gone (another move removed it) never says the original is safe.
TEST(MoverTextsTest, AnOriginalThatIsGoneIsNeverCalledSafe)
{
    // Unlike the test above, this one needs real paths, because the shown message depends on
    // whether the original still exists. One folder is created and the other is only named.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString kept = work.filePath(u"Movies"_s);
    ASSERT_TRUE(QDir().mkpath(kept));
    const QString gone = work.filePath(u"Gone"_s);
    const std::optional<QString> reasons[] = { std::nullopt, u"rsync exit 23"_s, u"hash mismatch"_s,
        u"Cleanup of source failed (exit 1)."_s, rsyncFailureMessage(23, gone) };
    for (const std::optional<QString> &reason : reasons) {
        SCOPED_TRACE(reason.value_or(u"(none)"_s).toStdString());
        // While the original exists, the shown message is the friendly one without any change.
        EXPECT_EQ(shownFailureMessage(kept, reason), friendlyFailureMessage(kept, reason));
        const QString text = shownFailureMessage(gone, reason);
        // Both words are looked for because the ordinary sentences promise either one: "Your
        // original is safe" or "safe and untouched".
        EXPECT_FALSE(text.contains(u"safe"_s) || text.contains(u"untouched"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(gone)) << text.toStdString();
    }
    // A move back's source on a drive that is away: the drive's sentence stays.
    const QString away = friendlyFailureMessage(gone, u"drive disconnected"_s);
    // A path on an unplugged drive looks just like a deleted one. The reason tells them apart, so
    // this sentence keeps its "safe" although the folder cannot be found.
    EXPECT_EQ(shownFailureMessage(gone, u"drive disconnected"_s), away);
}

TEST(MoverTextsTest, AJournalThatCannotBeWrittenIsExplainedByItsCause)
{
    const QString folder = u"/home/me/.velmora/state/folder-moves"_s;
    // For a full disk the system's own error text is left out, as the sentence already says what
    // happened and what to do.
    const QString full = journalFailureMessage(u"/home/me/Movies"_s, folder, ENOSPC, u"No space left on device"_s);
    EXPECT_EQ(full,
        u"The disk that holds your home folder is full (no space left for /home/me/.velmora/state/folder-moves), so "
        u"Velmora couldn't record the move of \u201CMovies\u201D and stopped it before changing anything more. Your "
        u"original is untouched. Free some space, then try again."_s);
    // A used-up quota gives the same sentence as a full disk, and it does not matter that no error
    // text was passed.
    EXPECT_EQ(journalFailureMessage(u"/home/me/Movies"_s, folder, EDQUOT, {}), full);
    // Another cause has no sentence of its own, so the system's text is quoted in brackets to keep
    // the cause visible.
    EXPECT_EQ(journalFailureMessage(u"/home/me/Movies"_s, folder, EACCES, u"Permission denied"_s),
        u"Velmora couldn't record the move of \u201CMovies\u201D in /home/me/.velmora/state/folder-moves (Permission "
        u"denied) and stopped it before changing anything more. Your original is untouched."_s);
}

TEST(MoverTextsTest, RsyncExitExplanations)
{
    // Codes 11 and 12 share one sentence, and so do 30 and 35. Code 24 is the exception among
    // them: files vanished from the original, so its sentence does not call the original safe but
    // asks the user to check it. Code 2 stands for the codes without a sentence of their own.
    const struct {
        int code;
        QString expected;
    } rows[] = {
        { 1,
            u"Velmora couldn't start the copy for \u201CM\u201D because of an internal problem. Your original is safe."_s },
        { 11,
            u"Velmora couldn't read or write some files in \u201CM\u201D. Your original is safe. This can happen if the drive was busy or briefly unavailable."_s },
        { 12,
            u"Velmora couldn't read or write some files in \u201CM\u201D. Your original is safe. This can happen if the drive was busy or briefly unavailable."_s },
        { 23,
            u"Some files in \u201CM\u201D kept changing while they were being copied, so the copy couldn't finish cleanly. Your original is safe and untouched. This is common for app caches that are in active use."_s },
        { 24,
            u"Some files in \u201CM\u201D disappeared from the original while they were being copied (another app, or "
              u"another move, removed them), so the copy couldn't finish. Check that nothing you need is missing there "
              u"before trying again."_s },
        { 30,
            u"Copying \u201CM\u201D took too long and timed out. Your original is safe \u2014 Velmora will try again later."_s },
        { 35,
            u"Copying \u201CM\u201D took too long and timed out. Your original is safe \u2014 Velmora will try again later."_s },
        { 2, u"Velmora couldn't finish copying \u201CM\u201D. Your original is safe and untouched."_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(rsyncFailureMessage(row.code, u"/a/M"_s), row.expected);
    }
}

TEST(MoverTextsTest, StatusTitles)
{
    MoveJob job;
    job.manifest.phase = MovePhase::Failed;
    EXPECT_EQ(job.statusTitle(), u"Failed"_s);
    // An empty message is still a message and hides the phase title. Only a message that was never
    // set lets "Failed" through.
    job.manifest.statusMessage = u""_s;
    EXPECT_EQ(job.statusTitle(), u""_s);
    job.manifest.statusMessage = u"Copying 3 of 9"_s;
    EXPECT_EQ(job.statusTitle(), u"Copying 3 of 9"_s);
    // Titles follow what the user should understand, not the name of the phase: Writing is shown
    // as "Queued".
    EXPECT_EQ(phaseTitle(MovePhase::Writing), u"Queued"_s);
    EXPECT_EQ(phaseTitle(MovePhase::Hashing), u"Hashing for integrity check"_s);
    EXPECT_EQ(phaseTitle(MovePhase::Verifying), u"Comparing hashes"_s);
    EXPECT_EQ(phaseTitle(MovePhase::CleaningUp), u"Removing source"_s);
    EXPECT_EQ(phaseTitle(MovePhase::WaitingForDrive), u"Waiting for drive"_s);
}

TEST(MoverTextsTest, QuantityParsersAndTheirLimits)
{
    // Units are powers of 1024 and the result is cut to whole bytes: 12.34 times 1,048,576 is
    // 12,939,427.84 and gives 12939427. A number without a unit gives 0, as does one with a comma,
    // an inner space or a second point. A value too large for 64 bits gives the largest number
    // instead of wrapping round.
    const struct {
        const char *text;
        qint64 bytes;
    } byteRows[] = {
        { "12.34MB/s", 12939427 },
        { "512K", 524288 },
        { "1.5GB", 1610612736 },
        { "100B", 100 },
        { "42", 0 },
        { "1,234", 0 },
        { "1.5 GB", 0 },
        { "1.2.3MB", 0 },
        { "nan", 0 },
        { "", 0 },
        { "99999999999999999999TB", std::numeric_limits<qint64>::max() },
    };
    for (const auto &row : byteRows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseByteQuantity(QString::fromLatin1(row.text)), row.bytes);
    }
    // The last field is seconds, then minutes and hours: 1:02:03 is 3600 + 120 + 3 = 3723. Fields
    // may carry a sign, so +1:-1:00 is 3600 - 60 = 3540, and empty ones count as 0. One bad field
    // or a fourth field makes the whole result 0. Overflow stops at the limit on its own side,
    // largest or smallest.
    const struct {
        const char *text;
        qint64 seconds;
    } clockRows[] = {
        { "0:00:12", 12 },
        { "1:02:03", 3723 },
        { "05:10", 310 },
        { "2:00:00:00", 0 },
        { "1:xx:00", 0 },
        { "+1:-1:00", 3540 },
        { "::7", 7 },
        { "nan", 0 },
        { "99999999999999999999:00:00", std::numeric_limits<qint64>::max() },
        { "-99999999999999999999:00:00", std::numeric_limits<qint64>::min() },
    };
    for (const auto &row : clockRows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseClockDuration(QString::fromLatin1(row.text)), row.seconds);
    }
}

} // namespace
