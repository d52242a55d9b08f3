#pragma once

#include <QWidget>

// The strip's translucent background: a dark fill at the curtain's opacity, drawn over its
// rect with the given corner radius. Where no compositing manager runs a translucent window
// shows no desktop behind it, so the fill is drawn opaque there.
class CurtainVibrancy final : public QWidget
{
    Q_OBJECT

public:
    explicit CurtainVibrancy(QWidget *parent = nullptr);

    static QColor fillColour();

    double opacity() const;
    void setOpacity(double opacity);
    void setCornerRadius(double radius);
    // The part of the widget the fill covers (all of it by default); the rounded corners are
    // those of the whole widget.
    void setStrip(const QRectF &strip);
    // The alpha the fill is drawn with now.
    double paintedAlpha() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity = 0.32;
    double m_radius = 0;
    QRectF m_strip;
};
