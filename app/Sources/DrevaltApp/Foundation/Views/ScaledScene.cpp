/*
 * Finds a widget's screen rectangle, going by way of the graphics scene's host window when the
 * widget lives in a proxy.
 */
#include "Foundation/Views/ScaledScene.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWidget>

QRect screenRectOf(const QWidget &widget)
{
    if (QGraphicsProxyWidget *proxy = widget.window()->graphicsProxyWidget()) {
        if (proxy->scene() && !proxy->scene()->views().isEmpty()) {
            for (QWidget *up = proxy->scene()->views().constFirst(); up; up = up->parentWidget()) {
                if (const auto *root = dynamic_cast<const ScaledSceneHost *>(up)) {
                    const QPoint topLeft = root->mapContentToGlobal(&widget, QPointF(0, 0));
                    const QPoint bottomRight = root->mapContentToGlobal(&widget, QPointF(widget.width(), widget.height()));
                    // QRect's corner constructor includes both corners, hence the step back: a
                    // width mapped from 0 to 150 ends at 149.
                    return QRect(topLeft, bottomRight - QPoint(1, 1));
                }
            }
        }
    }
    return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
}
