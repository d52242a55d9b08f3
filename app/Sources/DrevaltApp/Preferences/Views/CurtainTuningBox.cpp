/*
 * Builds the tuning controls and keeps them in step with the values held by CurtainTuning; the box
 * has no copy of the numbers beyond what its widgets show. An arrow click and a slider move take
 * the same path: compute a new value, store it, then call render(), which reads the store back and
 * refreshes the steppers, sliders and reset button together. A reset takes that path too, with
 * CurtainTuning::reset() in place of the store. The constructor has to create all of those widgets
 * before its closing render(), because render() uses their pointers without checking them.
 */
#include "Preferences/Views/CurtainTuningBox.h"

#include <algorithm>
#include <cmath>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "JunkCurtain/JunkCurtain.h"
#include "Preferences/Views/HelpLabel.h"
#include "Preferences/Views/PaneFonts.h"
#include "Preferences/Views/PaneStyle.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

// Sliders move in thousandths of the value: continuous enough for a fraction and a speed.
constexpr double kSliderScale = 1000.0;
// Shared by the three speed rows, so their sliders start at the same place however long the name
// is.
constexpr int kSpeedLabelWidth = 168;

// Maps a stored value to slider units, for example 1.25 to 1250. Rounding matters because the
// product of a decimal fraction may land just below a whole number, and plain truncation would
// then lose one step.
int sliderPosition(double value)
{
    return int(std::lround(value * kSliderScale));
}

// The fixed width keeps the neighbouring slider or arrows from moving when the text gets longer or
// shorter. Callers choose a width that fits their longest text.
QLabel *curtainValueLabel(int width, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(monospacedPaneFont(TextStyle::Caption));
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

// The box keeps a plain pointer to the curtain and does not take ownership, so a curtain that is
// passed in has to outlive the box.
CurtainTuningBox::CurtainTuningBox(JunkCurtain *curtain, QWidget *parent)
    : QWidget(parent)
    , m_curtain(curtain)
{
    setObjectName(u"CurtainTuningBox"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *box = nullptr;
    QGroupBox *group = PaneStyle::groupBox(u"Zozi Zore Edge Curtain"_s, QString(), 12, 10, this, &box);
    outer->addWidget(group);

    box->addWidget(SetupStyle::secondaryLabel(
        u"Tune how quickly the screen-edge curtain reacts to your pointer."_s, TextStyle::Caption, group, true));
    box->addWidget(makeStepper(Delay::Open,
        u"Open delay"_s,
        u"How long the pointer must rest at the edge before the curtain slides in. Higher avoids accidental opens "
        u"while reaching for the menu bar."_s,
        group));
    box->addWidget(makeStepper(Delay::Close,
        u"Close delay"_s,
        u"How long after the pointer leaves before the curtain rolls away. Darting back in within this window keeps "
        u"it open."_s,
        group));
    box->addWidget(SetupStyle::divider(Qt::Horizontal, group));

    auto *background = new QVBoxLayout;
    background->setSpacing(4);
    background->addWidget(helpLabel(u"Panel background"_s,
        u"How solid the curtain's background looks — drag left for more see-through, right for more solid. The "
        u"curtain pops open while you drag so you can see the effect live."_s,
        group));
    auto *opacityRow = new QHBoxLayout;
    opacityRow->setSpacing(10);
    opacityRow->addWidget(SetupStyle::symbol(u"circle.dotted"_s, 14, SetupStyle::secondaryText(), group));
    // A reference into the array, not a copy: render() and the accessors find the widgets through
    // m_sliders. The assignment from makeSlider() replaces the whole entry, so the text label can
    // only be set after it.
    SliderRow &opacity = m_sliders[std::size_t(Slider::Background)];
    // makeSlider() connects its storing handler first, and Qt calls slots in the order they were
    // connected. The new opacity is therefore already stored when the preview connection made
    // further down runs.
    opacity = makeSlider(Slider::Background, group);
    opacityRow->addWidget(opacity.slider, 1);
    opacityRow->addWidget(SetupStyle::symbol(u"circle.fill"_s, 14, SetupStyle::secondaryText(), group));
    opacity.text = curtainValueLabel(38, group);
    opacityRow->addWidget(opacity.text);
    background->addLayout(opacityRow);
    // Every change of the opacity shows the curtain again, so it stays up while the value moves.
    connect(opacity.slider, &QSlider::valueChanged, this, &CurtainTuningBox::preview);
    box->addLayout(background);
    box->addWidget(SetupStyle::divider(Qt::Horizontal, group));

    auto *speeds = new QVBoxLayout;
    speeds->setSpacing(10);
    speeds->addWidget(SetupStyle::label(u"Scroll speed"_s, TextStyle::Body, group));
    speeds->addWidget(SetupStyle::secondaryLabel(
        u"The curtain has three ways to scroll — tune each one from slow up to 5× fast. Defaults (1.00×) keep the "
        u"trackpad / scroll-wheel feeling fully native (with momentum and bounce); raising that one trades the "
        u"native bounce for the chosen speed."_s,
        TextStyle::Caption,
        group,
        true));
    speeds->addWidget(speedRow(u"Edge auto-scroll"_s, Slider::EdgeSpeed, group));
    speeds->addWidget(speedRow(u"Pointer movement"_s, Slider::MoveSpeed, group));
    speeds->addWidget(speedRow(u"Trackpad & scroll-wheel"_s, Slider::WheelSpeed, group));
    box->addLayout(speeds);

    auto *resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    m_reset = new QPushButton(u"Reset to defaults"_s, group);
    m_reset->setObjectName(m_reset->text());
    m_reset->setFont(SetupStyle::font(TextStyle::Callout));
    // The sliders and labels do not follow the store by themselves, so the explicit render() is
    // what moves them back. It does so with slider signals blocked, which means a reset does not
    // show the curtain.
    connect(m_reset, &QPushButton::clicked, this, [this] {
        CurtainTuning::reset();
        render();
    });
    resetRow->addWidget(m_reset);
    box->addLayout(resetRow);
    // Gives the labels their first text and moves the sliders from their initial positions to the
    // stored values. It must stay after the creation of the reset button, the last widget render()
    // touches.
    render();
}

const CurtainTuning::Delay &CurtainTuningBox::settingOf(Delay delay)
{
    return delay == Delay::Open ? CurtainTuning::kOpenDelay : CurtainTuning::kCloseDelay;
}

// The switch has no default label, so compilers that check enum switches can point out a new
// enumerator that is not handled here. The wheel case leaves the switch and uses the final return,
// which also gives the function a value on every path.
const CurtainTuning::Fraction &CurtainTuningBox::settingOf(Slider slider)
{
    switch (slider) {
    case Slider::Background:
        return CurtainTuning::kBackground;
    case Slider::EdgeSpeed:
        return CurtainTuning::kEdgeSpeed;
    case Slider::MoveSpeed:
        return CurtainTuning::kMoveSpeed;
    case Slider::WheelSpeed:
        break;
    }
    return CurtainTuning::kWheelSpeed;
}

// Builds one delay row and records its label and arrows in m_steppers. The enumerator's value is
// the array index, so a new Delay needs a larger array as well as an entry in the loop in
// render().
QWidget *CurtainTuningBox::makeStepper(Delay delay, const QString &title, const QString &help, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(helpLabel(title, help, row), 1, Qt::AlignTop);
    line->addSpacing(12);
    Stepper &stepper = m_steppers[std::size_t(delay)];
    stepper.text = curtainValueLabel(64, row);
    stepper.text->setObjectName(title);
    line->addWidget(stepper.text, 0, Qt::AlignTop);
    auto *arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    stepper.up = new QToolButton(row);
    stepper.up->setArrowType(Qt::UpArrow);
    stepper.up->setObjectName(title + u" up"_s);
    stepper.down = new QToolButton(row);
    stepper.down->setArrowType(Qt::DownArrow);
    stepper.down->setObjectName(title + u" down"_s);
    for (QToolButton *button : { stepper.up, stepper.down }) {
        button->setFixedSize(18, 11);
        // Holding an arrow down repeats its clicks, and each one runs step(). At the limit
        // render() disables the arrow.
        button->setAutoRepeat(true);
        arrows->addWidget(button);
    }
    // The delay is captured by value because the click comes long after makeStepper() has
    // returned.
    connect(stepper.up, &QToolButton::clicked, this, [this, delay] { step(delay, 1); });
    connect(stepper.down, &QToolButton::clicked, this, [this, delay] { step(delay, -1); });
    line->addLayout(arrows);
    line->setAlignment(arrows, Qt::AlignTop);
    return row;
}

// Returns an entry with only the slider filled in. The caller has to add the text label before the
// first render().
CurtainTuningBox::SliderRow CurtainTuningBox::makeSlider(Slider which, QWidget *parent)
{
    const CurtainTuning::Fraction &setting = settingOf(which);
    SliderRow row;
    row.slider = new QSlider(Qt::Horizontal, parent);
    row.slider->setObjectName(QString::fromUtf16(setting.key));
    // The range is set before valueChanged is connected. With a minimum above zero, setRange()
    // moves the new slider off 0 and emits that signal; a connected handler would then overwrite
    // the user's stored value with the minimum and call render() while other widgets are still
    // null.
    row.slider->setRange(sliderPosition(setting.minimum), sliderPosition(setting.maximum));
    connect(row.slider, &QSlider::sliderPressed, this, &CurtainTuningBox::preview);
    // Dividing by the double scale undoes sliderPosition(), so position 1250 is stored as 1.25.
    // The signal also fires for keyboard, wheel and programmatic changes, so these are stored as
    // well.
    connect(row.slider, &QSlider::valueChanged, this, [this, which](int position) {
        CurtainTuning::store(settingOf(which), position / kSliderScale);
        render();
    });
    return row;
}

QWidget *CurtainTuningBox::speedRow(const QString &label, Slider which, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    QLabel *name = SetupStyle::label(label, TextStyle::Callout, row);
    name->setFixedWidth(kSpeedLabelWidth);
    line->addWidget(name);
    line->addWidget(SetupStyle::symbol(u"tortoise"_s, 14, SetupStyle::secondaryText(), row));
    SliderRow &slider = m_sliders[std::size_t(which)];
    slider = makeSlider(which, row);
    line->addWidget(slider.slider, 1);
    line->addWidget(SetupStyle::symbol(u"hare"_s, 14, SetupStyle::secondaryText(), row));
    slider.text = curtainValueLabel(48, row);
    line->addWidget(slider.text);
    return row;
}

void CurtainTuningBox::step(Delay delay, int direction)
{
    const CurtainTuning::Delay &setting = settingOf(delay);
    // Starts from the stored value, not from the label's text. With a step of 50, a stored 200
    // becomes 250 on an up click, while a value 20 below the maximum stops at the maximum instead
    // of passing it.
    const int next =
        std::clamp(CurtainTuning::value(setting) + direction * setting.step, setting.minimum, setting.maximum);
    CurtainTuning::store(setting, next);
    render();
}

void CurtainTuningBox::preview()
{
    if (m_curtain)
        m_curtain->preview();
}

void CurtainTuningBox::render()
{
    for (Delay delay : { Delay::Open, Delay::Close }) {
        const CurtainTuning::Delay &setting = settingOf(delay);
        const int value = CurtainTuning::value(setting);
        const Stepper &stepper = m_steppers[std::size_t(delay)];
        stepper.text->setText(CurtainTuning::delayText(value));
        // Comparing with < and > also covers a stored value outside the range: the arrow leading
        // further out is disabled, and the one leading back still works.
        stepper.up->setEnabled(value < setting.maximum);
        stepper.down->setEnabled(value > setting.minimum);
    }
    for (Slider which : { Slider::Background, Slider::EdgeSpeed, Slider::MoveSpeed, Slider::WheelSpeed }) {
        const double value = CurtainTuning::value(settingOf(which));
        const SliderRow &row = m_sliders[std::size_t(which)];
        // While the user holds the handle, its position is left alone, so this method never pulls
        // it away from the pointer.
        if (!row.slider->isSliderDown() && row.slider->value() != sliderPosition(value)) {
            // Without the blocker, setValue() would run the valueChanged handler, which stores the
            // value again and re-enters render(); for the opacity slider it would also show the
            // curtain.
            const QSignalBlocker quiet(row.slider);
            row.slider->setValue(sliderPosition(value));
        }
        row.text->setText(
            which == Slider::Background ? CurtainTuning::percentText(value) : CurtainTuning::speedText(value));
    }
    m_reset->setEnabled(!CurtainTuning::atDefaults());
}

// Reads the label, so the result is what the last render() wrote and not necessarily what is
// stored now.
QString CurtainTuningBox::delayText(Delay delay) const
{
    return m_steppers[std::size_t(delay)].text->text();
}

QToolButton *CurtainTuningBox::stepUp(Delay delay) const
{
    return m_steppers[std::size_t(delay)].up;
}

QToolButton *CurtainTuningBox::stepDown(Delay delay) const
{
    return m_steppers[std::size_t(delay)].down;
}

QSlider *CurtainTuningBox::slider(Slider which) const
{
    return m_sliders[std::size_t(which)].slider;
}

QString CurtainTuningBox::sliderText(Slider which) const
{
    return m_sliders[std::size_t(which)].text->text();
}

QPushButton *CurtainTuningBox::resetButton() const
{
    return m_reset;
}
