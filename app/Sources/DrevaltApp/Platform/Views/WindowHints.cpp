/*
 * Sets and reads window manager properties through the xcb connection Qt already holds. Without
 * such a connection, as on Wayland, the setters do nothing and compositingActive() answers false.
 * Atoms are looked up by name on each call, and each lookup waits for the server's reply. The
 * setters end with a flush, because xcb otherwise keeps requests in its own buffer.
 */
#include "Platform/Views/WindowHints.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace
{

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 0 creates the atom when it does not exist yet, so XCB_ATOM_NONE here means that the
    // request failed, not that the name is unknown.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb replies are allocated with malloc and belong to the caller; free() accepts the null of a
    // failed request.
    free(reply);
    return result;
}

xcb_connection_t *x11Connection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The window's _NET_WM_STATE atoms as the X server holds them.
std::vector<xcb_atom_t> netWmStates(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t state)
{
    std::vector<xcb_atom_t> atoms;
    // The length of 1024 counts 32-bit units, so up to 1024 atoms are read.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    // A window without the property answers with format 0 and type none, which leaves the list
    // empty.
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The value length is in bytes: 8 bytes are two atoms. They are copied because the data
        // lives inside the reply freed below.
        atoms.assign(data, data + xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)));
    }
    free(reply);
    return atoms;
}

} // namespace

namespace WindowHints
{

void showOnAllDesktops(QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    // winId() creates the native window if there is none yet, so the hint has something to sit on
    // before the first show. `window` must not be null.
    const auto id = static_cast<xcb_window_t>(window->winId());
    // The EWMH "all desktops" number.
    const uint32_t allDesktops = 0xFFFFFFFF;
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP");
    if (desktop != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
    // Appending leaves the states already in the list as they are, whereas the desktop number
    // above is a single value and is replaced.
    if (state != XCB_ATOM_NONE && sticky != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &sticky);
    xcb_flush(connection);
}

void setSkipsTaskbar(QWidget *window, bool skip)
{
    xcb_connection_t *connection = x11Connection();
    // Asking for the native window here would create it before its time.
    if (!connection || !window || !window->testAttribute(Qt::WA_WState_Created) || !window->internalWinId())
        return;
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;
    // The property itself: what a window manager reads when the window is mapped, and what the
    // window says of itself where none runs. Qt keeps atoms it does not set itself.
    std::vector<xcb_atom_t> atoms = netWmStates(connection, id, state);
    // The list is written back whole, so it starts from what the server holds; the other states
    // would be lost otherwise. With the atom already as wanted, nothing is written.
    const bool has = std::find(atoms.begin(), atoms.end(), skipTaskbar) != atoms.end();
    if (has != skip) {
        if (skip)
            atoms.push_back(skipTaskbar);
        else
            std::erase(atoms, skipTaskbar);
        xcb_change_property(connection,
            XCB_PROP_MODE_REPLACE,
            id,
            state,
            XCB_ATOM_ATOM,
            32,
            static_cast<uint32_t>(atoms.size()),
            atoms.data());
    }
    // A mapped window's state is the window manager's: the EWMH request to the root window.
    if (window->isVisible()) {
        constexpr uint32_t kRemove = 0;
        constexpr uint32_t kAdd = 1;
        // The request comes from an ordinary application.
        constexpr uint32_t kFromApplication = 1;
        // The message goes to the root window of the display's first screen, though its window
        // field names the window concerned.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = skip ? kAdd : kRemove;
        event.data.data32[1] = skipTaskbar;
        // One message can change two states; 0 says that there is no second one.
        event.data.data32[2] = 0;
        event.data.data32[3] = kFromApplication;
        // Window managers select the redirect events on the root window, so these masks are what
        // delivers the request to them.
        xcb_send_event(connection,
            0,
            root,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char *>(&event));
    }
    xcb_flush(connection);
}

bool compositingActive()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // The screen is the part after the dot: ":0.1" gives 1. ":0" has no such part, and the empty
    // text converts to 0, so the selection is _NET_WM_CM_S0.
    const int screen = qEnvironmentVariable("DISPLAY").section(u'.', 1, 1).toInt();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    const xcb_atom_t selection = atom(connection, name.constData());
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *reply
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    // The atom lookup creates a missing name, so the atom proves nothing; having an owner is the
    // test.
    const bool owned = reply && reply->owner != XCB_NONE;
    free(reply);
    return owned;
}

} // namespace WindowHints
