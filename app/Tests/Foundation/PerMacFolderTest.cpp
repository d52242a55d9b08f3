/*
 * Checks how the per-computer folder on a drive is named, which paths count as lying inside such a
 * folder, and how the folder is created and tidied. The computer name comes from an environment
 * variable that the ComputerName helper sets, so the expected names do not depend on the host.
 * That hook needs VELMORA_TEST_BUILD; without it the file reduces to one skipped test. The naming
 * and containment rules are tables run by parameterized tests, while creation works on real
 * temporary directories.
 */
#include "Foundation/PerMacFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

#ifdef VELMORA_TEST_BUILD

// Sets the computer name through the test hook for one test.
class ComputerName
{
public:
    explicit ComputerName(const QString &name)
    {
        set(name);
    }
    // Can be called again within a test to act out a rename of the computer.
    void set(const QString &name)
    {
        m_environment.set("VELMORA_TEST_COMPUTER_NAME", name);
    }

private:
    ScopedEnvironment m_environment;
};

struct NameCase {
    const char *name;
    QString computerName;
    QString folder;
    friend void PrintTo(const NameCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Straight and right curly apostrophes and straight double quotes are dropped, runs of blanks
// become one hyphen, and hyphens at the ends go. A final ".local" is cut in lower case only, and
// "Mac" stands in when nothing is left. So ‘A’ “B” loses just the ’ and its blank turns into a
// hyphen, giving ‘A-“B”.
const NameCase kNameCases[] = {
    { "straight_apostrophe", u"Lab's Mac mini"_s, u"VELM-Labs-Mac-mini"_s },
    { "curly_apostrophe", u"Lab’s Mac mini"_s, u"VELM-Labs-Mac-mini"_s },
    { "double_quotes_and_blanks", u"My  \"Test\"  Mac"_s, u"VELM-My-Test-Mac"_s },
    { "only_blanks_hyphens_quotes", u" - '\" ’ -"_s, u"VELM-Mac"_s },
    { "empty", QString(), u"VELM-Mac"_s },
    { "local_suffix", u"lab-2.local"_s, u"VELM-lab-2"_s },
    { "upper_case_local_kept", u"lab-2.LOCAL"_s, u"VELM-lab-2.LOCAL"_s },
    { "other_curly_quotes_kept", u"‘A’ “B”"_s, u"VELM-‘A-“B”"_s },
    { "other_scripts_and_punctuation", u"Ноутбук №1 (work).v2"_s, u"VELM-Ноутбук-№1-(work).v2"_s },
    { "end_hyphens", u"--Lab--"_s, u"VELM-Lab"_s },
};

class PerMacFolderNameTest : public testing::TestWithParam<NameCase>
{
};

TEST_P(PerMacFolderNameTest, NamesTheFolder)
{
    ComputerName name(GetParam().computerName);
    EXPECT_EQ(perMacFolder(u"/Volumes/NVMe"_s), u"/Volumes/NVMe/"_s + GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Names, PerMacFolderNameTest, testing::ValuesIn(kNameCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(PerMacFolderTest, NameFollowsARenamedComputerAtOnce)
{
    // The second lookup must see the new name without any reset in between, so the name may not be
    // cached between calls.
    ComputerName first(u"Lab"_s);
    EXPECT_EQ(perMacFolder(u"/mnt/d"_s), u"/mnt/d/VELM-Lab"_s);
    first.set(u"Studio"_s);
    EXPECT_EQ(perMacFolder(u"/mnt/d"_s), u"/mnt/d/VELM-Studio"_s);
}

struct ContainmentCase {
    const char *name;
    QString path; // "~" stands for the test's HOME
    bool inside;
    friend void PrintTo(const ContainmentCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// A whole path component must equal the folder name, case included, so VELM-Lab2 and velm-lab are
// outside, while VELM-Lab counts on any volume. Dot segments are worked out first:
// /Volumes/NVMe/VELM-Lab/../y is really /Volumes/NVMe/y and so outside. Relative paths are
// outside. The ~/.velmora tree counts as inside, but not names that merely begin like it.
const ContainmentCase kContainmentCases[] = {
    { "folder_itself", u"/Volumes/NVMe/VELM-Lab"_s, true },
    { "below_folder", u"/Volumes/NVMe/VELM-Lab/Documents/a.txt"_s, true },
    { "trailing_slash", u"/Volumes/NVMe/VELM-Lab/"_s, true },
    { "sibling_with_digit", u"/Volumes/NVMe/VELM-Lab2"_s, false },
    { "below_sibling", u"/Volumes/NVMe/VELM-Lab2/x"_s, false },
    { "other_volume", u"/media/other/VELM-Lab"_s, true },
    { "below_other_volume", u"/media/other/VELM-Lab/deep/er"_s, true },
    { "case_differs", u"/Volumes/NVMe/velm-lab"_s, false },
    { "dot_dot_into", u"/Volumes/NVMe/x/../VELM-Lab/y"_s, true },
    { "dot_dot_out", u"/Volumes/NVMe/VELM-Lab/../y"_s, false },
    { "relative", u"Volumes/NVMe/VELM-Lab/x"_s, false },
    { "relative_dot", u"./VELM-Lab"_s, false },
    { "state_root", u"~/.velmora"_s, true },
    { "state_root_slash", u"~/.velmora/"_s, true },
    { "state_root_dot", u"~/./.velmora/./state"_s, true },
    { "below_state_root", u"~/.velmora/state/status.json"_s, true },
    { "state_root_sibling", u"~/.velmora-old"_s, false },
    { "state_root_sibling_file", u"~/.velmorarc"_s, false },
    { "home_itself", u"~"_s, false },
};

class IsInPerMacFolderTest : public testing::TestWithParam<ContainmentCase>
{
};

TEST_P(IsInPerMacFolderTest, Answers)
{
    TempHome home;
    // Must stay "Lab", since the table's paths are written for VELM-Lab.
    ComputerName name(u"Lab"_s);
    const ContainmentCase &c = GetParam();
    QString path = c.path;
    EXPECT_EQ(isInPerMacFolder(path), c.inside);
    // The expanded home gives the same answer as the tilde form.
    if (path.startsWith(u'~')) {
        // mid(1) drops the tilde, so "~/.velmora" becomes the home path plus "/.velmora", and "~"
        // alone becomes the home path.
        path = home.path() + path.mid(1);
        EXPECT_EQ(isInPerMacFolder(path), c.inside) << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, IsInPerMacFolderTest, testing::ValuesIn(kContainmentCases), [](const auto &info) {
    return std::string(info.param.name);
});

// Standard paths come back as they are; any other form is put in the standard one.
TEST(PerMacFolderTest, StandardizesPaths)
{
    TempHome home;
    // ".." removes the component before it: /a/x/../b/.. loses x, then b, and leaves /a; at the
    // root it has nothing to remove. Names such as "..odd" and "...x" are ordinary and stay. A
    // relative path comes back untouched, even with its "/./", while a leading "~" is expanded.
    const struct {
        QString path;
        QString standard;
    } cases[] = {
        { u"/"_s, u"/"_s },
        { u"/a/b c/d.txt"_s, u"/a/b c/d.txt"_s },
        { u"/a/.hidden/..odd/...x"_s, u"/a/.hidden/..odd/...x"_s },
        { u"/a/"_s, u"/a"_s },
        { u"//a//b"_s, u"/a/b"_s },
        { u"/a/./b/."_s, u"/a/b"_s },
        { u"/a/x/../b/.."_s, u"/a"_s },
        { u"/.."_s, u"/"_s },
        { u"//"_s, u"/"_s },
        { u"relative/./x"_s, u"relative/./x"_s },
        { u""_s, u""_s },
        { u"~/x/"_s, home.path() + u"/x"_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(standardizedPath(c.path), c.standard) << c.path.toStdString();
}

TEST(PerMacFolderTest, LinksAreNotResolved)
{
    TempHome home;
    ComputerName name(u"Lab"_s);
    QTemporaryDir drive;
    QDir(drive.path()).mkpath(u"VELM-Lab"_s);
    const QString link = drive.filePath(u"shortcut"_s);
    ASSERT_TRUE(QFile::link(drive.filePath(u"VELM-Lab"_s), link));
    // On disk this path leads into VELM-Lab, but its text has no such component, and the text
    // alone decides.
    EXPECT_FALSE(isInPerMacFolder(link + u"/file"_s));
}

TEST(PerMacFolderTest, EnsureCreatesTheFolderAndClearsTheNeverIndexMarker)
{
    ComputerName name(u"Lab's Mac"_s);
    QTemporaryDir drive;
    const QString expected = drive.path() + u"/VELM-Labs-Mac"_s;

    // The first call finds no folder and has to create it.
    EXPECT_EQ(ensurePerMacFolder(drive.path()), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_FALSE(QFileInfo::exists(expected + u"/.metadata_never_index"_s));

    // Puts the marker and an ordinary file into the existing folder, so the second call has one
    // file to remove and one to leave.
    QFile marker(expected + u"/.metadata_never_index"_s);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    QFile keep(expected + u"/keep.txt"_s);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    EXPECT_EQ(ensurePerMacFolder(drive.path()), expected);
    EXPECT_FALSE(QFileInfo::exists(marker.fileName()));
    EXPECT_TRUE(QFileInfo::exists(keep.fileName())) << "only the marker goes";
}

TEST(PerMacFolderTest, EnsureReportsThePathEvenWhenItCannotCreateIt)
{
    ComputerName name(u"Lab"_s);
    QTemporaryDir drive;
    // A plain file under the folder's name makes creating the folder impossible. The path is
    // returned all the same and the file is left as it was, so a returned path does not prove that
    // the folder exists.
    QFile blocker(drive.filePath(u"VELM-Lab"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(ensurePerMacFolder(drive.path()), drive.filePath(u"VELM-Lab"_s));
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
}

#else
TEST(PerMacFolderTest, NeedsTheTestBuild)
{
    GTEST_SKIP() << "the computer-name hook exists only in test builds";
}
#endif

} // namespace
