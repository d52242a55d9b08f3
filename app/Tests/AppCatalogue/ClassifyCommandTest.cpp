// As a user would, through velmora-tool: a plain app classifies as safe; once Homebrew lists it
// and it asks for the camera, the Homebrew caveat alone is its reason; the Dock and launchd
// probes print what the test HOME and system root hold.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "Platform/PlatformPaths.h"
#include "Platform/PropertyList.h"
#include "Support/AppSystemRoot.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// Each check runs the built tool as a child process and gets its result back in one of these, so
// the tests compare exit status and output and call no catalogue code directly. The status stays
// -1 if the tool did not start or finish in time, and becomes -2 if it crashed. The tests expect
// only 0 or 64, so neither can pass for an answer.
struct ToolRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The child inherits this process's environment, so a HOME set by the caller beforehand reaches it
// too; the system root is passed by variable.
ToolRun velmoraTool(const QStringList &arguments, const QString &systemRoot)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VELMORA_TEST_SYSTEM_ROOT"_s, systemRoot);
    environment.insert(u"VELMORA_BUNDLE_DIR"_s, QStringLiteral(VELMORA_BUNDLE_DIR));
    tool.setProcessEnvironment(environment);
    // The build folder is looked up at run time, while the bundle folder above is fixed at compile
    // time. If the variable is unset, the path becomes /bin/velmora-tool.
    tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, arguments);
    ToolRun run;
    // This is false both on a failed start and after two minutes. The output then stays empty, and
    // leaving the function kills a child that still runs.
    if (!tool.waitForFinished(120000))
        return run;
    // An exit code means something only after a normal exit.
    run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -2;
    run.out = tool.readAllStandardOutput();
    run.err = tool.readAllStandardError();
    return run;
}

const QByteArray kHomebrew =
    "Installed via Homebrew Cask. `brew upgrade --cask` reinstalls to /Applications, but Velmora detects this and "
    "re-applies the symlink. Optionally install a brew post-merge hook for instant re-application.";

TEST(ClassifyCommandTest, APlainAppIsSafeUntilHomebrewListsItAndItAsksForTheCamera)
{
    TempHome home;
    AppSystemRoot root;
    const FixtureApp app = root.add(PlatformPaths::applicationsFolder(), u"Plain Viewer"_s, u"com.example.viewer"_s);
    ASSERT_TRUE(app.isValid());

    const ToolRun plain = velmoraTool({ u"classify"_s, app.path() }, root.root());
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    // The whole output is compared, so an extra line fails too. With no permissions, the line
    // still ends in its tab.
    EXPECT_EQ(plain.out,
        "tier\t1\tSafe to relocate. No update-framework caveats, no TCC entitlements, no hardcoded paths, no "
        "helpers.\n"
        "updater\tnone\tNo updater\n"
        "permissions\t\n");

    // The app's identifier comes second in the comma-separated list, so looking at the first entry
    // alone would not find it.
    const ToolRun pinned = velmoraTool(
        { u"classify"_s, app.path(), u"--dock-pinned"_s, u"com.example.other,com.example.viewer"_s }, root.root());
    ASSERT_EQ(pinned.status, 0) << pinned.err.toStdString();
    EXPECT_TRUE(pinned.out.startsWith("tier\t2\tPinned to your Dock — the icon may briefly show a placeholder after "
                                      "the move while LaunchServices reconciles.\n"))
        << pinned.out.toStdString();

    // The cask folder is made only after the first two runs, since it would change the tier they
    // expect.
    ASSERT_TRUE(QDir().mkpath(root.systemPath(u"/opt/homebrew/Caskroom/plain-viewer"_s)));
    // The new property list starts from the same name and identifier, so only the camera text is
    // added.
    QVariantMap info = FixtureApp::infoDictionary(
        FixtureApp::Options { .name = u"Plain Viewer"_s, .identifier = u"com.example.viewer"_s });
    info.insert(u"NSCameraUsageDescription"_s, u"Reads barcodes"_s);
    ASSERT_TRUE(PropertyList::writeFile(app.infoPlistPath(), info, PropertyList::Format::Binary));

    const ToolRun brewed = velmoraTool({ u"classify"_s, app.path() }, root.root());
    ASSERT_EQ(brewed.status, 0) << brewed.err.toStdString();
    EXPECT_EQ(brewed.out,
        "tier\t2\t" + kHomebrew + "\n"
            + "updater\tbrewCask\tHomebrew Cask\n"
              "detail\tcask_token\tplain-viewer\n"
              "permissions\tCamera\n");
}

TEST(ClassifyCommandTest, ProbesPrintTheDockAndLaunchdSets)
{
    TempHome home;
    AppSystemRoot root;
    ASSERT_TRUE(QDir().mkpath(home.file(u"Library/Preferences"_s)));
    // The tiles are stored b before a, but the probe is expected to print a first: its order is
    // not the Dock's.
    const QVariantList tiles {
        QVariantMap { { u"tile-data"_s, QVariantMap { { u"bundle-identifier"_s, u"com.example.b"_s } } } },
        QVariantMap { { u"tile-data"_s, QVariantMap { { u"bundle-identifier"_s, u"com.example.a"_s } } } },
    };
    ASSERT_TRUE(PropertyList::writeFile(
        PlatformPaths::dockPlistPath(), QVariantMap { { u"persistent-apps"_s, tiles } }, PropertyList::Format::Binary));
    const QString apps = PlatformPaths::applicationsFolder();
    const QString agents = home.file(u"Library/LaunchAgents"_s);
    ASSERT_TRUE(QDir().mkpath(agents));
    // The bundle name holds a real tab. The probe must print it as a backslash and a t, and cut
    // the path after ".app".
    ASSERT_TRUE(PropertyList::writeFile(agents + u"/odd.plist"_s,
        QVariantMap { { u"Program"_s, apps + u"/Odd\tName.app/Contents/MacOS/x"_s } },
        PropertyList::Format::Xml));

    const ToolRun dock = velmoraTool({ u"app-probe"_s, u"--dock"_s }, root.root());
    ASSERT_EQ(dock.status, 0) << dock.err.toStdString();
    EXPECT_EQ(dock.out, "com.example.a\ncom.example.b\n");
    const ToolRun launchd = velmoraTool({ u"app-probe"_s, u"--launchd"_s }, root.root());
    ASSERT_EQ(launchd.status, 0) << launchd.err.toStdString();
    EXPECT_EQ(launchd.out, QFile::encodeName(apps) + "/Odd\\tName.app\n");
    // A probe without a flag and a classify without a path both end with 64, which shows the tool
    // itself ran and refused the arguments.
    EXPECT_EQ(velmoraTool({ u"app-probe"_s }, root.root()).status, 64);
    EXPECT_EQ(velmoraTool({ u"classify"_s }, root.root()).status, 64);
}

} // namespace
