// The schedule box of the New Transfer sheet: each kind's controls and values, and the next
// run line computed from the schedule the controls describe.
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>

#include "Platform/Formatters.h"
#include "SheetFixture.h"
#include "Transfers/Views/ScheduleSection.h"

using namespace Qt::StringLiterals;

namespace
{

// The helpers work on the fixture's current sheet, so a test must call openSheet() before any of
// them.
class ScheduleSectionTest : public SheetFixture
{
protected:
    void choose(const QString &kind)
    {
        QTest::mouseClick(WidgetChecks::child<QPushButton>(*sheet, u"schedule."_s + kind), Qt::LeftButton);
    }
    QComboBox *combo(const QString &name)
    {
        return WidgetChecks::child<QComboBox>(*sheet, name);
    }
    // Picks the entry with that text as the user does.
    void pick(const QString &name, const QString &text)
    {
        // Setting the index from code does not emit activated, which Qt keeps for choices made by
        // the user, so the signal is sent by hand. A missing text gives -1 and ends the helper,
        // not the test.
        QComboBox *box = combo(name);
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
    // The schedule box scrolled into view, then what the X server shows of the sheet.
    void screenshot(const QString &name)
    {
        // Goes through all ancestors, as the box may sit inside more than one scroll area.
        for (QWidget *up = sheet->schedule()->parentWidget(); up; up = up->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(up))
                scroll->ensureWidgetVisible(sheet->schedule());
        }
        // The repaint and the pending events have to be done before the capture, or the image
        // could show the sheet as it was before scrolling.
        sheet->repaint();
        QApplication::processEvents();
        WidgetChecks::saveScreenImage(name, sheet->frameGeometry());
    }
    QStringList entries(const QString &name)
    {
        QStringList texts;
        for (int i = 0; i < combo(name)->count(); ++i)
            texts << combo(name)->itemText(i);
        return texts;
    }
    // The line as drawn, which must be one of the texts for the minute before and after.
    void expectNextRun(const QDateTime &before)
    {
        // There is no label at all when nothing is scheduled, so the pointer is checked before its
        // text is read.
        const QLabel *line = sheet->schedule()->nextRun();
        ASSERT_NE(line, nullptr);
        // Works out the expected line from the form's own schedule, so this checks that the label
        // and the form agree, not that a certain time is shown.
        const auto text = [this](const QDateTime &at) {
            const std::optional<QDateTime> next = sheet->form().makeSchedule().nextFireDate(at);
            return next ? u"Next run: "_s
                    + Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Short)
                          .string(*next)
                        : QString();
        };
        const QString after = text(QDateTime::currentDateTime());
        // The clock may move on between drawing the line and this check, so a text computed for
        // either moment is accepted.
        EXPECT_TRUE(line->text() == text(before) || line->text() == after) << line->text().toStdString();
        // Without a next date the computed text is empty, and an empty label would pass the
        // comparison above; this rules that out.
        EXPECT_TRUE(line->text().startsWith(u"Next run: "_s));
    }
};

TEST_F(ScheduleSectionTest, AFreshSheetRunsManuallyWithoutANextRun)
{
    openSheet();
    EXPECT_EQ(sheet->form().makeSchedule(), Schedule::none());
    EXPECT_EQ(sheet->schedule()->nextRun(), nullptr);
    bool said = false;
    // Text alone is not enough, because a hidden label could hold the sentence too.
    for (const QLabel *label : sheet->schedule()->findChildren<QLabel *>())
        said = said || (label->text() == u"This transfer will only run when you trigger it manually."_s && label->isVisibleTo(sheet.get()));
    EXPECT_TRUE(said);
}

TEST_F(ScheduleSectionTest, EveryNHoursStepsBetweenOneAndTwentyFour)
{
    openSheet();
    // Taken before the click, since the click draws the line and its time must not be earlier than
    // this.
    const QDateTime before = QDateTime::currentDateTime();
    choose(u"Every N hours"_s);
    auto *hours = WidgetChecks::child<QSpinBox>(*sheet, u"everyNHours"_s);
    EXPECT_EQ(hours->value(), 6);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*sheet, u"hoursUnit"_s)->text(), u"hours"_s);
    expectNextRun(before);
    EXPECT_EQ(sheet->form().makeSchedule(), Schedule::hourly(6));
    // Thirty steps down from 6 stop at 1, where the unit turns singular; thirty up from there
    // would reach 31 but stop at 24.
    for (int i = 0; i < 30; ++i)
        hours->stepDown();
    EXPECT_EQ(hours->value(), 1);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*sheet, u"hoursUnit"_s)->text(), u"hour"_s);
    for (int i = 0; i < 30; ++i)
        hours->stepUp();
    EXPECT_EQ(sheet->form().makeSchedule(), Schedule::hourly(24));
    screenshot(u"new-transfer-hourly"_s);
}

TEST_F(ScheduleSectionTest, EachKindKeepsItsOwnTime)
{
    openSheet();
    choose(u"Daily"_s);
    EXPECT_EQ(combo(u"dailyHour"_s)->currentText(), u"03"_s);
    EXPECT_EQ(combo(u"dailyMinute"_s)->currentText(), u"00"_s);
    pick(u"dailyHour"_s, u"07"_s);
    pick(u"dailyMinute"_s, u"30"_s);
    EXPECT_EQ(sheet->form().makeSchedule(), Schedule::daily(7, 30));
    choose(u"Weekly"_s);
    EXPECT_EQ(combo(u"weekday"_s)->currentText(), u"Sunday"_s);
    // Still 03 although Daily was just set to 07, so the two kinds do not share a value.
    EXPECT_EQ(combo(u"weeklyHour"_s)->currentText(), u"03"_s);
    EXPECT_EQ(sheet->form().makeSchedule(), Schedule::weekly(1, 3, 0));
    pick(u"weekday"_s, u"Saturday"_s);
    // Weekdays count from Sunday as 1, which makes Saturday 7.
    EXPECT_EQ(sheet->form().makeSchedule(), Schedule::weekly(7, 3, 0));
    // Going back to Daily must bring back 07:30 both in the boxes and in the schedule, untouched
    // by the Weekly choices.
    choose(u"Daily"_s);
    EXPECT_EQ(combo(u"dailyHour"_s)->currentText(), u"07"_s);
    EXPECT_EQ(combo(u"dailyMinute"_s)->currentText(), u"30"_s);
    EXPECT_EQ(sheet->form().makeSchedule(), Schedule::daily(7, 30));
}

TEST_F(ScheduleSectionTest, PickersOfferQuarterHoursAndPaddedHours)
{
    openSheet();
    // Built with two digits and a leading zero, from 00 to 23, the way the boxes show them.
    QStringList hours;
    for (int h = 0; h < 24; ++h)
        hours << u"%1"_s.arg(h, 2, 10, QChar(u'0'));
    for (const QString &prefix : { u"daily"_s, u"weekly"_s, u"monthly"_s }) {
        EXPECT_EQ(entries(prefix + u"Minute"_s), (QStringList { u"00"_s, u"15"_s, u"30"_s, u"45"_s }));
        EXPECT_EQ(entries(prefix + u"Hour"_s), hours);
    }
    EXPECT_EQ(entries(u"weekday"_s),
        (QStringList { u"Sunday"_s, u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s, u"Thursday"_s, u"Friday"_s, u"Saturday"_s }));
    // All 31 days are offered whatever the current month; the schedule deals with shorter months.
    EXPECT_EQ(entries(u"monthDay"_s).size(), 31);
    EXPECT_EQ(entries(u"monthDay"_s).last(), u"31"_s);
}

TEST_F(ScheduleSectionTest, MonthlyNotesTheFirstOfTheNextMonthAndRunsAsTheScheduleSays)
{
    openSheet();
    const QDateTime before = QDateTime::currentDateTime();
    choose(u"Monthly"_s);
    // Day 31 is the choice for which the note about shorter months matters.
    pick(u"monthDay"_s, u"31"_s);
    pick(u"monthlyHour"_s, u"23"_s);
    pick(u"monthlyMinute"_s, u"45"_s);
    EXPECT_EQ(sheet->form().makeSchedule(), Schedule::monthly(31, 23, 45));
    const auto *note = WidgetChecks::child<QLabel>(*sheet, u"monthlyNote"_s);
    EXPECT_TRUE(note->isVisibleTo(sheet.get()));
    EXPECT_EQ(note->text(),
        u"Months without that day-of-month (e.g. day 31 in February) fire on the first day of the following month."_s);
    expectNextRun(before);
    screenshot(u"new-transfer-monthly"_s);
    // Manual only must remove the line again, not leave the last monthly date standing.
    choose(u"Manual only"_s);
    EXPECT_EQ(sheet->schedule()->nextRun(), nullptr);
}

// The line follows the sheet's schedule exactly, a month of 30 days included.
TEST(NewTransferFormTest, TheNextRunIsTheScheduleNextFireDate)
{
    // Locals are destroyed in reverse order, so the form goes before the managers it was built
    // with, and the home goes last.
    CloudHome home;
    SyncManager manager(quietSyncManagerOptions());
    RemoteManager remotes;
    // Braces are needed here: with parentheses the line would declare a function instead of an
    // object.
    RuzodaManager bridge { RuzodaManager::Options() };
    NewTransferForm form(manager, remotes, bridge);
    // A fixed date in a month of 30 days keeps the result independent of the day the test runs.
    const QDateTime april = QDateTime(QDate(2026, 4, 10), QTime(9, 0));
    form.scheduleKind = NewTransferForm::ScheduleKind::Monthly;
    // Only the day is set. The expected schedule uses 3 and 0, so the form's default monthly time
    // has to be 03:00.
    form.monthlyDay = 31;
    const std::optional<QDateTime> next = Schedule::monthly(31, 3, 0).nextFireDate(april);
    ASSERT_TRUE(next);
    EXPECT_EQ(form.nextRunText(april),
        u"Next run: "_s
            + Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Short).string(*next));
    // From 10 April, day 31 falls past the end of the month, so the run moves to 1 May.
    EXPECT_EQ(next->date(), QDate(2026, 5, 1)) << "April has no 31st";
    form.scheduleKind = NewTransferForm::ScheduleKind::None;
    EXPECT_EQ(form.nextRunText(april), QString());
}

} // namespace
