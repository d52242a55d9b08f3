#include "Junk/JunkHotKeys.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include "Junk/GlobalHotKey.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Support/KeyGrabber.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kJunkHotKeysWaitMs = 20000;
using Action = JunkHotKeys::Action;
using ID = GlobalHotKeys::HotKeyID;

// Both shortcut owners on a fresh home; each action counts its runs.
class JunkHotKeysTest : public ::testing::Test
{
protected:
    // The owners read their settings once, so a test stores what it wants before this.
    void make()
    {
        m_apps = std::make_unique<GlobalHotKey>();
        m_apps->setTrigger([this] { ++m_appsRuns; });
        m_apps->installHandler();
        m_junk = std::make_unique<JunkHotKeys>();
        for (Action action : JunkHotKeys::kActions)
            m_junk->setAction(action, [this, action] { ++m_runs[std::size_t(action) - 1]; });
        m_junk->installHandler();
    }

    int runs(Action action) const
    {
        return m_runs[std::size_t(action) - 1];
    }

    static std::optional<std::string> missingDisplay()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            return "the key grabs need the X display";
        if (!GlobalHotKeys::shared().isAvailable())
            return "no X connection for key grabs";
        return RealPeer::missingProgram("xdotool");
    }

    // Presses a combination on the display and waits for the action it should run.
    bool press(const QString &keys, const std::function<bool()> &ran)
    {
        return RealPointer::xdotool({ u"key"_s, keys }) && QTest::qWaitFor(ran, kJunkHotKeysWaitMs);
    }

    TempHome m_home;
    std::unique_ptr<GlobalHotKey> m_apps;
    std::unique_ptr<JunkHotKeys> m_junk;
    int m_appsRuns = 0;
    int m_runs[4] = {};
};

TEST_F(JunkHotKeysTest, StoredPresetsFallBackToTheDefaultRows)
{
    struct Case {
        const char *name;
        QString key;
        QVariant value;
        QString apps, open, capture, newNote, toggle;
    };
    const Case cases[] = {
        { "nothing stored",
            {},
            {},
            u"Super+Space"_s,
            u"Super+Shift+J"_s,
            u"Super+Shift+C"_s,
            u"Super+Shift+N"_s,
            u"Super+Shift+D"_s },
        { "Apps id outside its table",
            u"AppsHotKeyPreset"_s,
            7,
            u"Super+Space"_s,
            u"Super+Shift+J"_s,
            u"Super+Shift+C"_s,
            u"Super+Shift+N"_s,
            u"Super+Shift+D"_s },
        { "capture id outside the table",
            u"JunkCaptureHotKeyPreset"_s,
            99,
            u"Super+Space"_s,
            u"Super+Shift+J"_s,
            u"Super+Shift+C"_s,
            u"Super+Shift+N"_s,
            u"Super+Shift+D"_s },
        { "a preset of the wrong type",
            u"JunkOpenHotKeyPreset"_s,
            u"2"_s,
            u"Super+Space"_s,
            u"Super+Shift+J"_s,
            u"Super+Shift+C"_s,
            u"Super+Shift+N"_s,
            u"Super+Shift+D"_s },
        { "a stored choice",
            u"JunkNewNoteHotKeyPreset"_s,
            10,
            u"Super+Space"_s,
            u"Super+Shift+J"_s,
            u"Super+Shift+C"_s,
            u"Ctrl+Shift+N"_s,
            u"Super+Shift+D"_s },
        { "an Apps choice",
            u"AppsHotKeyPreset"_s,
            3,
            u"Super+Alt+A"_s,
            u"Super+Shift+J"_s,
            u"Super+Shift+C"_s,
            u"Super+Shift+N"_s,
            u"Super+Shift+D"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        if (!c.key.isEmpty())
            UserDefaults::shared().setValue(c.key, c.value);
        GlobalHotKey apps;
        JunkHotKeys junk;
        EXPECT_EQ(apps.currentPreset().label, c.apps);
        EXPECT_EQ(junk.openPreset().label, c.open);
        EXPECT_EQ(junk.capturePreset().label, c.capture);
        EXPECT_EQ(junk.newNotePreset().label, c.newNote);
        EXPECT_EQ(junk.togglePreset().label, c.toggle);
        EXPECT_TRUE(apps.enabled());
        for (Action action : JunkHotKeys::kActions)
            EXPECT_TRUE(junk.enabled(action));
    }
}

TEST_F(JunkHotKeysTest, EventsAreDispatchedBySignatureAndID)
{
    make();
    struct Case {
        const char *name;
        ID id;
        int junkAnswer;
        int appsAnswer;
        Action ran;
    };
    const quint32 vljk = JunkHotKeys::kSignature;
    const quint32 vlap = GlobalHotKey::kSignature;
    const Case cases[] = {
        { "open", { vljk, 1 }, 0, GlobalHotKeys::kEventNotHandled, Action::Open },
        { "capture", { vljk, 2 }, 0, GlobalHotKeys::kEventNotHandled, Action::Capture },
        { "new note", { vljk, 3 }, 0, GlobalHotKeys::kEventNotHandled, Action::NewNote },
        { "toggle", { vljk, 4 }, 0, GlobalHotKeys::kEventNotHandled, Action::TogglePosition },
        { "an unexpected id toggles", { vljk, 77 }, 0, GlobalHotKeys::kEventNotHandled, Action::TogglePosition },
        { "id 0 toggles", { vljk, 0 }, 0, GlobalHotKeys::kEventNotHandled, Action::TogglePosition },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = runs(c.ran);
        EXPECT_EQ(m_apps->handle(c.id), c.appsAnswer);
        EXPECT_EQ(m_junk->handle(c.id), c.junkAnswer);
        // Queued, never inside the dispatch.
        EXPECT_EQ(runs(c.ran), before);
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs(c.ran) == before + 1; }, kJunkHotKeysWaitMs));
    }
    // The Apps signature: the Junk handler passes it on, and the Apps action ignores the id.
    EXPECT_EQ(m_junk->handle({ vlap, 1 }), GlobalHotKeys::kEventNotHandled);
    EXPECT_EQ(m_apps->handle({ vlap, 42 }), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_appsRuns == 1; }, kJunkHotKeysWaitMs));
    // Another signature altogether: neither takes it.
    EXPECT_EQ(m_apps->handle({ GlobalHotKeys::fourCharCode("ABCD"), 1 }), GlobalHotKeys::kEventNotHandled);
    EXPECT_EQ(m_junk->handle({ GlobalHotKeys::fourCharCode("ABCD"), 1 }), GlobalHotKeys::kEventNotHandled);
}

TEST_F(JunkHotKeysTest, TheKeysFireFromTheDisplayThroughBothHandlers)
{
    if (const auto missing = missingDisplay())
        GTEST_SKIP() << *missing;
    make();
    m_apps->reregister();
    m_junk->registerAll();
    EXPECT_TRUE(m_apps->isRegistered());
    for (Action action : JunkHotKeys::kActions)
        EXPECT_TRUE(m_junk->isRegistered(action));
    // ⌃ is Super under the toolkit's mapping. The Apps handler, installed first, passes the
    // Junk presses on.
    ASSERT_TRUE(press(u"super+shift+n"_s, [&] { return runs(Action::NewNote) == 1; }));
    ASSERT_TRUE(press(u"super+space"_s, [&] { return m_appsRuns == 1; }));
    ASSERT_TRUE(press(u"super+shift+j"_s, [&] { return runs(Action::Open) == 1; }));
    ASSERT_TRUE(press(u"super+shift+c"_s, [&] { return runs(Action::Capture) == 1; }));
    ASSERT_TRUE(press(u"super+shift+d"_s, [&] { return runs(Action::TogglePosition) == 1; }));
    // While a window of this program has the keyboard, the key is still the shortcut's.
    QWidget window;
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(press(u"super+shift+n"_s, [&] { return runs(Action::NewNote) == 2; }));
    window.hide();
    // With NumLock and Caps Lock on, the same keys still fire.
    for (const QString &lock : { u"Num_Lock"_s, u"Caps_Lock"_s }) {
        SCOPED_TRACE(lock.toStdString());
        const int before = runs(Action::NewNote);
        ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, lock }));
        EXPECT_TRUE(press(u"super+shift+n"_s, [&] { return runs(Action::NewNote) == before + 1; }));
        ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, lock }));
    }
}

TEST_F(JunkHotKeysTest, EveryPresetsLabelNamesTheKeysThatFireIt)
{
    if (const auto missing = missingDisplay())
        GTEST_SKIP() << *missing;
    GlobalHotKeys &keys = GlobalHotKeys::shared();
    int fired = 0;
    QObject owner;
    const GlobalHotKeys::Ref handler = keys.installHandler(&owner, [&](const ID &id) {
        if (id.signature != GlobalHotKeys::fourCharCode("LBTS"))
            return GlobalHotKeys::kEventNotHandled;
        ++fired;
        return 0;
    });
    QList<HotKeyPreset> rows = GlobalHotKey::presets();
    rows.append(JunkHotKeys::presets());
    for (const HotKeyPreset &row : std::as_const(rows)) {
        SCOPED_TRACE(row.label.toStdString());
        GlobalHotKeys::Ref ref = 0;
        ASSERT_EQ(keys.registerHotKey(row.keyCode, row.modifiers, { GlobalHotKeys::fourCharCode("LBTS"), 1 }, &ref),
            GlobalHotKeys::kNoErr);
        // The label as a user reads it, typed key by key: "Super+Shift+J" is super+shift+j.
        const int before = fired;
        EXPECT_TRUE(press(row.label.toLower(), [&] { return fired == before + 1; }));
        keys.unregisterHotKey(ref);
    }
    keys.removeHandler(handler);
}

TEST_F(JunkHotKeysTest, AHeldKeyFiresOnce)
{
    if (const auto missing = missingDisplay())
        GTEST_SKIP() << *missing;
    make();
    m_junk->registerAll();
    const int repeats = GlobalHotKeys::shared().repeatsIgnored();
    ASSERT_TRUE(RealPointer::xdotool({ u"keydown"_s, u"super+shift+n"_s }));
    const bool repeated =
        QTest::qWaitFor([&] { return GlobalHotKeys::shared().repeatsIgnored() >= repeats + 3; }, kJunkHotKeysWaitMs);
    ASSERT_TRUE(RealPointer::xdotool({ u"keyup"_s, u"super+shift+n"_s }));
    ASSERT_TRUE(repeated) << "the display repeated no held key";
    // Every press before this one has been handled once its action ran.
    ASSERT_TRUE(press(u"super+shift+j"_s, [&] { return runs(Action::Open) == 1; }));
    EXPECT_EQ(runs(Action::NewNote), 1);
}

TEST_F(JunkHotKeysTest, SwitchingOneOffStoresAllFourAndRegistersTheOthers)
{
    if (const auto missing = missingDisplay())
        GTEST_SKIP() << *missing;
    make();
    m_junk->registerAll();
    m_junk->setEnabled(Action::Capture, false);
    const UserDefaults &defaults = UserDefaults::shared();
    for (Action action : JunkHotKeys::kActions) {
        const QVariant stored = defaults.value(JunkHotKeys::enabledKey(action));
        EXPECT_EQ(stored.typeId(), QMetaType::Bool) << JunkHotKeys::enabledKey(action).toStdString();
        EXPECT_EQ(stored.toBool(), action != Action::Capture);
        EXPECT_EQ(m_junk->isRegistered(action), action != Action::Capture);
    }
    // The capture key is free again on the display: another program can take it.
    KeyGrabber other({ u"c"_s, u"shift"_s, u"mod4"_s });
    EXPECT_TRUE(other.isGrabbed());
    EXPECT_FALSE(m_junk->activeCombos().contains(m_junk->capturePreset().combo()));
    EXPECT_EQ(m_junk->activeCombos().size(), 3);
    // A new owner reads the stored switches.
    m_junk.reset();
    JunkHotKeys again;
    EXPECT_FALSE(again.enabled(Action::Capture));
    EXPECT_TRUE(again.enabled(Action::Open));
}

TEST_F(JunkHotKeysTest, ACombinationAnotherProgramHoldsIsLoggedAndTheOthersStillFire)
{
    if (const auto missing = missingDisplay())
        GTEST_SKIP() << *missing;
    KeyGrabber openKey({ u"j"_s, u"shift"_s, u"mod4"_s });
    KeyGrabber appsKey({ u"space"_s, u"mod4"_s });
    ASSERT_TRUE(openKey.isGrabbed());
    ASSERT_TRUE(appsKey.isGrabbed());
    make();
    SystemLog::Capture log;
    m_apps->reregister();
    m_junk->registerAll();
    EXPECT_TRUE(log.contains(u"GlobalHotKey: RegisterEventHotKey failed (10) for Super+Space"_s))
        << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(u"JunkHotKeys: RegisterEventHotKey failed (10) for Super+Shift+J id=1"_s));
    EXPECT_FALSE(m_apps->isRegistered());
    EXPECT_FALSE(m_junk->isRegistered(Action::Open));
    EXPECT_TRUE(m_junk->isRegistered(Action::Capture));
    ASSERT_TRUE(press(u"super+shift+n"_s, [&] { return runs(Action::NewNote) == 1; }));
    EXPECT_EQ(runs(Action::Open), 0);
}

TEST_F(JunkHotKeysTest, AJunkShortcutOnTheAppsCombinationIsInUse)
{
    UserDefaults::shared().setValue(JunkHotKeys::presetKey(Action::Open), 7);
    make();
    const HotKeyCombo appsDefault = GlobalHotKey::presets().first().combo();
    EXPECT_EQ(m_junk->openPreset().label, u"Super+Space"_s);
    EXPECT_TRUE(m_junk->activeCombos().contains(appsDefault));
    m_junk->setEnabled(Action::Open, false);
    EXPECT_FALSE(m_junk->activeCombos().contains(appsDefault));
    // The preset tables: the Apps rows the Junk rows 6 and 7 repeat.
    EXPECT_EQ(JunkHotKeys::presets().at(6).combo(), GlobalHotKey::presets().at(1).combo());
    EXPECT_EQ(JunkHotKeys::presets().at(7).combo(), GlobalHotKey::presets().at(0).combo());
    EXPECT_EQ(JunkHotKeys::presets().size(), 14);
    EXPECT_EQ(GlobalHotKey::presets().size(), 5);
}

} // namespace
