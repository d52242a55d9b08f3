#include "Foundation/Views/SceneOpacityEffect.h"

#include <QPainter>
#include <QWidget>

SceneOpacityEffect::SceneOpacityEffect(QWidget *target)
    : QGraphicsOpacityEffect(target)
    , m_target(target)
{
}

void SceneOpacityEffect::draw(QPainter *painter)
{
    QWidget *root = m_target ? m_target->window() : nullptr;
    if (!root || !root->graphicsProxyWidget()) {
        QGraphicsOpacityEffect::draw(painter);
        return;
    }
    if (opacity() <= 0)
        return;
    painter->save();
    // The painter comes moved to the widget's place, and drawing the widget moves it there again.
    painter->translate(-QPointF(m_target->mapTo(root, QPoint(0, 0))));
    // Each part of the widget paints through this painter and takes its opacity.
    painter->setOpacity(painter->opacity() * opacity());
    drawSource(painter);
    painter->restore();
}
