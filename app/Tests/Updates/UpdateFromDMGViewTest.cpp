/*
 * Runs the DMG update dialog through a table of situations and checks the status line and which
 * buttons are enabled in each. One home directory, CA environment and HTTPS server serve all rows,
 * while the updater and the view are new for each row. Within a row the order is fixed: choose a
 * file, start the background download, press install, then compare.
 */
#include "Updates/Views/UpdateFromDMGView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "Platform/PlatformPaths.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestCa.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using Kind = AutoUpdater::Phase::Kind;

namespace
{

constexpr int kUpdateFromDMGViewWaitMs = 30000;

// The buttons and the status line follow the shared updater's phase, whatever started it.
TEST(UpdateFromDMG, ButtonsAndStatusFollowThePhase)
{
    ASSERT_TRUE(TestCa::shared().isValid());
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    ASSERT_TRUE(server.isListening());
    const QString image = home.file(u"Velmora 2.0.dmg"_s);
    // The temporary QFile creates an empty file and closes it at once; the rows need the path to
    // exist, not its content.
    QFile(image).open(QIODevice::WriteOnly);

    struct Case {
        const char *name;
        bool choose;
        bool download; // a background download runs
        bool install; // press "Install & Relaunch"
        QString status;
        bool chooseEnabled;
        bool installEnabled;
    };
    const Case cases[] = {
        { "nothing chosen", false, false, false, u"Nothing in progress."_s, true, false },
        { "a file chosen", true, false, false, u"Nothing in progress."_s, true, true },
        { "a background download", true, true, false, u"Downloading…"_s, false, false },
        // The build under test does not run from /Applications.
        { "install outside /Applications", true, false, true,
            u"Velmora must be installed in /Applications before it can update itself."_s, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AutoUpdater updater;
        UpdateFromDMGView view(updater);
        view.show();
        EXPECT_EQ(view.windowTitle(), u"Update Velmora"_s);
        EXPECT_EQ(view.width(), 470);
        if (c.choose)
            view.setChosenDMG(image);
        if (c.download) {
            // The answer hangs, so the phase is still Downloading when the checks below run, and
            // the short digest "ab" is never compared with a finished file.
            server.enqueue({ .path = u"/new.dmg"_s, .hang = true });
            updater.startBackgroundDownload(u"2.0"_s, u"ab"_s, server.url(u"/new.dmg"_s));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return updater.phase().kind == Kind::Downloading; }, kUpdateFromDMGViewWaitMs));
        }
        // The checks follow without a wait, so the refusal must reach the status line during the
        // click itself.
        if (c.install)
            QTest::mouseClick(view.installButton(), Qt::LeftButton);
        EXPECT_EQ(view.statusText(), c.status);
        EXPECT_EQ(view.chooseButton()->isEnabled(), c.chooseEnabled);
        EXPECT_EQ(view.installButton()->isEnabled(), c.installEnabled);
        // Spaces become dashes and the slash goes, as it would split the path: the last row is
        // saved as "update-from-dmg-install-outside-Applications".
        WidgetChecks::saveScreenshot(view, u"update-from-dmg-"_s + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u'/'));
    }
}

} // namespace
