#include "Popover/Views/MorePanelFake.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kWidth = 260;

} // namespace

MorePanelFake::MorePanelFake(std::function<void()> quit, std::function<void()> closed, QWidget *parent)
    : NeighbourViewFake(u"MorePanel"_s, u"MorePanel()"_s, parent)
    , m_closed(std::move(closed))
{
    setWindowFlags(Qt::Popup);
    setFixedWidth(kWidth);
    addButton(u"Quit Velmora"_s, [this, quit = std::move(quit)] {
        close();
        if (quit)
            quit();
    });
}

void MorePanelFake::openAbove(const QWidget *anchor)
{
    adjustSize();
    const QPoint topCentre = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
    move(topCentre.x() - width() / 2, topCentre.y() - height());
    show();
}

void MorePanelFake::hideEvent(QHideEvent *event)
{
    NeighbourViewFake::hideEvent(event);
    if (m_closed)
        m_closed();
}
