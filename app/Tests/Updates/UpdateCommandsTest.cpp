/*
 * Runs the built velmora-tool program as a separate process and judges its update sub-commands by
 * exit status, printed lines and the files they leave. The short cases go through velmoraTool(),
 * which blocks until the program ends and returns a ToolRun. The download case starts its first
 * process by hand, because it must signal it half-way, and uses velmoraTool() for the launch that
 * resumes. Its local HTTPS server is given its answers before the process that will ask for them
 * starts. VELMORA_BUILD_DIR has to name the folder whose bin holds the program.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTest>

#include "ManifestSigner.h"
#include "Support/FileChecks.h"
#include "Support/HomeProcesses.h"
#include "Support/LocalHttpServer.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/TestCa.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;

namespace
{

using Answer = LocalHttpServer::Answer;

struct ToolRun {
    // Stays -1 when there is no exit status to report: the program did not start, ran past the
    // time limit or was ended by a signal. An expected 0, 1 or 64 therefore cannot match such a
    // run.
    int status = -1;
    QString out;
    QString err;
};

// One velmora-tool update process, as the end-to-end cases start it.
ToolRun velmoraTool(const QStringList &arguments, const QString &applicationsRoot = {})
{
    QProcess tool;
    // setProcessEnvironment replaces the inherited environment instead of adding to it, so the
    // test's own variables are copied in first.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!applicationsRoot.isEmpty())
        environment.insert(u"VELMORA_TEST_APPLICATIONS_ROOT"_s, applicationsRoot);
    tool.setProcessEnvironment(environment);
    tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, QStringList { u"update"_s } + arguments);
    // Two minutes at most. A program that could not start ends up here too, and the QProcess
    // destructor kills one that is still running.
    if (!tool.waitForFinished(120000))
        return {};
    return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
        QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError()) };
}

TEST(UpdateCommands, Sha256AgreesWithSha256sum)
{
    QTemporaryDir dir;
    // Spaces, quotes and a dollar sign in the name: it travels as one argument with no shell
    // between, and has to be printed back unchanged.
    const QString path = dir.filePath(u"velmora 'B' $x.dmg"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 3,000,000 bytes in blocks of 1000, each of a single letter: block 0 is a, block 25 is z,
    // block 26 is a again.
    for (int i = 0; i < 3000; ++i)
        file.write(QByteArray(1000, char('a' + i % 26)));
    file.close();
    QProcess sha256sum;
    sha256sum.start(u"sha256sum"_s, { path });
    ASSERT_TRUE(sha256sum.waitForFinished(60000));

    const ToolRun ours = velmoraTool({ u"sha256"_s, path });

    EXPECT_EQ(ours.status, 0) << ours.err.toStdString();
    // The whole line is compared, so the separator, the path and the newline must match sha256sum
    // as well as the hash.
    EXPECT_EQ(ours.out, QString::fromUtf8(sha256sum.readAllStandardOutput()));
    const ToolRun missing = velmoraTool({ u"sha256"_s, dir.filePath(u"missing.dmg"_s) });
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    // One newline means a one-line message; standard output stays empty, so a caller reading the
    // hash from there gets nothing.
    EXPECT_EQ(missing.err.count(u'\n'), 1) << missing.err.toStdString();
}

TEST(UpdateCommands, MalformedCommandLinesChangeNothing)
{
    // The first entry runs the bare update command. The others leave out a value, give one too
    // many, use an option or a URL scheme that does not fit, or name an unknown command.
    const QStringList lines[] = {
        {},
        { u"install"_s, u"https://127.0.0.1:1/v.dmg"_s },
        { u"install"_s, u"file:///etc/passwd"_s, u"00"_s },
        { u"install"_s, u"https://127.0.0.1:1/v.dmg"_s, u"00"_s, u"--bundle"_s },
        { u"install-dmg"_s },
        { u"install-mounted"_s, u"a"_s, u"b"_s },
        { u"sha256"_s, u"a"_s, u"--bundle"_s, u"b"_s },
        { u"upgrade"_s },
    };
    for (const QStringList &line : lines) {
        SCOPED_TRACE(line.join(u' ').toStdString());
        const ToolRun result = velmoraTool(line);
        // 64 marks a command line that was not accepted, apart from the 1 that the other cases
        // expect from a command that ran and failed.
        EXPECT_EQ(result.status, 64);
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    }
}

// The named bundle is not in the applications folder: each entry fails at once, exit 1.
TEST(UpdateCommands, ABundleOutsideTheApplicationsFolderFails)
{
    TempHome home;
    const QString applications = home.file(u"Applications"_s);
    const QString bundle = home.file(u"Downloads/Velmora.app"_s);
    // The applications folder exists but stays empty, so the refusal comes from where the bundle
    // lies and not from a missing folder.
    QDir().mkpath(applications);
    QDir().mkpath(bundle + u"/Contents"_s);
    struct Case {
        QStringList arguments;
        QString line;
    };
    // The arguments are well formed, with 64 digits as a SHA-256 in hex has, to get beyond the
    // usage check. The file v.dmg is never created, so the exact line also shows that the bundle's
    // place is what gets reported.
    const Case cases[] = {
        { { u"install"_s, u"https://127.0.0.1:1/v.dmg"_s, QString(64, u'0'), u"--bundle"_s, bundle },
            u"failed: Velmora must be installed in /Applications before auto-update can run. Drag the new DMG to "
            "/Applications and relaunch.\n"_s },
        { { u"install-dmg"_s, home.file(u"v.dmg"_s), u"--bundle"_s, bundle },
            u"failed: Velmora must be installed in /Applications before it can update itself.\n"_s },
        { { u"install-mounted"_s, bundle, u"--bundle"_s, bundle },
            u"failed: Velmora must be installed in /Applications before it can update itself.\n"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.first().toStdString());
        const ToolRun result = velmoraTool(c.arguments, applications);
        EXPECT_EQ(result.status, 1) << result.err.toStdString();
        EXPECT_EQ(result.out, c.line);
    }
    EXPECT_TRUE(QDir(bundle + u"/Contents"_s).exists());
}

// The launch check as a program: stopped by SIGTERM (the quit path) or killed by SIGKILL
// half-way, the next launch goes on from what reached the partial file and ends ready.
TEST(UpdateCommands, AStoppedOrKilledDownloadResumesAtTheNextLaunch)
{
    ASSERT_TRUE(TestCa::shared().isValid()) << TestCa::shared().errorString().toStdString();
    QByteArray image;
    // Each hash adds 32 bytes, so 65,536 rounds give exactly 2 MiB. The content does not repeat,
    // so a piece resumed at a wrong offset would show in the comparisons below.
    for (int i = 0; image.size() < 2 * 1024 * 1024; ++i)
        image += QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256);
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    const QByteArray etag = "\"img-2\"";
    // Each signal gets a home, key and server of its own; a partial file or request count from the
    // first round would spoil the second.
    for (const int sig : { SIGTERM, SIGKILL }) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
        TempHome home;
        // The same key goes into the bundle's Info.plist and signs the manifest below; the two
        // have to agree.
        const QString key = ManifestSigner::freshKey();
        TestBundle bundle(u"1.0.0"_s, u"1"_s);
        bundle.writeInfoPlist(ManifestSigner::infoPlist(u"1.0.0"_s, key));
        const QString bundlePath = QDir(bundle.resources() + u"/../.."_s).absolutePath();
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        ASSERT_TRUE(server.isListening());
        ScopedEnvironment environment;
        environment.set("VELMORA_TEST_URL_serviceBaseURL", server.baseUrl().toString());
        environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        QByteArray body = ManifestSigner::body(u"2.0"_s);
        // Address and hash are swapped in before signing, since the signature has to cover the
        // body that is sent.
        body.replace("https://downloads.example.test/Velmora-2.4.1.dmg", server.url(u"/new.dmg"_s).toEncoded());
        body.replace("9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08", sha.toUtf8());
        const Answer manifest { .status = 200, .body = ManifestSigner::sign(body, key), .path = u"/manifest.json"_s };
        server.enqueue(manifest);
        // A quarter of the image, then nothing more on that connection until the program is
        // stopped: a body that only came slowly could all arrive while a loaded test looked away.
        server.enqueue({ .status = 200, .headers = { { "ETag", etag } }, .body = image, .path = u"/new.dmg"_s,
            .dripBytes = image.size() / 4, .dripInterval = std::chrono::milliseconds::max() });
        const QString partial = AutoUpdater::downloadedDMGURL(u"2.0"_s, sha) + u".part"_s;

        QProcess first;
        first.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
            { u"update"_s, u"auto-download"_s, u"--bundle"_s, bundlePath });
        ASSERT_TRUE(first.waitForStarted());
        // The server stops after 524,288 bytes, so the 262,144 waited for here are sure to be on
        // offer. The resume data must be on disk as well, because SIGKILL leaves the program no
        // chance to write it on its way out.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo(partial).size() > 256 * 1024 && QFileInfo::exists(AutoUpdater::resumeDataURL()); },
            60000))
            << first.readAllStandardError().toStdString();
        HomeProcesses::signalChild(first, sig);
        ASSERT_TRUE(first.waitForFinished(60000));
        const QString said = QString::fromUtf8(first.readAllStandardOutput());
        if (sig == SIGTERM) {
            EXPECT_TRUE(said.contains(u"downloading"_s)) << said.toStdString();
            EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
            // 143 is 128 plus 15, the number of SIGTERM, returned as a normal exit after the
            // program has closed down by itself.
            EXPECT_EQ(first.exitCode(), 143);
            EXPECT_TRUE(said.endsWith(u"stopped\n"_s)) << said.toStdString();
        } else {
            EXPECT_EQ(first.exitStatus(), QProcess::CrashExit);
        }
        // Measured only after the process has ended, when the file can no longer grow; the range
        // answered and expected below is built from this size.
        const qint64 kept = QFileInfo(partial).size();
        ASSERT_GT(kept, 0);
        ASSERT_LT(kept, image.size());
        EXPECT_EQ(FileChecks::contentOf(partial), image.left(kept));

        server.enqueue(manifest);
        // With 524,288 bytes kept, the answer is "bytes 524288-2097151/2097152": the last position
        // is inclusive, hence the size minus one.
        server.enqueue({ .status = 206,
            .headers = { { "ETag", etag },
                { "Content-Range", "bytes " + QByteArray::number(kept) + '-' + QByteArray::number(image.size() - 1)
                        + '/' + QByteArray::number(image.size()) } },
            .body = image.mid(kept),
            .path = u"/new.dmg"_s });
        const ToolRun next = velmoraTool({ u"auto-download"_s, u"--bundle"_s, bundlePath });
        EXPECT_EQ(next.status, 0) << next.err.toStdString();
        const QString dest = AutoUpdater::downloadedDMGURL(u"2.0"_s, sha);
        EXPECT_TRUE(next.out.contains(u"\nready 2.0 "_s + dest + u'\n')) << next.out.toStdString();
        EXPECT_EQ(FileChecks::contentOf(dest), image);
        const QList<LocalHttpServer::Request> requests = server.requests();
        ASSERT_EQ(requests.size(), 4);
        // Requests 0 and 1 are the first launch's manifest and image, 2 and 3 the second's.
        // If-Range carries the ETag of the first answer, so a changed image would be sent whole
        // instead of being joined to old bytes.
        EXPECT_EQ(requests[3].header("Range"), "bytes=" + QByteArray::number(kept) + '-');
        EXPECT_EQ(requests[3].header("If-Range"), etag);
        EXPECT_FALSE(QFileInfo::exists(partial));
        EXPECT_FALSE(QFileInfo::exists(AutoUpdater::resumeDataURL()))
            << FileChecks::contentOf(AutoUpdater::resumeDataURL()).toStdString() << next.out.toStdString();
    }
}

} // namespace
