#include "Platform/Views/PanelWindow.h"

#include "Platform/Views/WindowHints.h"

// Past the window manager: a manager frames the windows it manages, and the frame would take
// the clicks the panel's own empty input shape lets through.
PanelWindow::PanelWindow(QWidget *parent)
    : QWidget(parent,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint)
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
