/*
 * Edits the quiet-time settings held by the shared model and never treats its own widgets as the
 * source of truth. User input goes from a widget to a model setter, and the model's change signal
 * brings the values back through one render method. That method also picks the box to show: the
 * scheduled window, the smart signals or neither. Since values flow both ways, rendering must not
 * be mistaken for user input.
 */
#include "Preferences/Views/QuietHoursPane.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Preferences/PreferencesModel.h"
#include "Preferences/Views/ModeRow.h"
#include "Preferences/Views/NumberField.h"
#include "Preferences/Views/PaneStyle.h"
#include "Preferences/Views/SaveStatusFooter.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

constexpr int kQuietRadioSide = 16;

// A label, a field and a caption on one line.
QHBoxLayout *quietFieldLine(const QString &label,
    QWidget *field,
    const QString &caption,
    QWidget *parent,
    TextStyle captionStyle = TextStyle::Caption)
{
    auto *line = new QHBoxLayout;
    line->addWidget(SetupStyle::label(label, TextStyle::Body, parent));
    line->addWidget(field);
    // Body style makes the caption look like the label before it, so a unit such as the percent
    // sign reads as part of the sentence; other styles give the dimmer secondary text.
    QLabel *after = captionStyle == TextStyle::Body ? SetupStyle::label(caption, TextStyle::Body, parent)
                                                    : SetupStyle::secondaryLabel(caption, captionStyle, parent);
    line->addWidget(after);
    line->addStretch(1);
    return line;
}

} // namespace

// The model is kept by reference and must outlive the pane. All three boxes are built before the
// signal is connected and the first render runs, because render dereferences their widgets without
// checks.
QuietHoursPane::QuietHoursPane(PreferencesModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    QVBoxLayout *column = PaneStyle::scrollingColumn(this, 16);
    QWidget *content = column->parentWidget();
    column->addWidget(SetupStyle::secondaryLabel(
        u"Decide when Velmora is allowed to run heavy operations like relocations and cache cleanup."_s,
        TextStyle::Callout,
        content,
        true));
    column->addWidget(makeModeBox());
    m_scheduleBox = makeScheduleBox();
    column->addWidget(m_scheduleBox);
    m_smartBox = makeSmartBox();
    column->addWidget(m_smartBox);
    // The stretch takes the spare height, which keeps the footer at the bottom when the visible
    // boxes are short.
    column->addStretch(1);
    m_footer = new SaveStatusFooter(model, SaveStatusFooter::Revert::Shown, content);
    column->addWidget(m_footer);
    connect(&model, &PreferencesModel::settingsChanged, this, &QuietHoursPane::render);
    render();
}

// The box is created with the pane as parent; adding it to the column moves it under the scrolled
// content widget. The same holds for the other two boxes.
QGroupBox *QuietHoursPane::makeModeBox()
{
    QVBoxLayout *inner = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Mode"_s, QString(), 10, 8, this, &inner);
    const auto addRow = [&](const QString &mode, const QString &title, const QString &description) {
        auto *row = new ModeRow(title, description, kQuietRadioSide, box);
        row->setObjectName(u"mode."_s + mode);
        // The mode is captured by value because the connection outlives this call. A click writes
        // to the model, and render then marks the matching row. The strings here must equal those
        // compared in render and modeRow.
        connect(row, &QAbstractButton::clicked, this, [this, mode] { m_model.setQuietMode(mode); });
        inner->addWidget(row);
        return row;
    };
    m_schedule = addRow(u"schedule"_s, u"Schedule"_s, u"Quiet during a fixed time window (the classic Quiet Hours)."_s);
    m_smart = addRow(u"smart"_s,
        u"Smart (recommended)"_s,
        u"Auto-detect quiet times based on your activity, battery, and meetings."_s);
    m_alwaysOn = addRow(u"always-on"_s, u"Always on"_s, u"Never suppress auto-actions. Use with care."_s);
    return box;
}

QGroupBox *QuietHoursPane::makeScheduleBox()
{
    QVBoxLayout *inner = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Scheduled window"_s, QString(), 12, 10, this, &inner);
    m_range = new QLineEdit(box);
    m_range->setObjectName(u"scheduleRange"_s);
    // The placeholder is a hint for an empty field and is not stored as a range.
    m_range->setPlaceholderText(u"9-19"_s);
    m_range->setFixedWidth(120);
    // Every keystroke is the whole range; the model's debounce makes one write of a burst.
    connect(m_range, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setScheduleRange(text); });
    auto *rangeLine = new QHBoxLayout;
    rangeLine->addWidget(SetupStyle::label(u"Quiet during"_s, TextStyle::Body, box));
    rangeLine->addWidget(m_range);
    QLabel *example = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, box);
    // Set before the text so that the code tag in the example is drawn as formatting.
    example->setTextFormat(Qt::RichText);
    example->setText(u"(24-hour ranges, comma-separated: e.g. <code>9-12,14-18</code>)"_s);
    rangeLine->addWidget(example);
    rangeLine->addStretch(1);
    inner->addLayout(rangeLine);

    m_idle = new NumberField(70, u"600"_s, box);
    m_idle->setObjectName(u"idleThresholdSecs"_s);
    connect(m_idle, &NumberField::committed, this, [this](qint64 v) { m_model.setIdleThresholdSecs(v); });
    inner->addLayout(quietFieldLine(u"Also wait until you've been idle for"_s, m_idle, u"seconds"_s, box));
    return box;
}

QGroupBox *QuietHoursPane::makeSmartBox()
{
    QVBoxLayout *inner = nullptr;
    QGroupBox *box = PaneStyle::groupBox(u"Smart-mode signals"_s, QString(), 14, 10, this, &inner);
    // Ties a field line to its note with a 4-point gap, while the box keeps 14 points between
    // blocks, so each note visibly belongs to the line above it.
    const auto addBlock = [&](QHBoxLayout *line, const QString &note) {
        auto *block = new QVBoxLayout;
        block->setSpacing(4);
        block->addLayout(line);
        block->addWidget(SetupStyle::secondaryLabel(note, TextStyle::Caption, box, true));
        inner->addLayout(block);
    };
    m_smartIdle = new NumberField(50, u"5"_s, box);
    m_smartIdle->setObjectName(u"smartIdleMinutes"_s);
    connect(m_smartIdle, &NumberField::committed, this, [this](qint64 v) { m_model.setSmartIdleMinutes(v); });
    addBlock(quietFieldLine(u"User active if input within last"_s, m_smartIdle, u"minutes"_s, box),
        u"Detected via keyboard/mouse idle time. While you're active, heavy ops are deferred."_s);
    m_battery = new NumberField(50, u"30"_s, box);
    m_battery->setObjectName(u"smartMinBattery"_s);
    connect(m_battery, &NumberField::committed, this, [this](qint64 v) { m_model.setSmartMinBattery(v); });
    addBlock(quietFieldLine(u"Pause when battery drops below"_s, m_battery, u"%"_s, box, TextStyle::Body),
        u"Only applies on battery power. On AC, the percentage is ignored."_s);

    m_meetings = new QCheckBox(u"Pause during meetings"_s, box);
    m_meetings->setObjectName(u"smartRespectMeetings"_s);
    // toggled also fires when code changes the box, which is why render blocks this signal while
    // it sets the state.
    connect(m_meetings, &QCheckBox::toggled, this, [this](bool on) { m_model.setSmartRespectMeetings(on); });
    auto *meetings = new QVBoxLayout;
    meetings->setSpacing(2);
    meetings->addWidget(m_meetings);
    meetings->addWidget(SetupStyle::secondaryLabel(
        u"Detects when your camera or microphone is in use (any app). No video or audio is recorded."_s,
        TextStyle::Caption,
        box,
        true));
    inner->addLayout(meetings);
    return box;
}

// Copies the model's state into the widgets, hidden ones included, so a box is already up to date
// when its mode is chosen. With "smart" the smart row is marked and its box shown; with
// "always-on" both boxes are hidden; an unknown mode marks no row and hides both.
void QuietHoursPane::render()
{
    const QString mode = m_model.quietMode();
    m_schedule->setSelected(mode == u"schedule"_s);
    m_smart->setSelected(mode == u"smart"_s);
    m_alwaysOn->setSelected(mode == u"always-on"_s);
    m_scheduleBox->setVisible(mode == u"schedule"_s);
    m_smartBox->setVisible(mode == u"smart"_s);
    // setText moves the cursor to the end. When the model hands back what was just typed, skipping
    // the call lets someone editing the middle of "9-12,14-18" keep their place.
    if (m_range->text() != m_model.scheduleRange())
        m_range->setText(m_model.scheduleRange());
    m_idle->setValue(m_model.idleThresholdSecs());
    m_smartIdle->setValue(m_model.smartIdleMinutes());
    m_battery->setValue(m_model.smartMinBattery());
    // Without the blocker, loading a different value would toggle the box and call the model's
    // setter from inside its own change signal. It lasts until the method returns, so code added
    // below would run with the signal blocked too.
    const QSignalBlocker quiet(m_meetings);
    m_meetings->setChecked(m_model.smartRespectMeetings());
}

// Matches the exact mode strings; anything else gives null, so callers must check the result for a
// mode they did not take from this list.
ModeRow *QuietHoursPane::modeRow(const QString &mode) const
{
    if (mode == u"schedule"_s)
        return m_schedule;
    if (mode == u"smart"_s)
        return m_smart;
    if (mode == u"always-on"_s)
        return m_alwaysOn;
    return nullptr;
}

// The box exists in every mode and is merely hidden when another one is active, so a non-null
// result does not mean it is on screen.
QGroupBox *QuietHoursPane::scheduleBox() const
{
    return m_scheduleBox;
}

QGroupBox *QuietHoursPane::smartBox() const
{
    return m_smartBox;
}

// Calling setText on this field changes the display alone; the model hears of edits made by the
// user.
QLineEdit *QuietHoursPane::rangeField() const
{
    return m_range;
}

NumberField *QuietHoursPane::idleField() const
{
    return m_idle;
}

NumberField *QuietHoursPane::smartIdleField() const
{
    return m_smartIdle;
}

NumberField *QuietHoursPane::batteryField() const
{
    return m_battery;
}

// Unlike the range field, a change made here by code reaches the model just as a click does.
QCheckBox *QuietHoursPane::meetingsSwitch() const
{
    return m_meetings;
}

SaveStatusFooter *QuietHoursPane::footer() const
{
    return m_footer;
}
