#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QRect>

class QPropertyAnimation;
class QWidget;

// Widens the inspector's window by the side panel's width when the panel opens and gives the
// width back when it closes, but only when the widened window fits the screen's available
// area (1 pixel of slack), is neither maximised nor full screen, and the platform tells
// window positions (not Wayland). The state the panel starts with never resizes anything; a
// window that did not grow does not shrink. Never narrower than 640.
class WindowSizeController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowSizeController)

public:
    static constexpr int kMinimumWindowWidth = 640;
    static constexpr int kAnimationMs = 220;

    // `host`: a widget inside the window to act on.
    explicit WindowSizeController(QWidget *host);

    // Schedules apply() for the next turn of the event loop, after the current layout pass.
    void update(bool isOpen, double panelWidth);
    void apply(bool isOpen, double panelWidth);

    bool didGrowLastOpen() const;
    // A resize still animating.
    bool isAnimating() const;

private:
    void resizeWidth(QWidget *window, int width);

    QPointer<QWidget> m_host;
    std::optional<bool> m_lastApplied;
    bool m_didGrowLastOpen = false;
    QPointer<QPropertyAnimation> m_animation;
};
