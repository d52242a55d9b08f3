#pragma once

#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include "JunkCurtain/EdgeScrollStep.h"

class QScrollArea;
class QScrollBar;

// Drives a one-axis scroll area of the curtain: every 30 ms the pure step decides on the edge
// push, pointer following and inertia; an application event filter sees every wheel event, to
// pause the automatic scrolling and, at a wheel speed other than 1, to scroll the strip itself.
class EdgeAutoScroll final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EdgeAutoScroll)

public:
    // The pointer's position on screen; the cursor's unless a test gives its own.
    using PointerSource = std::function<QPoint()>;

    EdgeAutoScroll(QScrollArea *area, bool horizontal, QObject *parent = nullptr);
    ~EdgeAutoScroll() override;

    bool horizontal() const;
    void setHorizontal(bool horizontal);
    void setPointerSource(PointerSource source);
    const EdgeScrollStep::State &state() const;
    bool running() const;
    // Ends the tick and the wheel filter.
    void stop();

    // One tick now, as the timer runs it.
    void tick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollBar *bar() const;
    bool handleWheel(QObject *watched, QEvent *event);

    QPointer<QScrollArea> m_area;
    bool m_horizontal;
    PointerSource m_pointer;
    EdgeScrollStep::State m_state;
    QTimer m_timer;
    bool m_filtering = false;
    std::optional<QElapsedTimer> m_lastWheel;
};
