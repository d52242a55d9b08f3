/*
 * Shows the list filters as widgets and keeps them in step with an AppsWindowState that it shares
 * with the rest of the window. An edit to the stepper, a chip or the checkbox calls a setter on
 * the state. The state's listsChanged and selectedTabChanged signals then bring control to
 * refresh(), which reads the values back and rewrites the widgets, chip colours and counts. The
 * state is thus the one source of the filter values, and no control updates another directly.
 */
#include "AppsWindow/Views/AppsInternalFilterBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "AppRelocation/RelocatedAppRegistry.h"
#include "AppsWindow/AppsWindowState.h"
#include "AppsWindow/Views/AppsSortFilterMenu.h"
#include "Inspector/Views/InspectorPalette.h"

using namespace Qt::StringLiterals;

namespace
{

// "1 days" as well: the label reads the value as it is.
class DaysStepper final : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override { return AppsGridRules::stepperLabel(value); }
    int valueFromText(const QString &text) const override
    {
        // The label for 0 is matched whole; another label is read up to its first space, so "30
        // days" gives 30. Text that does not start with a number also ends as 0, which is what
        // toInt() returns on failure.
        return text == AppsGridRules::stepperLabel(0) ? 0 : QStringView(text).split(u' ').front().toInt();
    }
    // The stock check expects a bare number and would refuse the words of the label, so all text
    // passes and valueFromText() decides what it means.
    QValidator::State validate(QString &, int &) const override { return QValidator::Acceptable; }
};

} // namespace

// The state is held by reference and read on each refresh, so it must outlive the bar.
AppsInternalFilterBar::AppsInternalFilterBar(AppsWindowState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_stepper(new DaysStepper(this))
    , m_menu(new AppsSortFilterMenu(state, this))
    , m_hideRunning(new QCheckBox(u"Hide running"_s, this))
    , m_count(new QLabel(this))
    , m_summary(new QLabel(this))
{
    setObjectName(u"internalFilterBar"_s);
    const QFont caption = InspectorPalette::font(this, -1.5);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto *age = new QHBoxLayout;
    age->setSpacing(4);
    auto *older = new QLabel(u"Older than"_s, this);
    older->setFont(caption);
    older->setForegroundRole(QPalette::PlaceholderText);
    age->addWidget(older);
    m_stepper->setObjectName(u"olderThanStepper"_s);
    m_stepper->setRange(0, 365);
    m_stepper->setSingleStep(1);
    m_stepper->setFont(caption);
    // Room for the longest day label plus 36 pixels, so the row does not shift as the value grows
    // from one digit to three.
    m_stepper->setMinimumWidth(QFontMetrics(caption).horizontalAdvance(u"365 days"_s) + 36);
    age->addWidget(m_stepper);
    row->addLayout(age);

    auto *strip = new QScrollArea(this);
    strip->setObjectName(u"dayChips"_s);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setFixedHeight(20);
    strip->setWidgetResizable(true);
    strip->viewport()->setAutoFillBackground(false);
    auto *chips = new QWidget(strip);
    chips->setAutoFillBackground(false);
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(4);
    QFont chipFont = font();
    chipFont.setPixelSize(10);
    chipFont.setWeight(QFont::Medium);
    // 0 stands for no age limit and comes first. m_chips is filled in the order of m_chipDays, and
    // refresh() relies on the two sharing their indices.
    m_chipDays.push_back(0);
    for (const int days : AppsGridRules::kChipDays)
        m_chipDays.push_back(days);
    for (const int days : m_chipDays) {
        auto *chip = new QToolButton(chips);
        chip->setText(AppsGridRules::chipTitle(days));
        chip->setToolTip(AppsGridRules::chipHelp(days));
        chip->setFont(chipFont);
        chip->setAutoRaise(true);
        chip->setCheckable(true);
        // A click on a chip leaves the keyboard focus where it was.
        chip->setFocusPolicy(Qt::NoFocus);
        connect(chip, &QToolButton::clicked, &state, [&state, days] { state.setOlderThanDays(days); });
        chipRow->addWidget(chip);
        m_chips.push_back(chip);
    }
    chipRow->addStretch(1);
    strip->setWidget(chips);
    // Measured after the last chip is in the layout, since the hint grows with the chips. With
    // both scroll bars off, nothing would show that chips are cut off.
    strip->setMinimumWidth(chips->sizeHint().width());
    row->addWidget(strip, 1);
    row->addWidget(m_menu);
    m_hideRunning->setFont(caption);
    row->addWidget(m_hideRunning);

    auto *counts = new QVBoxLayout;
    counts->setSpacing(0);
    for (QLabel *label : { m_count, m_summary }) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setForegroundRole(QPalette::PlaceholderText);
        counts->addWidget(label, 0, Qt::AlignRight);
    }
    m_count->setObjectName(u"internalCount"_s);
    m_summary->setObjectName(u"hiddenSummary"_s);
    m_count->setFont(caption);
    m_summary->setFont(InspectorPalette::font(this, -2.5));
    // The loop above gave the label the PlaceholderText role. The faded colour goes into
    // WindowText, so the role has to change as well or the colour would not be drawn.
    QPalette faint = m_summary->palette();
    faint.setColor(QPalette::WindowText, InspectorPalette::faded(InspectorPalette::secondary(this), 0.85));
    m_summary->setPalette(faint);
    m_summary->setForegroundRole(QPalette::WindowText);
    row->addLayout(counts);

    connect(m_stepper, &QSpinBox::valueChanged, &state, &AppsWindowState::setOlderThanDays);
    connect(m_hideRunning, &QCheckBox::toggled, &state, &AppsWindowState::setHideRunning);
    connect(&state, &AppsWindowState::listsChanged, this, &AppsInternalFilterBar::refresh);
    connect(&state, &AppsWindowState::selectedTabChanged, this, &AppsInternalFilterBar::refresh);
    // Fills in the values, chip colours and counts for the first time, without waiting for a
    // signal from the state.
    refresh();
}

void AppsInternalFilterBar::refresh()
{
    const int days = m_state.olderThanDays();
    // Skipped when equal: typing "30" has already set the value to 30, and setting it again would
    // rewrite the text to the full label under the cursor.
    if (m_stepper->value() != days)
        m_stepper->setValue(days);
    if (m_hideRunning->isChecked() != m_state.hideRunning())
        m_hideRunning->setChecked(m_state.hideRunning());
    const QColor accent = InspectorPalette::accent(this);
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = InspectorPalette::secondary(this);
    // A value that no chip carries, which the stepper can produce, leaves the chips unselected.
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        const bool selected = m_chipDays[i] == days;
        m_chips[i]->setChecked(selected);
        m_chips[i]->setStyleSheet(
            u"QToolButton { color: %1; background: %2; border: none; border-radius: 4px; padding: 2px 7px; }"_s.arg(
                InspectorPalette::css(selected ? accent : primary),
                InspectorPalette::css(InspectorPalette::faded(selected ? accent : secondary, selected ? 0.22 : 0.10))));
    }
    const AppListSnapshot snapshot = m_state.snapshot();
    // The bar serves both tabs: it counts the rows of the one shown, the Moved tab listing
    // every moved app.
    qsizetype shown = 0;
    qsizetype total = 0;
    if (m_state.selectedTab() == AppsWindowState::Tab::Moved) {
        // Nothing is filtered out on this tab, so both numbers are the same, as in 5 of 5.
        shown = total = qsizetype(m_state.registry().entries().size());
    } else {
        shown = qsizetype(AppListRules::internalApps(snapshot).size());
        total = qsizetype(AppListRules::unmovedApps(snapshot).size());
    }
    m_count->setText(u"%1 of %2"_s.arg(shown).arg(AppsGridRules::compactCount(int(total))));
    // Worked out on either tab, so the line speaks of the Internal list even while the Moved one
    // is shown. It disappears when both counts are 0.
    const AppsGridRules::HiddenCounts hidden = AppsGridRules::hiddenInternalCounts(snapshot);
    m_summary->setText(AppsGridRules::hiddenSummary(hidden.running, hidden.newer, days));
    m_summary->setVisible(hidden.running > 0 || hidden.newer > 0);
}
