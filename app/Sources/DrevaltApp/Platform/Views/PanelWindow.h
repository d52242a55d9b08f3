#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

// A floating, non-activating panel: frameless, above other windows, never taking the keyboard
// focus, and shown on every virtual desktop. By default it lets every mouse event through to
// what lies under it; a panel made to take input gets its clicks. Its background is transparent
// while a compositing manager runs (else it paints its own); the content paints its own shape.
class PanelWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelWindow)

public:
    enum class Input { PassThrough, Accept };

    explicit PanelWindow(QWidget *parent = nullptr);
    explicit PanelWindow(Input input, QWidget *parent = nullptr);
    ~PanelWindow() override;

    // Shows the panel without activating it, on every desktop.
    void orderFront();

    // Global geometry with the origin at the bottom left of the primary screen and y upwards,
    // as the panels' placement rules have it, to and from Qt's (top left, y downwards).
    static QRect toQtGeometry(const QRectF &frame);
    static QRectF fromQtGeometry(const QRect &geometry);
    static QPointF fromQtPoint(const QPoint &point);
    // The window's frame in y-up terms; setFrame() places it so.
    QRectF frame() const;
    void setFrame(const QRectF &frame);
};
