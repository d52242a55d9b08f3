#pragma once

#include <optional>

#include <QPointF>
#include <QSize>
#include <QSizeF>

// The lightbox's arithmetic, kept apart from its widgets: stepping with wrap-around, the
// panel's size floor and the drags that start only past a threshold.
namespace JunkLightboxRules
{

inline constexpr QSize kPanelSize { 760, 560 };
inline constexpr QSize kMinPanelSize { 440, 320 };
// Points a press must travel before it moves or resizes anything.
inline constexpr double kDragThreshold = 10;

// `index` moved by `amount` within `count`, wrapping at both ends; `index` itself with fewer
// than two.
int stepped(int index, int count, int amount);
// The panel size a resize drag gives: the start plus the translation, each side held at its
// floor on its own, with no ceiling.
QSizeF resized(const QSizeF &start, const QPointF &translation);

// A press that turns into a drag once it has travelled kDragThreshold from where it began;
// the translation is measured from that point, so the first step already holds the threshold.
class ThresholdDrag
{
public:
    void press(const QPointF &globalPosition);
    // The translation once dragging; none before the threshold or without a press.
    std::optional<QPointF> move(const QPointF &globalPosition);
    // True when the press had become a drag.
    bool release();
    bool isDragging() const;

private:
    std::optional<QPointF> m_start;
    bool m_dragging = false;
};

} // namespace JunkLightboxRules
