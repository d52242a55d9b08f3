// The Hot Keys popover's content over real hot-key stores and their stored settings: the
// live labels, "Off" for a switched-off key, and the Zozi Zore part only while that feature is on.
#include "SimpleHome/Views/ShortcutsHelp.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Junk/GlobalHotKey.h"
#include "Junk/JunkHotKeys.h"
#include "Junk/JunkSwitches.h"
#include "Platform/UserDefaults.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

using JunkAction = JunkHotKeys::Action;

// Answers with two fixed values in place of the stored switches. An empty optional means that
// nobody has set the switch, which is different from false.
class TestJunkSwitches final : public JunkSwitches
{
public:
    TestJunkSwitches(std::optional<bool> manifest, std::optional<bool> local)
        : m_manifest(manifest)
        , m_local(local)
    {
    }
    std::optional<bool> manifestJunkFlag() const override
    {
        return m_manifest;
    }
    std::optional<bool> junkEnabledLocally() const override
    {
        return m_local;
    }

private:
    std::optional<bool> m_manifest;
    std::optional<bool> m_local;
};

// lines() gives a row as its label and its keys joined by " | " and a heading as bare text, so the
// first entry here is the heading of the gestures.
const QStringList kGestureLines = {
    u"Zozi Zore Gestures"_s,
    u"Open the curtain | Pointer to edge"_s,
    u"Copy a scrap | Click"_s,
    u"Preview a scrap | Click the eye"_s,
    u"Delete a scrap | Two-finger tap"_s,
    u"Scroll the row | Move to an edge"_s,
    u"Paste without formatting | Ctrl+Shift+V"_s,
};
const QString kCaption =
    u"Change shortcuts in Settings \u2192 Shortcuts; curtain options in Settings \u2192 Advanced."_s;

TEST(ShortcutsHelpTest, TheZoziZorePartShowsUnlessEitherSwitchIsExplicitlyOff)
{
    // Declared first so that the test's own home is in place when the stores are built and is
    // still there when they are destroyed.
    TempHome home;
    GlobalHotKey apps;
    JunkHotKeys junk;
    struct Case {
        const char *name;
        std::optional<bool> manifest;
        std::optional<bool> local;
        bool junkShown;
    };
    // An unset switch counts as on, and one explicit false is enough to hide the part: "manifest
    // on, local off" shows that a true on one side does not outweigh it.
    const std::vector<Case> cases = {
        { "both unset", std::nullopt, std::nullopt, true },
        { "both on", true, true, true },
        { "manifest off", false, std::nullopt, false },
        { "local switch off", std::nullopt, false, false },
        { "manifest on, local off", true, false, false },
        { "both off", false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the popover, which is given its address, so that it outlives the
        // popover.
        const TestJunkSwitches switches(c.manifest, c.local);
        ShortcutsHelp help({ &apps, &junk, &switches });
        EXPECT_EQ(help.showsJunkSection(), c.junkShown);
        // The list is built in display order. A lone dash stands for a separator, and with the
        // part hidden its separators go as well, leaving the one before the caption.
        QStringList expected = { u"Keyboard Shortcuts"_s, u"Open the Apps grid | Super+Space"_s };
        if (c.junkShown) {
            expected << u"\u2014"_s << u"Open the Zozi Zore | Super+Shift+J"_s
                     << u"Save clipboard to Junk | Super+Shift+C"_s << u"New note | Super+Shift+N"_s
                     << u"Toggle dock position | Super+Shift+D"_s << u"\u2014"_s << kGestureLines;
        }
        expected << u"\u2014"_s << kCaption;
        EXPECT_EQ(help.lines(), expected);
        EXPECT_EQ(help.width(), 320);
    }
}

TEST(ShortcutsHelpTest, SwitchedOffKeysReadOffAndChoicesShowTheirTablesLabels)
{
    TempHome home;
    // Stored choices, an unknown Apps preset among them: it falls back to the table's first row.
    UserDefaults::shared().setValue(QString::fromLatin1(GlobalHotKey::kPresetKey), 99);
    // Written before the stores are built, so that they start from these values. Preset 5 reads
    // "Super+C".
    UserDefaults::shared().setValue(JunkHotKeys::presetKey(JunkAction::Capture), 5);
    // This id gives the label at index 9 of the table, so a key of this kind does not fall back to
    // the first row as the Apps key does.
    UserDefaults::shared().setValue(JunkHotKeys::presetKey(JunkAction::NewNote), 777);
    GlobalHotKey apps;
    JunkHotKeys junk;
    const TestJunkSwitches on(std::nullopt, std::nullopt);
    ShortcutsHelp help({ &apps, &junk, &on });
    // The first five rows are the Apps key and the four feature keys; the gestures come after them
    // and are not compared here.
    const QList<ShortcutsHelp::Row> before = help.rows().mid(0, 5);
    const QList<ShortcutsHelp::Row> expected = {
        { u"Open the Apps grid"_s, GlobalHotKey::presets().first().label },
        { u"Open the Zozi Zore"_s, u"Super+Shift+J"_s },
        { u"Save clipboard to Junk"_s, u"Super+C"_s },
        { u"New note"_s, JunkHotKeys::presets().at(9).label },
        { u"Toggle dock position"_s, u"Super+Shift+D"_s },
    };
    EXPECT_EQ(before, expected);

    // Switched off in Settings while the popover is open: the rows follow at once.
    apps.setEnabled(false);
    junk.setEnabled(JunkAction::Capture, false);
    // Three kinds of change meet in one reading: two keys switched off, one moved to another
    // preset, and two left alone that must keep their labels.
    junk.setPresetID(JunkAction::Open, 2);
    // Asked of the same popover object, so rows() has to reflect the stores as they are now, not
    // as they were when it was built.
    const QList<ShortcutsHelp::Row> after = help.rows().mid(0, 5);
    const QList<ShortcutsHelp::Row> changed = {
        { u"Open the Apps grid"_s, u"Off"_s },
        { u"Open the Zozi Zore"_s, u"Ctrl+Shift+J"_s },
        { u"Save clipboard to Junk"_s, u"Off"_s },
        { u"New note"_s, JunkHotKeys::presets().at(9).label },
        { u"Toggle dock position"_s, u"Super+Shift+D"_s },
    };
    EXPECT_EQ(after, changed);
    // Only the Apps row and the caption are left with the feature off.
    const TestJunkSwitches off(false, std::nullopt);
    // The Apps key is still switched off from above, hence "Off" in the one remaining row. rows()
    // holds key rows and no caption, so the list has a single entry.
    ShortcutsHelp without({ &apps, &junk, &off });
    EXPECT_EQ(without.rows(), (QList<ShortcutsHelp::Row> { { u"Open the Apps grid"_s, u"Off"_s } }));
}

} // namespace
