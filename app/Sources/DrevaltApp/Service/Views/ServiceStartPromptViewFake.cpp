#include "Service/Views/ServiceStartPromptViewFake.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Service/StatusModel.h"

using namespace Qt::StringLiterals;

ServiceStartPromptViewFake::ServiceStartPromptViewFake(
    std::function<void()> serviceLoaded, std::function<void()> quit, StatusModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_start(new QPushButton(u"Start Service"_s, this))
    , m_quit(new QPushButton(u"Quit Velmora"_s, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"The storage service is not running."_s, this));
    layout->addStretch();
    layout->addWidget(m_start);
    layout->addWidget(m_quit);
    connect(m_start, &QPushButton::clicked, this, [serviceLoaded = std::move(serviceLoaded)] {
        if (serviceLoaded)
            serviceLoaded();
    });
    connect(m_quit, &QPushButton::clicked, this, [quit = std::move(quit)] {
        if (quit)
            quit();
    });
}

void ServiceStartPromptViewFake::pressStartService()
{
    m_start->click();
}

void ServiceStartPromptViewFake::pressQuit()
{
    m_quit->click();
}
