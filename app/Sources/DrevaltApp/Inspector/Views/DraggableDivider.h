#pragma once

#include <optional>

#include <QWidget>

// The handle between the scan column and the side panel: a 6-pixel hit area drawing a 1-pixel
// line, with the resize cursor while the pointer is over it. Dragging to the left widens the
// panel; a drag's widths are held between the minimum and the maximum, and a width set from
// outside is shown as it is until the next drag.
class DraggableDivider final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DraggableDivider)

public:
    static constexpr int kHitWidth = 6;

    DraggableDivider(double minWidth, double maxWidth, QWidget *parent = nullptr);

    double panelWidth() const;
    void setPanelWidth(double width);
    double minWidth() const;
    double maxWidth() const;
    bool isHovering() const;
    bool isDragging() const;

Q_SIGNALS:
    // A drag changed the width.
    void widthDragged(double width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void dragTo(double globalX);

    double m_width = 0;
    double m_minWidth = 0;
    double m_maxWidth = 0;
    std::optional<double> m_dragStartWidth;
    double m_dragStartX = 0;
    bool m_isHovering = false;
};
