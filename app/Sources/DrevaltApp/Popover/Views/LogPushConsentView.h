#pragma once

#include <QWidget>

class PopoverButton;

// What the popover shows under its header while Log Push mode waits for the user's consent:
// what the mode does, then "Disable Log Push mode" and "Continue with Log Push mode". The
// buttons are signals; the content view does the work and says when a switch-off runs.
class LogPushConsentView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogPushConsentView)

public:
    explicit LogPushConsentView(QWidget *parent = nullptr);

    // While a switch-off runs both buttons are disabled, the first with a spinner and "Disabling…".
    void setDisabling(bool disabling);

    PopoverButton *disableButton() const;
    PopoverButton *continueButton() const;

Q_SIGNALS:
    void disableRequested();
    void continueRequested();

private:
    PopoverButton *m_disable = nullptr;
    PopoverButton *m_continue = nullptr;
};
