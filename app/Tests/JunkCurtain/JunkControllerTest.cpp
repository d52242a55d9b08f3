// The Junk controller over the real clipboard watcher, hot keys on the test's X display and a
// real curtain on table screens: what the gate starts and stops, the hot keys' actions, the
// capture switches and the expiry sweep.
#include "JunkCurtain/JunkController.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "../Junk/JunkStoreFixture.h"
#include "Junk/ClipboardCapture.h"
#include "Junk/JunkClipboardWatcher.h"
#include "Junk/JunkHotKeys.h"
#include "JunkCurtain/JunkCurtain.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Support/CurtainTable.h"
#include "Support/KeyGrabber.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kControllerWaitMs = 20000;
using Action = JunkHotKeys::Action;

// The default combinations as xdotool presses them and as another program grabs them.
struct ControllerKey {
    Action action;
    QString press;
    QStringList grab;
};
const ControllerKey kControllerKeys[] = {
    { Action::Open, u"super+shift+j"_s, { u"j"_s, u"shift"_s, u"mod4"_s } },
    { Action::Capture, u"super+shift+c"_s, { u"c"_s, u"shift"_s, u"mod4"_s } },
    { Action::NewNote, u"super+shift+n"_s, { u"n"_s, u"shift"_s, u"mod4"_s } },
    { Action::TogglePosition, u"super+shift+d"_s, { u"d"_s, u"shift"_s, u"mod4"_s } },
};

class JunkControllerTest : public JunkStoreFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s || !GlobalHotKeys::shared().isAvailable())
            GTEST_SKIP() << "the key grabs need the X display";
        if (const auto missing = XClipboard::missing())
            GTEST_SKIP() << *missing;
        if (const auto missing = RealPeer::missingProgram("xdotool"))
            GTEST_SKIP() << *missing;
        m_store = makeStore();
        m_capture = std::make_unique<ClipboardCapture>(UserDefaults::shared());
        JunkClipboardWatcher::Services watcher;
        watcher.store = m_store.get();
        watcher.capture = m_capture.get();
        watcher.junkInEffect = [this] {
            return m_gate;
        };
        m_watcher = std::make_unique<JunkClipboardWatcher>(watcher);
        m_hotKeys = std::make_unique<JunkHotKeys>();
        m_display.screenList = { { QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 0 } };
        m_display.pointerAt = QPointF(700, 450);
        JunkCurtain::Services curtain;
        curtain.display = &m_display;
        curtain.clock = &m_curtainClock;
        curtain.gate = [this] {
            return m_gate;
        };
        curtain.makePanel = [this] {
            return std::make_unique<RecordingCurtainPanel>(m_curtainClock, m_panel);
        };
        m_curtain = std::make_unique<JunkCurtain>(curtain);
        m_controller = makeController(JunkController::kPruneIntervalMs);
    }

    std::unique_ptr<JunkController> makeController(int pruneIntervalMs)
    {
        JunkController::Services services;
        services.watcher = m_watcher.get();
        services.capture = m_capture.get();
        services.hotKeys = m_hotKeys.get();
        services.curtain = m_curtain.get();
        services.store = m_store.get();
        services.gate = [this] {
            return m_gate;
        };
        services.pruneIntervalMs = pruneIntervalMs;
        auto controller = std::make_unique<JunkController>(services);
        controller->setOpenWindow([this] { ++m_windowOpens; });
        return controller;
    }

    bool press(const QString &keys, const std::function<bool()> &ran)
    {
        return RealPointer::xdotool({ u"key"_s, keys }) && QTest::qWaitFor(ran, kControllerWaitMs);
    }
    // What each of the four registrations says, in order.
    std::vector<bool> registered() const
    {
        std::vector<bool> states;
        for (Action action : JunkHotKeys::kActions)
            states.push_back(m_hotKeys->isRegistered(action));
        return states;
    }

    bool m_gate = true;
    std::unique_ptr<JunkStore> m_store;
    std::unique_ptr<ClipboardCapture> m_capture;
    std::unique_ptr<JunkClipboardWatcher> m_watcher;
    std::unique_ptr<JunkHotKeys> m_hotKeys;
    ManualCurtainClock m_curtainClock;
    TableCurtainDisplay m_display;
    std::shared_ptr<RecordingCurtainPanel::Record> m_panel = std::make_shared<RecordingCurtainPanel::Record>();
    std::unique_ptr<JunkCurtain> m_curtain;
    std::unique_ptr<JunkController> m_controller;
    int m_windowOpens = 0;
};

TEST_F(JunkControllerTest, AnOpenGateStartsEverythingAndRepeatedCallsKeepOneTimerAndOneHandler)
{
    m_controller->wire();
    m_controller->applyGate();
    m_controller->applyGate();
    EXPECT_TRUE(m_controller->isWired());
    EXPECT_TRUE(m_watcher->isRunning());
    EXPECT_EQ(registered(), std::vector<bool>(4, true));
    EXPECT_TRUE(m_hotKeys->hasHandler());
    EXPECT_TRUE(m_curtain->isArmed());
    EXPECT_EQ(m_curtainClock.repeatingCount(), 1) << "one edge poll";
    EXPECT_TRUE(m_controller->hasPruneTimer());
    EXPECT_EQ(m_controller->findChildren<QTimer *>().size(), 1);

    // One handler: each press runs the action once.
    ASSERT_TRUE(press(u"super+shift+j"_s, [&] { return m_windowOpens >= 1; }));
    ASSERT_TRUE(press(u"super+shift+j"_s, [&] { return m_windowOpens >= 2; }));
    EXPECT_EQ(m_windowOpens, 2);
}

TEST_F(JunkControllerTest, AClosedGateFreesEveryGrabStopsCaptureAndHidesTheCurtain)
{
    m_controller->wire();
    m_curtain->preview();
    m_curtainClock.advance(1);
    ASSERT_TRUE(m_curtain->isShown());

    m_gate = false;
    m_controller->applyGate();
    EXPECT_FALSE(m_watcher->isRunning());
    EXPECT_EQ(registered(), std::vector<bool>(4, false));
    EXPECT_TRUE(m_hotKeys->hasHandler()) << "the handler stays";
    EXPECT_FALSE(m_curtain->isArmed());
    EXPECT_FALSE(m_curtain->isShown());
    EXPECT_FALSE(m_controller->hasPruneTimer());
    // Another program can take every combination now.
    for (const ControllerKey &key : kControllerKeys) {
        SCOPED_TRACE(key.press.toStdString());
        KeyGrabber grabber(key.grab);
        EXPECT_TRUE(grabber.isGrabbed());
    }
    // A press that still arrives does nothing.
    const std::optional<QUuid> compose = m_store->composeRequestID();
    for (quint32 id = 1; id <= 4; ++id)
        m_hotKeys->handle({ JunkHotKeys::kSignature, id });
    QCoreApplication::processEvents();
    EXPECT_EQ(m_windowOpens, 0);
    EXPECT_EQ(m_store->composeRequestID(), compose);
    EXPECT_FALSE(UserDefaults::shared().contains(u"JunkCurtainEdge"_s));

    // Open again: re-armed, but nothing shows by itself.
    m_gate = true;
    m_controller->applyGate();
    EXPECT_TRUE(m_curtain->isArmed());
    m_curtainClock.advance(1000);
    EXPECT_FALSE(m_curtain->isShown());
    EXPECT_EQ(registered(), std::vector<bool>(4, true));
}

TEST_F(JunkControllerTest, WithCaptureOffOnlyTheCaptureKeyIsDead)
{
    m_controller->wire();
    ASSERT_TRUE(XClipboard::copy("from another program"));
    ASSERT_TRUE(QTest::qWaitFor([] { return Pasteboard::string() == u"from another program"_s; }, kControllerWaitMs));
    // The switch's change re-applies the gate itself.
    m_capture->setEnabled(false);
    EXPECT_FALSE(m_watcher->isRunning());
    EXPECT_EQ(registered(), std::vector<bool>(4, true));

    // Pressed in order: by the time the open key ran, the capture key had its turn.
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"super+shift+c"_s }));
    ASSERT_TRUE(press(u"super+shift+j"_s, [&] { return m_windowOpens == 1; }));
    EXPECT_TRUE(m_store->items().isEmpty());
    ASSERT_TRUE(press(u"super+shift+n"_s, [&] { return m_windowOpens == 2; }));
    EXPECT_TRUE(m_store->composeRequestID().has_value());
    ASSERT_TRUE(press(
        u"super+shift+d"_s, [] { return UserDefaults::shared().value(u"JunkCurtainEdge"_s) == QVariant(u"top"_s); }));
    EXPECT_EQ(m_curtain->currentEdge(), JunkCurtain::Edge::Top);
    EXPECT_TRUE(m_curtain->isPreviewing()) << "rebuilt with a preview";

    // On again: the watcher runs and the capture key takes what is on the clipboard.
    m_capture->setEnabled(true);
    EXPECT_TRUE(m_watcher->isRunning());
    ASSERT_TRUE(press(u"super+shift+c"_s, [&] { return m_store->items().size() == 1; }));
    EXPECT_EQ(m_store->items().front().plainText, u"from another program"_s);
}

TEST_F(JunkControllerTest, ASecondWireKeepsTheActionsButAppliesTheGateAgain)
{
    m_controller->wire();
    m_gate = false;
    m_controller->applyGate();
    int mine = 0;
    m_hotKeys->setAction(Action::Open, [&] { ++mine; });
    m_gate = true;
    m_controller->wire();
    EXPECT_TRUE(m_controller->hasPruneTimer());
    EXPECT_TRUE(m_hotKeys->isRegistered(Action::Open));
    m_hotKeys->handle({ JunkHotKeys::kSignature, 1 });
    EXPECT_TRUE(QTest::qWaitFor([&] { return mine == 1; }, kControllerWaitMs));
    EXPECT_EQ(m_windowOpens, 0);
}

TEST_F(JunkControllerTest, TheNewNoteKeyBeforeTheHooksStillAsksForANote)
{
    std::unique_ptr<JunkController> bare = makeController(JunkController::kPruneIntervalMs);
    bare->setOpenWindow({});
    bare->wire();
    m_hotKeys->handle({ JunkHotKeys::kSignature, 3 });
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_store->composeRequestID().has_value(); }, kControllerWaitMs));
    bare->openLightbox(QUuid::createUuid());
}

TEST_F(JunkControllerTest, TheSweepRemovesScrapsThatExpire)
{
    m_controller = makeController(50);
    // Its lifetime ended a minute ago.
    JunkItem old = textScrap(u"old"_s, 0, JunkTTL::m5);
    old.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    m_store->add(old);
    m_controller->wire();
    EXPECT_TRUE(m_store->items().isEmpty()) << "swept when the gate opens";
    JunkItem later = textScrap(u"later"_s, 0, JunkTTL::m5);
    later.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    m_store->add(later);
    ASSERT_EQ(m_store->items().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_store->items().isEmpty(); }, kControllerWaitMs)) << "and by the timer";
}

} // namespace
