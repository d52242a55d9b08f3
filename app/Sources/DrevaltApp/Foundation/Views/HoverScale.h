#pragma once

#include <QObject>
#include <QPointer>

class QPainter;
class QVariantAnimation;
class QWidget;

// Enlarges a widget's drawing while the pointer is over it: `scale` about its centre, 1.0
// otherwise, each change eased out over 0.12 s. A new instance starts unhovered. The widget
// shows the pointing-hand cursor and paints through apply().
class HoverScale final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HoverScale)

public:
    HoverScale(QWidget *target, double scale);

    bool isHovered() const;
    double currentScale() const;
    void apply(QPainter &painter) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHovered(bool hovered);

    QPointer<QWidget> m_target;
    const double m_scale;
    bool m_hovered = false;
    double m_current = 1.0;
    QVariantAnimation *m_ease = nullptr;
};
