#pragma once

#include "SimpleHome/Views/ConversationPanel.h"

class HomeScreen;

// Stands in for the view until it is built: its name, and its construction recorded in
// NeighbourCallLog.
class ConversationPanelFake final : public ConversationPanel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConversationPanelFake)

public:
    explicit ConversationPanelFake(HomeScreen &screen, QWidget *parent = nullptr);
};
