#pragma once

#include <QWidget>

// The conversation with Quillo on the Home tab: its turns, the answer in preparation and the greeting.
class ConversationPanel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConversationPanel)

public:
    using QWidget::QWidget;
    ~ConversationPanel() override = default;
};
