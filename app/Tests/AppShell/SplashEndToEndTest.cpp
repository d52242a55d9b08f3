#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "AppShell/Views/SplashView.h"
#include "AppShell/Views/SplashWindow.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// A first launch as a user sees it, with no service to reach: the audit, the checklist rows,
// then "Working offline" with the support link; each stage's window is kept as a screenshot.
// Cancel then quits.
TEST(SplashEndToEndTest, FreshHomeWithoutServiceShowsTheStagesAndCancelQuits)
{
    TempHome home;
    ScopedEnvironment env;
    // Half speed: the audit stage 0.4 s, the first-launch minimum 5 s.
    env.set("VELMORA_TEST_TIME_SCALE", u"0.5"_s);
    env.set("VELMORA_TEST_URL_serviceBaseURL", u"http://127.0.0.1:1"_s);
    env.set("VELMORA_TEST_URL_serviceFallbackBaseURL", u"http://127.0.0.1:1"_s);
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);

    AppShellHarness harness;
    harness.delegate().setSplashPresenter([&harness](std::function<void()> completion) {
        SplashWindow::show(
            std::move(completion), [&harness] { harness.delegate().requestTermination(); }, &harness.model);
    });
    harness.delegate().applicationDidFinishLaunching();
    QPointer<SplashWindow> splash = SplashWindow::current();
    ASSERT_TRUE(splash);
    SplashView *view = splash->view();

    QStringList headings;
    QStringList rows;
    int shots = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!splash || !splash->window())
            return;
        const QString heading = view->headingText();
        const QString row = view->checklistText();
        const bool newHeading = headings.isEmpty() || headings.back() != heading;
        const bool newRow = !row.isEmpty() && (rows.isEmpty() || rows.back() != row);
        if (newHeading)
            headings.append(heading);
        if (newRow)
            rows.append(row);
        if ((newHeading || (newRow && row.startsWith(u"Storage monitor"_s))) && shots < 4) {
            splash->window()->grab().save(folder + u"/splash-run-%1.png"_s.arg(++shots));
        }
    });
    watch.start(20);

    ASSERT_TRUE(QTest::qWaitFor([&] { return view->headingText() == u"Working offline"_s; }, 30000))
        << headings.join(u" | "_s).toStdString();
    QTest::qWait(50);
    EXPECT_FALSE(view->supportLink()->isHidden());
    ASSERT_GE(headings.size(), 3);
    EXPECT_EQ(headings.front(), u"Securing local files"_s);
    EXPECT_TRUE(headings.at(1).startsWith(u"Connecting to "_s));
    EXPECT_EQ(headings.back(), u"Working offline"_s);
    // The first rows come while the audit runs, when no row is shown.
    for (const QString &expected :
        { u"Telemetry"_s, u"NVMe drive — Drive not connected"_s, u"Storage monitor"_s, u"Manifest"_s })
        EXPECT_TRUE(rows.contains(expected))
            << expected.toStdString() << " not among " << rows.join(u" | "_s).toStdString();

    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return harness.exits == 1; }, 30000));
    watch.stop();
    EXPECT_GE(shots, 3);
}

} // namespace
