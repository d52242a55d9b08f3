// The small scripts the bundle carries beside the service script, run with real bash.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Foundation/ShellQuote.h"
#include "Support/FileChecks.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

// Resolves a name to the folder that holds the service script, so the tests run the scripts from
// the same place as the harness does.
QString bundleScript(const QString &name)
{
    return QFileInfo(ScriptHarness::scriptPath()).absolutePath() + u'/' + name;
}

// A failed ASSERT here leaves only this helper, not the calling test. The folders are made first
// because QFile does not create them, and the file is closed when it goes out of scope.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A folder moved by an earlier version: its link at home, the drive's current copy, and the
// older original parked beside the link.
class PanicRecoveryTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        m_link = m_home.file(u"Projects/app"_s);
        m_driveCopy = m_home.file(u"drive/VELM-Lab/Projects/app"_s);
        // The two copies differ on purpose: a.txt has other content in each, and b.txt exists only
        // on the drive, so a restored folder reveals which copy it came from.
        writeText(m_driveCopy + u"/a.txt"_s, "current");
        writeText(m_driveCopy + u"/b.txt"_s, "written after the move");
        // The suffix joins the link's own name, giving "Projects/app.tandrel-old". Writing it also
        // creates the Projects folder, which must exist before the link can be made.
        writeText(m_link + u".tandrel-old/a.txt"_s, "old");
        ASSERT_TRUE(QFile::link(m_driveCopy, m_link));
    }
    ScriptHarness::Result recover(const QString &argument = {})
    {
        // Without an argument the command just ends in a space, which the shell drops, so the
        // script receives no parameter at all.
        return m_script.eval(u"/bin/bash "_s + shellQuote(bundleScript(u"6-panic-recovery.sh"_s)) + u' ' + argument);
    }

    QString m_link;
    QString m_driveCopy;
};

TEST_F(PanicRecoveryTest, WithoutAnArgumentItOnlyLists)
{
    const ScriptHarness::Result result = recover();
    EXPECT_EQ(result.status, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(u"would restore: "_s + m_link)) << result.output.toStdString();
    EXPECT_TRUE(QFileInfo(m_link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(m_link + u".tandrel-old/a.txt"_s));
}

TEST_F(PanicRecoveryTest, RestoreBringsBackTheDrivesCurrentCopyAndKeepsTheParkedOne)
{
    const ScriptHarness::Result result = recover(u"--restore"_s);
    EXPECT_EQ(result.status, 0) << result.output.toStdString();
    EXPECT_FALSE(QFileInfo(m_link).isSymLink());
    EXPECT_EQ(FileChecks::contentOf(m_link + u"/a.txt"_s), "current");
    EXPECT_EQ(FileChecks::contentOf(m_link + u"/b.txt"_s), "written after the move");
    // The drive keeps its copy, and the older original is kept under a name a drive switch
    // no longer counts as parked.
    EXPECT_EQ(FileChecks::contentOf(m_driveCopy + u"/a.txt"_s), "current");
    EXPECT_FALSE(QFileInfo::exists(m_link + u".tandrel-old"_s));
    // The name ends in a part that varies, hence the wildcard. The size is asserted because
    // kept[0] is read next.
    const QStringList kept = QDir(m_home.file(u"Projects"_s)).entryList({ u"app.velmora-parked-*"_s }, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(FileChecks::contentOf(m_home.file(u"Projects/"_s + kept[0] + u"/a.txt"_s)), "old");
}

TEST_F(PanicRecoveryTest, AnUnreachableDriveCopyChangesNothing)
{
    // Removing the whole drive folder leaves the link dangling. isSymLink() looks at the link
    // itself, so it still reports true below.
    ASSERT_TRUE(QDir(m_home.file(u"drive"_s)).removeRecursively());
    const ScriptHarness::Result result = recover(u"--restore"_s);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.output.contains(u"is not reachable"_s)) << result.output.toStdString();
    EXPECT_TRUE(QFileInfo(m_link).isSymLink());
    EXPECT_EQ(FileChecks::contentOf(m_link + u".tandrel-old/a.txt"_s), "old");
}

TEST_F(ScriptTest, TheWrapperScriptsMoveNothingWithoutAnArgument)
{
    for (const QString &name : { u"3-relocate.sh"_s, u"rclone-helper.sh"_s }) {
        SCOPED_TRACE(name.toStdString());
        const ScriptHarness::Result result = m_script.eval(u"/bin/bash "_s + shellQuote(bundleScript(name)));
        // Status 2 marks wrong usage, apart from the 1 that the recovery script gives for an
        // unreachable copy.
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.output.startsWith(u"Usage: "_s)) << result.output.toStdString();
    }
}

} // namespace
