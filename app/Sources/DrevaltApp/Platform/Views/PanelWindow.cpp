#include "Platform/Views/PanelWindow.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>

#include "Platform/Views/WindowHints.h"

namespace
{

Qt::WindowFlags panelFlags(PanelWindow::Input input)
{
    // Past the window manager: a manager frames the windows it manages, and the frame would take
    // the clicks the panel's own empty input shape lets through.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
        | Qt::X11BypassWindowManagerHint;
    if (input == PanelWindow::Input::PassThrough)
        flags |= Qt::WindowTransparentForInput;
    return flags;
}

// The line y = 0 of the y-up system in Qt's: the primary screen's bottom edge.
int panelYUpBase()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return 0;
    const QRect geometry = primary->geometry();
    return geometry.y() + geometry.height();
}

} // namespace

PanelWindow::PanelWindow(QWidget *parent)
    : PanelWindow(Input::PassThrough, parent)
{
}

PanelWindow::PanelWindow(Input input, QWidget *parent)
    : QWidget(parent, panelFlags(input))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without a compositor a translucent window shows black where it paints nothing.
    setAttribute(Qt::WA_TranslucentBackground, WindowHints::compositingActive());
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

QRect PanelWindow::toQtGeometry(const QRectF &frame)
{
    const int base = panelYUpBase();
    return QRect(int(std::lround(frame.x())),
        int(std::lround(base - frame.y() - frame.height())),
        int(std::lround(frame.width())),
        int(std::lround(frame.height())));
}

QRectF PanelWindow::fromQtGeometry(const QRect &geometry)
{
    const int base = panelYUpBase();
    return QRectF(geometry.x(), base - geometry.y() - geometry.height(), geometry.width(), geometry.height());
}

QPointF PanelWindow::fromQtPoint(const QPoint &point)
{
    return QPointF(point.x(), panelYUpBase() - point.y());
}

QRectF PanelWindow::frame() const
{
    return fromQtGeometry(geometry());
}

void PanelWindow::setFrame(const QRectF &frame)
{
    setGeometry(toQtGeometry(frame));
}
