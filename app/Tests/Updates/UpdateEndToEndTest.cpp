#include <csignal>
#include <memory>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/LocalHttpServer.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestCa.h"
#include "Support/TreeFiles.h"
#include "Support/UpdateImage.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;

namespace
{

constexpr int kHelperWaitMs = 180000;

bool run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    const bool ok = process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return ok;
}

// The processes whose program is the bundle's Velmora, by pid.
QList<qint64> runningFrom(const QString &bundle)
{
    const QString program = bundle + u"/Contents/MacOS/Velmora"_s;
    QList<qint64> pids;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(u"/proc/"_s + entry + u"/exe"_s).symLinkTarget() == program)
            pids << pid;
    }
    return pids;
}

bool mountedBelow(const QString &folder)
{
    return contentOf(u"/proc/self/mountinfo"_s).contains(folder.toUtf8() + '/');
}

// The build's bundle as version `version` of the product, in `folder`: a hard-linked copy
// (nothing here writes into a file it shares) with an Info.plist of its own and a file that
// only this version has.
QString stageBundle(const QString &folder, const QString &version)
{
    QDir().mkpath(folder);
    const QString bundle = folder + u"/Velmora.app"_s;
    if (!run(u"cp"_s, { u"-al"_s, QStringLiteral(VELMORA_BUNDLE_DIR), bundle }))
        return {};
    const QString infoPath = bundle + u"/Contents/Info.plist"_s;
    QString info = QString::fromUtf8(contentOf(infoPath));
    info.replace(QRegularExpression(u"(<key>CFBundleShortVersionString</key>\\s*<string>)[^<]*"_s),
        u"\\1"_s + version);
    QFile::remove(infoPath);
    if (!TreeFiles::writeFile(infoPath, info.toUtf8())
        || !TreeFiles::writeFile(bundle + u"/Contents/Resources/release.txt"_s, version.toUtf8()))
        return {};
    return bundle;
}

// sha256sum of every file below the bundle, by path.
QString treeDigest(const QString &bundle)
{
    QString output;
    if (!run(u"/bin/bash"_s,
            { u"-c"_s, u"cd \"$1\" && find . -type f -print0 | sort -z | xargs -0 sha256sum"_s, u"-"_s, bundle },
            &output))
        return {};
    return output;
}

QString versionOf(const QString &bundle)
{
    const QRegularExpressionMatch match = QRegularExpression(u"<key>CFBundleShortVersionString</key>\\s*<string>([^<]*)"_s)
                                              .match(QString::fromUtf8(contentOf(bundle + u"/Contents/Info.plist"_s)));
    return match.hasMatch() ? match.captured(1) : QString();
}

// Version A, signed under the test root, installed in the test applications root, and a
// signed image of version B on a local HTTPS server; velmora-tool plays the running A.
class UpdateEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!UpdateImage::toolsPresent())
            GTEST_SKIP() << "needs mksquashfs, squashfuse, fusermount3 and /dev/fuse";
        m_identity = UpdateImage::writeTrustedIdentity(m_environment, m_home.path(), u"release"_s);
        ASSERT_FALSE(m_identity.isEmpty());
        m_environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        m_environment.set("QT_QPA_PLATFORM", u"offscreen"_s);
        // What the relaunched app asks for goes nowhere: nothing listens on port 1.
        for (const char *name : { "VELMORA_TEST_URL_serviceBaseURL", "VELMORA_TEST_URL_serviceFallbackBaseURL",
                 "VELMORA_TEST_URL_manifestV1URL", "VELMORA_TEST_URL_productSiteURL" })
            m_environment.set(name, u"http://127.0.0.1:1"_s);

        const QString b = stageBundle(m_home.file(u"stage-b"_s), u"2.0.0"_s);
        ASSERT_FALSE(b.isEmpty());
        const QString image = m_home.file(u"Velmora-2.0.0.dmg"_s);
        QString error;
        ASSERT_TRUE(UpdateImage::make(b, m_identity, image, &error)) << error.toStdString();
        QString output;
        ASSERT_TRUE(run(PlatformTools::path(Tool::Spctl), { u"--assess"_s, u"--type"_s, u"install"_s, image }, &output))
            << output.toStdString();
        const QByteArray bytes = contentOf(image);
        m_sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
        m_server.enqueue({ .status = 200,
            .headers = { { "Content-Type", "application/octet-stream" } },
            .body = bytes,
            .path = u"/releases/Velmora-2.0.0.dmg"_s });
    }

    void TearDown() override
    {
        const QList<qint64> running = runningFrom(m_installed);
        for (qint64 pid : running)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        (void)QTest::qWaitFor([&] { return runningFrom(m_installed).isEmpty(); }, 10000);
        for (const QString &line : QString::fromUtf8(contentOf(u"/proc/self/mountinfo"_s)).split(u'\n')) {
            const QString point = line.section(u' ', 4, 4);
            if (point.startsWith(m_home.path() + u'/'))
                QProcess::execute(u"/usr/bin/fusermount3"_s, { u"-u"_s, u"-z"_s, point });
        }
    }

    // Installs version A at <root>/Velmora.app, signed as releases are.
    void installA(const QString &root)
    {
        const QString a = stageBundle(m_home.file(u"stage-a"_s), u"1.0.0"_s);
        ASSERT_FALSE(a.isEmpty());
        QString output;
        ASSERT_TRUE(run(PlatformTools::path(Tool::Codesign), { u"--sign"_s, m_identity, u"--deep"_s, a }, &output))
            << output.toStdString();
        m_root = root;
        QDir().mkpath(root);
        m_installed = root + u"/Velmora.app"_s;
        ASSERT_TRUE(run(u"cp"_s, { u"-a"_s, a, m_installed }, &output)) << output.toStdString();
        m_environment.set("VELMORA_TEST_APPLICATIONS_ROOT", root);
        // velmora-tool stands for the running A: the tools the helper runs are A's own.
        m_environment.set("VELMORA_BUNDLE_DIR", m_installed);
    }

    // velmora-tool update install, as the running A would: its phases and exit status.
    int updateTool(QString *out)
    {
        QProcess tool;
        tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
            { u"update"_s, u"install"_s, m_server.url(u"/releases/Velmora-2.0.0.dmg"_s).toString(), m_sha256,
                u"--bundle"_s, m_installed });
        if (!tool.waitForFinished(kHelperWaitMs))
            return -1;
        *out = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }

    // The helper's log, found through the one script the update wrote.
    QString helperLog() const
    {
        QDirIterator scripts(m_home.file(u".cache/velmora/tmp"_s), { u"velmora-updater-*.sh"_s }, QDir::Files);
        if (!scripts.hasNext())
            return {};
        const QRegularExpressionMatch log =
            QRegularExpression(u"^LOG='([^']*)'$"_s, QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(contentOf(scripts.next())));
        return log.hasMatch() ? QString::fromUtf8(contentOf(log.captured(1))) : QString();
    }

    bool waitForLog(const QString &line)
    {
        return QTest::qWaitFor([&] { return helperLog().contains(line); }, kHelperWaitMs);
    }

    TempHome m_home;
    ScopedEnvironment m_environment;
    LocalHttpServer m_server { LocalHttpServer::Scheme::Https };
    QString m_identity;
    QString m_sha256;
    QString m_root;
    QString m_installed;
    std::unique_ptr<DriveFixture> m_volume;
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
    EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList({ u"lost+found"_s, u"Velmora.app"_s }));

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

} // namespace
