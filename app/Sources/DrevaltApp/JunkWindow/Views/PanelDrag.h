#pragma once

#include <QPoint>
#include <QPointF>

class QWidget;

// Where a drag takes a floating panel: inside its host the panel's offset follows the drag;
// framed (the panel is its own window) the window follows it from where it stood when the
// drag began.
class PanelDrag final
{
public:
    QPointF offset() const;
    // One step of the drag; true when the offset moved and the panel wants placing again.
    bool dragged(QWidget &window, bool framed, const QPointF &translation);
    void ended();

private:
    QPointF m_offset;
    QPointF m_startOffset;
    QPoint m_windowStart;
};
