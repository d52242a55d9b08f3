// The tray icon where the desktop's tray follows the StatusNotifierItem protocol: a private
// session bus with the test's own watcher on it, as a panel would hold it, and the real status
// item of the application registering there, showing its image and answering Activate.
#include <memory>

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QWidget>

#include "AppShell/TrayDesktopFixture.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/StatusItem.h"
#include "Platform/Views/TrayPresence.h"
#include "Support/NotifierWatcher.h"
#include "Support/PrivateSessionBus.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kNotifierWaitMs = kTrayDesktopWaitMs;
const QString kWatcherService = QString::fromLatin1(NotifierWatcher::kService);
const QString kItemInterface = u"org.kde.StatusNotifierItem"_s;
const QString kMenuInterface = u"com.canonical.dbusmenu"_s;

// One image of the item's IconPixmap: ARGB32 in network byte order.
struct NotifierImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;

    QImage image() const
    {
        QImage made(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto *p = reinterpret_cast<const uchar *>(pixels.constData()) + (y * width + x) * 4;
                made.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
            }
        }
        return made;
    }
};

class StatusNotifierEndToEndTest : public TrayDesktopFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        TrayDesktopFixture::SetUp();
    }
    static std::vector<NotifierImage> images(const QVariant &value)
    {
        std::vector<NotifierImage> found;
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            NotifierImage image;
            argument.beginStructure();
            argument >> image.width >> image.height >> image.pixels;
            argument.endStructure();
            found.push_back(image);
        }
        argument.endArray();
        return found;
    }
};

TEST_F(StatusNotifierEndToEndTest, TheItemRegistersShowsTheIconAtItsSizeAndActivateOpensTheWindow)
{
    AppDelegate &app = m_harness->delegate();
    app.setUpMainUI();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_watcher.items().isEmpty(); }, kNotifierWaitMs))
        << "the status item never registered with the watcher";
    ASSERT_EQ(m_watcher.items().size(), 1) << m_watcher.items().join(u", "_s).toStdString();
    const QString item = m_watcher.items().constFirst();
    EXPECT_EQ(WidgetChecks::trayIconWindow(), nullptr) << "an embedded tray window as well";

    EXPECT_EQ(property(item, u"Status"_s).toString(), u"Active"_s);
    EXPECT_EQ(property(item, u"ToolTip"_s).isValid(), true);
    // The host picks an image of its size: the composed one is among them, pixel for pixel.
    const std::vector<NotifierImage> icons = images(property(item, u"IconPixmap"_s));
    ASSERT_FALSE(icons.empty()) << "no IconPixmap";
    const QImage composed = app.statusItem()->image().convertToFormat(QImage::Format_ARGB32);
    bool sameAsComposed = false;
    for (const NotifierImage &icon : icons) {
        ASSERT_EQ(icon.pixels.size(), qsizetype(icon.width) * icon.height * 4) << icon.width << " x " << icon.height;
        EXPECT_GE(icon.width, 16);
        EXPECT_EQ(icon.width, icon.height);
        sameAsComposed = sameAsComposed || icon.image() == composed;
    }
    EXPECT_TRUE(sameAsComposed) << "the " << StatusItem::kSize << " px image is not the status item's";

    // Activate, as the host sends it for a click on the icon, brings the simple window.
    ASSERT_TRUE(app.simpleWindow() == nullptr || !app.simpleWindow()->isVisible());
    const std::optional<QDBusMessage> activated = called(item, kItemInterface, u"Activate"_s, { 10, 10 });
    ASSERT_TRUE(activated);
    EXPECT_EQ(activated->type(), QDBusMessage::ReplyMessage) << activated->errorMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, kNotifierWaitMs))
        << "Activate did not open the window";

    // ContextMenu, for a right click: the status menu.
    const std::optional<QDBusMessage> menu = called(item, kItemInterface, u"ContextMenu"_s, { 10, 10 });
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->type(), QDBusMessage::ReplyMessage) << menu->errorMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.shownStatusMenu() && app.shownStatusMenu()->isVisible(); },
        kNotifierWaitMs))
        << "ContextMenu did not open the status menu";
    if (app.shownStatusMenu())
        app.shownStatusMenu()->close();
    EXPECT_EQ(m_harness->exits, 0);
}

TEST_F(StatusNotifierEndToEndTest, TheStatusMenuIsOfferedOverDBusSoTheDesktopOpensItAtTheIcon)
{
    AppDelegate &app = m_harness->delegate();
    app.setUpMainUI();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_watcher.items().isEmpty(); }, kNotifierWaitMs));
    const QString item = m_watcher.items().constFirst();
    const QString menu = property(item, u"Menu"_s).value<QDBusObjectPath>().path();
    ASSERT_FALSE(menu.isEmpty()) << "no Menu property";
    ASSERT_NE(menu, u"/NO_DBUSMENU"_s) << "the desktop has no menu to open at the icon";

    const QStringList labels = exportedLabels(item, menu);
    for (const QString &expected : { u"Settings…"_s, u"Restart Velmora"_s, u"Quit Velmora"_s, u"About Velmora"_s })
        EXPECT_TRUE(labels.contains(expected))
            << expected.toStdString() << " not in " << labels.join(u", "_s).toStdString();
    EXPECT_FALSE(labels.contains(u"Open Velmora"_s)) << "the Dock menu while no taskbar entry is shown";

    // The menu is built anew when the desktop is about to show it: with taskbar entries, the
    // Dock icon's menu joins it, as in the menu a click pops up.
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Regular);
    const std::optional<QDBusMessage> shown = called(item, kMenuInterface, u"AboutToShow"_s, { 0 }, menu);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->type(), QDBusMessage::ReplyMessage) << shown->errorMessage().toStdString();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return exportedLabels(item, menu).contains(u"Open Velmora"_s); }, kNotifierWaitMs))
        << exportedLabels(item, menu).join(u", "_s).toStdString();
    // An exported item does what the menu's own does.
    EXPECT_EQ(m_harness->exits, 0);
}

// A desktop with no tray at all (GNOME without its extension): nothing on the bus, no X tray.
class NoTrayEndToEndTest : public StatusNotifierEndToEndTest
{
protected:
    bool withWatcherFromStart() const override
    {
        return false;
    }
    void useTheDesktopsTray()
    {
        TrayPresence::setProbe({});
    }
    static bool skipsTaskbar(QWidget *window)
    {
        return XServerFacts::netWmState(quint32(window->winId())).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s);
    }
};

TEST_F(NoTrayEndToEndTest, TheWindowStaysInTheTaskbarTheUserIsToldOnceAndATrayLaterTakesOver)
{
    useTheDesktopsTray();
    ASSERT_EQ(TrayPresence::probe(), TrayPresence::Kind::None) << "the test's desktop has a tray";
    AppDelegate &app = m_harness->delegate();
    app.setUpMainUI();
    EXPECT_FALSE(app.statusItem()->trayAvailable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, kNotifierWaitMs))
        << "a user who finished set-up sees no window";
    QWidget *window = app.simpleWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kNotifierWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !skipsTaskbar(window); }, kNotifierWaitMs)) << "no taskbar entry";
    EXPECT_EQ(ActivationPolicy::shared().policy(), ActivationPolicy::Policy::Regular);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.noTrayNotice() && app.noTrayNotice()->isVisible(); }, kNotifierWaitMs))
        << "the user is never told where Velmora lives";
    const auto *notice = qobject_cast<QMessageBox *>(app.noTrayNotice());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->informativeText().contains(u"launch Velmora again"_s))
        << notice->informativeText().toStdString();

    // Closing the window keeps the application; with "Show Velmora in the Dock" off, the taskbar
    // entry stays while no tray shows the icon.
    window->close();
    ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
    app.applyDockPresence();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ActivationPolicy::shared().policy() == ActivationPolicy::Policy::Regular; }, kNotifierWaitMs));
    EXPECT_EQ(m_harness->exits, 0);

    // A panel with a tray starts: the icon goes there and the taskbar entry follows the setting.
    ASSERT_NO_FATAL_FAILURE(registerWatcher());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_watcher.items().isEmpty(); }, kNotifierWaitMs))
        << "the icon never moved to the tray that appeared";
    EXPECT_TRUE(app.statusItem()->trayAvailable());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ActivationPolicy::shared().policy() == ActivationPolicy::Policy::Accessory; }, kNotifierWaitMs));
    EXPECT_EQ(app.noTrayNotice(), nullptr) << "the notice outlived the tray's arrival";
}

TEST_F(NoTrayEndToEndTest, TheNoticeIsShownOnceAcrossStarts)
{
    useTheDesktopsTray();
    UserDefaults::shared().setValue(u"NoTrayNoticeShown"_s, true);
    AppDelegate &app = m_harness->delegate();
    app.setUpMainUI();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.simpleWindow() && app.simpleWindow()->isVisible(); }, kNotifierWaitMs));
    EXPECT_EQ(app.noTrayNotice(), nullptr);
}

} // namespace
