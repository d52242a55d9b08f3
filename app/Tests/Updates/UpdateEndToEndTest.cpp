#include "UpdateEndToEndFixture.h"

#include <csignal>
#include <ostream>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"
#include "Support/UpdateImage.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;
using namespace UpdateRuns;
using FileChecks::contentOf;

namespace
{

class UpdateEndToEnd : public UpdateEndToEndFixture
{
protected:
    // velmora-tool update install, as the running A would: its phases and exit status.
    int updateTool(QString *out)
    {
        serveImage();
        const int status = tool({ u"install"_s, m_server.url(m_imagePath).toString(), m_sha256 }, out);
        *out += m_toolErrors;
        return status;
    }

    // velmora-tool update <arguments> --bundle A to its end: its output and exit status.
    int tool(const QStringList &arguments, QString *out)
    {
        QProcess process;
        process.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
            QStringList { u"update"_s } + arguments + QStringList { u"--bundle"_s, m_installed });
        const bool finished = process.waitForFinished(kHelperWaitMs);
        *out = QString::fromUtf8(process.readAllStandardOutput());
        // Qt's own warnings go to stderr; shown when a check fails.
        m_toolErrors = QString::fromUtf8(process.readAllStandardError());
        return finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    std::string outcome(const QString &out) const
    {
        return (out + m_toolErrors).toStdString();
    }

    QString m_toolErrors;
};

TEST_F(UpdateEndToEnd, InstalledAppIsReplacedByTheSignedImageAndRelaunchedAsB)
{
    ASSERT_NO_FATAL_FAILURE(installA(m_home.file(u"Applications"_s)));

    QString out;
    ASSERT_EQ(updateTool(&out), 0) << out.toStdString();
    EXPECT_TRUE(out.startsWith(u"downloading 0%\n"_s)) << out.toStdString();
    EXPECT_TRUE(out.endsWith(u"downloading 100%\nverifying\ninstalling\nrelaunching\ndone\n"_s)) << out.toStdString();

    ASSERT_TRUE(waitForLog(u"Updater finished, relaunched"_s)) << helperLog().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runningFrom(m_installed).isEmpty(); }, kHelperWaitMs));
    const QList<qint64> running = runningFrom(m_installed);
    EXPECT_EQ(versionOf(m_installed), u"2.0.0"_s);
    EXPECT_EQ(contentOf(m_installed + u"/Contents/Resources/release.txt"_s), "2.0.0");
    QString output;
    EXPECT_TRUE(run(PlatformTools::path(Tool::Spctl), { u"--assess"_s, u"--type"_s, u"execute"_s, m_installed }, &output))
        << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_installed + u".new"_s));
    EXPECT_FALSE(QFileInfo::exists(m_installed + u".old"_s));
    EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { u"Velmora.app"_s });
    // The downloaded image is gone and its volume ejected.
    EXPECT_TRUE(QDir(m_home.file(u".cache/velmora/tmp"_s)).entryList({ u"*.dmg"_s }, QDir::Files).isEmpty());
    EXPECT_FALSE(mountedBelow(m_home.path()));

    const QString log = helperLog();
    const QStringList inOrder { u"] Updater started, parent PID "_s, u"\tsquashfs\t"_s, u"Mounted at "_s,
        u"Source app: "_s, u"Replaced "_s + m_installed + u'\n', u"Quarantine attributes stripped from "_s + m_installed,
        u"] Updater finished, relaunched"_s };
    qsizetype at = 0;
    for (const QString &line : inOrder) {
        SCOPED_TRACE(line.toStdString());
        const qsizetype found = log.indexOf(line, at);
        EXPECT_GE(found, at) << log.toStdString();
        at = std::max(at, found);
    }
    EXPECT_FALSE(log.contains(u"Refused"_s)) << log.toStdString();

    // B keeps running from the installed path until the quit path ends it.
    for (qint64 pid : running)
        EXPECT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return runningFrom(m_installed).isEmpty(); }, 30000));
}

TEST_F(UpdateEndToEnd, TooSmallApplicationsVolumeFailsAtTheCopyAndKeepsA)
{
    DriveFixture::Options options;
    options.mountPath = m_home.file(u"Applications"_s);
    // Room for one copy of the bundle, not for two.
    const qint64 bundleMiB = [] {
        QString out;
        run(u"du"_s, { u"-sm"_s, QStringLiteral(VELMORA_BUNDLE_DIR) }, &out);
        return out.section(u'\t', 0, 0).toLongLong();
    }();
    ASSERT_GT(bundleMiB, 0);
    options.sizeMiB = bundleMiB * 3 / 2 + 16;
    options.label = u"Applications"_s;
    // A member, so TearDown stops what runs from the volume before the volume goes.
    m_volume = std::make_unique<DriveFixture>(options);
    VELMORA_REQUIRE_DRIVE(*m_volume);
    ASSERT_NO_FATAL_FAILURE(installA(m_volume->path()));
    // What the file system keeps for itself does not scale with a small bundle: fill the
    // volume up to half a bundle's room.
    QStorageInfo volume(m_volume->path());
    const qint64 fill = volume.bytesAvailable() - bundleMiB * 1024 * 1024 / 2;
    if (fill > 0)
        ASSERT_TRUE(run(u"fallocate"_s, { u"-l"_s, QString::number(fill), m_volume->path() + u"/ballast"_s }));
    const QString digestBefore = treeDigest(m_installed);
    ASSERT_FALSE(digestBefore.isEmpty());

    QString out;
    ASSERT_EQ(updateTool(&out), 0) << out.toStdString();
    EXPECT_TRUE(out.endsWith(u"relaunching\ndone\n"_s)) << out.toStdString();
    ASSERT_TRUE(waitForLog(u"ditto failed copying "_s)) << helperLog().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mountedBelow(m_home.path() + u"/.run"_s) && !mountedBelow(m_home.file(u".cache"_s)); },
        kHelperWaitMs));

    const QString log = helperLog();
    EXPECT_FALSE(log.contains(u"Replaced "_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"Updater finished"_s)) << log.toStdString();
    // A failed helper relaunches nothing; A is as it was, with nothing beside it.
    EXPECT_TRUE(runningFrom(m_installed).isEmpty());
    EXPECT_EQ(treeDigest(m_installed), digestBefore);
    QString output;
    EXPECT_TRUE(run(PlatformTools::path(Tool::Spctl), { u"--assess"_s, u"--type"_s, u"execute"_s, m_installed }, &output))
        << output.toStdString();
    EXPECT_EQ(versionOf(m_installed), u"1.0.0"_s);
    QStringList left = QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.removeOne(u"ballast"_s);
    EXPECT_EQ(left, QStringList({ u"lost+found"_s, u"Velmora.app"_s }));

    // The user starts A again.
    ASSERT_TRUE(run(PlatformTools::path(Tool::Open), { m_installed }, &output)) << output.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runningFrom(m_installed).isEmpty(); }, 30000));
    EXPECT_EQ(versionOf(m_installed), u"1.0.0"_s);
}

// An image that does not chain to the trusted root stops at verifying: nothing is written or
// started, the download is gone and A runs on untouched.
TEST_F(UpdateEndToEnd, AnImageOfAnotherRootIsRefusedBeforeAnythingIsTouched)
{
    ASSERT_NO_FATAL_FAILURE(installA(m_home.file(u"Applications"_s)));
    const QString before = treeDigest(m_installed);
    ASSERT_FALSE(UpdateImage::writeTrustedIdentity(m_environment, m_home.path(), u"other"_s).isEmpty());

    QString out;
    ASSERT_EQ(updateTool(&out), 1) << out.toStdString();
    EXPECT_TRUE(out.endsWith(u"verifying\nfailed: Apple notarization check failed on the downloaded file. macOS "
                              "Gatekeeper wouldn't accept this DMG. Try again, or use 'Open download in browser' to "
                              "grab a fresh copy.\n"_s))
        << out.toStdString();
    EXPECT_TRUE(QDir(m_home.file(u".cache/velmora/tmp"_s)).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(treeDigest(m_installed), before);
    EXPECT_TRUE(runningFrom(m_installed).isEmpty());
}

// The launch check downloads B in the background and exits with it ready; at the next launch
// velmora-tool install-ready takes it from disk without asking for it again, installs it over
// A and the helper relaunches B from A's path.
TEST_F(UpdateEndToEnd, AReadyDownloadInstallsAtTheNextLaunchThroughTheTool)
{
    ASSERT_NO_FATAL_FAILURE(installA(m_home.file(u"Applications"_s)));
    serveManifest(u"1.0.0"_s);
    serveImage();
    QString out;
    ASSERT_EQ(tool({ u"auto-download"_s }, &out), 0) << outcome(out);
    const QString ready = AutoUpdater::downloadedDMGURL(u"2.0.0"_s, m_sha256);
    // Ready, the phase goes back to idle.
    EXPECT_TRUE(out.endsWith(u"ready 2.0.0 "_s + ready + u"\nidle\n"_s)) << outcome(out);
    ASSERT_EQ(contentOf(ready), contentOf(m_image));
    EXPECT_TRUE(runningFrom(m_installed).isEmpty());

    serveManifest(u"1.0.0"_s);
    const qsizetype before = m_server.requestCount();
    ASSERT_EQ(tool({ u"install-ready"_s }, &out), 0) << outcome(out);
    // Taken from disk while the phase is idle; the install's phases follow in order.
    EXPECT_EQ(out, u"ready 2.0.0 "_s + ready + u"\nverifying\ninstalling\nrelaunching\ndone\n"_s) << outcome(out);
    const QList<LocalHttpServer::Request> requests = m_server.requests().mid(before);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, "/manifest.json");

    ASSERT_TRUE(waitForLog(u"Updater finished, relaunched"_s)) << helperLog().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runningFrom(m_installed).isEmpty(); }, kHelperWaitMs));
    EXPECT_EQ(versionOf(m_installed), u"2.0.0"_s);
    EXPECT_EQ(contentOf(m_installed + u"/Contents/Resources/release.txt"_s), "2.0.0");
    QString output;
    EXPECT_TRUE(run(PlatformTools::path(Tool::Spctl), { u"--assess"_s, u"--type"_s, u"execute"_s, m_installed }, &output))
        << output.toStdString();
    // The installed image is deleted and nothing of the download is left to resume.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(ready); }, kHelperWaitMs));
    EXPECT_FALSE(QFileInfo::exists(AutoUpdater::resumeDataURL()));
    EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { u"Velmora.app"_s });
}

// B signed on a writable volume, found by the disk-image watcher of a running A
// (velmora-tool update watch) and accepted by the assessment. A bundle changed on the
// volume after that is refused by the helper's own check of its copy, and A stays whole; the
// same bundle unchanged installs.
struct MountedCase {
    const char *name;
    bool changed;

    friend void PrintTo(const MountedCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class MountedUpdateEndToEnd : public UpdateEndToEnd, public testing::WithParamInterface<MountedCase>
{
};

TEST_P(MountedUpdateEndToEnd, OnlyTheAssessedBundleIsInstalled)
{
    const MountedCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(installA(m_home.file(u"Applications"_s)));
    const QString before = treeDigest(m_installed);
    ASSERT_FALSE(before.isEmpty());
    // Room for B and its signature.
    QString du;
    ASSERT_TRUE(run(u"du"_s, { u"-sm"_s, QStringLiteral(VELMORA_BUNDLE_DIR) }, &du));
    m_volume = std::make_unique<DriveFixture>(
        DriveFixture::Options { .sizeMiB = du.section(u'\t', 0, 0).toLongLong() * 2 + 64, .label = u"Velmora"_s });
    VELMORA_REQUIRE_DRIVE(*m_volume);
    const QString volume = m_volume->path();
    const QString candidate = volume + u"/Velmora.app"_s;
    QString output;
    ASSERT_TRUE(run(u"cp"_s, { u"-a"_s, m_home.file(u"stage-b/Velmora.app"_s), candidate }, &output))
        << output.toStdString();
    ASSERT_TRUE(
        run(PlatformTools::path(Tool::Codesign), { u"--sign"_s, m_identity, u"--deep"_s, candidate }, &output))
        << output.toStdString();
    ASSERT_TRUE(m_volume->unplug());

    QProcess watch;
    watch.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
        { u"update"_s, u"watch"_s, u"--bundle"_s, m_installed });
    // Other programs' mounts come and go on this machine too: only the lines that are not
    // about another volume count.
    QStringList said;
    QByteArray pending;
    const auto take = [&] {
        pending += watch.readAllStandardOutput();
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QString line = QString::fromUtf8(pending.left(end));
            if (!line.contains(u": "_s) || line.startsWith(volume + u": "_s))
                said << line;
        }
    };
    const auto saidLine = [&](const QString &line) {
        return QTest::qWaitFor(
            [&] {
                take();
                return said.contains(line);
            },
            kHelperWaitMs);
    };
    ASSERT_TRUE(saidLine(u"watching"_s)) << watch.readAllStandardError().toStdString();
    ASSERT_TRUE(m_volume->replug());
    ASSERT_TRUE(saidLine(volume + u": installing"_s)) << said.join(u'\n').toStdString();
    if (c.changed) {
        // The helper copies only once this process has gone: the bundle changes first.
        QFile release(candidate + u"/Contents/Resources/release.txt"_s);
        ASSERT_TRUE(release.open(QIODevice::Append));
        release.write(" and something else");
        release.close();
    }
    ASSERT_TRUE(watch.state() == QProcess::NotRunning || watch.waitForFinished(kHelperWaitMs));
    take();
    EXPECT_EQ(watch.exitCode(), 0) << watch.readAllStandardError().toStdString();
    EXPECT_EQ(said,
        QStringList({ u"watching"_s, volume + u": installing"_s, u"installing"_s, u"relaunching"_s, u"done"_s }));

    if (c.changed) {
        ASSERT_TRUE(waitForLog(u"Refused the copy at "_s + m_installed + u".new"_s)) << helperLog().toStdString();
        EXPECT_FALSE(helperLog().contains(u"relaunched"_s)) << helperLog().toStdString();
        EXPECT_EQ(treeDigest(m_installed), before);
        EXPECT_EQ(versionOf(m_installed), u"1.0.0"_s);
        EXPECT_TRUE(runningFrom(m_installed).isEmpty());
    } else {
        ASSERT_TRUE(waitForLog(u"relaunched "_s + m_installed)) << helperLog().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !runningFrom(m_installed).isEmpty(); }, kHelperWaitMs));
        EXPECT_EQ(versionOf(m_installed), u"2.0.0"_s);
        EXPECT_TRUE(run(PlatformTools::path(Tool::Spctl), { u"--assess"_s, u"--type"_s, u"execute"_s, m_installed },
            &output))
            << output.toStdString();
    }
    // The helper logs its refusal before it removes the refused copy: wait for the removal.
    const auto entries = [&] { return QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return entries() == QStringList { u"Velmora.app"_s }; }, kHelperWaitMs))
        << entries().join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Volumes,
    MountedUpdateEndToEnd,
    testing::Values(MountedCase { "ChangedAfterTheAssessment", true }, MountedCase { "Unchanged", false }),
    [](const testing::TestParamInfo<MountedCase> &info) { return std::string(info.param.name); });

} // namespace
