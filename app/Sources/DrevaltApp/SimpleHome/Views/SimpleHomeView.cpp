#include "SimpleHome/Views/SimpleHomeView.h"

#include "Service/StatusModel.h"

SimpleHomeView::SimpleHomeView(StatusModel *statusModel, HomeHost &host, QWidget *parent)
    : QWidget(parent)
    , m_statusModel(statusModel)
    , m_host(host)
{
}

SimpleHomeView::~SimpleHomeView() = default;

StatusModel *SimpleHomeView::statusModel() const
{
    return m_statusModel;
}

HomeHost &SimpleHomeView::host() const
{
    return m_host;
}
