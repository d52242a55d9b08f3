#pragma once

#include <QWidget>

class QVariantAnimation;

// The drive card's busy status: a green and a yellow dot, 7 points each, pulsing in opposite
// phase (0.55 s each way, eased, for as long as they are shown).
class MountingDots final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MountingDots)

public:
    explicit MountingDots(QWidget *parent = nullptr);

    bool isAnimating() const
    {
        return m_isAnimating;
    }
    // The dots' opacities now: green, then yellow.
    std::pair<qreal, qreal> opacities() const;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isAnimating = false;
    // 0 with the green dot faint, 1 with it full.
    qreal m_phase = 0;
    QVariantAnimation *m_animation = nullptr;
};
