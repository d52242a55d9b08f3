#include "Platform/Views/PanelWindow.h"

#include "Platform/Views/WindowHints.h"

PanelWindow::PanelWindow(QWidget *parent)
    : QWidget(parent,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::orderFront()
{
    // The hint goes with the native window: set it again before every show.
    WindowHints::showOnAllDesktops(this);
    show();
    raise();
}
