#include <QProcess>

#include "AppCatalogue/AppClassifier.h"
#include "AppCatalogue/AppDiscovery.h"
#include "AppRelocation/RelocatedAppRegistry.h"
#include "Platform/BundleInfo.h"
#include "VendorReinstallMonitorFixture.h"

using namespace Qt::StringLiterals;

namespace
{

// The program a process runs, as the kernel names it.
QString programOf(qint64 pid)
{
    return QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(pid));
}

// As a user meets it: an app the engine moved is reinstalled by its vendor while it runs; the
// watch waits for it to quit, moves the new copy to the drive through the real engine, and the
// app starts from the drive through its link again.
TEST_F(VendorReinstallMonitorFixture, AReinstalledRunningAppIsMovedAgainOnceItQuits)
{
    AppRelocatorEngine engine(AppRelocatorEngine::nineStepRunner());
    engine.setLockTimeoutSeconds(10);
    VendorReinstallMonitor monitor(engine);
    const FixtureApp original(PlatformPaths::applicationsFolder(), { .name = u"Viewer"_s, .identifier = kViewerID });
    ASSERT_TRUE(original.isValid());
    const QString place = original.path();
    const auto move = [&] {
        const AppEntry entry = AppDiscovery::buildEntry(place, AppDiscovery::runningIdentifiers());
        const AppClassificationResult classification = classifyApp({ entry, place, {} });
        return engine.enqueue(entry, appsOnDrive(), classification, true);
    };
    const QUuid first = move();
    const auto finished = [&](const QUuid &id) {
        for (const AppMoveManifest &m : AppManifestStore::shared().loadAll()) {
            if (m.id == id && (m.phase == AppMovePhase::Done || m.phase == AppMovePhase::Failed))
                return !engine.isBusy();
        }
        return engine.lastFailure(kViewerID).has_value();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(first); }, kWaitMs));
    ASSERT_FALSE(engine.lastFailure(kViewerID)) << engine.lastFailure(kViewerID)->toStdString();
    const AppMoveManifest moved = stored(first);
    ASSERT_EQ(moved.phase, AppMovePhase::Done);
    ASSERT_TRUE(QFileInfo(place).isSymLink());

    // The app runs from the drive through its link.
    QProcess app;
    app.start(place + u"/Contents/MacOS/Viewer"_s, {});
    const std::optional<qint32> pid = original.waitUntilStarted();
    ASSERT_TRUE(pid);
    EXPECT_TRUE(programOf(*pid).startsWith(m_drive.path())) << programOf(*pid).toStdString();

    // The vendor's installer puts version 2 in place of the link.
    ASSERT_TRUE(QFile::remove(place));
    const FixtureApp fresh(PlatformPaths::applicationsFolder(),
        { .name = u"Viewer"_s, .identifier = kViewerID, .shortVersion = u"2.0"_s, .version = u"2"_s });
    ASSERT_TRUE(fresh.isValid());
    monitor.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.waitingOnQuitCount() == 1; }, kWaitMs));
    EXPECT_EQ(noticeNames(), QStringList { VendorReinstallChecks::kReinstallDetected });
    EXPECT_FALSE(QFileInfo(place).isSymLink());
    EXPECT_FALSE(engine.isBusy());

    // Quitting lets the move go.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.waitingOnQuitCount() == 0 && engine.isBusy(); }, kWaitMs)
        || QFileInfo(place).isSymLink());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.isBusy() && QFileInfo(place).isSymLink(); }, kWaitMs));
    EXPECT_FALSE(engine.lastFailure(kViewerID));
    EXPECT_EQ(QFile::symLinkTarget(place), moved.nvmePath);
    EXPECT_EQ(BundleInfo(moved.nvmePath).string(u"CFBundleShortVersionString"_s), u"2.0"_s);

    // A new done manifest replaced the old one, and the registry lists it.
    std::vector<AppMoveManifest> done;
    for (AppMoveManifest &m : AppManifestStore::shared().loadAll()) {
        if (m.phase == AppMovePhase::Done)
            done.push_back(std::move(m));
    }
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done.front().id, first);
    EXPECT_EQ(done.front().originalPath, place);
    EXPECT_TRUE(monitor.inFlightRerelocs().empty());
    RelocatedAppRegistry::shared().reload();
    ASSERT_EQ(RelocatedAppRegistry::shared().entries().size(), 1u);
    EXPECT_EQ(RelocatedAppRegistry::shared().entries().front().id, done.front().id);

    // And the new version starts through its link, from the drive.
    fresh.clearMarker();
    QProcess again;
    again.start(place + u"/Contents/MacOS/Viewer"_s, {});
    const std::optional<qint32> second = fresh.waitUntilStarted();
    ASSERT_TRUE(second);
    EXPECT_TRUE(programOf(*second).startsWith(m_drive.path())) << programOf(*second).toStdString();
    again.terminate();
    again.waitForFinished(kWaitMs);
    monitor.stop();
}

} // namespace
