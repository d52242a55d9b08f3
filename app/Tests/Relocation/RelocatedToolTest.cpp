/*
 * Runs the headless relocation and backup commands against a mounted test drive and judges them by
 * exit status, exact output and the files left behind. The fixture prepares a temporary home, a
 * status file naming the drive and this computer's folder on it; the tests then call tool(), which
 * hands back decoded output. The steps inside each test build on one another: a folder is moved,
 * listed, made incomplete, repaired and moved back, so reordering them changes what the later
 * expectations see.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Foundation/PerMacFolder.h"
#include "MoverFixture.h"
#include "Relocation/LocalFolderMover.h"
#include "Support/DriveFixture.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// A status of -1 stands until a run fills it in, so a default value can't pass for success.
struct ToolText {
    int status = -1;
    QString out;
    QString err;
};

// Decodes both streams as UTF-8, so expectations can be written as QString and joined with paths.
ToolText tool(const QStringList &arguments)
{
    const MoverTests::ToolRun run = MoverTests::velmoraTool(arguments);
    return { run.exitCode, QString::fromUtf8(run.out), QString::fromUtf8(run.err) };
}

// The headless commands over the inventory and the backups, on a real drive.
class RelocatedToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before perMacFolder() is called below, because the folder's name follows the
        // computer name.
        environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        VELMORA_REQUIRE_DRIVE(drive);
        // The commands take no drive argument, so this file is how they learn where the drive is
        // mounted.
        ASSERT_TRUE(MoverTests::writeText(
            home.file(u".velmora/state/status.json"_s), R"({"nvme_path":")" + drive.path().toUtf8() + R"("})"));
        folder = perMacFolder(drive.path());
        ASSERT_TRUE(MoverTests::writeText(folder + u"/.tandrel-managed"_s, "marker_version=1\nvolume_uuid=U\n"));
    }

    TempHome home;
    ScopedEnvironment environment;
    // Declared after the home and the environment, so it is destroyed before them.
    DriveFixture drive { { .sizeMiB = 32 } };
    QString folder;
};

TEST_F(RelocatedToolTest, ListMoveBackAndDeleteAnOddlyNamedFolder)
{
    // The name holds a real newline and a real tab, the two characters that separate records and
    // fields in the listing.
    const QString source = home.file(u"odd\nname\t-x"_s);
    ASSERT_TRUE(MoverTests::writeText(source + u"/song.txt"_s, "la la\n"));
    ToolText moved = tool({ u"move"_s, source, folder + u"/Home"_s });
    ASSERT_EQ(moved.status, 0) << moved.out.toStdString() << moved.err.toStdString();

    // This is the escaped spelling, with a literal backslash and letter, and serves only to
    // compare output. The folder on disk keeps the raw characters, as realCopy does below.
    const QString copy = folder + u"/Home/odd\\nname\\t-x"_s;
    ToolText listed = tool({ u"relocated"_s });
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    const QStringList lines = listed.out.split(u'\n', Qt::SkipEmptyParts);
    // One relocation plus the closing scan summary. An unescaped newline in the name would add a
    // line here.
    ASSERT_EQ(lines.size(), 2) << listed.out.toStdString();
    EXPECT_EQ(lines[0], u"intact\t"_s + home.file(u"odd\\nname\\t-x"_s) + u'\t' + copy);
    EXPECT_TRUE(lines[1].startsWith(u"Scanned in "_s)) << lines[1].toStdString();

    // A path left with nothing at home while its copy is on the drive is reported.
    const QString realCopy = folder + u"/Home/odd\nname\t-x"_s;
    ASSERT_TRUE(MoverTests::writeText(realCopy + u"/second.txt"_s, "second\n"));
    listed = tool({ u"relocated"_s });
    // The leading newline shows that this row comes after another one. The count is 1 because only
    // second.txt lacks a link at home; song.txt still has its own.
    EXPECT_TRUE(listed.out.contains(u"\nlinksMissing\t"_s + home.file(u"odd\\nname\\t-x"_s) + u"\t1\n"_s))
        << listed.out.toStdString();
    ASSERT_TRUE(QFile::remove(realCopy + u"/second.txt"_s));

    ToolText refused = tool({ u"delete-broken"_s, source });
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, u"Delete is only available for broken relocations (orphaned, missing, or empty).\n"_s);

    ToolText back = tool({ u"move-back"_s, source });
    ASSERT_EQ(back.status, 0) << back.out.toStdString() << back.err.toStdString();
    // Checked apart from the content, because reading through a leftover link would give the same
    // text.
    EXPECT_FALSE(LocalFolderMover::isSymlink(source + u"/song.txt"_s));
    QFile song(source + u"/song.txt"_s);
    ASSERT_TRUE(song.open(QIODevice::ReadOnly));
    EXPECT_EQ(song.readAll(), "la la\n");
    listed = tool({ u"relocated"_s });
    // Only the scan summary is left once the folder is back home.
    EXPECT_EQ(listed.out.count(u'\n'), 1) << listed.out.toStdString();

    // An orphan left on the drive goes with delete-broken; nothing listed is refused.
    ASSERT_TRUE(MoverTests::writeText(folder + u"/Home/Gone/kept.txt"_s, "k\n"));
    EXPECT_TRUE(tool({ u"relocated"_s }).out.startsWith(u"orphaned\t"_s + home.file(u"Gone"_s)));
    EXPECT_EQ(tool({ u"delete-broken"_s, home.file(u"Gone"_s) }).status, 0);
    EXPECT_FALSE(QFile::exists(folder + u"/Home/Gone"_s));
    EXPECT_EQ(tool({ u"move-back"_s, home.file(u"Nothing"_s) }).status, 1);
    // A call without its path exits with 64, unlike the 1 for a path that is not relocated.
    EXPECT_EQ(tool({ u"move-back"_s }).status, 64);
}

TEST_F(RelocatedToolTest, BackupsListAndTheirReasons)
{
    ToolText list = tool({ u"backups"_s });
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out,
        u"NVMe is mounted but no backup folder exists yet at "_s + folder
            + u"/Velmora-Backup. Click \"Backup now\" to create one, or wait for the next daily snapshot.\n"_s);
    // The host and version written here come back as the second and third columns of the list.
    ASSERT_TRUE(MoverTests::writeText(folder + u"/Velmora-Backup/2026-02-03/manifest.txt"_s, "host=lab\nversion=2\n"));
    list = tool({ u"backups"_s, u"list"_s });
    EXPECT_EQ(list.out, u"2026-02-03\tlab\t2\t"_s + folder + u"/Velmora-Backup/2026-02-03\n"_s);
    ToolText now = tool({ u"backups"_s, u"now"_s });
    // A failed backup exits with 1 and gives its reason on standard output, not on the error
    // stream.
    EXPECT_EQ(now.status, 1);
    EXPECT_TRUE(now.out.startsWith(u"Tool not found at "_s)) << now.out.toStdString();
    EXPECT_EQ(tool({ u"backups"_s, u"restore"_s, folder + u"/Velmora-Backup/2026-02-03"_s }).status, 0);
    EXPECT_EQ(tool({ u"backups"_s, u"bogus"_s }).status, 64);
}

} // namespace
