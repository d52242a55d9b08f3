#pragma once

#include <QWidget>

class QVariantAnimation;

// The green dot on a tool tile while its kind of job runs: it breathes between a small dim
// state (0.85 scale, 0.4 opacity) and the full one every 0.7 s while active and fades out when
// it stops. Hidden from accessibility.
class ActivityDot final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityDot)

public:
    static constexpr int kDiameter = 7;

    explicit ActivityDot(bool active, QWidget *parent = nullptr);

    bool active() const;
    void setActive(bool active);
    bool pulse() const;
    // What is painted now.
    double currentOpacity() const;
    double currentScale() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyPulse();

    bool m_active = false;
    bool m_pulse = false;
    // 0: the small dim state, 1: full; the opacity fades separately while inactive.
    double m_breath = 1;
    double m_fade = 0;
    QVariantAnimation *m_breathing = nullptr;
    QVariantAnimation *m_fading = nullptr;
};
