/*
 * Checks how names that differ only by case are found inside a bundle, how the list becomes a
 * verdict text, and how a folder or volume is judged case-sensitive. The first tests write small
 * trees into a temporary folder and hand the list from findCaseCollisions on to caseCheckMessage.
 * The later ones mount small drive images and compare the declared, the probed and the combined
 * answer. caseSensitivity keeps its first answer for a path text as long as the process lives, so
 * tests that depend on a first answer mount at a fresh temporary path.
 */
#include "Relocation/CaseCollisionGuard.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

// Stays outside the unnamed namespace: gtest finds it by argument-dependent lookup, which does not
// search there, and failures would then print raw bytes.
void PrintTo(const CaseCollision &c, std::ostream *os)
{
    *os << c.pathA.toStdString() << " <-> " << c.pathB.toStdString();
}

namespace
{

// The probe's names start with a dot, so without QDir::Hidden the list would be empty at all times
// and the clean-up checks would prove nothing.
QStringList probeLeftovers(const QString &folder)
{
    return QDir(folder).entryList({ u".velmora-case-probe-*"_s }, QDir::AllEntries | QDir::Hidden | QDir::System);
}

struct Case {
    const char *name;
    QStringList files; // relative paths; a trailing "/" makes a folder
    // Compared as a vector, so the order counts, both inside a pair and between pairs.
    std::vector<CaseCollision> expected;
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The order in the files column does not matter: "readme" is written before "Readme", yet "Readme"
// leads its pair. Three names that share a key give three pairs. In the last row a plain "e" has a
// smaller code than U+00C9, yet the name with U+00C9 comes first; that fits an order by composed
// forms, where U+00C9 stands before U+00E9.
const Case kCases[] = {
    { "none", { u"Contents/Info.plist"_s, u"Contents/MacOS/tool"_s }, {} },
    { "first_letter",
        { u"Contents/readme"_s, u"Contents/Readme"_s },
        { { u"Contents/Readme"_s, u"Contents/readme"_s } } },
    { "three_names",
        { u"a/File"_s, u"a/file"_s, u"a/FILE"_s },
        { { u"a/FILE"_s, u"a/File"_s }, { u"a/FILE"_s, u"a/file"_s }, { u"a/File"_s, u"a/file"_s } } },
    { "folders_and_their_entries", { u"Res/x"_s, u"res/x"_s }, { { u"Res"_s, u"res"_s }, { u"Res/x"_s, u"res/x"_s } } },
    { "hidden_never_appear", { u".Hidden"_s, u".hidden"_s, u".git/A"_s, u".git/a"_s }, {} },
    { "nested_bundle_entered",
        { u"PlugIns/X.bundle/A"_s, u"PlugIns/X.bundle/a"_s },
        { { u"PlugIns/X.bundle/A"_s, u"PlugIns/X.bundle/a"_s } } },
    { "unicode_lower_case_and_nfc",
        { u"\u00C9t\u00E9"_s, u"e\u0301t\u00E9"_s },
        { { u"\u00C9t\u00E9"_s, u"e\u0301t\u00E9"_s } } },
};

class CaseCollisionCaseTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(CaseCollisionCaseTest, ListsPairsThatLowerCaseToTheSameKey)
{
    TempHome home;
    QTemporaryDir dir;
    const QString bundle = dir.filePath(u"Some.app"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(bundle));
    // Needs a case-sensitive temporary folder. Elsewhere "readme" and "Readme" would be one file,
    // the second write would replace the first, and no pair could be found.
    for (const QString &file : GetParam().files) {
        const QString path = bundle + u'/' + file;
        ASSERT_TRUE(TreeFiles::makeFolder(QFileInfo(path).path()));
        ASSERT_TRUE(TreeFiles::writeFile(path, "x"));
    }
    std::vector<CaseCollision> found = findCaseCollisions(bundle);
    EXPECT_EQ(found, GetParam().expected);
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Walk, CaseCollisionCaseTest, ::testing::ValuesIn(kCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(CaseCollisionGuardTest, CapsAtOneHundredAndOnePairsAndCountsTheRest)
{
    TempHome home;
    QTemporaryDir dir;
    const QString bundle = dir.filePath(u"Big.app"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(bundle));
    // 50 groups of "aX"/"AX"/"Ax" hold 150 pairs in all (three per group).
    for (int i = 0; i < 50; ++i) {
        // Padded to two digits: 7 gives "n07" and so the files "an07", "An07" and "AN07". The
        // first group in sorted order is therefore that of 00, which the text below lists.
        const QString stem = u"n%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        for (const QString &name : { u"a"_s + stem, u"A"_s + stem, u"A"_s + stem.toUpper() })
            ASSERT_TRUE(TreeFiles::writeFile(bundle + u'/' + name, "x"));
    }
    const std::vector<CaseCollision> found = findCaseCollisions(bundle);
    // The tree holds 150 pairs, so the search stops early. An ASSERT, because the numbers in the
    // text below depend on this size.
    ASSERT_EQ(found.size(), 101u);
    const QString verdict =
        caseCheckMessage(VolumeCaseSensitivity::CaseInsensitive, VolumeCaseSensitivity::CaseSensitive, found);
    // Three pairs are spelled out, and 98 is the 101 pairs of the list less those three.
    EXPECT_EQ(verdict,
        u"This bundle contains files that differ only by case:\n"
        u"  \u2022 AN00 \u2194 An00\n"
        u"  \u2022 AN00 \u2194 an00\n"
        u"  \u2022 An00 \u2194 an00\n"
        u"  \u2026and 98 more\n\n"
        u"The NVMe volume is case-sensitive but the internal SSD is case-insensitive, so these files would collide "
        u"on the destination. Rename them in the source bundle, or reformat the NVMe as case-insensitive APFS."_s);
}

// The first argument answers for the source volume and the second for the NVMe volume. An unknown
// answer outranks the pairs, and the source is looked at first: with both unknown, only the source
// is named.
TEST(CaseCollisionGuardTest, VerdictRules)
{
    const auto insensitive = VolumeCaseSensitivity::CaseInsensitive;
    const auto sensitive = VolumeCaseSensitivity::CaseSensitive;
    const auto unknown = VolumeCaseSensitivity::Undetermined;
    const std::vector<CaseCollision> three = { { u"A"_s, u"a"_s }, { u"B"_s, u"b"_s }, { u"C"_s, u"c"_s } };
    EXPECT_EQ(
        caseCheckMessage(unknown, unknown, three), u"Couldn't determine the case-sensitivity of the source volume."_s);
    EXPECT_EQ(caseCheckMessage(insensitive, unknown, three),
        u"Couldn't determine the case-sensitivity of the NVMe volume."_s);
    // Volumes that differ are no problem by themselves; without a pair the verdict is OK.
    EXPECT_EQ(caseCheckMessage(insensitive, sensitive, {}), u"OK"_s);
    const QString listed = caseCheckMessage(insensitive, sensitive, three);
    EXPECT_TRUE(listed.startsWith(
        u"This bundle contains files that differ only by case:\n  \u2022 A \u2194 a\n  \u2022 B \u2194 b\n"
        u"  \u2022 C \u2194 c\n\nThe NVMe volume is case-sensitive"_s))
        << listed.toStdString();
    // Three pairs are just what the list shows, so no line counts a rest.
    EXPECT_FALSE(listed.contains(u"more"_s));
}

// Comparing the whole dump also catches an added or renamed key, which a look at single keys would
// miss.
TEST(CaseCollisionGuardTest, CollisionEncodesWithExactlyItsTwoKeys)
{
    const nlohmann::json json = CaseCollision { u"A"_s, u"a"_s };
    EXPECT_EQ(json.dump(), R"({"pathA":"A","pathB":"a"})");
    EXPECT_EQ(json.get<CaseCollision>(), (CaseCollision { u"A"_s, u"a"_s }));
}

TEST(CaseSensitivityTest, ProbingRootWritesIntoTheSettingsFolderAndCleansUp)
{
    TempHome home;
    ASSERT_FALSE(QDir(home.file(u".velmora"_s)).exists());
    const VolumeCaseSensitivity answer = probeCaseSensitivity(u"/"_s);
    // The sensitivity itself depends on the machine's file system, so the test asks only that
    // there is an answer.
    EXPECT_NE(answer, VolumeCaseSensitivity::Undetermined);
    // The folder was missing before the call, so its presence shows that the probe for "/" went
    // there. The folder stays; only the probe's files are removed.
    EXPECT_TRUE(QDir(home.file(u".velmora"_s)).exists());
    EXPECT_TRUE(probeLeftovers(home.file(u".velmora"_s)).isEmpty());
}

TEST(CaseSensitivityTest, Ext4DriveIsSensitiveAndHasItsOwnVolumeRoot)
{
    TempHome home;
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    ASSERT_TRUE(TreeFiles::makeFolder(drive.path() + u"/Apps/Deep"_s));
    // A folder two levels down leads back to the mount point, not on to "/".
    EXPECT_EQ(volumeRootPath(drive.path() + u"/Apps/Deep"_s), drive.path());
    EXPECT_EQ(volumeRootPath(u"/"_s), u"/"_s);
    EXPECT_EQ(reportedCaseSensitivity(drive.path()), VolumeCaseSensitivity::CaseSensitive);
    EXPECT_EQ(probeCaseSensitivity(drive.path()), VolumeCaseSensitivity::CaseSensitive);
    EXPECT_EQ(caseSensitivity(drive.path() + u"/Apps"_s), VolumeCaseSensitivity::CaseSensitive);
    EXPECT_TRUE(probeLeftovers(drive.path()).isEmpty());
}

// This kernel has no vfat driver, so the image is served through FUSE: the file system
// then declares nothing and the probe must find the case-insensitivity itself.
TEST(CaseSensitivityTest, VfatIsInsensitiveAndTheAnswerStaysCachedForThatPath)
{
    TempHome home;
    QTemporaryDir dir;
    const QString mountPath = dir.filePath(u"FAT"_s);
    {
        DriveFixture vfat(
            { .mountPath = mountPath, .sizeMiB = 64, .label = u"FAT"_s, .fileSystem = DriveFixture::FileSystem::Vfat });
        VELMORA_REQUIRE_DRIVE(vfat);
        // This first call for the path text fixes the answer that the checks after the remount get
        // back.
        EXPECT_EQ(caseSensitivity(mountPath), VolumeCaseSensitivity::CaseInsensitive);
        EXPECT_TRUE(probeLeftovers(mountPath).isEmpty());
    }
    // The same path now holds an ext4 volume; the process keeps its first answer for that text.
    DriveFixture ext4({ .mountPath = mountPath, .sizeMiB = 32 });
    VELMORA_REQUIRE_DRIVE(ext4);
    EXPECT_EQ(caseSensitivity(mountPath), VolumeCaseSensitivity::CaseInsensitive);
    // The extra slash makes another text and so a fresh look, which shows that the volume now
    // mounted is indeed case-sensitive.
    EXPECT_EQ(caseSensitivity(mountPath + u'/'), VolumeCaseSensitivity::CaseSensitive);
}

TEST(CaseSensitivityTest, ReadOnlyVolumeIsUndeterminedAndStaysSo)
{
    TempHome home;
    QTemporaryDir dir;
    const QString mountPath = dir.filePath(u"RO"_s);
    {
        DriveFixture readOnly({ .mountPath = mountPath,
            .sizeMiB = 64,
            .label = u"RO"_s,
            .fileSystem = DriveFixture::FileSystem::Vfat,
            .readOnly = true });
        VELMORA_REQUIRE_DRIVE(readOnly);
        // "Undetermined" is remembered like any other answer.
        EXPECT_EQ(caseSensitivity(mountPath), VolumeCaseSensitivity::Undetermined);
    }
    DriveFixture writable(
        { .mountPath = mountPath, .sizeMiB = 64, .label = u"RO"_s, .fileSystem = DriveFixture::FileSystem::Vfat });
    VELMORA_REQUIRE_DRIVE(writable);
    // The probe does not use the remembered answer: it finds the writable volume insensitive,
    // while the next line still gets the old result.
    EXPECT_EQ(probeCaseSensitivity(mountPath), VolumeCaseSensitivity::CaseInsensitive);
    EXPECT_EQ(caseSensitivity(mountPath), VolumeCaseSensitivity::Undetermined);
}

TEST(CaseSensitivityTest, ReadOnlyExt4ProbesAsUndetermined)
{
    TempHome home;
    DriveFixture readOnly({ .sizeMiB = 32, .readOnly = true });
    VELMORA_REQUIRE_DRIVE(readOnly);
    // Only the probe is asked here. It has to create files, so a read-only volume leaves it
    // without an answer, whatever the file system.
    EXPECT_EQ(probeCaseSensitivity(readOnly.path()), VolumeCaseSensitivity::Undetermined);
}

TEST(CaseSensitivityTest, CasefoldedExt4FolderIsInsensitive)
{
    TempHome home;
    DriveFixture drive({ .sizeMiB = 32, .fileSystem = DriveFixture::FileSystem::Ext4Casefold });
    if (!drive.isAvailable())
        GTEST_SKIP() << "casefolded ext4 cannot be mounted here (the kernel needs Unicode support): "
                     << drive.skipReason().toStdString();
    const QString folded = drive.path() + u"/folded"_s;
    ASSERT_TRUE(TreeFiles::makeFolder(folded));
    // The kernel accepts this flag only on an empty folder, so it must be set before anything is
    // written there.
    ASSERT_TRUE(TreeFiles::run(u"chattr"_s, { u"+F"_s, folded }));
    // Sensitivity can differ within one volume. The root is asked first, so an answer wrongly
    // reused for folders below it would show in the next line.
    EXPECT_EQ(caseSensitivity(drive.path()), VolumeCaseSensitivity::CaseSensitive);
    EXPECT_EQ(caseSensitivity(folded), VolumeCaseSensitivity::CaseInsensitive);
}

} // namespace
