// Through velmora-tool as a user would: the manifests the store loads, one line each, with a
// control character in a name escaped, and a bundle's version text.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "AppRelocation/AppManifestStore.h"
#include "Relocation/MoveManifest.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

struct ToolRun {
    int status = -1;
    QByteArray out;
};

ToolRun velmoraTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, arguments);
    ToolRun run;
    if (!tool.waitForFinished(60000))
        return run;
    run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -2;
    run.out = tool.readAllStandardOutput();
    return run;
}

AppMoveManifest manifest(const QString &name, qint64 startedAt, AppMovePhase phase, const QString &nvmePath)
{
    AppMoveManifest m;
    m.id = QUuid::createUuid();
    m.originalPath = u"/Applications/"_s + name + u".app"_s;
    m.nvmePath = nvmePath;
    m.displayName = name;
    m.startedAt = QDateTime::fromSecsSinceEpoch(startedAt, Qt::UTC);
    m.phase = phase;
    return m;
}

TEST(AppRelocationCommandsTest, ManifestsNewestFirst)
{
    TempHome home;
    const AppMoveManifest older = manifest(u"Old"_s, 1700000000, AppMovePhase::Done, u"/media/fast/Apps/Old.app"_s);
    const AppMoveManifest newer = manifest(u"Two\nLines"_s, 1710000000, AppMovePhase::Copying, QString());
    AppManifestStore::shared().save(older);
    AppManifestStore::shared().save(newer);
    const ToolRun run = velmoraTool({ u"app-manifests"_s });
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
        uuidText(newer.id).toUtf8() + "\tcopying\tTwo\\nLines\t/Applications/Two\\nLines.app → \n"
            + uuidText(older.id).toUtf8() + "\tdone\tOld\t/Applications/Old.app → /media/fast/Apps/Old.app\n");
    EXPECT_EQ(velmoraTool({ u"app-manifests"_s, u"extra"_s }).status, 64);
}

TEST(AppRelocationCommandsTest, VersionOfABundle)
{
    TempHome home;
    QTemporaryDir dir;
    FixtureApp::Options options;
    options.shortVersion = u"2.4.1"_s;
    options.version = u"1187"_s;
    const FixtureApp fixture(dir.path(), options);
    ASSERT_TRUE(fixture.isValid());
    const ToolRun run = velmoraTool({ u"app-version"_s, fixture.path() });
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "v2.4.1 (1187)\n");
    EXPECT_EQ(velmoraTool({ u"app-version"_s, dir.path() + u"/Missing.app"_s }).out, "unknown version\n");
    EXPECT_EQ(velmoraTool({ u"app-version"_s }).status, 64);
}

} // namespace
