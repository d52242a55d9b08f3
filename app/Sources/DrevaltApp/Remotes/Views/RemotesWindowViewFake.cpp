/*
 * Builds a widget holding one label with the tab's name, writes a RemotesWindowView(tab: …) line
 * to NeighbourCallLog on construction, and gives the tab back through tab().
 */
#include "Remotes/Views/RemotesWindowViewFake.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Platform/NeighbourCallLog.h"

using namespace Qt::StringLiterals;

RemotesWindowViewFake::RemotesWindowViewFake(const QString &tab, QWidget *parent)
    : QWidget(parent)
    , m_tab(tab)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Remotes & Accounts: "_s + tab, this));
    NeighbourCallLog::record(u"RemotesWindowView(tab: "_s + tab + u')');
}

QString RemotesWindowViewFake::tab() const
{
    return m_tab;
}
