/*
 * Tests what taking the file-provider route does to the computer: the domain gets mounted and the
 * NFS volume retired, or the volume comes up instead when the server or the extension fails.
 * RouteHome prepares the home, the stored switch and the manager; one test then calls enable() in
 * this process, while others start velmora-tool through FileProviderRun and read what it prints.
 * Progress is judged by log lines, so a test waits for the line that ends its path before it looks
 * at mounts and processes. RouteHome has to exist before the shared manager is used, because it
 * resets that manager after storing the settings.
 */
#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include "CloudFixtures.h"
#include "CloudMountFixtures.h"
#include "Cloud/CloudMountManager.h"
#include "Cloud/FileProviderRuzoda.h"
#include "FileProviderDomainFixtures.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/FileProviderDomain.h"
#include "Platform/PlatformPaths.h"
#include "Platform/MountTable.h"
#include "Platform/PlatformTools.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Support/DriveFixture.h"
#include "Support/HomeProcesses.h"
#include "Support/VelmoraToolRun.h"
#include "Support/VolumeLog.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper limit, not a delay: the waits return as soon as their condition holds.
constexpr int kLongWaitMs = 180000;

// This computer's folder on the drive as the volume's one member, the volume switched on, and
// a pkill that only records: the real one would reach other tests' servers.
class RouteHome
{
public:
    explicit RouteHome(DriveFixture &drive)
    {
        CloudHome::installHelperScript();
        // Built with the JSON library so that a quote or backslash in the drive's path is escaped.
        CloudHome::writeFile(cloud.file(u".velmora/state/status.json"_s),
            QByteArray::fromStdString(nlohmann::json { { "nvme_path", drive.path().toStdString() } }.dump()));
        folder = perMacFolder(drive.path());
        // The user test reads this file back through the mounted domain as Home/notes.txt.
        CloudHome::writeFile(folder + u"/notes.txt"_s, "notes");
        pkill = cloud.file(u"bin/pkill"_s);
        CloudHome::writeProgram(pkill, "printf '%s\\n' \"$*\" >> \"$HOME/pkill-calls\"");
        // The variable reaches a velmora-tool started as a child; the override two lines below
        // serves the code that runs in this process.
        cloud.environment.set("VELMORA_TEST_PKILL", pkill);
        cloud.environment.set("VELMORA_TEST_VOLUME_ROOTS", cloud.folder(u"roots"_s));
        PlatformTools::setToolPathForTesting(Tool::Pkill, pkill);
        UserDefaults::shared().setValue(QString::fromUtf16(CloudMountManager::kEnabledKey), true);
        // Dropped last, so that the manager made next finds the home, the environment and the
        // switch already in place.
        CloudMountManager::resetSharedForTesting();
    }
    ~RouteHome()
    {
        // The pkill override is cleared only at the end, so the stop still finds the recording
        // script. The manager is shut down before it is dropped, while there is still an instance
        // to do the teardown.
        FileProviderRuzoda::shared().stopFileProviderRuzoda();
        CloudMountManager::shared().shutdownNow();
        CloudMountManager::resetSharedForTesting();
        PlatformTools::setToolPathForTesting(Tool::Pkill, std::nullopt);
    }
    // The combine remote, as an earlier bring-up left it.
    bool buildConfig() const
    {
        // An exit code means something only for a tool that ended, hence both checks.
        const VelmoraToolRun built = runVelmoraTool(u"cloud-volume"_s, { u"build-config"_s });
        return built.finished && built.exitCode == 0;
    }
    QString home() const
    {
        return cloud.home.path();
    }
    QString domainPoint() const
    {
        return cloud.file(u"Library/CloudStorage/Velmora"_s);
    }
    QString volumePoint() const
    {
        return cloud.file(u"roots/Velmora"_s);
    }
    QStringList messages() const
    {
        return volumeLogMessages(home());
    }
    qsizetype count(const QString &start) const
    {
        // Kept in a local because both iterators must come from the same list, and messages()
        // builds a new one at each call.
        const QStringList all = messages();
        return std::count_if(all.cbegin(), all.cend(), [&](const QString &m) { return m.startsWith(start); });
    }

    CloudHome cloud;
    QString folder;
    QString pkill;
};

const QString kBackendUp = u"[FileProvider] enable(): backend up — (re)registering domain VelmoraDrive"_s;
const QString kBackendDown = u"[FileProvider] enable(): backend NOT up — falling back to the NFS mount"_s;
const QString kAddOK = u"[FileProvider] add(domain) OK — should appear in Finder → Locations"_s;
// Only the start of the line: the error's text follows it. Tests either count the prefix or append
// the text they expect.
const QString kAddFailed = u"[FileProvider] add(domain) FAILED — "_s;
const QString kRetire = u"retireNFSForFileProvider: File Provider verified — retiring the NFS mount"_s;
const QString kShutdown = u"shutdownNow: full teardown"_s;
// Matches a start whether or not it was forced, as the status and the forceNFS value come after
// it; the test checks that ending separately.
const QString kForcedStart = u"startIfEnabled: enabled=true status="_s;

// The port the loopback server was given, from the connection file.
int serverPort()
{
    QFile file(PlatformPaths::appGroupFolder() + u"fp-webdav.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // A file that is not JSON or has no port gives 0, the same as a missing file, and listening()
    // answers false for it.
    return QJsonDocument::fromJson(file.readAll()).object().value(u"port"_s).toInt();
}

bool listening(int port)
{
    // Checked before the cast below, which would turn -1 into port 65535.
    if (port <= 0)
        return false;
    QTcpSocket socket;
    // A plain TCP connection, without TLS or a password: it shows that something accepts on the
    // port, not that it serves the volume.
    socket.connectToHost(u"127.0.0.1"_s, quint16(port));
    return socket.waitForConnected(3000);
}

// The domain lines of the platform layer, in order.
QStringList domainLines(const SystemLog::Capture &log)
{
    return log.lines().filter(u"Velmora: FileProviderDomain "_s);
}

// Each case runs enable() once in a fresh home. The case that succeeds waits for the volume's
// teardown, the other two for the volume's mount, and both the log and the mount table are then
// checked.
TEST(FileProviderRouteTest, EnableRegistersTheDomainOrFallsBackToTheVolume)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    struct Case {
        const char *name;
        ExtensionBundle::Extension extension;
        bool combineRemoteBuilt;
        bool domainUp;
    } cases[] = {
        // The real extension, served by the loopback server: the domain shows the volume's members.
        { "ExtensionMounts", ExtensionBundle::Extension::Real, true, true },
        // The extension ends at once: the NFS volume instead, the server left running.
        { "ExtensionExitsOne", ExtensionBundle::Extension::ExitsOne, true, false },
        // A first launch: no combine remote yet, so the server cannot serve it.
        { "ServerFails", ExtensionBundle::Extension::Real, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Locals go in reverse order, so the cleanup runs while the bundle and the home still
        // exist.
        RouteHome home(drive);
        ExtensionBundle bundle(c.extension);
        DomainCleanup cleanup;
        if (c.combineRemoteBuilt) {
            ASSERT_TRUE(home.buildConfig());
        }
        // A domain an earlier run registered goes before the new one comes.
        if (c.extension == ExtensionBundle::Extension::Real) {
            // Goes straight to the platform layer, without the loopback server. It is limited to
            // the real extension because one that ends at once could not bring this mount up.
            ASSERT_FALSE(awaitDomain([](FileProviderDomain::Completion done) {
                FileProviderDomain::add(u"VelmoraDrive"_s, u"Velmora"_s, std::move(done));
            }).error);
            ASSERT_EQ(mountTypeAt(home.domainPoint()), u"fuse.velmora"_s);
        }
        // The capture starts after the set-up's own add, so that line is not among those compared
        // below.
        SystemLog::Capture log;
        ASSERT_TRUE(CloudMountManager::shared().enabled());
        ASSERT_TRUE(FileProviderRuzoda::isFileProviderPreferred());
        // Waits for the future without using its value; the log and the mounts decide the result.
        awaitFuture(FileProviderRuzoda::shared().enable());
        if (c.domainUp) {
            // The teardown is the last step of this path, so seeing it means the add and the
            // retirement are already logged.
            ASSERT_TRUE(QTest::qWaitFor([&] { return home.count(kShutdown) == 1; }, kLongWaitMs))
                << home.messages().join(u'\n').toStdString();
            EXPECT_TRUE(volumeLogHasInOrder(home.home(), { kBackendUp, kAddOK, kRetire, kShutdown }))
                << home.messages().join(u'\n').toStdString();
            // Two removals come before the add. Nothing is registered as Velmora, so the first
            // fails, and that must not stop the route; the second takes away the set-up's
            // VelmoraDrive.
            EXPECT_EQ(domainLines(log),
                (QStringList { u"Velmora: FileProviderDomain remove Velmora: FAILED (-1001) The domain “Velmora” is not registered."_s,
                    u"Velmora: FileProviderDomain remove VelmoraDrive: OK"_s,
                    u"Velmora: FileProviderDomain add VelmoraDrive at "_s + home.domainPoint() + u": OK"_s }))
                << log.lines().join(u'\n').toStdString();
            EXPECT_EQ(mountTypeAt(home.domainPoint()), u"fuse.velmora"_s);
            EXPECT_TRUE(QDir(home.domainPoint()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).contains(u"Home"_s));
            // Retiring the mount must leave the stored switch on: the volume is still wanted, only
            // shown another way.
            EXPECT_TRUE(CloudMountManager::shared().enabled());
            EXPECT_EQ(home.count(kForcedStart), 0);
            EXPECT_EQ(home.count(kAddFailed), 0);
        } else {
            // One forced start, and the volume mounted with the drive's folder in it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return home.count(u"MOUNTED at "_s) == 1; }, kLongWaitMs))
                << home.messages().join(u'\n').toStdString();
            EXPECT_EQ(home.count(kForcedStart), 1) << home.messages().join(u'\n').toStdString();
            // value(0) gives an empty string when no line matched, so the check fails instead of
            // reading past the list.
            EXPECT_TRUE(home.messages().filter(kForcedStart).value(0).endsWith(u"forceNFS=true"_s));
            // The mount point may be absent, and only the wait for the MOUNTED line above makes it
            // right to dereference it here.
            const QString point = *CloudMountManager::shared().mountPoint();
            EXPECT_TRUE(QDir(point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).contains(u"Home"_s));
            // Falling back must not also run the steps that take the volume down.
            EXPECT_EQ(home.count(kShutdown), 0);
            EXPECT_EQ(home.count(kRetire), 0);
        }
        if (c.extension == ExtensionBundle::Extension::ExitsOne) {
            // What the extension itself printed has to end up in the logged error, together with
            // its exit status, the mount path and the error's domain and code.
            EXPECT_TRUE(volumeLogHasInOrder(home.home(),
                { kBackendUp,
                    kAddFailed + u"The file-provider extension ended with status 1 before its mount showed: cannot mount "_s
                        + home.domainPoint() + u": refused by the test [FileProviderDomain 1]"_s }))
                << home.messages().join(u'\n').toStdString();
            EXPECT_TRUE(listening(serverPort())) << "the loopback server should be left running";
            EXPECT_EQ(mountTypeAt(home.domainPoint()), std::nullopt);
        }
        if (!c.combineRemoteBuilt) {
            // With the server not up, enable() turns to the volume before it makes any domain
            // call.
            EXPECT_EQ(home.count(kBackendDown), 1) << home.messages().join(u'\n').toStdString();
            EXPECT_EQ(home.count(kBackendUp), 0);
            // No domain was touched: the one an earlier run left is still there.
            EXPECT_EQ(domainLines(log), QStringList());
            EXPECT_EQ(mountTypeAt(home.domainPoint()), u"fuse.velmora"_s);
        }
    }
}

// The extension is present, so the route is preferred; the stored switch alone has to keep the
// launch from doing anything.
TEST(FileProviderRouteTest, LaunchDoesNothingWhileTheVolumeIsOff)
{
    CloudHome cloud;
    ExtensionBundle bundle(ExtensionBundle::Extension::Real);
    UserDefaults::shared().setValue(QString::fromUtf16(CloudMountManager::kEnabledKey), false);
    CloudMountManager::resetSharedForTesting();
    SystemLog::Capture log;
    ASSERT_TRUE(FileProviderRuzoda::isFileProviderPreferred());
    FileProviderRuzoda::shared().enableAtLaunchIfPreferred();
    // Nothing signals that nothing happened, so the event loop gets half a second in which an
    // unwanted start would show itself in a log.
    QTest::qWait(500);
    EXPECT_TRUE(volumeLogMessages(cloud.home.path()).isEmpty());
    // The system log is checked as well, since lines go only there when the home has no volume
    // log.
    EXPECT_TRUE(log.lines().filter(u"FileProvider"_s).isEmpty()) << log.lines().join(u'\n').toStdString();
    // Drops the manager that was used with the switch off, so that a later test gets its own.
    CloudMountManager::resetSharedForTesting();
}

// velmora-tool file-provider run in the test's home, with the given bundle; its printed lines
// read as they come.
class FileProviderRun
{
public:
    FileProviderRun(const QString &bundle)
    {
        // Copies this process's environment, including what the test's home has set, so the tool
        // works in that home.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VELMORA_BUNDLE_DIR"_s, bundle);
        m_process.setProcessEnvironment(environment);
        m_process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
            { u"file-provider"_s, u"run"_s });
        m_process.waitForStarted(60000);
    }
    // Also runs when an assertion leaves the test early. SIGTERM comes first so that the tool can
    // do its own teardown; it is killed only after two minutes.
    ~FileProviderRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            HomeProcesses::signalChild(m_process, SIGTERM);
            if (!m_process.waitForFinished(120000)) {
                m_process.kill();
                m_process.waitForFinished(60000);
            }
        }
    }
    bool waitForLine(const QString &prefix, int ms = kLongWaitMs)
    {
        // Every poll goes through lines(), so newly printed output is taken in before counting.
        return QTest::qWaitFor([&] { return count(prefix) > 0; }, ms);
    }
    qsizetype count(const QString &prefix)
    {
        const QStringList seen = lines();
        return std::count_if(seen.cbegin(), seen.cend(), [&](const QString &l) { return l.startsWith(prefix); });
    }
    QStringList lines()
    {
        // Reading empties the process's buffer, so the text is gathered in m_out and split afresh
        // each time. A last line that is still incomplete is shown as it stands and completed by a
        // later call.
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out.split(u'\n', Qt::SkipEmptyParts);
    }
    QString output()
    {
        return lines().join(u'\n');
    }
    // SIGTERM, then the exit; false when it did not end.
    bool quit()
    {
        HomeProcesses::signalChild(m_process, SIGTERM);
        // On false the tool is still running, and the destructor ends it.
        if (!m_process.waitForFinished(kLongWaitMs))
            return false;
        // Takes in what the tool printed while it was ending.
        lines();
        return true;
    }
    QProcess &process()
    {
        return m_process;
    }

private:
    QProcess m_process;
    QString m_out;
};

// The processes whose command line names this folder (the server's certificate lies in it).
QStringList processesNaming(const QString &folder)
{
    QStringList found;
    const QByteArray needle = folder.toUtf8();
    QDirIterator it(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString entry = it.next();
        bool number = false;
        it.fileName().toInt(&number);
        if (!number)
            continue;
        QFile cmdline(entry + u"/cmdline"_s);
        // A process that ends during the scan, or whose command line cannot be read, is passed
        // over.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found.append(it.fileName());
    }
    return found;
}

// Follows one whole session: launch, domain mounted, a file read through it, then a quit after
// which the mount, the port and the processes must all be gone.
TEST(FileProviderRouteTest, AUserSeesTheDomainAndAQuitLeavesNothingRunning)
{
    VELMORA_REQUIRE_FUSE();
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    RouteHome home(drive);
    ExtensionBundle bundle(ExtensionBundle::Extension::Real);
    DomainCleanup cleanup;
    ASSERT_TRUE(home.buildConfig());
    FileProviderRun run(bundle.path());
    ASSERT_TRUE(run.waitForLine(u"[FileProvider] add(domain) OK"_s)) << run.output().toStdString();
    ASSERT_TRUE(run.waitForLine(kShutdown)) << run.output().toStdString();
    // The volume's own start at launch has to step back once, or both routes would mount.
    EXPECT_EQ(run.count(u"startIfEnabled: File Provider preferred — skipping NFS remount"_s), 1) << run.output().toStdString();
    EXPECT_GT(run.count(u"[FileProviderRuzoda] "_s), 0) << run.output().toStdString();
    EXPECT_EQ(mountTypeAt(home.domainPoint()), u"fuse.velmora"_s);
    EXPECT_TRUE(QDir(home.domainPoint()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).contains(u"Home"_s));
    // This read passes through the domain's mount and the loopback server down to the file
    // RouteHome wrote in the drive's folder.
    QFile notes(home.domainPoint() + u"/Home/notes.txt"_s);
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "notes");
    // Closed before the quit, as an open file could keep the mount busy.
    notes.close();
    // Kept from before the quit so that the same port can be tried again afterwards.
    const int port = serverPort();
    ASSERT_TRUE(listening(port));
    const QString state = home.cloud.file(u".velmora/state"_s);
    // Shows that the search does find the server while it runs; without this, the empty result
    // after the quit would prove nothing.
    EXPECT_FALSE(processesNaming(state).isEmpty());

    ASSERT_TRUE(run.quit()) << run.output().toStdString();
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_EQ(run.count(u"[FileProvider] disableForTerminate: stopped serve + removed domain (Quit means Quit)"_s), 1)
        << run.output().toStdString();
    EXPECT_EQ(run.count(u"quit: completion ran"_s), 1);
    // No waiting from here on: the teardown has to be complete by the time the tool has exited.
    EXPECT_EQ(mountTypeAt(home.domainPoint()), std::nullopt);
    EXPECT_FALSE(listening(port));
    EXPECT_EQ(processesNaming(state), QStringList());
    EXPECT_EQ(processesNaming(home.domainPoint()), QStringList());
}

// The removal at quit fails here because no domain exists, and the completion must still run,
// exactly once.
TEST(FileProviderRouteTest, AQuitWithNothingRegisteredStillCompletesOnce)
{
    CloudHome cloud;
    const QString pkill = cloud.file(u"bin/pkill"_s);
    CloudHome::writeProgram(pkill, "printf '%s\\n' \"$*\" >> \"$HOME/pkill-calls\"");
    cloud.environment.set("VELMORA_TEST_PKILL", pkill);
    // Without the extension the route is never taken at launch.
    ExtensionBundle bundle(ExtensionBundle::Extension::None);
    FileProviderRun run(bundle.path());
    // Waits until the launch has come as far as the volume's start, so that the signal does not
    // hit a tool still setting itself up.
    ASSERT_TRUE(run.waitForLine(u"startIfEnabled: "_s)) << run.output().toStdString();
    ASSERT_TRUE(run.quit()) << run.output().toStdString();
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_EQ(run.count(u"[FileProvider] disableForTerminate: remove FAILED — The domain “VelmoraDrive” is not registered."_s), 1)
        << run.output().toStdString();
    EXPECT_EQ(run.count(u"quit: completion ran"_s), 1);
    EXPECT_EQ(run.count(u"[FileProvider] enable()"_s), 0);
    // The leftover servers' pkill ran all the same.
    EXPECT_TRUE(cloud.lines(u"pkill-calls"_s).join(u'\n').contains(u"rclone serve webdav VelmoraCloud:"_s))
        << cloud.lines(u"pkill-calls"_s).join(u'\n').toStdString();
}

} // namespace
