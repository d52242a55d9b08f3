#pragma once

#include <QPointer>
#include <QWidget>

class HomeHost;
class StatusModel;

// The simple window's Home tab: the storage overview, the care routine and the assistant.
// Built by the simple window with its status model and itself as the host of the tool
// windows it opens; its other stores are shared instances.
class SimpleHomeView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleHomeView)

public:
    ~SimpleHomeView() override;

protected:
    SimpleHomeView(StatusModel *statusModel, HomeHost &host, QWidget *parent);

    StatusModel *statusModel() const;
    HomeHost &host() const;

private:
    QPointer<StatusModel> m_statusModel;
    HomeHost &m_host;
};
