#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QPainter;
class QRectF;
class QVariantAnimation;

// A button's press bounce: while the button is down its label is drawn at `scale` about its
// centre, at rest at full size; every change of the down state springs there from wherever the
// label is. Adds no background or border. The button shows the pointing-hand cursor. The
// button paints through apply().
class PressBounceStyle final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PressBounceStyle)

public:
    // Every use in the simple-mode views passes 0.94.
    static constexpr double kPressedScale = 0.94;

    explicit PressBounceStyle(QAbstractButton *button, double scale = kPressedScale);

    double pressedScale() const;
    // The label's scale now.
    double currentScale() const;
    // Scales `painter` about the button's centre by currentScale().
    void apply(QPainter &painter) const;
    // Scales `painter` by `scale` about the centre of `box`.
    static void scaleAbout(QPainter &painter, const QRectF &box, double scale);

private:
    void retarget(double target);

    QPointer<QAbstractButton> m_button;
    const double m_scale;
    double m_current = 1.0;
    QVariantAnimation *m_spring = nullptr;
};
