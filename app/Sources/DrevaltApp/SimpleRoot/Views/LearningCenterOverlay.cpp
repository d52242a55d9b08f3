#include "SimpleRoot/Views/LearningCenterOverlay.h"

#include <QMouseEvent>

#include "Engagement/Views/LearningCenterPanel.h"

LearningCenterOverlay::LearningCenterOverlay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LearningCenterOverlay"));
    hide();
}

void LearningCenterOverlay::present(LearningCenterPanel *panel, QPointF topLeft)
{
    dismiss();
    m_panel = panel;
    panel->setParent(this);
    move(topLeft);
    panel->show();
    show();
    raise();
}

void LearningCenterOverlay::move(QPointF topLeft)
{
    if (m_panel)
        m_panel->move(topLeft.toPoint());
}

void LearningCenterOverlay::dismiss()
{
    // Deleted later: the close or a call to action may be the click still being delivered to
    // the panel through the scaled content's proxy, which would touch a deleted button.
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel.clear();
    }
    hide();
}

LearningCenterPanel *LearningCenterOverlay::panel() const
{
    return m_panel;
}

void LearningCenterOverlay::mousePressEvent(QMouseEvent *event)
{
    // The panel takes its own clicks; this layer sees only those beside it.
    event->accept();
    emit outsideClicked();
}
