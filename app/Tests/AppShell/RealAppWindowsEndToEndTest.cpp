// The application's own program, not the test's copy of its classes: a returning user's launch
// in a fresh HOME, windows opened one over another from the desktop actions, each read back
// from the X server's pixels; then the resident memory of the idle program.
#include <signal.h>

#include <iostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include "Platform/AppLifecycle.h"
#include "AppShell/AppShellHarness.h"
#include "AppShell/GatePresses.h"
#include "Platform/UserDefaults.h"
#include "Support/HomeProcesses.h"
#include "Support/RealPeer.h"
#include "Support/RootWindowPixels.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TrayHost.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kRealAppWaitMs = 30000;

QString programPath()
{
    return QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/MacOS/Velmora"_s;
}

// The visible windows of exactly that title, as the X server names them.
QList<quint32> windowsNamed(const QString &title)
{
    QProcess search;
    search.start(u"xdotool"_s,
        { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u'^' + QRegularExpression::escape(title) + u'$' });
    if (!search.waitForFinished(10000))
        return {};
    QList<quint32> found;
    for (const QByteArray &line : search.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const quint32 id = line.trimmed().toUInt(&ok);
        if (ok)
            found.append(id);
    }
    return found;
}

// The largest visible window of that title, at least `least` large, that shows painted in the
// root window's image (and lies wholly over another window when `overAnother`).
std::optional<QRect> paintedWindow(const QString &title, QSize least = QSize(100, 100), bool overAnother = false)
{
    std::optional<QRect> best;
    for (const quint32 id : windowsNamed(title)) {
        const XServerFacts::WindowState state = XServerFacts::windowState(id);
        if (!state.viewable || state.geometry.width() < least.width() || state.geometry.height() < least.height())
            continue;
        if (!(overAnother ? RootWindowPixels::shownPaintedOverAnother(id) : RootWindowPixels::shownPainted(id)))
            continue;
        if (!best || state.geometry.width() * state.geometry.height() > best->width() * best->height())
            best = state.geometry;
    }
    return best;
}

// The root window's children, top first, as xwininfo prints them: what covered what.
std::string stackingOrder()
{
    QProcess info;
    info.start(u"xwininfo"_s, { u"-root"_s, u"-children"_s });
    info.waitForFinished(10000);
    return info.readAllStandardOutput().toStdString();
}

// Runs the program once with these arguments and waits for it to end (a later launch hands
// its request to the running instance and ends).
bool launchAgain(const QStringList &arguments)
{
    QProcess later;
    later.start(programPath(), arguments);
    return later.waitForFinished(kRealAppWaitMs) && later.exitStatus() == QProcess::NormalExit
        && later.exitCode() == 0;
}

qint64 residentKilobytes(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

TEST(RealAppWindowsEndToEndTest, WindowsOpenedOverTheSimpleWindowArePaintedOnTheXServer)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the private X display";
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    TempHome home;
    TrayHost tray;
    QString why;
    ASSERT_TRUE(tray.start(&why)) << why.toStdString();
    ScopedEnvironment environment;
    pointServicesAtClosedPort(environment);
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.2"_s);

    // A returning user: terms accepted, the service installed and its agent in place.
    GatePresses::setLegalAccepted(true);
    const QString jobPid = installReturningUsersService(home.path());
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UIMode"_s, u"simple"_s));

    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(programPath(), {});
    ASSERT_TRUE(app.waitForStarted(kRealAppWaitMs));
    const auto stop = qScopeGuard([&] {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(10000)) {
                app.kill();
                app.waitForFinished();
            }
        }
        HomeProcesses::signal(readPid(jobPid), SIGKILL, home.path());
    });
    // Up once it answers later launches.
    ASSERT_TRUE(QTest::qWaitFor([] { return QFile::exists(AppLifecycle::socketPath()); }, kRealAppWaitMs))
        << "the program never took its instance socket";

    // A plain launch reopens: the simple window, which shares its title with the smaller splash.
    ASSERT_TRUE(launchAgain({}));
    const QSize simpleLeast(640, 460);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paintedWindow(u"Velmora"_s, simpleLeast).has_value(); }, kRealAppWaitMs))
        << "the simple window is missing, covered or black\n" << stackingOrder();
    // A returning user who never saw it gets the welcome sheet over it.
    EXPECT_TRUE(QTest::qWaitFor([] { return paintedWindow(u"Welcome to Velmora"_s, QSize(100, 100), true).has_value(); }, kRealAppWaitMs))
        << "the welcome sheet is missing, covered or black\n" << stackingOrder();
    WidgetChecks::saveScreenImage(u"real-app-1-simple-window"_s);

    // Each over the windows opened before it, as the desktop actions open them.
    const std::pair<const char *, QString> opened[] = {
        { "settings", u"Velmora — Settings"_s },
        { "transfers", u"Velmora — Transfers"_s },
        { "charts", u"Velmora — Charts"_s },
    };
    int step = 2;
    for (const auto &[action, title] : opened) {
        ASSERT_TRUE(launchAgain({ u"--action"_s, QString::fromLatin1(action) })) << action;
        EXPECT_TRUE(QTest::qWaitFor(
            [&, &title = title] { return paintedWindow(title, QSize(100, 100), true).has_value(); }, kRealAppWaitMs))
            << title.toStdString() << " is missing, covered or black\n"
            << stackingOrder();
        WidgetChecks::saveScreenImage(u"real-app-%1-%2"_s.arg(step++).arg(QString::fromLatin1(action)));
    }

    const qint64 resident = residentKilobytes(app.processId());
    EXPECT_GT(resident, 0);
    std::cout << "resident memory of the idle program with four windows open: " << resident << " kB\n";
}
