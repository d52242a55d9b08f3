#pragma once

#include <QGraphicsOpacityEffect>
#include <QPointer>

class QPainter;
class QWidget;

// An opacity effect for a widget that may be shown inside a graphics scene (the simple window
// scales its content through a proxy). There Qt's own effect goes wrong: opaque, it draws the
// widget with the painter moved to the widget's place twice, a copy at twice its offset that
// later updates, which cover only the widget, never erase; fading, it draws the widget through
// a pixmap at its unscaled size, cut to its scaled one. Inside a scene this effect draws the
// widget straight through the scene's painter at its opacity, moved once; elsewhere it is the
// plain effect.
class SceneOpacityEffect final : public QGraphicsOpacityEffect
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SceneOpacityEffect)

public:
    // Owned by `target`, which it is meant for.
    explicit SceneOpacityEffect(QWidget *target);

protected:
    void draw(QPainter *painter) override;

private:
    QPointer<QWidget> m_target;
};
