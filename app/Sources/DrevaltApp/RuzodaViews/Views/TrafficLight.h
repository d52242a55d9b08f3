#pragma once

#include <QColor>
#include <QWidget>

#include "RuzodaViews/RuzodaCardTexts.h"

class QSequentialAnimationGroup;

// A small three-lamp light, red over yellow over green, with a glow in the lit lamp's colour.
// The lit lamp of a pulsing light breathes between full and 0.28 opacity.
class TrafficLight final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrafficLight)

public:
    using LightState = RuzodaCardTexts::LightState;

    TrafficLight(double width, double lampHeight, QColor onColor, QWidget *parent = nullptr);

    void setLight(LightState state, bool pulse);
    LightState state() const;
    bool pulse() const;
    // The breathing opacity; it runs from the first show whatever `pulse` says.
    double pulseOpacity() const;
    bool pulseRunning() const;
    // The lit lamp's colour (also the glow's).
    QColor litColor() const;
    // Each band's opacity, top to bottom.
    QList<double> bandOpacities() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    double m_width;
    double m_lampHeight;
    QColor m_onColor;
    LightState m_state = LightState::Yellow;
    bool m_pulse = false;
    double m_pulseOpacity = 1.0;
    QSequentialAnimationGroup *m_breath = nullptr;
};
