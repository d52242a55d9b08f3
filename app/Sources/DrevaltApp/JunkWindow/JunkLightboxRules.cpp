/*
 * Computes lightbox stepping, resizing and drag detection on plain values; a drag runs as press,
 * moves, then release.
 */
#include "JunkWindow/JunkLightboxRules.h"

#include <algorithm>
#include <cmath>

namespace JunkLightboxRules
{

int stepped(int index, int count, int amount)
{
    if (count < 2)
        return index;
    // The second modulo lifts a negative remainder: index 0, count 5, amount -1 gives -1, then 4.
    return ((index + amount) % count + count) % count;
}

QSizeF resized(const QSizeF &start, const QPointF &translation)
{
    return { std::max<double>(start.width() + translation.x(), kMinPanelSize.width()),
        std::max<double>(start.height() + translation.y(), kMinPanelSize.height()) };
}

void ThresholdDrag::press(const QPointF &globalPosition)
{
    m_start = globalPosition;
    m_dragging = false;
}

std::optional<QPointF> ThresholdDrag::move(const QPointF &globalPosition)
{
    if (!m_start)
        return std::nullopt;
    const QPointF translation = globalPosition - *m_start;
    // The distance is tested only until dragging starts, so moving back near the start keeps
    // reporting translations.
    if (!m_dragging && std::hypot(translation.x(), translation.y()) < kDragThreshold)
        return std::nullopt;
    m_dragging = true;
    return translation;
}

bool ThresholdDrag::release()
{
    const bool was = m_dragging;
    m_start.reset();
    m_dragging = false;
    return was;
}

bool ThresholdDrag::isDragging() const
{
    return m_dragging;
}

} // namespace JunkLightboxRules
