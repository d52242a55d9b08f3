#pragma once

#include <QWidget>

class PopoverButton;
class QAbstractButton;

// The orange row at the top of the popover while Log Push mode records: its label opens the
// pane where the mode is managed, its "Switch OFF" button ends the mode. Both are signals; the
// content view does the work and says when a switch-off runs.
class LogPushBanner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogPushBanner)

public:
    explicit LogPushBanner(QWidget *parent = nullptr);

    // While a switch-off runs the button is disabled and shows a spinner and "Switching OFF…".
    void setDisabling(bool disabling);

    QAbstractButton *labelButton() const;
    PopoverButton *switchOffButton() const;

Q_SIGNALS:
    void manageRequested();
    void switchOffRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QAbstractButton *m_label = nullptr;
    PopoverButton *m_switchOff = nullptr;
};
