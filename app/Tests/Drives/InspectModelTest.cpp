// The drive inspector's model: the card and rows of a record, refresh and validation through a
// held script, and the claim's outcomes with real bash and a bundle of the test's own.
#include "Drives/InspectModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include "HeldScript.h"
#include "Platform/PlatformPaths.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"

using namespace Qt::StringLiterals;
using Tone = InspectModel::Tone;
using Row = InspectModel::DetailRow;

namespace
{

// Checks how InspectModel turns an NVMeInfo record into rows, a status card and a claim block, and
// how its operations follow one another. The script calls go to a HeldScript, so a refresh or a
// validation stays open until the test answers it, and the state in between can be examined.
// Claims differ: their prep script runs as a real process from a test bundle, while the refresh
// and validation that follow are still answered by hand. The record() and output() helpers supply
// the data, and a test changes only the fields it is about.
constexpr int kInspectModelWaitMs = 20000;

// A complete record for the tests to alter. The two flags are independent, so record(false, true)
// describes a drive that is not mounted but whose marker is reported as good.
NVMeInfo record(bool mounted = true, bool marker = true)
{
    NVMeInfo info;
    info.mount_path = u"/mnt/NVMe"_s;
    info.mounted = mounted;
    info.marker_ok = marker;
    info.filesystem = u"ext4"_s;
    info.volume_uuid = u"0A1B-2C3D"_s;
    info.device = u"loop7"_s;
    info.free_gb = 500;
    info.total_gb = 1000;
    // Without a marker, its time and host are empty too, which keeps the record consistent.
    info.marker_initialized = marker ? u"2026-01-02T03:04:05Z"_s : QString();
    info.marker_host = marker ? u"Lab"_s : QString();
    info.fstab_pin = true;
    info.internal_free_gb = 40;
    info.internal_total_gb = 250;
    return info;
}

// Text as the nvme-info command would print it. It uses the record's own encoder, so a successful
// refresh has to read back an equal record.
QString output(const NVMeInfo &info)
{
    return QString::fromUtf8(info.encode()) + u'\n';
}

// Keeps order and duplicates, so comparing the lists also checks the order of the rows and that no
// row appears twice.
QStringList labels(const QList<Row> &rows)
{
    QStringList list;
    for (const Row &row : rows)
        list << row.label;
    return list;
}

// A missing row gives nullopt, which is unequal to any expected row, so the comparison fails
// without reading past the list.
std::optional<Row> rowOf(const QList<Row> &rows, const QString &label)
{
    for (const Row &row : rows) {
        if (row.label == label)
            return row;
    }
    return std::nullopt;
}

// Each case compares the full list of labels but only the rows it names. An empty list of expected
// rows therefore means that only the presence and order of the labels matter.
TEST(InspectModelRowsTest, RowsFollowTheRecord)
{
    NVMeInfo noFree = record();
    // A free size that is unknown and a total of 0 both drop the NVMe space row, while the row for
    // the internal disk stays.
    noFree.free_gb.reset();
    NVMeInfo zeroTotal = record();
    zeroTotal.total_gb = 0;
    NVMeInfo blanks = record();
    // Empty drive facts keep their rows and show a dash, and the UUID row keeps its extra flag
    // even then.
    blanks.filesystem.clear();
    blanks.device.clear();
    blanks.volume_uuid.clear();
    // The marker flag is still true here, so the Initialized and Host rows stay with empty values
    // and no dash. It is the flag that removes them, not the empty text.
    blanks.marker_initialized.clear();
    blanks.marker_host.clear();
    blanks.fstab_pin = false;
    const QStringList all { u"Mount path"_s,
        u"Mounted"_s,
        u"Filesystem"_s,
        u"Device"_s,
        u"Volume UUID"_s,
        u"Marker file"_s,
        u"Initialized"_s,
        u"Host"_s,
        u"fstab pin"_s,
        u"NVMe space"_s,
        u"Internal"_s };
    QStringList noSpace = all;
    noSpace.removeAll(u"NVMe space"_s);
    QStringList noMarker = all;
    noMarker.removeAll(u"Initialized"_s);
    noMarker.removeAll(u"Host"_s);
    // Sizes are given in GB: 1000 is shown as 1 TB, while 500, 250 and 40 stay in GB.
    const struct {
        const char *name;
        NVMeInfo info;
        QStringList labels;
        QList<Row> expected;
    } cases[] = {
        { "verified",
            record(),
            all,
            {
                { u"Mount path"_s, u"/mnt/NVMe"_s },
                { u"Mounted"_s, u"Yes"_s },
                { u"Volume UUID"_s, u"0A1B-2C3D"_s, Tone::Primary, true },
                { u"Marker file"_s, u"Present"_s, Tone::Green },
                { u"Initialized"_s, u"2026-01-02T03:04:05Z"_s },
                { u"Host"_s, u"Lab"_s },
                { u"fstab pin"_s, u"Active"_s, Tone::Green },
                { u"NVMe space"_s, u"500 GB free of 1 TB"_s },
                { u"Internal"_s, u"40 GB free of 250 GB"_s },
            } },
        { "no free size", noFree, noSpace, {} },
        { "total zero", zeroTotal, noSpace, {} },
        { "empty texts",
            blanks,
            all,
            {
                { u"Filesystem"_s, u"\u2014"_s },
                { u"Device"_s, u"\u2014"_s },
                { u"Volume UUID"_s, u"\u2014"_s, Tone::Primary, true },
                { u"Initialized"_s, QString() },
                { u"Host"_s, QString() },
                { u"fstab pin"_s, u"Not pinned"_s, Tone::Secondary },
            } },
        { "marker missing", record(true, false), noMarker, { { u"Marker file"_s, u"Missing"_s, Tone::Red } } },
        { "not mounted", record(false, false), noMarker, { { u"Mounted"_s, u"No"_s } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Row> rows = InspectModel::detailRows(c.info);
        EXPECT_EQ(labels(rows), c.labels);
        for (const Row &expected : c.expected) {
            SCOPED_TRACE(expected.label.toStdString());
            EXPECT_EQ(rowOf(rows, expected.label), expected);
        }
    }
}

// The mount state is decided first: a record that is not mounted gets the red card even when its
// marker is reported as good. The claim block appears only for a mounted drive without a marker,
// since a claim has to write to the drive.
TEST(InspectModelRowsTest, CardAndClaimBlockFollowMountFirstThenMarker)
{
    const struct {
        const char *name;
        NVMeInfo info;
        InspectModel::StatusCard card;
        bool claim;
    } cases[] = {
        { "verified", record(true, true), { u"checkmark.shield.fill"_s, u"Verified"_s, Tone::Green }, false },
        { "marker missing",
            record(true, false),
            { u"exclamationmark.triangle.fill"_s, u"Mounted, marker missing"_s, Tone::Orange },
            true },
        { "not mounted", record(false, false), { u"xmark.circle.fill"_s, u"Not mounted"_s, Tone::Red }, false },
        { "not mounted, marker reported",
            record(false, true),
            { u"xmark.circle.fill"_s, u"Not mounted"_s, Tone::Red },
            false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InspectModel::statusCard(c.info), c.card);
        EXPECT_EQ(InspectModel::showsClaimBlock(c.info), c.claim);
    }
}

// The largest qint64 leaves no room for converting the size to a smaller unit by multiplication. A
// product that wrapped around could turn negative, hence the check for a leading minus sign.
TEST(InspectModelRowsTest, HugeSizesDoNotOverflow)
{
    const QString text = InspectModel::spaceText(std::numeric_limits<qint64>::max(), 1);
    EXPECT_TRUE(text.endsWith(u" free of 1 GB"_s)) << text.toStdString();
    EXPECT_FALSE(text.startsWith(u'-')) << text.toStdString();
}

// m_script is declared before m_model because the call handed to the model captures the script's
// address, so the script has to outlive the model.
class InspectModelTest : public ::testing::Test
{
protected:
    TempHome m_home;
    HeldScript m_script;
    InspectModel m_model { m_script.call(), nullptr };
};

// The steps share one model and build on each other. The status decides first: a run that failed
// leaves the last record alone, while a run with status 0 replaces it, with nothing if the output
// cannot be read. The warning step therefore clears the record although a good object follows the
// warning, and the failed run after it has nothing left to keep.
TEST_F(InspectModelTest, RefreshKeepsTheRecordOnAFailedRunAndClearsItOnOutputItCannotRead)
{
    // A new model counts as loading before any refresh was asked for, with no record to show.
    EXPECT_TRUE(m_model.isLoading());
    EXPECT_FALSE(m_model.info());
    const struct {
        const char *name;
        int status;
        QString output;
        std::optional<NVMeInfo> expected;
    } steps[] = {
        { "a record", 0, output(record()), record() },
        { "failed run keeps it", 1, u"ERROR: config not found"_s, record() },
        { "could not start keeps it", -1, u"Launch failed: No such file"_s, record() },
        { "another record", 0, output(record(true, false)), record(true, false) },
        { "warning before the object clears it", 0, u"warning: slow drive\n"_s + output(record()), std::nullopt },
        { "failed run keeps nothing", 2, QString(), std::nullopt },
        { "empty output", 0, QString(), std::nullopt },
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        bool done = false;
        m_model.refresh([&] { done = true; });
        EXPECT_TRUE(m_model.isLoading());
        // An answered call leaves the queue, so index 0 is always the call this step has just
        // made.
        ASSERT_EQ(m_script.args(0), QStringList { u"nvme-info"_s });
        m_script.answer(0, s.status, s.output);
        // The answer runs the completion directly, so no event loop is needed before the checks.
        EXPECT_TRUE(done);
        EXPECT_FALSE(m_model.isLoading());
        EXPECT_EQ(m_model.info(), s.expected);
    }
}

// A validation takes two script calls: validate, then nvme-info. Its result can be seen after the
// first, but the operation ends only with the second.
TEST_F(InspectModelTest, ValidationTrimsItsOutputAndRefreshesBeforeItEnds)
{
    // Only the outer white space goes. The double space after VALID and the indented bullet line
    // stay as the script printed them.
    const struct {
        const char *name;
        int status;
        QString output;
        QString shown;
        bool passed;
    } cases[] = {
        { "valid",
            0,
            u"\n\n  VALID  \u2014 /mnt/NVMe is mounted.  \n\n"_s,
            u"VALID  \u2014 /mnt/NVMe is mounted."_s,
            true },
        { "invalid",
            1,
            u"INVALID:\n  \u2022 NVMe not mounted at /mnt/NVMe\n\n"_s,
            u"INVALID:\n  \u2022 NVMe not mounted at /mnt/NVMe"_s,
            false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool done = false;
        m_model.validate([&] { done = true; });
        EXPECT_TRUE(m_model.isValidating());
        ASSERT_TRUE(m_script.answer(u"validate"_s, c.status, c.output));
        EXPECT_EQ(m_model.validationOutput(), c.shown);
        EXPECT_EQ(m_model.validationPassed(), c.passed);
        // Still validating until the refresh that follows ends.
        EXPECT_TRUE(m_model.isValidating());
        EXPECT_FALSE(done);
        // This call can be answered only because the model queued it while handling the validate
        // answer.
        ASSERT_TRUE(m_script.answer(u"nvme-info"_s, 0, output(record())));
        EXPECT_FALSE(m_model.isValidating());
        EXPECT_TRUE(done);
        // The closing refresh starts no further call, so the sequence ends here.
        EXPECT_EQ(m_script.pending(), 0u);
    }
}

// Claims with a bundle of the test's own: its prep script is what each case needs.
class InspectClaimTest : public InspectModelTest
{
protected:
    // Puts a record into the model, which a claim needs before it does anything.
    void load(const NVMeInfo &info)
    {
        m_model.refresh();
        ASSERT_TRUE(m_script.answer(u"nvme-info"_s, 0, output(info)));
    }
    // Replaces any earlier script. The file is closed when the helper returns, so the content is
    // complete before a claim reads it. It gets no execute permission, so it can run only as a
    // file handed to the shell.
    void writePrep(const QByteArray &body)
    {
        ASSERT_TRUE(QDir().mkpath(m_bundle.resources() + u"/Scripts"_s));
        QFile file(m_bundle.resources() + u"/Scripts/2-prep-nvme.sh"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    // Claims and waits until the run has ended and its refresh was asked for.
    void claim(bool *done)
    {
        // The completion writes through the pointer later, when the test answers the last script
        // call, so the flag has to live in the test itself.
        m_model.claimDrive([done] { *done = true; });
        // The prep script is a real process and needs the event loop. The wait also stops on done,
        // for a claim that ends without asking for a refresh.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_script.pending() > 0 || *done; }, kInspectModelWaitMs));
    }

    TestBundle m_bundle { u"1.0"_s, u"1"_s };
    ScopedEnvironment m_environment;
};

TEST_F(InspectClaimTest, WithoutARecordNothingHappens)
{
    bool done = false;
    // No refresh came first, so there is no record. The completion still runs, inside the call
    // itself, and callers can rely on it.
    m_model.claimDrive([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(m_model.isClaiming());
    EXPECT_TRUE(m_model.claimMessage().isEmpty());
    EXPECT_FALSE(m_model.claimSucceeded());
}

TEST_F(InspectClaimTest, ABundleWithoutResourcesStartsNoProcess)
{
    load(record(true, false));
    const QString marker = m_home.file(u"prep-ran"_s);
    // If this script ran, it would leave a file behind, which serves as proof in the last check.
    writePrep("touch '" + marker.toUtf8() + "'\n");
    // Taken away after the script was written, so the claim finds no resources folder at all. That
    // gives a different message from a folder that only lacks the script.
    ASSERT_TRUE(QDir(m_bundle.resources()).removeRecursively());
    bool done = false;
    m_model.claimDrive([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(m_model.isClaiming());
    EXPECT_EQ(m_model.claimMessage(), u"Could not locate bundled prep script."_s);
    EXPECT_EQ(m_model.claimSucceeded(), false);
    EXPECT_EQ(m_script.pending(), 0u) << "no refresh after a claim that never ran";
    // Ended before this turn of the event loop was over: nothing was left running.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(InspectClaimTest, FailuresAreReportedByTheirStatusAndNoValidationFollows)
{
    const struct {
        const char *name;
        QByteArray prep; // empty: the bundle lacks the script
        QString message;
    } cases[] = {
        { "prep script missing",
            {},
            u"Failed to write marker (exit 127). Try Choose Drive\u2026 from the popover instead."_s },
        { "prep script refuses",
            "echo 'No drive is mounted'\nexit 1\n",
            u"Failed to write marker (exit 1). Try Choose Drive\u2026 from the popover instead."_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one bundle, so a script left by an earlier case has to go, or the
        // missing case would run it.
        QFile::remove(m_bundle.resources() + u"/Scripts/2-prep-nvme.sh"_s);
        // With no script written, the shell reports 127, its status for a file it cannot find, and
        // the message carries that number.
        if (!c.prep.isEmpty())
            writePrep(c.prep);
        load(record(true, false));
        bool done = false;
        claim(&done);
        // The outcome is already set, but the claim counts as running until its refresh is
        // answered.
        EXPECT_TRUE(m_model.isClaiming());
        // The message is built from the exit status. What the script printed does not appear in
        // it.
        EXPECT_EQ(m_model.claimMessage(), c.message);
        EXPECT_EQ(m_model.claimSucceeded(), false);
        ASSERT_TRUE(m_script.answer(u"nvme-info"_s, 0, output(record(true, false))));
        EXPECT_TRUE(done);
        EXPECT_FALSE(m_model.isClaiming());
        EXPECT_EQ(m_script.pending(), 0u) << "a failed claim is not validated";
    }
}

TEST_F(InspectClaimTest, AHangingPrepScriptTimesOutAtTheScaledLimit)
{
    // 120 s scaled to 1.2 s.
    m_environment.set("VELMORA_TEST_TIME_SCALE", u"0.01"_s);
    // exec puts sleep in the shell's place, so stopping the process stops the sleep itself and
    // leaves no child behind. The 60 seconds are far beyond the scaled limit.
    writePrep("exec sleep 60\n");
    load(record(true, false));
    bool done = false;
    claim(&done);
    // The message names the unscaled limit of 120 s, although the test waited only about 1.2 s.
    EXPECT_EQ(m_model.claimMessage(),
        u"Claim timed out after 120s \u2014 the drive may be unresponsive. Try unplugging and reconnecting it, then "
        u"retry."_s);
    EXPECT_EQ(m_model.claimSucceeded(), false);
    // A claim that timed out asks for a refresh as well, and its completion waits for that answer.
    ASSERT_TRUE(m_script.answer(u"nvme-info"_s, 0, output(record(true, false))));
    EXPECT_TRUE(done);
}

TEST_F(InspectClaimTest, ASuccessKeepsItsMessageThroughRefreshAndValidation)
{
    const QString seen = m_home.file(u"prep-args"_s);
    // What the prep script was given: its drive in NVMe and the one flag.
    writePrep("printf '%s\\n' \"$NVMe\" \"$@\" >'" + seen.toUtf8() + "'\nexit 0\n");
    load(record(true, false));
    bool done = false;
    claim(&done);
    const QString success = u"Marker written. The daemon will pick it up on its next tick (\u226430s)."_s;
    EXPECT_EQ(m_model.claimMessage(), success);
    EXPECT_EQ(m_model.claimSucceeded(), true);
    // Can be read now, because the refresh that claim() waited for is asked for only after the
    // script has ended.
    QFile args(seen);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // One line for the variable and one for each argument, so an extra argument would add a line
    // and fail. The path is the mount path of the loaded record.
    EXPECT_EQ(args.readAll(), "/mnt/NVMe\n--auto\n");

    // The first of three script calls after a successful claim: nvme-info, validate, and the
    // nvme-info that ends the validation.
    ASSERT_TRUE(m_script.answer(u"nvme-info"_s, 0, output(record(true, true))));
    EXPECT_FALSE(InspectModel::showsClaimBlock(*m_model.info()));
    EXPECT_EQ(InspectModel::statusCard(*m_model.info()).title, u"Verified"_s);
    EXPECT_EQ(m_model.claimMessage(), success);
    EXPECT_TRUE(m_model.isClaiming());
    // The validation starts only after the refresh, so it has no output yet.
    EXPECT_TRUE(m_model.validationOutput().isEmpty());

    ASSERT_TRUE(m_script.answer(u"validate"_s, 0, u"VALID  \u2014 fine\n"_s));
    EXPECT_EQ(m_model.validationPassed(), true);
    EXPECT_EQ(m_model.validationOutput(), u"VALID  \u2014 fine"_s);
    // The result is known, but the completion still waits for the validation's own refresh.
    EXPECT_FALSE(done);
    ASSERT_TRUE(m_script.answer(u"nvme-info"_s, 0, output(record(true, true))));
    EXPECT_TRUE(done);
    EXPECT_FALSE(m_model.isClaiming());
    // Neither refresh nor the validation has replaced the message, so the user can still read it
    // when all is done.
    EXPECT_EQ(m_model.claimMessage(), success);
    EXPECT_EQ(m_script.pending(), 0u);
}

} // namespace
