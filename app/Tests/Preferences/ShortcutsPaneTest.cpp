// The Shortcuts pane: what each picker offers as shortcuts are switched and chosen, what is
// stored, and a combination another X client holds.
#include "Preferences/Views/ShortcutsPane.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QTest>

#include "Junk/GlobalHotKey.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Support/KeyGrabber.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using Action = JunkHotKeys::Action;

namespace
{

// Keeps the menu's own order, so a comparison with an expected list checks the order of the rows
// as well as their presence.
QStringList shortcutLabels(const QComboBox *menu)
{
    QStringList labels;
    for (int i = 0; i < menu->count(); ++i)
        labels.append(menu->itemText(i));
    return labels;
}

// Picks the item labelled `label` as the user does.
void chooseShortcut(QComboBox *menu, const QString &label)
{
    // findText() gives -1 when the label is absent. The ASSERT then leaves only this helper, with
    // the failure recorded, and the calling test goes on.
    const int index = menu->findText(label);
    ASSERT_GE(index, 0) << label.toStdString() << " not offered";
    menu->setCurrentIndex(index);
    // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the user,
    // so it is sent by hand. Without it the menu would change its row, but code listening for a
    // user's choice would not run.
    Q_EMIT menu->activated(index);
}

// The order matters: the stored preset numbers checked below are positions in this list, counted
// from 0. Super+Space is 7 and Ctrl+Shift+N is 10; the last position is 13.
const QStringList kJunkTable { u"Super+Shift+J"_s, u"Alt+Shift+J"_s, u"Ctrl+Shift+J"_s, u"Alt+Shift+C"_s,
    u"Super+Shift+C"_s, u"Super+C"_s, u"Alt+Space"_s, u"Super+Space"_s, u"Alt+Shift+N"_s, u"Super+Shift+N"_s,
    u"Ctrl+Shift+N"_s, u"Super+Shift+D"_s, u"Alt+Shift+D"_s, u"Ctrl+Shift+D"_s };

// Works on a copy and keeps the order of what remains. A label that is not in the table removes
// nothing.
QStringList junkTableWithout(const QStringList &taken)
{
    QStringList rest = kJunkTable;
    for (const QString &label : taken)
        rest.removeAll(label);
    return rest;
}

// There is no SetUp(): each test calls make() itself, after storing the settings it wants read.
class ShortcutsPaneTest : public ::testing::Test
{
protected:
    // The owners read their settings once: a test stores what it wants before this.
    void make()
    {
        m_apps = std::make_unique<GlobalHotKey>();
        m_junk = std::make_unique<JunkHotKeys>();
        m_pane = std::make_unique<ShortcutsPane>(*m_apps, *m_junk);
    }

    TempHome m_home;
    // The pane is declared after the two owners it works on, so it is destroyed first, while they
    // still exist.
    std::unique_ptr<GlobalHotKey> m_apps;
    std::unique_ptr<JunkHotKeys> m_junk;
    std::unique_ptr<ShortcutsPane> m_pane;
};

TEST_F(ShortcutsPaneTest, TheDefaultsOfferFiveAppsRowsAndTenRowsPerJunkMenu)
{
    make();
    EXPECT_EQ(shortcutLabels(m_pane->appsMenu()),
        (QStringList { u"Super+Space"_s, u"Alt+Space"_s, u"Ctrl+Alt+Space"_s, u"Super+Alt+A"_s, u"Ctrl+Alt+A"_s }));
    EXPECT_EQ(m_pane->appsMenu()->currentText(), u"Super+Space"_s);
    EXPECT_EQ(m_pane->appsMenu()->width(), ShortcutsPane::kMenuWidth);
    const std::pair<Action, QString> own[] = { { Action::Open, u"Super+Shift+J"_s },
        { Action::Capture, u"Super+Shift+C"_s }, { Action::NewNote, u"Super+Shift+N"_s },
        { Action::TogglePosition, u"Super+Shift+D"_s } };
    for (const auto &[action, label] : own) {
        SCOPED_TRACE(label.toStdString());
        QStringList taken {
            u"Super+Space"_s, u"Super+Shift+J"_s, u"Super+Shift+C"_s, u"Super+Shift+N"_s, u"Super+Shift+D"_s
        };
        // Five combinations are in use: one by Apps and four by the junk actions. A menu hides
        // those of the others but keeps its own, so 14 less 4 leaves 10 rows.
        taken.removeAll(label);
        EXPECT_EQ(shortcutLabels(m_pane->junkMenu(action)), junkTableWithout(taken));
        EXPECT_EQ(m_pane->junkMenu(action)->count(), 10);
        EXPECT_EQ(m_pane->junkMenu(action)->currentText(), label);
        EXPECT_TRUE(m_pane->junkMenu(action)->isEnabled());
    }
}

// Follows one combination, Super+Space, as Apps gives it up, Open takes it, and Apps is switched
// on again. Every step relies on the state left by the one before.
TEST_F(ShortcutsPaneTest, AppsOffFreesItsComboAndAJunkActionMayTakeIt)
{
    make();
    m_pane->appsSwitch()->click();
    EXPECT_FALSE(m_apps->enabled());
    // Compared as a QVariant and not with toBool(), because an invalid value would also turn into
    // false and pass.
    EXPECT_EQ(UserDefaults::shared().value(u"AppsHotKeyEnabled"_s), QVariant(false));
    EXPECT_FALSE(m_pane->appsMenu()->isEnabled());
    EXPECT_EQ(m_pane->appsMenu()->currentText(), u"Super+Space"_s) << "a disabled menu still shows its selection";
    for (Action action : JunkHotKeys::kActions)
        EXPECT_TRUE(shortcutLabels(m_pane->junkMenu(action)).contains(u"Super+Space"_s));

    chooseShortcut(m_pane->junkMenu(Action::Open), u"Super+Space"_s);
    // Super+Space stands at position 7 of kJunkTable, counted from 0.
    EXPECT_EQ(m_junk->presetID(Action::Open), 7);
    EXPECT_EQ(UserDefaults::shared().value(u"JunkOpenHotKeyPreset"_s).toInt(), 7);
    EXPECT_TRUE(shortcutLabels(m_pane->appsMenu()).contains(u"Super+Space"_s)) << "its own selection stays listed";
    EXPECT_FALSE(shortcutLabels(m_pane->junkMenu(Action::Capture)).contains(u"Super+Space"_s));
    EXPECT_TRUE(shortcutLabels(m_pane->junkMenu(Action::Capture)).contains(u"Super+Shift+J"_s)) << "given up by Open";

    // Switched back on while Open holds the same combination: both selections stay listed.
    m_pane->appsSwitch()->click();
    EXPECT_TRUE(m_apps->enabled());
    EXPECT_EQ(m_pane->appsMenu()->currentText(), u"Super+Space"_s);
    EXPECT_EQ(m_pane->junkMenu(Action::Open)->currentText(), u"Super+Space"_s);
}

// The freed combination has to appear in the other menus, while the switched-off menu goes on
// showing it as its selection.
TEST_F(ShortcutsPaneTest, AJunkActionOffFreesItsComboAndKeepsShowingIt)
{
    make();
    m_pane->junkSwitch(Action::Capture)->click();
    EXPECT_FALSE(m_junk->enabled(Action::Capture));
    EXPECT_EQ(UserDefaults::shared().value(u"JunkCaptureHotKeyEnabled"_s), QVariant(false));
    EXPECT_EQ(UserDefaults::shared().value(u"JunkOpenHotKeyEnabled"_s), QVariant(true)) << "all four are stored";
    EXPECT_FALSE(m_pane->junkMenu(Action::Capture)->isEnabled());
    EXPECT_EQ(m_pane->junkMenu(Action::Capture)->currentText(), u"Super+Shift+C"_s);
    EXPECT_TRUE(shortcutLabels(m_pane->junkMenu(Action::Open)).contains(u"Super+Shift+C"_s));
    // Only three other combinations are still in use: that of Apps and those of the two remaining
    // junk actions. 14 less 3 leaves 11, one more than with everything on.
    EXPECT_EQ(m_pane->junkMenu(Action::Open)->count(), 11);
}

TEST_F(ShortcutsPaneTest, StoredNumbersOutsideTheTableOrNotIntegersSelectNothingOrTheDefault)
{
    // Three kinds of unusable value, all stored before make(): a number past the last position 13,
    // a number held as text, and a word where a boolean belongs.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkNewNoteHotKeyPreset"_s, 99));
    ASSERT_TRUE(UserDefaults::shared().setValue(u"AppsHotKeyPreset"_s, u"3"_s));
    ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkTogglePosHotKeyEnabled"_s, u"no"_s));
    make();
    // The picker and the action answer differently to 99. The picker shows no row at all, while
    // the action falls back to its default preset.
    EXPECT_EQ(m_pane->junkMenu(Action::NewNote)->currentIndex(), -1) << "no selection shown";
    EXPECT_EQ(m_junk->newNotePreset().label, u"Super+Shift+N"_s) << "registers its fallback";
    // The text "3" is not converted to a number: the menu shows its first row, the default.
    EXPECT_EQ(m_pane->appsMenu()->currentText(), u"Super+Space"_s);
    EXPECT_TRUE(m_pane->junkSwitch(Action::TogglePosition)->isChecked());
    chooseShortcut(m_pane->junkMenu(Action::NewNote), u"Ctrl+Shift+N"_s);
    EXPECT_EQ(m_pane->junkMenu(Action::NewNote)->currentText(), u"Ctrl+Shift+N"_s);
    // A choice made by the user replaces the unusable 99 with a real position, here 10.
    EXPECT_EQ(UserDefaults::shared().value(u"JunkNewNoteHotKeyPreset"_s).toInt(), 10);
}

TEST_F(ShortcutsPaneTest, AComboHeldByAnotherClientIsLoggedAndTheSwitchStaysOn)
{
    // Key grabs belong to X11, so under another platform plugin, or with no hot key service, there
    // is nothing to test.
    if (QGuiApplication::platformName() != u"xcb"_s || !GlobalHotKeys::shared().isAvailable())
        GTEST_SKIP() << "the key grabs need the X display";
    // "Alt+Space" is Alt+Space here.
    KeyGrabber other({ u"space"_s, u"mod1"_s });
    // The other client must hold the combination before the pane asks for it. X gives a key with
    // its modifiers to one client at a time, and a later request is refused.
    ASSERT_TRUE(other.isGrabbed());
    make();
    // Shows first that registering works for the default combination, so that the failure further
    // down can be put down to the held one.
    m_apps->reregister();
    ASSERT_TRUE(m_apps->isRegistered());
    // Opened after the successful registration, so the lines it holds come from the choice that
    // follows.
    SystemLog::Capture log;
    chooseShortcut(m_pane->appsMenu(), u"Alt+Space"_s);
    EXPECT_TRUE(log.contains(u"GlobalHotKey: RegisterEventHotKey failed (10) for Alt+Space"_s))
        << log.lines().join(u'\n').toStdString();
    // A refused grab changes only the registration. The switch, the enabled state and the
    // selection stay as the user set them, and the choice is stored: 1 is the position of
    // Alt+Space in the Apps menu, counted from 0.
    EXPECT_FALSE(m_apps->isRegistered());
    EXPECT_TRUE(m_pane->appsSwitch()->isChecked());
    EXPECT_TRUE(m_apps->enabled());
    EXPECT_EQ(m_pane->appsMenu()->currentText(), u"Alt+Space"_s);
    EXPECT_EQ(UserDefaults::shared().value(u"AppsHotKeyPreset"_s).toInt(), 1);
}

} // namespace
