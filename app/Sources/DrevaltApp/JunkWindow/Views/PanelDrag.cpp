/*
 * Measures each step from a start kept until ended(), so the translation must be the drag's total
 * so far, not the change since the last step.
 */
#include "JunkWindow/Views/PanelDrag.h"

#include <QWidget>

QPointF PanelDrag::offset() const
{
    return m_offset;
}

bool PanelDrag::dragged(QWidget &window, bool framed, const QPointF &translation)
{
    if (framed) {
        if (m_windowStart.isNull())
            m_windowStart = window.pos();
        window.move(m_windowStart + translation.toPoint());
        return false;
    }
    m_offset = m_startOffset + translation;
    return true;
}

void PanelDrag::ended()
{
    m_windowStart = QPoint();
    m_startOffset = m_offset;
}
