// The script and the application must name this computer's drive folder byte
// for byte alike, or the drive reads as unprepared on one side.
#include <gtest/gtest.h>

#include <QProcess>

#include "Foundation/PerMacFolder.h"
#include "Platform/HostNames.h"
#include "Platform/PlatformPaths.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kComputerNames[] = {
    u"Design Lab\u2019s iMac"_s,
    u"office-mac.local"_s,
    u" - Lab - "_s,
    u"'\"\u2019'"_s,
    u"Jürgen's  Mäc"_s,
    u"a.local.local"_s,
    u"--x--y--"_s,
    u"Büro \"Zwei\""_s,
    u"\u65e5\u672c\u8a9e Mac"_s,
};

TEST(FolderNameParityTest, ScriptAndApplicationAgreeForEveryName)
{
    TempHome home;
    ScriptHarness script(home);
    script.fakeTool(u"SCUTIL"_s, u"printf '%s\\n' \"$FAKE_COMPUTER_NAME\""_s);
    for (const QString &name : kComputerNames) {
        SCOPED_TRACE(name.toStdString());
        script.setEnv(u"FAKE_COMPUTER_NAME"_s, name);
        ScopedEnvironment hook;
        // This override is for the application's side and is restored before the script runs; the
        // script gets the name from the fake scutil through FAKE_COMPUTER_NAME.
        hook.set("VELMORA_TEST_COMPUTER_NAME", name);
        const QString fromApp = perMacFolder(u"/Volumes/NVMe"_s);
        hook.restore();
        const QString fromScript = script.eval(u"_resolve_working_dir /Volumes/NVMe"_s).output;
        EXPECT_EQ(fromScript.toUtf8(), fromApp.toUtf8());
    }
}

// The scutil stand-in answers from the application's own adapter.
TEST(FolderNameParityTest, StandInScutilGivesTheApplicationsComputerName)
{
    QProcess scutil;
    scutil.start(PlatformPaths::toolsPath() + u"/scutil"_s, { u"--get"_s, u"ComputerName"_s });
    ASSERT_TRUE(scutil.waitForFinished());
    EXPECT_EQ(QString::fromUtf8(scutil.readAllStandardOutput()), HostNames::computerName() + u'\n');
    TempHome home;
    ScriptHarness script(home);
    EXPECT_EQ(script.eval(u"_resolve_working_dir /Volumes/NVMe"_s).output, perMacFolder(u"/Volumes/NVMe"_s));

    scutil.start(PlatformPaths::toolsPath() + u"/scutil"_s, { u"--set"_s, u"ComputerName"_s, u"x"_s });
    ASSERT_TRUE(scutil.waitForFinished());
    EXPECT_EQ(scutil.exitCode(), 1);
}

} // namespace
