#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "Foundation/AppNotification.h"

class EngagementStore;

// The Learning Center: learning content, tips and what's new, opened under the simple
// window's Learning Center button. Its host places it (420 points wide), points its beak at
// the button, caps its height and performs the actions chosen in it.
class LearningCenterPanel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LearningCenterPanel)

public:
    static constexpr int kWidth = 420;

    using ActionHandler = std::function<void(const NotifAction &)>;

    ~LearningCenterPanel() override;

    const std::optional<QString> &focusID() const;
    // From the panel's left edge.
    double beakOffset() const;
    double maximumPanelHeight() const;

    // The item to show; none for the panel's default view.
    void setFocusID(const std::optional<QString> &id);
    void setPlacement(double beakOffset, double maximumHeight);

protected:
    LearningCenterPanel(EngagementStore &engagement,
        std::optional<QString> focusID,
        double beakOffset,
        double maximumHeight,
        std::function<void()> close,
        ActionHandler handler,
        QWidget *parent);

    EngagementStore &engagement() const;
    // The host's close action.
    void requestClose();
    // The host's handler for an action chosen in the panel.
    void perform(const NotifAction &action);
    // After setFocusID or setPlacement.
    virtual void argumentsChanged() = 0;

private:
    EngagementStore &m_engagement;
    std::optional<QString> m_focusID;
    double m_beakOffset;
    double m_maximumHeight;
    std::function<void()> m_close;
    ActionHandler m_handler;
};
