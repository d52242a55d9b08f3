#pragma once

#include <QPointer>
#include <QWidget>

class PopoverButton;
class QLabel;
class StatusModel;

// Shown while the service is installed but its agent is not loaded: what that means, the
// Start Service button and what the last command printed.
class ServiceStoppedCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceStoppedCard)

public:
    explicit ServiceStoppedCard(StatusModel *model, QWidget *parent = nullptr);

    // Follows the model's commands in flight and output.
    void render();
    PopoverButton *startButton() const;
    QLabel *outputText() const;

private:
    QPointer<StatusModel> m_model;
    PopoverButton *m_start = nullptr;
    QLabel *m_output = nullptr;
};
