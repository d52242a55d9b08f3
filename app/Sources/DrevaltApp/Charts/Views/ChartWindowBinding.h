#pragma once

#include <QObject>

#include "Charts/ChartWindow.h"

class QVariantAnimation;

// One chart window shared by the charts that show it, so they zoom and pan together. Set at
// once (swipes, pinches) or animated with an ease-out curve (drag-zoom, reset); a new value
// stops a running animation.
class ChartWindowBinding final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChartWindowBinding)

public:
    explicit ChartWindowBinding(QObject *parent = nullptr);
    ~ChartWindowBinding() override;

    const ChartWindow &window() const;
    // The value an animation is heading for; the current one while none runs.
    ChartWindow target() const;
    bool isAnimating() const;

    void set(const ChartWindow &window);
    void animateTo(const ChartWindow &window, int milliseconds);

Q_SIGNALS:
    void changed(const ChartWindow &window);

private:
    void apply(const ChartWindow &window);

    ChartWindow m_window;
    ChartWindow m_from;
    ChartWindow m_target;
    QVariantAnimation *m_animation = nullptr;
};
