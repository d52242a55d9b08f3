#pragma once

#include <functional>
#include <optional>

#include <QWidget>

// A transparent input layer over a chart: hover, horizontal swipes, pinches, double clicks and
// drags come out as fractions of its width (0 at the left edge, 1 at the right, clamped). It
// paints nothing and decides nothing; the owner replaces the callbacks whenever its state
// changes. A mostly vertical wheel is left to the enclosing scroll area.
//
// Pinching: where the platform sends native zoom gestures they are passed through; X11 sends
// none, so Ctrl with a vertical wheel pinches there, one notch a magnification of 0.1.
// A double click arrives from Qt as press, release, double click, release: the double click
// is the second press and resets; a third click is a new press.
class ChartInteractionLayer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChartInteractionLayer)

public:
    struct Callbacks {
        // The pointer's position, or none once it leaves or a press begins.
        std::function<void(std::optional<double> x)> onHover;
        // A horizontal swipe in widths, with the sign of the wheel's horizontal delta.
        std::function<void(double dx)> onScrollX;
        // A pinch's magnification change, positive to zoom in.
        std::function<void(double magnification)> onMagnify;
        std::function<void()> onReset;
        std::function<void(double start, double current)> onDragChanged;
        std::function<void(double start, double end)> onDragEnded;
    };

    // One wheel notch as a magnification, when Ctrl turns the wheel into a pinch.
    static constexpr double kMagnificationPerNotch = 0.1;
    // Pixels per wheel line when the device reports only angles: a scroll area's own step.
    static constexpr int kPixelsPerLine = 20;

    explicit ChartInteractionLayer(QWidget *parent = nullptr);
    ~ChartInteractionLayer() override;

    void setCallbacks(Callbacks callbacks);

    // x as a fraction of `width`, clamped to 0…1; 0 for a width of 0 or less.
    static double fraction(double x, double width);

protected:
    bool event(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    double position(double x) const;

    Callbacks m_callbacks;
    // Where the press in progress began; none while no button is down.
    std::optional<double> m_dragStart;
};
