#pragma once

#include <functional>

#include <QWidget>

// The frame with four round corner handles that the rich-text editor lays over a selected
// image. Dragging the bottom-right handle reports new image widths; every other click falls
// through to the text underneath.
class ImageHandleOverlay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageHandleOverlay)

public:
    static constexpr qreal kHandle = 9;
    static constexpr qreal kHitRadius = 13;
    static constexpr qreal kMinimumWidth = 40;

    explicit ImageHandleOverlay(QWidget *parent = nullptr);
    ~ImageHandleOverlay() override;

    // Called with each new width while the handle is dragged.
    void setOnResize(std::function<void(qreal width)> onResize);

    // Whether a click at `point` (in the parent's coordinates) is the overlay's: within 13
    // points of the bottom-right handle's centre.
    bool hitTest(const QPointF &point) const;
    bool isDragging() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    std::function<void(qreal)> m_onResize;
    bool m_dragging = false;
    qreal m_startWidth = 0;
    qreal m_startX = 0;
};
