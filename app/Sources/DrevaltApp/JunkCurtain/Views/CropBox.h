#pragma once

#include <functional>
#include <optional>

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "JunkCurtain/CropBoxGeometry.h"

// The crop overlay of the image editor's canvas: a box with four round corner handles over
// the whole canvas. Dragging inside the box moves it, a handle resizes it from its corner;
// a drag begins once the pointer has moved 10 points. It never changes its own rectangle:
// each new one goes to `onChange`, and the editor sets it back through setRect().
class CropBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CropBox)

public:
    using ChangeHandler = std::function<void(const QRectF &rect)>;

    explicit CropBox(QWidget *parent = nullptr);
    ~CropBox() override;

    QRectF boxRect() const;
    QRectF bounds() const;
    void setGeometryOfBox(const QRectF &rect, const QRectF &bounds);
    void setOnChange(ChangeHandler onChange);
    // The box as it was when the current drag began; none between drags.
    std::optional<QRectF> dragStart() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // What a press grabbed: a corner, the box, or nothing.
    enum class Grab { none, box, corner };

    void endDrag();

    QRectF m_rect;
    QRectF m_bounds;
    ChangeHandler m_onChange;
    std::optional<QRectF> m_dragStart;
    Grab m_grab = Grab::none;
    CropCorner m_corner = CropCorner::topLeft;
    QPointF m_pressPoint;
    bool m_dragging = false;
};
