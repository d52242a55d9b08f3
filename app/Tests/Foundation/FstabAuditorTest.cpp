/*
 * Runs FstabAuditor::detectLegacyEntry over a table of fstab texts and status files, then checks
 * when the shared auditor signals a change. Each row becomes one test, which writes its files into
 * a fresh TempHome and compares the verdict with the row's flag. Together the rows fix the rule:
 * an uncommented line counts when its second field is exactly the default or the reported drive
 * path and its third is apfs or hfs.
 */
#include "Foundation/FstabAuditor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "Foundation/StateFiles.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Null and empty differ here: {} and QByteArray() are null and leave the file out, while "" is not
// null and creates an empty file.
struct FstabCase {
    const char *name;
    QByteArray fstab; // null: no fstab file
    QByteArray status; // null: no status file
    bool expected;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its
    // raw bytes.
    friend void PrintTo(const FstabCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The earlier installation wrote its line on a Mac, for a Mac volume (apfs, hfs); a line of
// another type that mounts the drive is the user's own, and how the drive mounts at boot.
const FstabCase kCases[] = {
    { "default_path_indented", "UUID=abc / ext4 defaults 0 1\n   UUID=1234 /Volumes/NVMe apfs rw 0 2\n", {}, true },
    { "default_path_tabs", "LABEL=NVMe\t/Volumes/NVMe\thfs\trw\t0\t2", {}, true },
    { "type_ends_the_line", "UUID=1234 /Volumes/NVMe apfs\n", {}, true },
    { "users_own_line_at_the_default_path", "UUID=1234 /Volumes/NVMe ext4 nofail 0 2\n", {}, false },
    { "users_own_line_type_merely_beginning_like_apfs", "UUID=1234 /Volumes/NVMe apfsx rw 0 2\n", {}, false },
    { "users_own_hfsplus_line", "UUID=1234 /Volumes/NVMe hfsplus rw 0 2\n", {}, false },
    { "users_own_line_beside_a_legacy_one_elsewhere",
        "UUID=1 /mnt/fast ext4 nofail 0 2\nUUID=2 /Volumes/NVMe2 apfs rw\n",
        R"({"nvme_path":"/mnt/fast"})",
        false },
    { "commented", "# UUID=1234 /Volumes/NVMe apfs rw 0 2\n", {}, false },
    { "commented_indented", "\t  #UUID=1234 /Volumes/NVMe apfs rw 0 2\n", {}, false },
    { "other_drive_with_digit", "UUID=1234 /Volumes/NVMe2 apfs rw 0 2\n", {}, false },
    { "path_below_drive", "UUID=1234 /Volumes/NVMe/inner apfs rw 0 2\n", {}, false },
    { "drive_as_source_not_mount_point", "/Volumes/NVMe /srv/share apfs bind 0 0\n", {}, false },
    { "reported_drive", "LABEL=Fast /mnt/fast apfs rw 0 2\n", R"({"nvme_path":"/mnt/fast"})", true },
    { "reported_drive_users_own_line",
        "LABEL=Fast /mnt/fast ext4 nofail 0 2\n",
        R"({"nvme_path":"/mnt/fast"})",
        false },
    { "reported_drive_but_no_status", "LABEL=Fast /mnt/fast apfs rw 0 2\n", {}, false },
    { "reported_drive_default_still_counts",
        "UUID=1 /Volumes/NVMe apfs rw 0 2\n",
        R"({"nvme_path":"/mnt/fast"})",
        true },
    { "escaped_blank",
        "LABEL=Fast /media/me/My\\040Drive apfs rw 0 2\n",
        R"({"nvme_path":"/media/me/My Drive"})",
        true },
    { "escaped_blank_other_path",
        "LABEL=Fast /media/me/My\\040Drive2 apfs rw 0 2\n",
        R"({"nvme_path":"/media/me/My Drive"})",
        false },
    { "bad_status_only_default", "LABEL=Fast /mnt/fast apfs rw 0 2\n", R"({"nvme_path":7})", false },
    { "not_utf8", "# caf\xe9\nUUID=1234 /Volumes/NVMe apfs rw 0 2\n", {}, false },
    { "no_fstab", QByteArray(), {}, false },
    { "empty", "", {}, false },
    { "single_field", "/Volumes/NVMe\n", {}, false },
    { "no_type_field", "UUID=1234 /Volumes/NVMe\n", {}, false },
};

class FstabAuditorTest : public testing::TestWithParam<FstabCase>
{
};

TEST_P(FstabAuditorTest, DetectsALiveLineForTheDrive)
{
    TempHome home;
    const FstabCase &c = GetParam();
    if (!c.status.isNull()) {
        // QFile::open creates a file but not its folders, so the state folder has to exist first.
        QDir().mkpath(home.file(u".velmora/state"_s));
        QFile status(stateURL(u"status.json"_s));
        ASSERT_TRUE(status.open(QIODevice::WriteOnly));
        status.write(c.status);
    }
    const QString fstab = home.file(u"fstab"_s);
    // Without a file the path leads nowhere, and the auditor has to answer false. The QFile closes
    // and flushes at the end of the block, before the auditor reads.
    if (!c.fstab.isNull()) {
        QFile file(fstab);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.fstab);
    }
    // In the escaped_blank row the file holds \040, octal for 32, a blank; the field thus reads
    // /media/me/My Drive and equals nvme_path.
    EXPECT_EQ(FstabAuditor::detectLegacyEntry(fstab), c.expected);
}

// The row names become part of the test names, so each must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, FstabAuditorTest, testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

TEST(FstabAuditorSharedTest, SignalsOnlyChanges)
{
    FstabAuditor &auditor = FstabAuditor::shared();
    const bool before = auditor.hasLegacyEntry();
    QSignalSpy spy(&auditor, &FstabAuditor::hasLegacyEntryChanged);
    auditor.setHasLegacyEntry(before);
    EXPECT_EQ(spy.count(), 0);
    // Two real changes give two signals, and the second puts the shared object back as other tests
    // expect it.
    auditor.setHasLegacyEntry(!before);
    auditor.setHasLegacyEntry(before);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toBool(), !before);
}

} // namespace
