#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>

class QWidget;

// A window that shows its widgets inside a scaled graphics scene (the simple window's root)
// maps their points to the screen; views below it reach it only through this.
class ScaledSceneHost
{
public:
    virtual ~ScaledSceneHost() = default;

    // Where a point of a content widget is on the screen.
    virtual QPoint mapContentToGlobal(const QWidget *widget, QPointF point) const = 0;
};

// Where `widget` is on the screen: inside a scaled scene through the host whose view shows
// the scene, elsewhere by the widget's own mapping.
QRect screenRectOf(const QWidget &widget);
