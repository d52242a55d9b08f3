#pragma once

#include <array>

#include <QWidget>

#include "Preferences/CurtainTuning.h"

class JunkCurtain;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

// The "Zozi Zore Edge Curtain" box of the Advanced tab: two delays in 50-ms steps, the
// panel's opacity and three scroll speeds, each written to the user's defaults as it
// changes, and "Reset to defaults". Starting to drag any slider slides the curtain in for a
// look (and every opacity change does again); the curtain reads the values itself.
class CurtainTuningBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CurtainTuningBox)

public:
    enum class Delay { Open, Close };
    enum class Slider { Background, EdgeSpeed, MoveSpeed, WheelSpeed };

    // `curtain` may be null: then nothing previews.
    explicit CurtainTuningBox(JunkCurtain *curtain, QWidget *parent = nullptr);

    QString delayText(Delay delay) const;
    QToolButton *stepUp(Delay delay) const;
    QToolButton *stepDown(Delay delay) const;
    QSlider *slider(Slider slider) const;
    QString sliderText(Slider slider) const;
    QPushButton *resetButton() const;

    // Redraws every control from the stored values.
    void render();

private:
    struct Stepper {
        QLabel *text = nullptr;
        QToolButton *up = nullptr;
        QToolButton *down = nullptr;
    };
    struct SliderRow {
        QSlider *slider = nullptr;
        QLabel *text = nullptr;
    };
    static const CurtainTuning::Delay &settingOf(Delay delay);
    static const CurtainTuning::Fraction &settingOf(Slider slider);
    QWidget *makeStepper(Delay delay, const QString &title, const QString &help, QWidget *parent);
    SliderRow makeSlider(Slider slider, QWidget *parent);
    QWidget *speedRow(const QString &label, Slider slider, QWidget *parent);
    void step(Delay delay, int direction);
    void preview();

    JunkCurtain *m_curtain = nullptr;
    std::array<Stepper, 2> m_steppers;
    std::array<SliderRow, 4> m_sliders;
    QPushButton *m_reset = nullptr;
};
