#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

class QPushButton;
class StatusModel;

// Stands in for the start-service prompt until it is built: "Start Service" calls the
// service-loaded action as if the service came up, "Quit Velmora" the quit action.
class ServiceStartPromptViewFake final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceStartPromptViewFake)

public:
    ServiceStartPromptViewFake(
        std::function<void()> serviceLoaded, std::function<void()> quit, StatusModel *model, QWidget *parent = nullptr);

    void pressStartService();
    void pressQuit();

private:
    QPointer<StatusModel> m_model;
    QPushButton *m_start = nullptr;
    QPushButton *m_quit = nullptr;
};
