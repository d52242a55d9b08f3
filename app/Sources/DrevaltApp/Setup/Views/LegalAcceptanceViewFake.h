#pragma once

#include <functional>

#include <QWidget>

class QPushButton;

// Stands in for the legal acceptance view until it is built: "Accept" and "Decline" buttons
// that call the actions.
class LegalAcceptanceViewFake final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LegalAcceptanceViewFake)

public:
    LegalAcceptanceViewFake(std::function<void()> accept, std::function<void()> decline, QWidget *parent = nullptr);

    // Hooks: the user presses the button.
    void pressAccept();
    void pressDecline();

private:
    QPushButton *m_accept = nullptr;
    QPushButton *m_decline = nullptr;
};
