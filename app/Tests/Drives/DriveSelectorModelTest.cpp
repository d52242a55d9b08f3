// The drive chooser's model through a held script: selection, verdicts, late answers, the
// speed test's texts and the switch.
#include "Drives/DriveSelectorModel.h"

#include <gtest/gtest.h>

#include "HeldScript.h"

using namespace Qt::StringLiterals;
using Tone = DriveSelectorModel::Tone;
using Role = DriveSelectorModel::ConfirmRole;

namespace
{

// The name is used twice, so driveJson("A") describes a drive at /mnt/A, and the tests rely on
// that path. The flag goes in as a bare JSON true or false, without quotes.
QString driveJson(const QString &name,
    bool current = false,
    const QString &protocol = u"USB"_s,
    const QString &location = u"External"_s)
{
    return uR"({"name":"%1","path":"/mnt/%1","filesystem":"ext4","protocol":"%2","removable":"No","location":"%3",)"
           uR"("device":"loop1","uuid":"","free_mb":500000,"total_mb":1000000,"is_current":%4,"has_marker":false})"_s
               .arg(name, protocol, location, current ? u"true"_s : u"false"_s);
}

// An empty list gives "[]", a valid answer with no drives.
QString listing(const QStringList &elements)
{
    return u'[' + elements.join(u',') + u']';
}

// Items are put in quotes but not escaped, so they must not contain quotes or backslashes. The
// newline at the end makes the model cope with text after the JSON.
QString assessment(const QString &verdict, const QStringList &reasons = {}, const QStringList &warnings = {})
{
    const auto array = [](const QStringList &items) {
        QStringList quoted;
        for (const QString &item : items)
            quoted << u'"' + item + u'"';
        return u'[' + quoted.join(u',') + u']';
    };
    return uR"({"verdict":"%1","reasons":%2,"warnings":%3})"_s.arg(verdict, array(reasons), array(warnings)) + u'\n';
}

// The default speeds, read 200 and write 30, put only the write side below its warning limit of
// 80. The verdict is passed separately and is not worked out from the speeds, so a test can
// combine the two freely.
QString benchmark(const QString &verdict, const QStringList &notes = {}, int read = 200, int write = 30)
{
    QStringList quoted;
    for (const QString &note : notes)
        quoted << u'"' + note + u'"';
    // Each arg() fills the lowest marker still left, so the order of the calls matters: write is
    // %1, read is %2, then the verdict and the notes.
    return uR"({"size_mb":128,"write_mbps":%1,"read_mbps":%2,"min_read_mbps":40,"min_write_mbps":25,"warn_read_mbps":120,"warn_write_mbps":80,"verdict":"%3","notes":[%4]})"_s
               .arg(write)
               .arg(read)
               .arg(verdict, quoted.join(u','))
        + u'\n';
}

// The model runs without any widgets. Calls wait in the script in the order they were made; a test
// answers them by name or by index, and an answered call leaves the queue, so the indexes after it
// move down.
class DriveSelectorModelTest : public ::testing::Test
{
protected:
    // Lists these drives and answers the selected drive's assessment with `verdict`.
    void open(const QStringList &elements, const QString &verdict = u"ok"_s)
    {
        m_model.loadDrives();
        ASSERT_TRUE(m_script.answer(u"list-drives"_s, 0, listing(elements)));
        // An empty listing selects nothing and sends no assess call, so there is an answer to give
        // only when a drive is selected.
        if (m_model.selectedDrive())
            ASSERT_TRUE(m_script.answer(u"assess"_s, 0, assessment(verdict)));
        ASSERT_FALSE(m_model.isScanning());
    }
    // Returns a copy, so the drive a test holds does not change when a later listing replaces the
    // list. The index must be within the current list.
    Drive listed(int i) const
    {
        return m_model.drives().at(i);
    }

    // Has to stay above m_model, whose initialiser takes its call from here. It is also destroyed
    // after the model.
    HeldScript m_script;
    DriveSelectorModel m_model { m_script.call() };
};

TEST_F(DriveSelectorModelTest, StartsScanningAndSelectsTheCurrentDriveElseTheFirst)
{
    // The model counts as scanning before anything has been asked, so an empty list at the start
    // is not taken for a machine without drives.
    EXPECT_TRUE(m_model.isScanning());
    m_model.loadDrives();
    EXPECT_EQ(m_script.args(0), QStringList { u"list-drives"_s });
    // B is neither first nor last, so selecting it can only come from its current flag.
    m_script.answer(0, 0, listing({ driveJson(u"A"_s), driveJson(u"B"_s, true), driveJson(u"C"_s) }));
    EXPECT_EQ(m_model.selectedPath(), u"/mnt/B"_s);
    ASSERT_EQ(m_script.pending(), 1u);
    EXPECT_EQ(m_script.args(0), (QStringList { u"assess"_s, u"/mnt/B"_s }));
    EXPECT_EQ(m_model.assessingPath(), u"/mnt/B"_s);
    EXPECT_TRUE(m_model.isScanning()) << "the listing waits for its assessment";
    m_script.answer(0, 0, assessment(u"ok"_s));
    EXPECT_FALSE(m_model.isScanning());
    EXPECT_FALSE(m_model.assessingPath());

    // By now the shared script has no held calls, so index 0 is this second model's listing. It
    // has no current drive, and the first one is chosen.
    DriveSelectorModel other { m_script.call() };
    other.loadDrives();
    m_script.answer(0, 0, listing({ driveJson(u"A"_s), driveJson(u"C"_s) }));
    EXPECT_EQ(other.selectedPath(), u"/mnt/A"_s);
}

TEST_F(DriveSelectorModelTest, AFailedListingLeavesEverythingAndAVanishedSelectionStaysSet)
{
    open({ driveJson(u"A"_s), driveJson(u"B"_s) });
    // B is not the drive a fresh listing would pick, so a selection that is wrongly reset to A
    // would show up below.
    m_model.select(listed(1));
    m_script.answer(u"assess"_s, 0, assessment(u"warn"_s, {}, { u"w"_s }));
    ASSERT_TRUE(m_model.assessment());
    // The three ways to fail: a bad status with valid JSON, a good status with broken JSON, and a
    // good status with no output. In the first, the empty array must not be read as "no drives".
    for (const auto &[status, output] :
        { std::pair { 1, listing({}) }, std::pair { 0, u"[broken"_s }, std::pair { 0, QString() } }) {
        m_model.loadDrives();
        m_script.answer(u"list-drives"_s, status, output);
        EXPECT_EQ(m_model.drives().size(), 2);
        EXPECT_EQ(m_model.selectedPath(), u"/mnt/B"_s);
        EXPECT_TRUE(m_model.assessment());
        EXPECT_FALSE(m_model.isScanning());
    }
    // B unplugged: no selected drive, but its path and cards stay for its return.
    m_model.loadDrives();
    m_script.answer(u"list-drives"_s, 0, listing({ driveJson(u"A"_s) }));
    EXPECT_EQ(m_script.pending(), 0u) << "nothing to assess";
    EXPECT_FALSE(m_model.selectedDrive());
    EXPECT_EQ(m_model.selectedPath(), u"/mnt/B"_s);
    EXPECT_TRUE(m_model.assessment());
    EXPECT_FALSE(m_model.canUseSelectedDrive());
    m_model.loadDrives();
    // B is selected again as soon as it is listed, although A comes first, because the path was
    // kept.
    m_script.answer(u"list-drives"_s, 0, listing({ driveJson(u"A"_s), driveJson(u"B"_s) }));
    EXPECT_EQ(m_model.selectedDrive()->name, u"B"_s);
}

TEST_F(DriveSelectorModelTest, AnAssessmentOfADriveNoLongerSelectedIsDropped)
{
    open({ driveJson(u"A"_s), driveJson(u"B"_s) });
    // A is already selected, but selecting it again still sends a call. Two assessments are now
    // held, A's before B's.
    m_model.select(listed(0));
    m_model.select(listed(1));
    ASSERT_EQ(m_script.pending(), 2u);
    EXPECT_EQ(m_model.assessingPath(), u"/mnt/B"_s);
    // Answering by name takes the oldest matching call, which is A's. The next answer by that name
    // reaches B's.
    m_script.answer(u"assess"_s, 0, assessment(u"ok"_s));
    EXPECT_FALSE(m_model.assessment()) << "A's verdict shows under B";
    EXPECT_EQ(m_model.assessingPath(), u"/mnt/B"_s) << "B is still being inspected";
    EXPECT_FALSE(m_model.canRunBenchmark());
    m_script.answer(u"assess"_s, 0, assessment(u"block"_s, { u"r"_s }));
    EXPECT_EQ(m_model.assessment()->verdict, u"block"_s);
    EXPECT_FALSE(m_model.assessingPath());
    EXPECT_FALSE(m_model.canUseSelectedDrive());
}

// The speed test belongs to the drive it was started for. When its answer comes after the
// selection has moved on, the result and any message are dropped, but the running flag is still
// cleared, otherwise B could never be tested.
TEST_F(DriveSelectorModelTest, ASpeedTestOfADriveNoLongerSelectedShowsNothing)
{
    open({ driveJson(u"A"_s), driveJson(u"B"_s) });
    ASSERT_TRUE(m_model.canRunBenchmark());
    m_model.runBenchmark(listed(0));
    EXPECT_TRUE(m_model.isBenchmarking());
    EXPECT_FALSE(m_model.canRunBenchmark());
    m_model.select(listed(1));
    m_script.answer(u"assess"_s, 0, assessment(u"ok"_s));
    EXPECT_FALSE(m_model.canRunBenchmark()) << "one speed test at a time";
    m_script.answer(u"benchmark"_s, 0, benchmark(u"ok"_s));
    EXPECT_FALSE(m_model.benchmark());
    EXPECT_FALSE(m_model.isBenchmarking());
    EXPECT_FALSE(m_model.statusMessage());
    EXPECT_TRUE(m_model.canRunBenchmark());
}

TEST_F(DriveSelectorModelTest, OnlyTheNewestOfOverlappingListingsCounts)
{
    m_model.loadDrives();
    m_model.loadDrives();
    ASSERT_EQ(m_script.pending(), 2u);
    // Index 1 is the newer listing, answered first. The older one stays at index 0 and is answered
    // below, when its drives must no longer replace the list.
    m_script.answer(1, 0, listing({ driveJson(u"New"_s) }));
    m_script.answer(u"assess"_s, 0, assessment(u"ok"_s));
    EXPECT_FALSE(m_model.isScanning());
    m_script.answer(0, 0, listing({ driveJson(u"Old"_s) }));
    ASSERT_EQ(m_model.drives().size(), 1);
    EXPECT_EQ(m_model.drives().constFirst().name, u"New"_s);
    EXPECT_FALSE(m_model.isScanning());

    // The other order: the older answer is dropped and the indicator waits for the newer.
    m_model.loadDrives();
    m_model.loadDrives();
    // Now index 0 is the older of the two, and it is answered while the newer is still running.
    // Dropping it must not switch the indicator off.
    m_script.answer(0, 0, listing({ driveJson(u"Old"_s) }));
    EXPECT_TRUE(m_model.isScanning());
    EXPECT_EQ(m_model.drives().constFirst().name, u"New"_s);
    m_script.answer(u"list-drives"_s, 0, listing({ driveJson(u"New"_s), driveJson(u"Other"_s) }));
    m_script.answer(u"assess"_s, 0, assessment(u"ok"_s));
    EXPECT_EQ(m_model.drives().size(), 2);
    EXPECT_FALSE(m_model.isScanning());
}

TEST_F(DriveSelectorModelTest, MountBurstsQueueOneMoreListingInsteadOfStarvingTheAnswer)
{
    // With no listing running, a mount change starts one at once. Further changes are only
    // remembered, however many there are: the five below lead to a single extra listing.
    m_model.reloadForMountChange();
    ASSERT_EQ(m_script.pending(), 1u);
    for (int i = 0; i < 5; ++i)
        m_model.reloadForMountChange();
    EXPECT_EQ(m_script.pending(), 1u) << "a burst waits for the running listing";
    m_script.answer(u"list-drives"_s, 0, listing({ driveJson(u"A"_s) }));
    EXPECT_EQ(m_model.drives().size(), 1) << "the running listing's answer lands";
    m_script.answer(u"assess"_s, 0, assessment(u"ok"_s));
    ASSERT_EQ(m_script.pending(), 1u) << "then one more listing";
    EXPECT_EQ(m_script.args(0), QStringList { u"list-drives"_s });
    // The indicator stays on from the first listing into the queued one.
    EXPECT_TRUE(m_model.isScanning());
    m_script.answer(u"list-drives"_s, 0, listing({ driveJson(u"A"_s), driveJson(u"B"_s) }));
    m_script.answer(u"assess"_s, 0, assessment(u"ok"_s));
    EXPECT_EQ(m_script.pending(), 0u);
    EXPECT_EQ(m_model.drives().size(), 2);
    EXPECT_FALSE(m_model.isScanning());
}

TEST_F(DriveSelectorModelTest, BenchmarkButtonFollowsTheVerdict)
{
    // Only the exact word block disables the button. "Block" with a capital and the made-up "odd"
    // count as unknown verdicts, which do not stand in the way of a speed test.
    const struct {
        const char *verdict;
        bool enabled;
    } cases[] = { { "ok", true }, { "warn", true }, { "block", false }, { "Block", true }, { "odd", true } };
    open({ driveJson(u"A"_s) });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.verdict);
        // Selecting the same drive again clears its old verdict, so the button is disabled until
        // the new answer arrives.
        m_model.select(listed(0));
        EXPECT_FALSE(m_model.canRunBenchmark()) << "before the verdict";
        m_script.answer(u"assess"_s, 0, assessment(QString::fromUtf8(c.verdict)));
        EXPECT_EQ(m_model.canRunBenchmark(), c.enabled);
    }
}

TEST_F(DriveSelectorModelTest, SpeedTestFeedback)
{
    open({ driveJson(u"A"_s) });
    m_model.runBenchmark(listed(0));
    m_script.answer(u"benchmark"_s, 1, u"{\"error\":\"Drive is not writable\"}\n"_s);
    EXPECT_EQ(m_model.statusMessage(), u"Benchmark failed: {\"error\":\"Drive is not writable\"}\n"_s);
    EXPECT_FALSE(m_model.benchmark());

    // Builds output that is not JSON and is longer than the message may be. Replacing one letter
    // by an emoji makes it 501 UTF-16 units but still 500 characters.
    QString longOutput;
    for (int i = 0; i < 500; ++i)
        longOutput += QChar(u'a' + i % 26);
    longOutput.replace(10, 1, u"\U0001F600"_s); // one character, two UTF-16 units
    m_model.runBenchmark(listed(0));
    m_script.answer(u"benchmark"_s, 0, longOutput);
    // The message keeps 200 characters. The emoji at position 10 is one of them but takes two
    // units, hence left(201); a cut counted in units would lose the last letter.
    EXPECT_EQ(m_model.statusMessage(), u"Benchmark failed: "_s + longOutput.left(201));

    m_model.runBenchmark(listed(0));
    // The status is 1, yet the output is a valid result and is accepted as one: the output
    // decides, not the status.
    m_script.answer(u"benchmark"_s, 1, benchmark(u"warn"_s, { u"slow"_s }));
    ASSERT_TRUE(m_model.benchmark());
    EXPECT_EQ(m_model.benchmark()->notes, QStringList { u"slow"_s });
    EXPECT_EQ(m_model.statusMessage(), u"Benchmark failed: "_s + longOutput.left(201))
        << "a success keeps the old text";

    // A run stopped at its limit prints nothing: no message, the result stays.
    m_model.runBenchmark(listed(0));
    m_script.answer(u"benchmark"_s, 15, QString());
    // This is still the result of the run before, since the stopped run delivered none.
    EXPECT_TRUE(m_model.benchmark());
    EXPECT_FALSE(m_model.isBenchmarking());
}

TEST_F(DriveSelectorModelTest, ConfirmationTextsTitlesAndRoles)
{
    open({ driveJson(u"A"_s) }, u"warn"_s);
    m_model.select(listed(0));
    m_script.answer(u"assess"_s, 0, assessment(u"warn"_s, {}, { u"w1"_s, u"w2"_s }));
    m_model.runBenchmark(listed(0));
    m_script.answer(u"benchmark"_s, 0, benchmark(u"ok"_s, { u"n1"_s }));
    EXPECT_EQ(m_model.confirmationTitle(), u"Use A as the managed external drive?"_s);
    // Sections without entries are left out. There are no reasons here, so no Issues part, and the
    // assessment's warnings come before the speed notes.
    EXPECT_EQ(m_model.switchConfirmationMessage(),
        u"This rewrites ~/.velmora/velmora.conf to point at the selected drive.\n"
        u"Warnings:\n  \u2022 w1\n  \u2022 w2\nSpeed notes:\n  \u2022 n1\n"
        u"After switching, run 2-prep-nvme.sh on the new drive to create the folder layout."_s);
    EXPECT_EQ(m_model.confirmButtonTitle(), u"Use Anyway"_s);
    EXPECT_EQ(m_model.confirmButtonRole(m_model.selectedDrive()), Role::Destructive);

    // Selecting again also drops the speed test result, so the next message has no speed notes and
    // the role is None until another test is run.
    m_model.select(listed(0));
    m_script.answer(u"assess"_s, 0, assessment(u"ok"_s, { u"r1"_s }));
    EXPECT_EQ(m_model.switchConfirmationMessage(),
        u"This rewrites ~/.velmora/velmora.conf to point at the selected drive.\nIssues:\n  \u2022 r1\n"
        u"After switching, run 2-prep-nvme.sh on the new drive to create the folder layout."_s);
    EXPECT_EQ(m_model.confirmButtonTitle(), u"Use This Drive"_s);
    EXPECT_EQ(m_model.confirmButtonRole(m_model.selectedDrive()), Role::None);
    m_model.runBenchmark(listed(0));
    // A speed warning counts even without notes. It makes the role destructive but leaves the
    // title alone, which follows the assessment.
    m_script.answer(u"benchmark"_s, 0, benchmark(u"warn"_s));
    EXPECT_EQ(m_model.confirmButtonTitle(), u"Use This Drive"_s);
    EXPECT_EQ(m_model.confirmButtonRole(m_model.selectedDrive()), Role::Destructive);
    EXPECT_EQ(m_model.confirmButtonRole(std::nullopt), Role::None);

    // The drive vanishes while the confirmation is open.
    m_model.loadDrives();
    // The verdicts of the vanished drive are still held by the model, so the title and the role
    // have to depend on whether a drive is selected. The switch that follows sends no call for the
    // same reason.
    m_script.answer(u"list-drives"_s, 0, listing({}));
    EXPECT_EQ(m_model.confirmationTitle(), u"Use this drive?"_s);
    EXPECT_EQ(m_model.confirmButtonRole(m_model.selectedDrive()), Role::None);
    m_model.switchToSelectedDrive();
    EXPECT_EQ(m_script.pending(), 0u);
    EXPECT_FALSE(m_model.isSwitching());
}

TEST_F(DriveSelectorModelTest, SwitchFeedbackAndReloads)
{
    // Each row gives the two script answers and what follows from them. The recovery runs only
    // after select-drive ended with 0, and -2 marks the rows where it must not run, as -1 already
    // stands for the failed launch.
    const struct {
        const char *name;
        int selectStatus;
        QString selectOutput;
        int recoverStatus; // -2: not called
        QString recoverOutput;
        QString message;
        bool reloads;
    } cases[] = {
        { "Ready",
            0,
            u"Updated NVMe path to: /mnt/Work\n"_s,
            0,
            u"Recovery complete.\n"_s,
            u"\u201cWork\u201d is ready \u2014 Velmora is set up on this drive."_s,
            true },
        { "Parked",
            2,
            u"WARNING: 2 parked\nline two\nline three\n"_s,
            -2,
            {},
            u"Couldn't use this drive: WARNING: 2 parked\nline two\nline three"_s,
            false },
        { "LaunchFailed",
            -1,
            u"Launch failed: gone"_s,
            -2,
            {},
            u"Couldn't use this drive: Launch failed: gone"_s,
            false },
        { "RecoverFails",
            0,
            u"ok\n"_s,
            1,
            u"  NVMe is not mounted at /mnt/Work. Plug the drive in and try again.\n"_s,
            u"Drive selected, but setup didn't finish: NVMe is not mounted at /mnt/Work. Plug the drive in and try again."_s,
            true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own script and model, because a switch that worked leaves Work as
        // the current drive and would change the start of the next case.
        HeldScript script;
        DriveSelectorModel model { script.call() };
        model.loadDrives();
        script.answer(u"list-drives"_s, 0, listing({ driveJson(u"Old"_s, true), driveJson(u"Work"_s) }));
        script.answer(u"assess"_s, 0, assessment(u"ok"_s));
        model.select(model.drives().at(1));
        script.answer(u"assess"_s, 0, assessment(u"ok"_s));
        ASSERT_TRUE(model.canUseSelectedDrive());
        // The notice shows while the selected drive is not the current one. It goes away below,
        // once the new listing marks Work as current.
        EXPECT_TRUE(model.showsRewriteNotice());
        model.switchToSelectedDrive();
        EXPECT_TRUE(model.isSwitching());
        EXPECT_FALSE(model.canUseSelectedDrive());
        EXPECT_EQ(script.args(0), (QStringList { u"select-drive"_s, u"/mnt/Work"_s }));
        script.answer(0, c.selectStatus, c.selectOutput);
        if (c.recoverStatus != -2) {
            ASSERT_EQ(script.args(0), QStringList { u"recover"_s });
            script.answer(0, c.recoverStatus, c.recoverOutput);
        }
        // The list is read again even when the recovery failed, since select-drive had already
        // succeeded by then. Switching lasts until the new listing and its assessment are
        // answered.
        if (c.reloads) {
            EXPECT_TRUE(model.isSwitching()) << "until the list is read again";
            ASSERT_TRUE(
                script.answer(u"list-drives"_s, 0, listing({ driveJson(u"Old"_s), driveJson(u"Work"_s, true) })));
            ASSERT_TRUE(script.answer(u"assess"_s, 0, assessment(u"ok"_s)));
            EXPECT_TRUE(model.selectedDrive()->is_current);
            EXPECT_FALSE(model.showsRewriteNotice());
        }
        EXPECT_EQ(script.pending(), 0u);
        EXPECT_FALSE(model.isSwitching());
        // After a reload the selected drive is the current one and cannot be chosen again. After a
        // refused switch it is still not current, so the user can try once more.
        EXPECT_EQ(model.canUseSelectedDrive(), !c.reloads) << "only a failed switch leaves the drive to choose";
        // Space at both ends of the output is trimmed, as the RecoverFails row shows, while line
        // breaks inside it stay, as in Parked.
        EXPECT_EQ(model.statusMessage(), c.message);
    }
}

TEST(DriveSelectorLooksTest, IconsColoursAndSizes)
{
    Drive d;
    // The order of the checks shows in the rows. The location Internal wins over the protocol,
    // Thunderbolt wins over USB, and a protocol that merely contains USB is enough. Matching is
    // case-sensitive, so "usb" and "internal" fall through to the plain external icon. Only
    // Internal goes without the accent colour.
    const struct {
        QString protocol;
        QString location;
        QString icon;
        bool accent;
    } icons[] = {
        { u"USB"_s, u"Internal"_s, u"internaldrive"_s, false },
        { u"Thunderbolt"_s, u"External"_s, u"bolt.fill"_s, true },
        { u"USB over Thunderbolt 3"_s, u""_s, u"bolt.fill"_s, true },
        { u"Some USB hub"_s, u"External"_s, u"externaldrive.fill"_s, true },
        { u"usb"_s, u"External"_s, u"externaldrive"_s, true },
        { u""_s, u"internal"_s, u"externaldrive"_s, true },
    };
    for (const auto &c : icons) {
        d.protocol = c.protocol;
        d.location = c.location;
        EXPECT_EQ(DriveSelectorModel::iconName(d), c.icon) << c.protocol.toStdString();
        EXPECT_EQ(DriveSelectorModel::iconUsesAccent(d), c.accent);
    }
    d.filesystem = u"ext4"_s;
    d.protocol = u"USB"_s;
    d.total_mb = 1'000'000;
    d.free_mb = 500'000;
    EXPECT_EQ(DriveSelectorModel::rowDetail(d), u"ext4 \u00b7 USB \u00b7 976 GB"_s);
    EXPECT_EQ(DriveSelectorModel::sizeLine(d), u"488 GB free / 976 GB"_s);
    // An empty filesystem is not skipped, so the line starts with a space and the separator.
    d.filesystem.clear();
    // One megabyte short of 1024 GB: 1048575 / 1024 is 1023.999, and dropping the fraction gives
    // 1023, where rounding would give 1024.
    d.total_mb = 1'048'575;
    EXPECT_EQ(DriveSelectorModel::rowDetail(d), u" \u00b7 USB \u00b7 1023 GB"_s);
    EXPECT_EQ(DriveSelectorModel::gigabytes(0), 0);
}

TEST(DriveSelectorLooksTest, MetricColoursAndBars)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // Below the minimum is red, below the warning limit orange, otherwise green, and a speed equal
    // to a limit already belongs to the better colour: 39 is red, 40 orange and 120 green. The bar
    // is the speed divided by twice the warning limit, at most 1, so 120 / 240 gives 0.5 and 300
    // gives 1.0. A minimum of 0 leaves the bar empty. With the largest qint64 as the limit,
    // doubling would overflow, so the scale stops at that value.
    const struct {
        qint64 speed, minimum, warning;
        Tone tone;
        double bar;
    } cases[] = {
        { 39, 40, 120, Tone::Red, 39.0 / 240 },
        { 40, 40, 120, Tone::Orange, 40.0 / 240 },
        { 120, 40, 120, Tone::Green, 0.5 },
        { 300, 40, 120, Tone::Green, 1.0 },
        { 500, 0, 120, Tone::Green, 0.0 },
        { 0, 40, 0, Tone::Red, 0.0 },
        { 5, 4, 0, Tone::Green, 1.0 },
        { 1000, 40, kMax, Tone::Orange, 1000.0 / double(kMax) },
        { 30, 25, 80, Tone::Orange, 30.0 / 160 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(DriveSelectorModel::metricTone(c.speed, c.minimum, c.warning), c.tone);
        EXPECT_DOUBLE_EQ(DriveSelectorModel::barValue(c.speed, c.minimum, c.warning), c.bar);
    }
    // The same exact matching as for the buttons: "OK" in capitals gets the neutral colour, the
    // question mark and a title without an ending.
    const struct {
        QString verdict;
        Tone tone;
        QString symbol;
        QString title;
    } verdicts[] = {
        { u"ok"_s, Tone::Green, u"checkmark.circle.fill"_s, u"Compatibility: looks good"_s },
        { u"warn"_s, Tone::Orange, u"exclamationmark.triangle.fill"_s, u"Compatibility: usable with warnings"_s },
        { u"block"_s, Tone::Red, u"xmark.octagon.fill"_s, u"Compatibility: not suitable"_s },
        { u"OK"_s, Tone::Secondary, u"questionmark.circle"_s, u"Compatibility"_s },
    };
    for (const auto &v : verdicts) {
        EXPECT_EQ(DriveSelectorModel::verdictTone(v.verdict), v.tone);
        EXPECT_EQ(DriveSelectorModel::verdictSymbol(v.verdict), v.symbol);
        // The prefix is passed in, so the same endings serve other cards, such as the speed card's
        // "Speed: usable with warnings".
        EXPECT_EQ(DriveSelectorModel::verdictTitle(u"Compatibility"_s, v.verdict), v.title);
    }
}

} // namespace
