#pragma once

#include <functional>

#include "Platform/Views/NeighbourViewFake.h"

// Stands in for the More panel until its menus are built: a popup above the More button with
// only "Quit Velmora". Closing it in any way runs `closed`.
class MorePanelFake final : public NeighbourViewFake
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MorePanelFake)

public:
    MorePanelFake(std::function<void()> quit, std::function<void()> closed, QWidget *parent);

    // Opens with its bottom edge at the top centre of `anchor`.
    void openAbove(const QWidget *anchor);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    std::function<void()> m_closed;
};
