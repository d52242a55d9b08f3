/*
 * Builds the world an end-to-end update runs in, and takes it down again. SetUp stages version B,
 * packs it into a signed image and points the environment at the local server; installA() then
 * signs and installs version A, which a test calls after SetUp. serveManifest() and serveImage()
 * queue the answers an update will fetch, and need the image, hash and key that SetUp made. The
 * free functions look at the outcome from outside, through /proc, the bundle's files and the
 * helper's log. TearDown also runs after a skipped or failed SetUp, so it copes with paths that
 * are still empty.
 */
#include "UpdateEndToEndFixture.h"

#include <csignal>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "ManifestSigner.h"
#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"
#include "Support/TestCa.h"
#include "Support/TreeFiles.h"
#include "Support/UpdateImage.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;

namespace UpdateRuns
{

bool run(const QString &program, const QStringList &args, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // Five minutes at most; a program that cannot start, times out or crashes counts as failed.
    const bool ok = process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    // Filled on failure too, so that callers can print what the program said.
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return ok;
}

QList<qint64> runningFrom(const QString &bundle)
{
    const QString program = bundle + u"/Contents/MacOS/Velmora"_s;
    QList<qint64> pids;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // The kernel gives the resolved path of the program, so `bundle` must be free of symbolic
        // links to match. The link follows a renamed file and gains " (deleted)" for a removed
        // one, so a process whose bundle was moved away no longer counts.
        if (number && QFileInfo(u"/proc/"_s + entry + u"/exe"_s).symLinkTarget() == program)
            pids << pid;
    }
    return pids;
}

bool mountedBelow(const QString &folder)
{
    // The closing slash keeps /tmp/a from matching /tmp/ab; a mount on the folder itself does not
    // count.
    return contentOf(u"/proc/self/mountinfo"_s).contains(folder.toUtf8() + '/');
}

QString stageBundle(const QString &folder, const QString &version, const QString &manifestKey)
{
    QDir().mkpath(folder);
    const QString bundle = folder + u"/Velmora.app"_s;
    // Hard links need `folder` on the same file system as the build. It must not hold a
    // Velmora.app yet, or cp would put the copy inside that one.
    if (!run(u"cp"_s, { u"-al"_s, QStringLiteral(VELMORA_BUNDLE_DIR), bundle }))
        return {};
    const QString infoPath = bundle + u"/Contents/Info.plist"_s;
    QString info = QString::fromUtf8(contentOf(infoPath));
    // For 2.0.0 the replacement reads \12.0.0. The pattern has one group, so Qt takes it as \1
    // followed by 2.0.0; with twelve groups or more it would mean group 12.
    info.replace(QRegularExpression(u"(<key>CFBundleShortVersionString</key>\\s*<string>)[^<]*"_s),
        u"\\1"_s + version);
    if (!manifestKey.isEmpty())
        info.replace(QRegularExpression(u"(<key>VLManifestSigningKey</key>\\s*<string>)[^<]*"_s), u"\\1"_s + manifestKey);
    // Removed before writing: the file is still a hard link, and writing into it would change the
    // build's own Info.plist.
    QFile::remove(infoPath);
    if (!TreeFiles::writeFile(infoPath, info.toUtf8())
        || !TreeFiles::writeFile(bundle + u"/Contents/Resources/release.txt"_s, version.toUtf8()))
        return {};
    return bundle;
}

QString treeDigest(const QString &bundle)
{
    QString output;
    // The bundle is passed as $1, so its path needs no quoting. Names are relative and sorted,
    // which makes digests of bundles in different places comparable; file modes, symbolic links
    // and empty folders do not show.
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

QString helperLog(const QString &home)
{
    // Empty while no script or log line exists yet, which lets waitForLog() simply ask again.
    QDirIterator scripts(home + u"/.cache/velmora/tmp"_s, { u"velmora-updater-*.sh"_s }, QDir::Files);
    QString newest;
    while (scripts.hasNext()) {
        const QString script = scripts.next();
        if (newest.isEmpty() || QFileInfo(script).lastModified() > QFileInfo(newest).lastModified())
            newest = script;
    }
    if (newest.isEmpty())
        return {};
    // The path is read up to the next single quote, so it must not contain one itself.
    const QRegularExpressionMatch log = QRegularExpression(u"^LOG='([^']*)'$"_s, QRegularExpression::MultilineOption)
                                            .match(QString::fromUtf8(contentOf(newest)));
    return log.hasMatch() ? QString::fromUtf8(contentOf(log.captured(1))) : QString();
}

} // namespace UpdateRuns

using namespace UpdateRuns;

// Skips and failed assertions return from this function only; a derived SetUp has to check for
// both before it goes on.
void UpdateEndToEndFixture::SetUp()
{
    if (!UpdateImage::toolsPresent())
        GTEST_SKIP() << "needs mksquashfs, squashfuse, fusermount3 and /dev/fuse";
    m_identity = UpdateImage::writeTrustedIdentity(m_environment, m_home.path(), u"release"_s);
    ASSERT_FALSE(m_identity.isEmpty());
    m_manifestKey = ManifestSigner::freshKey();
    m_environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
    m_environment.set("QT_QPA_PLATFORM", u"offscreen"_s);
    // The service is this machine's test server; what else a launch asks for goes nowhere:
    // nothing listens on port 1.
    m_environment.set("VELMORA_TEST_URL_serviceBaseURL", m_server.baseUrl().toString());
    for (const char *name :
        { "VELMORA_TEST_URL_serviceFallbackBaseURL", "VELMORA_TEST_URL_manifestV1URL", "VELMORA_TEST_URL_productSiteURL" })
        m_environment.set(name, u"http://127.0.0.1:1"_s);

    const QString b = stageBundle(m_home.file(u"stage-b"_s), u"2.0.0"_s, m_manifestKey);
    ASSERT_FALSE(b.isEmpty());
    m_image = m_home.file(u"Velmora-2.0.0.dmg"_s);
    QString error;
    ASSERT_TRUE(UpdateImage::make(b, m_identity, m_image, &error)) << error.toStdString();
    QString output;
    // Assessed here so that an image the system would refuse fails as a setup error and not later
    // as a failed update.
    ASSERT_TRUE(run(PlatformTools::path(Tool::Spctl), { u"--assess"_s, u"--type"_s, u"install"_s, m_image }, &output))
        << output.toStdString();
    m_sha256
        = QString::fromLatin1(QCryptographicHash::hash(contentOf(m_image), QCryptographicHash::Sha256).toHex());
    ASSERT_TRUE(m_server.isListening()) << m_server.errorString().toStdString();
}

void UpdateEndToEndFixture::TearDown()
{
    // Processes go first, then the mounts they may be using, and both before the members, m_home
    // among them, are destroyed.
    const QList<qint64> running = runningFrom(m_installed);
    for (qint64 pid : running)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    (void)QTest::qWaitFor([&] { return runningFrom(m_installed).isEmpty(); }, 10000);
    for (const QString &line : QString::fromUtf8(contentOf(u"/proc/self/mountinfo"_s)).split(u'\n')) {
        // Field 4, counted from 0, is the mount point: /mnt in "36 35 98:0 / /mnt rw". Only those
        // below this test's home are detached, lazily, so a busy one does not hold up the rest.
        const QString point = line.section(u' ', 4, 4);
        if (point.startsWith(m_home.path() + u'/'))
            QProcess::execute(u"/usr/bin/fusermount3"_s, { u"-u"_s, u"-z"_s, point });
    }
}

void UpdateEndToEndFixture::installA(const QString &root)
{
    // A stage of its own for each root, so one test may install A more than once.
    const QString a = stageBundle(m_home.file(u"stage-a-"_s + QFileInfo(root).fileName()), u"1.0.0"_s, m_manifestKey);
    ASSERT_FALSE(a.isEmpty());
    QString output;
    // Signed once the plist and release.txt are in place, so the signature is made over the
    // finished bundle.
    ASSERT_TRUE(run(PlatformTools::path(Tool::Codesign), { u"--sign"_s, m_identity, u"--deep"_s, a }, &output))
        << output.toStdString();
    m_root = root;
    QDir().mkpath(root);
    m_installed = root + u"/Velmora.app"_s;
    // A real copy this time, not hard links, so changes to the installed files do not reach the
    // stage or the build.
    ASSERT_TRUE(run(u"cp"_s, { u"-a"_s, a, m_installed }, &output)) << output.toStdString();
    m_environment.set("VELMORA_TEST_APPLICATIONS_ROOT", root);
    // velmora-tool stands for the running A: the tools the helper runs are A's own.
    m_environment.set("VELMORA_BUNDLE_DIR", m_installed);
}

void UpdateEndToEndFixture::serveImage(qsizetype dripBytes)
{
    m_server.enqueue({ .headers = { { "Content-Type", "application/octet-stream" } },
        .path = m_imagePath,
        .dripBytes = dripBytes,
        .dripInterval = std::chrono::milliseconds(dripBytes > 0 ? 20 : 0),
        .file = m_image });
}

void UpdateEndToEndFixture::serveManifest(const QString &minimum)
{
    QByteArray body = ManifestSigner::body(u"2.0.0"_s);
    // A minimum of 2.0.0 holds back the installed 1.0.0, while 1.0.0 lets it run. The text must
    // match the signer's body exactly, since replace() leaves the body as it is when nothing is
    // found.
    body.replace(R"("min_supported_app_version": "1.0.0")", "\"min_supported_app_version\": \"" + minimum.toUtf8() + '"');
    body.replace("https://downloads.example.test/Velmora-2.4.1.dmg", m_server.url(m_imagePath).toEncoded());
    body.replace("9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08", m_sha256.toUtf8());
    m_server.enqueue({ .status = 200,
        .headers = { { "Content-Type", "application/json" } },
        .body = ManifestSigner::sign(body, m_manifestKey),
        .path = u"/manifest.json"_s });
}

QString UpdateEndToEndFixture::helperLog() const
{
    return UpdateRuns::helperLog(m_home.path());
}

bool UpdateEndToEndFixture::waitForLog(const QString &line)
{
    // Looks up the newest script and reads its log afresh at each poll, so it may be called before
    // the helper has started.
    return QTest::qWaitFor([&] { return helperLog().contains(line); }, kHelperWaitMs);
}
