// The tray icon where the desktop's tray follows the StatusNotifierItem protocol: a private
// session bus with the test's own watcher on it, as a panel would hold it, and the real status
// item of the application registering there, showing its image and answering Activate.
#include <memory>

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QMutex>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QWidget>

#include "AppShell/AppShellHarness.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "Platform/Views/StatusItem.h"
#include "Support/PrivateSessionBus.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kNotifierWaitMs = 20000;
const QString kWatcherService = u"org.kde.StatusNotifierWatcher"_s;
const QString kItemInterface = u"org.kde.StatusNotifierItem"_s;

// The watcher of a tray host, reduced to what an item needs: a host is there, and items
// register with it. It answers on its own thread, so the test can wait on the main one.
class NotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool isHostRegistered() const
    {
        return true;
    }
    int protocolVersion() const
    {
        return 0;
    }
    QStringList items() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_items;
    }

public Q_SLOTS:
    // A bus name, or an object path on the caller's own connection.
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        const QMutexLocker lock(&m_mutex);
        m_items << (service.startsWith(u'/') ? message.service() + service : service);
    }
    void RegisterStatusNotifierHost(const QString &) { }

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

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

class StatusNotifierEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        m_watcher.moveToThread(&m_watcherThread);
        m_watcherThread.start();
        QDBusConnection connection = m_bus.newClient();
        ASSERT_TRUE(connection.registerObject(u"/StatusNotifierWatcher"_s, &m_watcher,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(connection.registerService(kWatcherService));
        m_client = m_bus.newClient();
        pointServicesAtClosedPort(m_env);
        m_env.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
        // Made on the private bus: the application's session bus is the one it first sees.
        m_harness = std::make_unique<AppShellHarness>();
    }
    void TearDown() override
    {
        m_harness.reset();
        m_watcherThread.quit();
        m_watcherThread.wait();
    }

    // The call's reply, waited for with the event loop running: the item answers on this thread.
    std::optional<QDBusMessage> called(const QString &service, const QString &interface, const QString &method,
        const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, u"/StatusNotifierItem"_s, interface, method);
        call.setArguments(arguments);
        const QDBusPendingCall pending = m_client.asyncCall(call);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kNotifierWaitMs))
            return std::nullopt;
        return pending.reply();
    }
    QVariant property(const QString &service, const QString &name)
    {
        const std::optional<QDBusMessage> reply = called(
            service, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, { kItemInterface, name });
        if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
            return {};
        return reply->arguments().constFirst().value<QDBusVariant>().variant();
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

    PrivateSessionBus m_bus;
    QThread m_watcherThread;
    NotifierWatcher m_watcher;
    QDBusConnection m_client { QString() };
    TempHome m_home;
    ScopedEnvironment m_env;
    std::unique_ptr<AppShellHarness> m_harness;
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

} // namespace

#include "StatusNotifierEndToEndTest.moc"
