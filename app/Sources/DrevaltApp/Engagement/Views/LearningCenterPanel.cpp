#include "Engagement/Views/LearningCenterPanel.h"

LearningCenterPanel::LearningCenterPanel(EngagementStore &engagement,
    std::optional<QString> focusID,
    double beakOffset,
    double maximumHeight,
    std::function<void()> close,
    ActionHandler handler,
    QWidget *parent)
    : QWidget(parent)
    , m_engagement(engagement)
    , m_focusID(std::move(focusID))
    , m_beakOffset(beakOffset)
    , m_maximumHeight(maximumHeight)
    , m_close(std::move(close))
    , m_handler(std::move(handler))
{
}

LearningCenterPanel::~LearningCenterPanel() = default;

const std::optional<QString> &LearningCenterPanel::focusID() const
{
    return m_focusID;
}

double LearningCenterPanel::beakOffset() const
{
    return m_beakOffset;
}

double LearningCenterPanel::maximumPanelHeight() const
{
    return m_maximumHeight;
}

void LearningCenterPanel::setFocusID(const std::optional<QString> &id)
{
    m_focusID = id;
    argumentsChanged();
}

void LearningCenterPanel::setPlacement(double beakOffset, double maximumHeight)
{
    m_beakOffset = beakOffset;
    m_maximumHeight = maximumHeight;
    argumentsChanged();
}

EngagementStore &LearningCenterPanel::engagement() const
{
    return m_engagement;
}

void LearningCenterPanel::requestClose()
{
    if (m_close)
        m_close();
}

void LearningCenterPanel::perform(const NotifAction &action)
{
    if (m_handler)
        m_handler(action);
}
