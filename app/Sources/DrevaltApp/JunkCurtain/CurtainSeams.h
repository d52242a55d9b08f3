#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QPointF>
#include <QRectF>

#include "JunkCurtain/CurtainGeometry.h"

// What the curtain needs of the display, its window and time, so its rules run without either.

// The screens and the pointer, in y-up global coordinates.
class CurtainDisplay
{
public:
    virtual ~CurtainDisplay() = default;
    virtual QList<CurtainScreen> screens() const = 0;
    // The index of the main screen in screens(); none without a screen.
    virtual std::optional<qsizetype> mainScreen() const = 0;
    virtual QPointF pointer() const = 0;
    // False where the pointer cannot be read from outside our windows (Wayland).
    virtual bool canPoll() const = 0;
};

// The curtain's window and the strip in it.
class CurtainPanel
{
public:
    enum class Easing { Out, In };
    virtual ~CurtainPanel() = default;
    virtual bool isVisible() const = 0;
    virtual QRectF frame() const = 0;
    virtual void setFrame(const QRectF &frame) = 0;
    // A new strip for this edge, its content kept below `topInset`.
    virtual void setContent(CurtainGeometry::Side side, double topInset) = 0;
    virtual void setAlpha(double alpha) = 0;
    // Shown above other windows without taking the keyboard.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // Moves to `to` over `durationMs`, then runs `done` (not when the panel goes first).
    virtual void animate(const QRectF &to, int durationMs, Easing easing, std::function<void()> done) = 0;
};

// Delayed and repeated work on the main thread; a cancelled token never runs.
class CurtainClock
{
public:
    using Token = quint64;
    virtual ~CurtainClock() = default;
    virtual Token after(int ms, std::function<void()> run) = 0;
    virtual Token every(int ms, std::function<void()> run) = 0;
    virtual void cancel(Token token) = 0;
};
