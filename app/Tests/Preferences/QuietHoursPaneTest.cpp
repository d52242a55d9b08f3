// The Quiet Hours pane: its three modes and the boxes they show, the fields and what reaches
// the file, and the footer's three states and "Revert to saved".
#include "Preferences/Views/QuietHoursPane.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Preferences/PreferencesModel.h"
#include "Preferences/Views/ModeRow.h"
#include "Preferences/Views/NumberField.h"
#include "Preferences/Views/SaveStatusFooter.h"
#include "Foundation/Views/SetupStyle.h"
#include "Support/FileChecks.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// Joins a real config file, model and pane, but with a clock that moves only when a test advances
// it. Save delays can then be checked to the millisecond without waiting.
class QuietHoursPaneTest : public testing::Test
{
protected:
    // Can be called again within one test: the file is overwritten, and a new model and pane
    // replace the old ones.
    void open(const QByteArray &config)
    {
        QDir(m_home.path()).mkpath(u".velmora"_s);
        ASSERT_TRUE(TreeFiles::writeFile(path(), config, 0600));
        m_model = std::make_unique<PreferencesModel>(path(), &m_clock);
        // Loading comes before the pane is built, so the pane opens with the file's values.
        m_model->loadSettings();
        m_pane = std::make_unique<QuietHoursPane>(*m_model);
        m_pane->resize(600, 700);
        m_pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pane.get()));
    }
    QString path() const
    {
        return m_home.file(u".velmora/velmora.conf"_s);
    }
    std::optional<QString> fileValue(const QString &key) const
    {
        // Opens the file anew for each call, so a check sees what was saved and not what the model
        // holds.
        return ConfigFile(path()).value(key);
    }
    static void commit(QLineEdit *field, const QString &text)
    {
        // Empties the field before typing, so the new text replaces the old. With an empty text,
        // Return is pressed in an empty field.
        field->setFocus();
        field->selectAll();
        field->del();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    TempHome m_home;
    ManualCareClock m_clock;
    std::unique_ptr<PreferencesModel> m_model;
    std::unique_ptr<QuietHoursPane> m_pane;
};

TEST_F(QuietHoursPaneTest, EachModeShowsItsBox)
{
    struct Case {
        const char *name;
        QByteArray config;
        std::optional<QString> selected;
        bool schedule;
        bool smart;
    };
    // A missing key and an empty one differ: without the key the mode is schedule, while ''
    // matches no mode, just like an unknown word. Then no row is selected and neither box shows.
    const Case cases[] = {
        { "no key: schedule", "# none\n", u"schedule"_s, true, false },
        { "smart", "QUIET_MODE=smart\n", u"smart"_s, false, true },
        { "always on", "QUIET_MODE='always-on'\n", u"always-on"_s, false, false },
        { "empty", "QUIET_MODE=''\n", std::nullopt, false, false },
        { "unknown", "QUIET_MODE=sometimes\n", std::nullopt, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.config);
        for (const QString &mode : { u"schedule"_s, u"smart"_s, u"always-on"_s })
            EXPECT_EQ(m_pane->modeRow(mode)->isSelected(), c.selected == mode) << mode.toStdString();
        // isVisible() is true only if every parent is shown too, which is why open() waits for the
        // window first.
        EXPECT_EQ(m_pane->scheduleBox()->isVisible(), c.schedule);
        EXPECT_EQ(m_pane->smartBox()->isVisible(), c.smart);
    }
}

TEST_F(QuietHoursPaneTest, PickingAModeWritesItAfterTheDelay)
{
    open("# mine\nQUIET_MODE=schedule\n");
    QSignalSpy saved(m_model.get(), &PreferencesModel::saved);
    QTest::mouseClick(m_pane->modeRow(u"smart"_s), Qt::LeftButton);
    EXPECT_TRUE(m_pane->smartBox()->isVisible());
    EXPECT_FALSE(m_pane->scheduleBox()->isVisible());
    // This second choice falls within the delay of the first, so one save follows and only
    // always-on reaches the file.
    QTest::mouseClick(m_pane->modeRow(u"always-on"_s), Qt::LeftButton);
    EXPECT_FALSE(m_pane->smartBox()->isVisible());
    EXPECT_FALSE(m_pane->scheduleBox()->isVisible());
    // The two steps pin down the delay: nothing at 399 ms, one save at 400 ms.
    m_clock.advance(399ms);
    EXPECT_EQ(saved.count(), 0);
    m_clock.advance(1ms);
    ASSERT_EQ(saved.count(), 1);
    // Index 1 is the second line. The mode is replaced in its place below the comment, not added
    // at the end.
    EXPECT_EQ(FileChecks::contentOf(path()).split('\n').at(1), "QUIET_MODE='always-on'");
    EXPECT_EQ(fileValue(u"QUIET_HOURS_BLOCKED"_s), u"9-19"_s) << "the schedule values are still written";

    // Pressing the chosen row again still saves.
    QTest::mouseClick(m_pane->modeRow(u"always-on"_s), Qt::LeftButton);
    m_clock.advance(400ms);
    EXPECT_EQ(saved.count(), 2);
}

TEST_F(QuietHoursPaneTest, TypingARangeWritesOnceAfterTheLastKeystroke)
{
    open("QUIET_MODE=schedule\n");
    QSignalSpy saved(m_model.get(), &PreferencesModel::saved);
    QLineEdit *range = m_pane->rangeField();
    range->setFocus();
    range->selectAll();
    range->del();
    // Ten keys at 100 ms each take a full second, far beyond the 400 ms delay, yet nothing is
    // saved. Each keystroke starts the delay again.
    for (const QChar c : u"9-12,14-18"_s) {
        QTest::keyClick(range, c.toLatin1());
        m_clock.advance(100ms);
    }
    EXPECT_EQ(saved.count(), 0);
    // 100 ms have passed since the last key, so 300 ms more complete the 400.
    m_clock.advance(300ms);
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(fileValue(u"QUIET_HOURS_BLOCKED"_s), u"9-12,14-18"_s);
    EXPECT_TRUE(FileChecks::contentOf(path()).contains("QUIET_HOURS_BLOCKED='9-12,14-18'"));

    commit(range, u"whenever I like"_s);
    m_clock.advance(400ms);
    EXPECT_EQ(fileValue(u"QUIET_HOURS_BLOCKED"_s), u"whenever I like"_s) << "the text is not checked";
}

TEST_F(QuietHoursPaneTest, NumberFieldsTakeWholeNumbersOnly)
{
    open("QUIET_MODE=smart\n");
    struct Case {
        const char *typed;
        qint64 expected;
    };
    // The cases build on each other in one pane. 45 is stored first, the next three entries are
    // refused and leave it, and then 0 and -10 are taken, as only the form of the number is
    // checked and not its range.
    const Case cases[] = { { "45", 45 }, { "abc", 45 }, { "", 45 }, { "4.5", 45 }, { "0", 0 }, { "-10", -10 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        commit(m_pane->batteryField(), QString::fromLatin1(c.typed));
        EXPECT_EQ(m_model->smartMinBattery(), c.expected);
    }
    commit(m_pane->smartIdleField(), u"12"_s);
    m_pane->meetingsSwitch()->click();
    // One delay covers the battery, the idle minutes and the switch, since all three changes wait
    // for the same save.
    m_clock.advance(400ms);
    EXPECT_EQ(fileValue(u"SMART_MIN_BATTERY"_s), u"-10"_s);
    EXPECT_EQ(fileValue(u"SMART_IDLE_MINUTES"_s), u"12"_s);
    // The file had no such key, so a single click giving 0 shows that the switch starts on.
    EXPECT_EQ(fileValue(u"SMART_RESPECT_MEETINGS"_s), u"0"_s);

    QTest::mouseClick(m_pane->modeRow(u"schedule"_s), Qt::LeftButton);
    commit(m_pane->idleField(), u"900"_s);
    m_clock.advance(400ms);
    EXPECT_EQ(fileValue(u"IDLE_THRESHOLD_SECS"_s), u"900"_s);
}

TEST_F(QuietHoursPaneTest, TheFooterShowsEachStateAndRevertReloads)
{
    open("QUIET_MODE=smart\n");
    SaveStatusFooter *footer = m_pane->footer();
    ASSERT_NE(footer->revertButton(), nullptr);
    EXPECT_EQ(footer->revertButton()->toolTip(), u"Discard unsaved changes and reload from the config file."_s);
    EXPECT_EQ(footer->statusText(), u"Changes apply automatically"_s);
    EXPECT_EQ(footer->statusSymbol(), u"checkmark.seal"_s);

    QTest::mouseClick(m_pane->modeRow(u"always-on"_s), Qt::LeftButton);
    m_clock.advance(400ms);
    EXPECT_EQ(footer->statusText(), u"Saved · daemon picks this up within 30s"_s);
    EXPECT_EQ(footer->statusColour(), SetupStyle::green());
    // The "Saved" text lasts two seconds on the model's clock, then the resting text returns.
    m_clock.advance(2s);
    EXPECT_EQ(footer->statusText(), u"Changes apply automatically"_s);

    // A folder where the file was: the save fails, in red, and the folder stays.
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir().mkpath(path()));
    QTest::mouseClick(m_pane->modeRow(u"smart"_s), Qt::LeftButton);
    m_clock.advance(400ms);
    EXPECT_EQ(footer->statusSymbol(), u"exclamationmark.triangle.fill"_s);
    EXPECT_EQ(footer->statusColour(), SetupStyle::red());
    // The footer repeats the model's own error text. The optional must hold a value here, which it
    // does after a failed save.
    EXPECT_EQ(footer->statusText(), *m_model->lastApplyError());

    // The folder makes way for a readable file with a third mode, schedule. Seeing that mode after
    // the click proves that revert read the file and dropped the unsaved smart.
    ASSERT_TRUE(QDir(path()).removeRecursively());
    ASSERT_TRUE(TreeFiles::writeFile(path(), "QUIET_MODE=schedule\n# kept\n", 0600));
    footer->revertButton()->click();
    EXPECT_TRUE(m_pane->modeRow(u"schedule"_s)->isSelected());
    EXPECT_TRUE(m_pane->scheduleBox()->isVisible());
    EXPECT_EQ(footer->statusSymbol(), u"exclamationmark.triangle.fill"_s) << "revert keeps the message";
}

} // namespace
