/*
 * Builds the schedule chooser: a row of segments, one stacked page of controls per schedule kind,
 * and a line with the next run. The controls write straight into fields of a form owned by the
 * caller and then call edited(); the form's changed signal runs render(), which picks the segment,
 * page and texts to show. The number behind each ScheduleKind serves as both button id and page
 * index, so the pages must be added in the order of the enum. The form must stay alive for as long
 * as the controls can be used.
 */
#include "Transfers/Views/ScheduleSection.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Inspector/Views/InspectorPalette.h"
#include "Transfers/Views/TransferStyle.h"

using namespace Qt::StringLiterals;

namespace
{

// Pads with a zero to at least two digits: 7 becomes "07" and 15 stays "15".
QString twoDigits(int value)
{
    return u"%1"_s.arg(value, 2, 10, QChar(u'0'));
}

// Gives the page a vertical layout holding one horizontal row, and returns the row. The outer
// column stays reachable through page->layout(), which the monthly page uses to put its note below
// the row. Call it once per page, as a widget accepts only one layout.
QHBoxLayout *scheduleRow(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    column->addLayout(row);
    return row;
}

} // namespace

ScheduleSection::ScheduleSection(NewTransferForm &form, QWidget *parent)
    : QWidget(parent)
    , m_form(form)
{
    setObjectName(u"scheduleSection"_s);
    const QString secondary = u"color: %1"_s.arg(InspectorPalette::css(InspectorPalette::secondary(this)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    QLabel *title = TransferStyle::plainLabel(u"Schedule"_s, this);
    title->setFont(TransferStyle::caption(this));
    title->setStyleSheet(secondary);
    top->addWidget(title);
    top->addStretch(1);
    // A button group is exclusive by default, so checking one segment unchecks the previous one.
    m_kinds = new QButtonGroup(this);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (const NewTransferForm::ScheduleKind kind : NewTransferForm::scheduleKinds()) {
        auto *segment = new QPushButton(NewTransferForm::label(kind), this);
        segment->setObjectName(u"schedule."_s + NewTransferForm::label(kind));
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setFont(TransferStyle::callout(this));
        m_kinds->addButton(segment, int(kind));
        segments->addWidget(segment);
    }
    top->addLayout(segments);
    column->addLayout(top);
    // idClicked comes from clicks and not from setChecked(), so render() can check a segment
    // without being taken for the user. The id was made with int(kind) above, so casting it back
    // gives the same kind.
    connect(m_kinds, &QButtonGroup::idClicked, this, [this](int id) {
        m_form.scheduleKind = NewTransferForm::ScheduleKind(id);
        m_form.edited();
    });

    // Pages are added as manual 0, hourly 1, daily 2, weekly 3 and monthly 4. render() uses the
    // kind's number as the index, so inserting or moving a page without the same change to the
    // enum would show the wrong controls.
    m_pages = new QStackedWidget(this);
    auto *manual = new QWidget(m_pages);
    QLabel *manualText
        = TransferStyle::plainLabel(u"This transfer will only run when you trigger it manually."_s, manual);
    manualText->setFont(TransferStyle::caption(this));
    manualText->setStyleSheet(secondary);
    scheduleRow(manual)->addWidget(manualText);
    m_pages->addWidget(manual);

    auto *hourly = new QWidget(m_pages);
    QHBoxLayout *hourlyRow = scheduleRow(hourly);
    hourlyRow->addWidget(TransferStyle::plainLabel(u"Every"_s, hourly));
    m_hours = new QSpinBox(hourly);
    m_hours->setObjectName(u"everyNHours"_s);
    // Range and starting value are set before the connection, so that building the section does
    // not register as an edit.
    m_hours->setRange(1, 24);
    m_hours->setAlignment(Qt::AlignRight);
    m_hours->setValue(m_form.everyNHours);
    connect(m_hours, &QSpinBox::valueChanged, this, [this](int value) {
        m_form.everyNHours = value;
        m_form.edited();
    });
    hourlyRow->addWidget(m_hours);
    m_hoursUnit = TransferStyle::plainLabel({}, hourly);
    m_hoursUnit->setObjectName(u"hoursUnit"_s);
    hourlyRow->addWidget(m_hoursUnit);
    hourlyRow->addStretch(1);
    m_pages->addWidget(hourly);

    auto *daily = new QWidget(m_pages);
    QHBoxLayout *dailyRow = scheduleRow(daily);
    dailyRow->addWidget(TransferStyle::plainLabel(u"Every day at"_s, daily));
    dailyRow->addWidget(timePicker(m_form.dailyHour, m_form.dailyMinute, u"daily"_s, daily));
    dailyRow->addStretch(1);
    m_pages->addWidget(daily);

    auto *weekly = new QWidget(m_pages);
    QHBoxLayout *weeklyRow = scheduleRow(weekly);
    weeklyRow->addWidget(TransferStyle::plainLabel(u"Every"_s, weekly));
    // The names and numbers are parallel lists that count from Sunday as 1, not 0: choosing
    // "Wednesday", the fourth entry, stores 4 in the form.
    weeklyRow->addWidget(picker(u"weekday"_s,
        { u"Sunday"_s, u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s, u"Thursday"_s, u"Friday"_s, u"Saturday"_s },
        { 1, 2, 3, 4, 5, 6, 7 }, m_form.weeklyWeekday, 140, weekly));
    weeklyRow->addWidget(TransferStyle::plainLabel(u"at"_s, weekly));
    weeklyRow->addWidget(timePicker(m_form.weeklyHour, m_form.weeklyMinute, u"weekly"_s, weekly));
    weeklyRow->addStretch(1);
    m_pages->addWidget(weekly);

    auto *monthly = new QWidget(m_pages);
    QHBoxLayout *monthlyRow = scheduleRow(monthly);
    monthlyRow->addWidget(TransferStyle::plainLabel(u"Day"_s, monthly));
    QStringList days;
    QList<int> dayValues;
    for (int day = 1; day <= 31; ++day) {
        days << QString::number(day);
        dayValues << day;
    }
    monthlyRow->addWidget(picker(u"monthDay"_s, days, dayValues, m_form.monthlyDay, 70, monthly));
    monthlyRow->addWidget(TransferStyle::plainLabel(u"at"_s, monthly));
    monthlyRow->addWidget(timePicker(m_form.monthlyHour, m_form.monthlyMinute, u"monthly"_s, monthly));
    monthlyRow->addStretch(1);
    QLabel *note = TransferStyle::plainLabel(QString::fromUtf16(NewTransferForm::kMonthlyNote), monthly);
    note->setObjectName(u"monthlyNote"_s);
    note->setFont(InspectorPalette::font(this, -3));
    note->setStyleSheet(secondary);
    note->setWordWrap(true);
    // The cast is unchecked and relies on scheduleRow() having given the page a QVBoxLayout.
    // Adding the note to that column puts it on its own line under the row.
    static_cast<QVBoxLayout *>(monthly->layout())->addWidget(note);
    m_pages->addWidget(monthly);
    column->addWidget(m_pages);

    m_nextRunRow = new QWidget(this);
    auto *nextRow = new QHBoxLayout(m_nextRunRow);
    nextRow->setContentsMargins(0, 0, 0, 0);
    nextRow->setSpacing(4);
    const QColor accent = InspectorPalette::accent(this);
    nextRow->addWidget(InspectorPalette::symbolLabel(u"clock"_s, 12, accent, m_nextRunRow));
    m_nextRun = TransferStyle::plainLabel({}, m_nextRunRow);
    m_nextRun->setObjectName(u"nextRun"_s);
    m_nextRun->setFont(TransferStyle::caption(this));
    m_nextRun->setStyleSheet(u"color: %1"_s.arg(accent.name()));
    nextRow->addWidget(m_nextRun, 1);
    column->addWidget(m_nextRunRow);

    connect(&m_form, &NewTransferForm::changed, this, &ScheduleSection::render);
    render();
}

// Gives null while the line is hidden, which is the case for a transfer that does not repeat.
QLabel *ScheduleSection::nextRun() const
{
    return m_nextRunRow->isHidden() ? nullptr : m_nextRun;
}

// Fills a combo box from two parallel lists, so values needs at least as many items as entries.
// The address of bound is kept for the life of the box, so callers must pass a field of the form
// and never a local variable.
QComboBox *ScheduleSection::picker(const QString &name, const QStringList &entries, const QList<int> &values, int &bound,
    int width, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setMaximumWidth(width);
    for (qsizetype i = 0; i < entries.size(); ++i)
        box->addItem(entries[i], values[i]);
    // findData() gives -1 for a value that is not on offer, and the first entry is then shown: a
    // minute of 20 among 0, 15, 30 and 45 displays "00". The bound value itself changes only when
    // the user chooses.
    box->setCurrentIndex(std::max(0, box->findData(bound)));
    int *target = &bound;
    // activated fires when the user chooses an entry, not when the index is set by code. The
    // lambda captures a pointer because capturing bound by value would update a copy and leave the
    // form as it was.
    connect(box, &QComboBox::activated, this, [this, box, target] {
        *target = box->currentData().toInt();
        m_form.edited();
    });
    return box;
}

// Pairs an hour box (0 to 23) with a minute box in quarter hours, each bound to its own form
// field. Choosing "07" and "45" stores 7 and 45. The name becomes a prefix, so "daily" gives
// "dailyHour" and "dailyMinute".
QWidget *ScheduleSection::timePicker(int &hour, int &minute, const QString &name, QWidget *parent)
{
    auto *picked = new QWidget(parent);
    auto *row = new QHBoxLayout(picked);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QStringList hours;
    QList<int> hourValues;
    for (int h = 0; h < 24; ++h) {
        hours << twoDigits(h);
        hourValues << h;
    }
    row->addWidget(picker(name + u"Hour"_s, hours, hourValues, hour, 64, picked));
    row->addWidget(TransferStyle::plainLabel(u":"_s, picked));
    row->addWidget(picker(name + u"Minute"_s, { u"00"_s, u"15"_s, u"30"_s, u"45"_s }, { 0, 15, 30, 45 }, minute, 64, picked));
    return picked;
}

// Shows the current kind and the texts that depend on it. The hour count, day and time boxes are
// loaded only at construction, so this does not refresh them if the form's values change
// elsewhere.
void ScheduleSection::render()
{
    const int kind = int(m_form.scheduleKind);
    if (QAbstractButton *segment = m_kinds->button(kind))
        segment->setChecked(true);
    m_pages->setCurrentIndex(kind);
    m_hoursUnit->setText(m_form.everyNHours == 1 ? u"hour"_s : u"hours"_s);
    // Every kind but None has a next run. For None the row is hidden and its text cleared, so no
    // earlier time remains in the label.
    const bool repeats = m_form.scheduleKind != NewTransferForm::ScheduleKind::None;
    m_nextRunRow->setVisible(repeats);
    m_nextRun->setText(repeats ? m_form.nextRunText() : QString());
}
