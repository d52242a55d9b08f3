// The Interface pane: the mode rows write only UIMode, the Dock switch posts its notice at
// each change, and the on-device model's switch stays off here.
#include "Preferences/Views/InterfacePane.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Assistant/IntelligenceSelection.h"
#include "Platform/AppBus.h"
#include "Platform/UserDefaults.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(InterfacePaneTest, ModeRowsShowTheStoredModeAndWriteOnlyUIMode)
{
    // An invalid variant leaves the key unset, and an empty shown value means that no row is
    // selected. Unknown text therefore selects nothing, while a value of another type, such as 5,
    // reads like an unset key.
    struct Case {
        const char *name;
        QVariant stored;
        std::optional<QString> shown;
    };
    const Case cases[] = {
        { "unset", {}, u"simple"_s },
        { "simple", u"simple"_s, u"simple"_s },
        { "advanced", u"advanced"_s, u"advanced"_s },
        { "unknown text", u"legacy"_s, std::nullopt },
        { "not text", 5, u"simple"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so the list of keys at the end of the loop holds nothing written
        // by an earlier case.
        TempHome home;
        UserDefaults &defaults = UserDefaults::shared();
        if (c.stored.isValid())
            ASSERT_TRUE(defaults.setValue(u"UIMode"_s, c.stored));
        InterfacePane pane;
        EXPECT_EQ(pane.selectedMode(), c.shown);
        // The second click on simple hits the row that is already selected: it must keep the
        // selection and not toggle it off.
        for (const QString &mode : { u"advanced"_s, u"simple"_s, u"simple"_s }) {
            QTest::mouseClick(pane.modeRow(mode), Qt::LeftButton);
            EXPECT_EQ(defaults.value(u"UIMode"_s), mode);
            EXPECT_EQ(pane.selectedMode(), mode);
        }
        EXPECT_EQ(defaults.keys(), QStringList { u"UIMode"_s }) << "nothing but the mode is written";
    }
}

TEST(InterfacePaneTest, EveryDockChangeIsStoredAndPostedOnce)
{
    TempHome home;
    ASSERT_TRUE(UserDefaults::shared().setValue(u"ShowAppsInDock"_s, true));
    int notices = 0;
    QObject context;
    AppBus::shared().observe(u"Velmora.dockPreferenceChanged"_s, &context, [&](const BusNotification &) { ++notices; });
    InterfacePane pane;
    EXPECT_TRUE(pane.dockSwitch()->isChecked()) << "follows the stored value";
    pane.dockSwitch()->click();
    EXPECT_EQ(UserDefaults::shared().value(u"ShowAppsInDock"_s), QVariant(false));
    pane.dockSwitch()->click();
    EXPECT_EQ(UserDefaults::shared().value(u"ShowAppsInDock"_s), QVariant(true));
    // Runs what is still queued, so a notice delivered through the event loop is counted before
    // the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, 2);

    // A stored value that is not a Boolean reads as off.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"ShowAppsInDock"_s, u"yes"_s));
    // Built after the write, so its switch shows what a pane reads while it is being made.
    InterfacePane other;
    EXPECT_FALSE(other.dockSwitch()->isChecked());
}

TEST(InterfacePaneTest, TheModelSwitchIsDisabledAndItsStoredValueKept)
{
    TempHome home;
    ASSERT_TRUE(UserDefaults::shared().setValue(u"UseAppleIntelligence"_s, false));
    InterfacePane pane;
    EXPECT_FALSE(pane.intelligenceSwitch()->isEnabled());
    EXPECT_FALSE(pane.intelligenceSwitch()->isChecked());
    // The first check ties the label to the shared wording function. The next one fixes the start
    // of the sentence itself, so a change in that function cannot pass unseen.
    EXPECT_EQ(pane.intelligenceStatus()->text(), intelligenceAvailabilityText(false, IntelligenceAvailability::Ready, false));
    EXPECT_TRUE(pane.intelligenceStatus()->text().startsWith(u"Apple Intelligence isn't available on this Mac"_s));
    // The search goes through the whole widget tree below the pane, so a button nested in a group
    // would be found too.
    for (const QPushButton *button : pane.findChildren<QPushButton *>())
        EXPECT_NE(button->text(), u"Open System Settings…"_s) << "no such settings page here";
    EXPECT_EQ(UserDefaults::shared().value(u"UseAppleIntelligence"_s), QVariant(false));
}

} // namespace
