/*
 * Shows a heading and one line of text that follows the status model, and keeps the given actions
 * for callers to reach.
 */
#include "Popover/Views/ContentViewFake.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;

ContentViewFake::ContentViewFake(StatusModel *model, ContentViewActions actions, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
{
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(u"Velmora"_s, this);
    heading->setObjectName(u"popoverHeading"_s);
    layout->addWidget(heading);
    auto *status = new QLabel(this);
    layout->addWidget(status);
    layout->addStretch();
    // Null model, model destroyed since (the guarded pointer then reads null) and model without a
    // status all give the same text.
    const auto showStatus = [this, status] {
        if (!m_model || !m_model->status())
            status->setText(u"No status yet"_s);
        else
            status->setText(m_model->status()->mounted ? u"Drive connected"_s : u"Drive not connected"_s);
    };
    if (m_model)
        connect(m_model, &StatusModel::statusChanged, this, showStatus);
    // The signal reports later changes only, so the first text is set here.
    showStatus();
}

const ContentViewActions &ContentViewFake::actions() const
{
    return m_actions;
}

// Does nothing when the action is unset.
void ContentViewFake::reportContentHeight(double height) const
{
    if (m_actions.reportContentHeight)
        m_actions.reportContentHeight(height);
}
