/*
 * Moves the application's native X windows onto the screen's default colormap when their visual
 * matches the root's. install() puts one event filter on the application and treats windows that
 * already exist; the filter calls apply() for each native surface created later.
 */
#include "Platform/Views/ScreenColormap.h"

#include <cstdint>
#include <cstdlib>

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <xcb/xcb.h>

namespace
{

// Null when there is no application yet or it does not run on X11; both public functions then do
// nothing.
xcb_connection_t *screenColormapConnection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Every native window the application creates, as soon as it exists (before it is mapped).
class ScreenColormapWatch final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The surface must exist already, because apply() needs its window id. The event is passed
        // on in any case.
        if (event->type() == QEvent::PlatformSurface && watched->isWindowType()
            && static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()
                == QPlatformSurfaceEvent::SurfaceCreated)
            ScreenColormap::apply(static_cast<QWindow *>(watched));
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace ScreenColormap
{

void install()
{
    static ScreenColormapWatch *watch = nullptr;
    // Without an application or X connection `watch` stays null, so a later call can still
    // succeed.
    if (watch || !qGuiApp || !screenColormapConnection())
        return;
    watch = new ScreenColormapWatch(qGuiApp);
    qGuiApp->installEventFilter(watch);
    // Windows that exist already.
    for (QWindow *window : QGuiApplication::allWindows()) {
        // Windows without a native handle are left to the filter.
        if (window->handle())
            apply(window);
    }
}

void apply(QWindow *window)
{
    xcb_connection_t *connection = screenColormapConnection();
    // The handle is checked before winId(), which would otherwise create the native window.
    if (!connection || !window || !window->handle())
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
    if (!attributes)
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // A colormap must be of the window's visual: an ARGB (translucent) window keeps Qt's own.
    if (attributes->visual == screen->root_visual && attributes->colormap != screen->default_colormap) {
        const uint32_t colormap = screen->default_colormap;
        xcb_change_window_attributes(connection, id, XCB_CW_COLORMAP, &colormap);
        // xcb only queues requests; the flush sends the change now.
        xcb_flush(connection);
    }
    // The caller owns an xcb reply, which is allocated with malloc.
    free(attributes);
}

} // namespace ScreenColormap
