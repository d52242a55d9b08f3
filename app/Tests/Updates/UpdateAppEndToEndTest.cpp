// The application itself under the test display, updated as a user sees it: the real
// binary of a signed older build installed in the test applications root, the signed
// manifest and image of the newer build on a local HTTPS server, the real helper script and
// stand-ins. Screenshots of the whole screen at each stage go to screenshots/update-e2e-*.
#include "UpdateEndToEndFixture.h"

#include <algorithm>
#include <csignal>
#include <iostream>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"
#include "Support/RealPointer.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;
using namespace UpdateRuns;
using FileChecks::contentOf;

namespace
{

constexpr int kWindowWaitMs = 60000;
constexpr qsizetype kNewLookPixels = 4000;

// How many pixels differ between two screenshots of one screen.
qsizetype changedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qsizetype changed = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            changed += p[column] != q[column] ? 1 : 0;
    }
    return changed;
}

class UpdateAppEndToEnd : public UpdateEndToEndFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the test display (Xvfb)";
        if (const auto why = RealPointer::missing())
            GTEST_SKIP() << *why;
        UpdateEndToEndFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The application shows its windows on this program's display.
        m_environment.set("QT_QPA_PLATFORM", u"xcb"_s);
        ASSERT_NO_FATAL_FAILURE(installA(m_home.file(u"Applications"_s)));
    }

    // Starts the installed application as a user does.
    void launch()
    {
        QString output;
        ASSERT_TRUE(run(PlatformTools::path(Tool::Open), { m_installed }, &output)) << output.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !runningFrom(m_installed).isEmpty(); }, kWindowWaitMs));
    }

    // The X window whose title holds `title`; 0 until one is mapped.
    static qulonglong windowNamed(const QString &title)
    {
        QString output;
        if (!run(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, title }, &output))
            return 0;
        return output.section(u'\n', 0, 0).trimmed().toULongLong();
    }

    qulonglong waitForWindow(const QString &title)
    {
        qulonglong id = 0;
        (void)QTest::qWaitFor([&] { return (id = windowNamed(title)) != 0; }, kWindowWaitMs);
        return id;
    }

    // The whole screen as the user sees it; returns it for comparisons.
    QImage screenshot(const QString &name)
    {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
        QDir().mkpath(folder);
        const QString path = folder + u"/update-e2e-"_s + name + u".png"_s;
        EXPECT_TRUE(shot.save(path));
        std::cout << "screenshot: " << path.toStdString() << '\n';
        return shot;
    }

    void stopApp()
    {
        for (qint64 pid : runningFrom(m_installed))
            ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return runningFrom(m_installed).isEmpty(); }, kWindowWaitMs));
    }

    qsizetype imageRequests() const
    {
        qsizetype count = 0;
        for (const LocalHttpServer::Request &request : m_server.requests())
            count += request.path == m_imagePath.toUtf8() ? 1 : 0;
        return count;
    }

    void expectBRunsFromTheInstalledPath()
    {
        ASSERT_TRUE(waitForLog(u"Updater finished, relaunched"_s)) << helperLog().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !runningFrom(m_installed).isEmpty(); }, kHelperWaitMs));
        EXPECT_EQ(versionOf(m_installed), u"2.0.0"_s);
        EXPECT_EQ(contentOf(m_installed + u"/Contents/Resources/release.txt"_s), "2.0.0");
        EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { u"Velmora.app"_s });
        // B passes the update gate it no longer falls under and goes on to the welcome.
        EXPECT_NE(waitForWindow(u"Welcome to Velmora"_s), 0u);
        EXPECT_EQ(windowNamed(u"Update Available"_s), 0u);
    }
};

// A build below the manifest's minimum starts into the update-required prompt; Return runs
// the update, the phases pass on the prompt's card, the application quits and the new
// version starts from the same path.
TEST_F(UpdateAppEndToEnd, AnOlderBuildHeldByTheMinimumUpdatesFromThePromptAndRelaunches)
{
    // The splash, the gate, the re-check and B's own launch each fetch the manifest.
    for (int i = 0; i < 8; ++i)
        serveManifest(u"2.0.0"_s);
    // Slow enough that the downloading card stays on screen for a while.
    serveImage(256 * 1024);
    ASSERT_NO_FATAL_FAILURE(launch());

    const qulonglong prompt = waitForWindow(u"Update Available"_s);
    ASSERT_NE(prompt, 0u) << "the prompt did not show";
    EXPECT_EQ(imageRequests(), 0) << "nothing downloads before the user asks";
    QTest::qWait(300); // the first paint
    const QImage shown = screenshot(u"1-update-required"_s);
    ASSERT_TRUE(run(u"xdotool"_s, { u"windowfocus"_s, u"--sync"_s, QString::number(prompt) }));
    ASSERT_TRUE(run(u"xdotool"_s, { u"key"_s, u"Return"_s }));

    // Each new look of the screen until the application has gone is kept, numbered; a
    // progress step alone (a few pixels of the bar and the percentage) is not a new look.
    QList<QImage> looks { shown };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage now = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            if (std::all_of(looks.begin(), looks.end(),
                    [&](const QImage &seen) { return changedPixels(now, seen) > kNewLookPixels; })) {
                looks << now;
                screenshot(u"2-phase-"_s + QString::number(looks.size() - 1));
            }
            return runningFrom(m_installed).isEmpty() && imageRequests() == 1;
        },
        kHelperWaitMs));
    EXPECT_GE(looks.size(), 3) << "the prompt showed no phase";
    EXPECT_EQ(imageRequests(), 1);

    ASSERT_NO_FATAL_FAILURE(expectBRunsFromTheInstalledPath());
    QTest::qWait(300);
    screenshot(u"3-relaunched-b"_s);
}

// No minimum holds the build: the launch starts the background download and goes on to the
// welcome. Quit half-way, the next launch resumes it by range and has it ready; the ready
// install then relaunches into B.
TEST_F(UpdateAppEndToEnd, ANewerReleaseDownloadedAtLaunchIsReadyAfterARelaunchAndInstalls)
{
    for (int i = 0; i < 6; ++i)
        serveManifest(u"1.0.0"_s);
    serveImage(64 * 1024);
    const QString ready = AutoUpdater::downloadedDMGURL(u"2.0.0"_s, m_sha256);
    const QString partial = ready + u".part"_s;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NE(waitForWindow(u"Welcome to Velmora"_s), 0u);
    EXPECT_EQ(windowNamed(u"Update Available"_s), 0u);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo(partial).size() > 512 * 1024 && QFileInfo::exists(AutoUpdater::resumeDataURL()); },
        kWindowWaitMs));
    QTest::qWait(300);
    screenshot(u"4-downloading-behind-the-welcome"_s);

    // The quit path stops the transfer and keeps what arrived.
    ASSERT_NO_FATAL_FAILURE(stopApp());
    const qint64 kept = QFileInfo(partial).size();
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, QFileInfo(m_image).size());
    EXPECT_EQ(contentOf(partial), contentOf(m_image).left(kept));
    EXPECT_FALSE(QFileInfo::exists(ready));

    serveImage();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(ready) && !QFileInfo::exists(partial); }, kWindowWaitMs));
    EXPECT_EQ(contentOf(ready), contentOf(m_image));
    ASSERT_EQ(imageRequests(), 2);
    const LocalHttpServer::Request resumed = m_server.requests().last().path == m_imagePath.toUtf8()
        ? m_server.requests().last()
        : LocalHttpServer::Request {};
    EXPECT_EQ(resumed.header("Range"), "bytes=" + QByteArray::number(kept) + '-');
    EXPECT_FALSE(resumed.header("If-Range").isEmpty());
    ASSERT_NE(waitForWindow(u"Welcome to Velmora"_s), 0u);
    QTest::qWait(300);
    screenshot(u"5-relaunched-a-ready"_s);
    ASSERT_NO_FATAL_FAILURE(stopApp());

    // The ready install, as the notification's action runs it, from the image on disk.
    serveManifest(u"1.0.0"_s);
    QString output;
    ASSERT_TRUE(run(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
        { u"update"_s, u"install-ready"_s, u"--bundle"_s, m_installed }, &output))
        << output.toStdString();
    // Taken from disk, then the install's phases in order (Qt may add a warning on stderr).
    EXPECT_TRUE(output.startsWith(u"ready 2.0.0 "_s + ready + u"\nverifying\ninstalling\nrelaunching\ndone\n"_s))
        << output.toStdString();
    EXPECT_EQ(imageRequests(), 2);
    ASSERT_NO_FATAL_FAILURE(expectBRunsFromTheInstalledPath());
    EXPECT_FALSE(QFileInfo::exists(ready));
    QTest::qWait(300);
    screenshot(u"6-relaunched-b"_s);
}

} // namespace
