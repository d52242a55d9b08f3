/*
 * Sets up a translucent frameless window whose margin-free layout lets hosted content reach the
 * edges, and applies the all-desktops hint whenever it is shown.
 */
#include "AppShell/Views/KeyableLightboxPanel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "Foundation/Views/MakeWindow.h"
#include "Platform/Views/WindowHints.h"

KeyableLightboxPanel::KeyableLightboxPanel(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a background fill, areas the content leaves unpainted stay see-through.
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(1200, 800);
}

KeyableLightboxPanel::~KeyableLightboxPanel() = default;

void KeyableLightboxPanel::setContent(QWidget *content)
{
    setWindowContent(this, content);
}

QRect KeyableLightboxPanel::mainScreenFrame()
{
    // geometry() is the full screen, including space that panels or docks reserve, which
    // availableGeometry() would leave out.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry();
    return QRect(0, 0, 1440, 900);
}

void KeyableLightboxPanel::showEvent(QShowEvent *event)
{
    // Before the window is mapped, so the window manager reads the hint.
    WindowHints::showOnAllDesktops(this);
    QWidget::showEvent(event);
}
