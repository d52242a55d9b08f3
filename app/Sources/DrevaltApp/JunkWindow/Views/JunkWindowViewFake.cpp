/*
 * Shows one NeighbourViewFake labelled with the constructor's flag, for example JunkWindowView(1)
 * when standalone, and a stretch below that takes up the spare height.
 */
#include "JunkWindow/Views/JunkWindowViewFake.h"

#include <QVBoxLayout>

#include "Platform/Views/NeighbourViewFake.h"

using namespace Qt::StringLiterals;

JunkWindowViewFake::JunkWindowViewFake(bool standalone, QWidget *parent)
    : JunkWindowView(parent)
    , m_standalone(standalone)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new NeighbourViewFake(u"JunkWindowView"_s, u"JunkWindowView(%1)"_s.arg(int(standalone)), this));
    layout->addStretch();
}

bool JunkWindowViewFake::isStandalone() const
{
    return m_standalone;
}
