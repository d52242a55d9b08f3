// The opening display on the time hook: fade in, timed dismissal and fade out, a second show
// replacing the first at once, a dismissal with nothing shown, and a display destroyed with its
// timer pending. Also the icons it and the tiles get from the icon cache.
#include "AppsWindow/Views/OpeningHUD.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "AppsWindow/Views/AppIconCache.h"
#include "Platform/Views/PanelWindow.h"
#include "Support/FixtureApp.h"
#include "Support/ScopedEnvironment.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper bound, not a delay: qWaitFor returns as soon as its condition holds, so the full 30
// seconds pass only in a failing test.
constexpr int kHudWaitMs = 30000;

class OpeningHUDTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 2.6 s become 260 ms: the waits still run on their timers, only shorter.
        m_env.set("VELMORA_TEST_TIME_SCALE", u"0.1"_s);
    }
    // A member rather than a local of SetUp, so that it lives through the test body, where the
    // displays are made and their timers run.
    ScopedEnvironment m_env;
};

TEST_F(OpeningHUDTest, FadesInDismissesItselfAndFadesOut)
{
    OpeningHUD hud;
    hud.show(u"Editor"_s, u"/nonexistent/Editor.app"_s, OpeningHUD::kOpenDuration);
    // A QPointer because the display deletes the panel while the test still watches it: the
    // pointer then turns null, which the last wait below relies on.
    QPointer<PanelWindow> panel = hud.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(hud.hasPendingDismissal());
    EXPECT_EQ(panel->size(), QSize(OpeningHUD::kWidth, OpeningHUD::kHeight));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    auto *title = panel->findChild<OpeningHUDView *>()->titleLabel();
    EXPECT_EQ(title->text(), u"Opening Editor…"_s);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::center() rounds down for an even size, hence the + 1; 150 and 105 are half of the
    // panel's 300 by 210. On a 1280x800 screen at the origin the centre is (639, 399), so the
    // panel belongs at (490, 295).
    EXPECT_EQ(panel->pos(), QPoint(screen.center().x() + 1 - 150, screen.center().y() + 1 - 105));

    // The pointer is tested first, so a panel that vanished before it was opaque makes the wait
    // time out instead of being read through null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel && panel->windowOpacity() >= 0.999; }, kHudWaitMs));
    // The dismissal: the display lets go of the panel first, then the panel fades and goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hud.panel() == nullptr; }, kHudWaitMs));
    EXPECT_FALSE(hud.hasPendingDismissal());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }, kHudWaitMs));
}

TEST_F(OpeningHUDTest, ASecondShowReplacesTheFirstAtOnce)
{
    OpeningHUD hud;
    hud.show(u"First"_s, u"/nonexistent/First.app"_s, OpeningHUD::kOpenDuration);
    QPointer<PanelWindow> first = hud.panel();
    hud.show(u"Second"_s, u"/nonexistent/Second.app"_s, OpeningHUD::kOpenDuration);
    QPointer<PanelWindow> second = hud.panel();
    ASSERT_NE(second, nullptr);
    // Holds also when the first panel is already deleted: its pointer is null then, and the second
    // was just found not to be.
    EXPECT_NE(first, second);
    // No fade for the first: it is off the screen now.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_TRUE(hud.hasPendingDismissal());
    EXPECT_EQ(second->findChild<OpeningHUDView *>()->titleLabel()->text(), u"Opening Second…"_s);
    // The first panel may be hidden yet still exist until the event loop runs, so its deletion is
    // waited for and not expected at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, kHudWaitMs));
    EXPECT_EQ(hud.panel(), second.data()); // its own timer has not fired yet
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, kHudWaitMs));
}

TEST_F(OpeningHUDTest, DismissWithoutAPanelOnlyClearsTheTimer)
{
    OpeningHUD hud;
    // Both arguments are tried with neither a panel nor a timer there; the show after them proves
    // that the display still works.
    hud.dismiss(true);
    hud.dismiss(false);
    EXPECT_EQ(hud.panel(), nullptr);
    EXPECT_FALSE(hud.hasPendingDismissal());
    hud.show(u"A"_s, u"/nonexistent/A.app"_s, OpeningHUD::kOpenDuration);
    QPointer<PanelWindow> panel = hud.panel();
    hud.dismiss(false);
    EXPECT_FALSE(hud.hasPendingDismissal());
    // The test runs no event loop after the dismissal, so dismiss(false) has to take the panel off
    // the screen before it returns.
    EXPECT_TRUE(panel.isNull() || !panel->isVisible());
}

TEST_F(OpeningHUDTest, ADestroyedDisplayTakesItsPanelAndTimerWithIt)
{
    // On the heap, so the test picks the moment of destruction. At the scale of 0.1 the 0.05 s
    // below become 5 ms, and the delete comes before the test waits on anything.
    auto *hud = new OpeningHUD;
    hud->show(u"Gone"_s, u"/nonexistent/Gone.app"_s, 0.05);
    QPointer<PanelWindow> panel = hud->panel();
    ASSERT_NE(panel, nullptr);
    delete hud;
    // The destructor has to delete the panel itself: one left to deleteLater would still be there
    // on this line.
    EXPECT_TRUE(panel.isNull());
    // Past the dismissal's time nothing is left to act: a later display works as ever.
    OpeningHUD next;
    // Scaled to 50 ms, well past the 5 ms of the deleted display, so a timer left over from that
    // one would fire during the wait below.
    next.show(u"Next"_s, u"/nonexistent/Next.app"_s, 0.5);
    QPointer<PanelWindow> nextPanel = next.panel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nextPanel.isNull(); }, kHudWaitMs));
}

TEST_F(OpeningHUDTest, ALongNameTakesTwoLinesAndIsCut)
{
    OpeningHUD hud;
    const QString name = u"An Application With A Very Long Name That Goes On And On Far Beyond Two Lines Of Text"_s;
    hud.show(name, u"/nonexistent/Long.app"_s, OpeningHUD::kOpenDuration);
    const QString shown = hud.panel()->findChild<OpeningHUDView *>()->titleLabel()->text();
    // One line break means two lines: the view breaks the text itself, and what does not fit the
    // second line ends in the ellipsis.
    EXPECT_EQ(shown.count(u'\n'), 1);
    EXPECT_TRUE(shown.startsWith(u"Opening An Application"_s));
    EXPECT_TRUE(shown.endsWith(u"…"_s));
    EXPECT_FALSE(shown.contains(u"Of Text"_s));
}

TEST(AppIconCacheTest, BundleIconsAndTheGenericOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(red.save(&buffer, "PNG"));
    }
    FixtureApp::Options withIcon;
    withIcon.name = u"Painted"_s;
    withIcon.extraInfo = { { u"CFBundleIconFile"_s, u"Painted.png"_s } };
    withIcon.files = { { u"Contents/Resources/Painted.png"_s, png } };
    const FixtureApp painted(folder.path(), withIcon);
    FixtureApp::Options broken;
    broken.name = u"Broken"_s;
    broken.extraInfo = { { u"CFBundleIconFile"_s, u"Broken"_s } };
    broken.files = { { u"Contents/Resources/Broken.icns"_s, QByteArray("not an image at all") } };
    const FixtureApp unreadable(folder.path(), broken);
    FixtureApp::Options escaping;
    escaping.name = u"Escaping"_s;
    // Three steps up from Contents/Resources lead to the folder holding both bundles, so the path
    // names a readable image. Getting the generic icon for it shows that the path was refused, not
    // that the file was missing.
    escaping.extraInfo = { { u"CFBundleIconFile"_s, u"../../../Painted.app/Contents/Resources/Painted.png"_s } };
    const FixtureApp outside(folder.path(), escaping);
    ASSERT_TRUE(painted.isValid() && unreadable.isValid() && outside.isValid());

    AppIconCache &cache = AppIconCache::shared();
    const QImage shown = cache.icon(painted.path()).pixmap(QSize(16, 16)).toImage();
    // A pixel from the middle, away from the edges, where scaling 32 pixels down to 16 could blend
    // the colour.
    EXPECT_EQ(shown.pixelColor(8, 8), QColor(Qt::red));
    const QImage generic = AppIconCache::genericAppIcon().pixmap(QSize(16, 16)).toImage();
    for (const QString &path : { unreadable.path(), outside.path(), folder.path() + u"/Missing.app"_s }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(cache.icon(path).pixmap(QSize(16, 16)).toImage(), generic);
    }
    // Never refreshed: the cached icon stays after the file changes.
    QImage blue = red;
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(painted.path() + u"/Contents/Resources/Painted.png"_s, "PNG"));
    EXPECT_EQ(cache.icon(painted.path()).pixmap(QSize(16, 16)).toImage().pixelColor(8, 8), QColor(Qt::red));
}

} // namespace
