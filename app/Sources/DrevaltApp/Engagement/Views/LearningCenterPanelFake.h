#pragma once

#include "Engagement/Views/LearningCenterPanel.h"

// Stands in until the Learning Center is built: an empty panel with its beak, sized within
// its maximum height; tests choose actions and the close through it. Records its construction
// in NeighbourCallLog.
class LearningCenterPanelFake final : public LearningCenterPanel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LearningCenterPanelFake)

public:
    static constexpr int kBodyHeight = 360;

    LearningCenterPanelFake(EngagementStore &engagement,
        std::optional<QString> focusID,
        double beakOffset,
        double maximumHeight,
        std::function<void()> close,
        ActionHandler handler,
        QWidget *parent = nullptr);

    // As if the user chose `action` in the panel.
    void choose(const NotifAction &action);
    // As if the user pressed the panel's own close button.
    void chooseClose();

protected:
    void argumentsChanged() override;
    void paintEvent(QPaintEvent *event) override;
};
