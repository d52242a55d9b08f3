#include "SharedDisplay.h"

#include <memory>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QRegularExpression>

namespace
{

// "id:x<n>,slots:1", as ctest hands out a display of the pool.
QString allocatedDisplay()
{
    if (qgetenv("CTEST_RESOURCE_GROUP_COUNT") != "1" || qgetenv("CTEST_RESOURCE_GROUP_0") != "displays")
        return {};
    static const QRegularExpression form(QStringLiteral("^id:x([0-9]{1,5}),slots:1$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(qgetenv("CTEST_RESOURCE_GROUP_0_DISPLAYS")));
    return match.hasMatch() ? u':' + match.captured(1) : QString();
}

template<typename T>
using Reply = std::unique_ptr<T, decltype(&free)>;
using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// Every other client of the display belongs to a process that outlived its test (a program
// that serves a copy, one that holds a key grab, the children of a test killed at its
// timeout): it would cover or steal the next test's input. Each is disconnected; the X
// server tells them apart from this connection.
bool disconnectOthers(xcb_connection_t *connection)
{
    Reply<xcb_res_query_clients_reply_t> clients(
        xcb_res_query_clients_reply(connection, xcb_res_query_clients(connection), nullptr), &free);
    if (!clients)
        return false;
    const uint32_t own = xcb_get_setup(connection)->resource_id_base;
    for (xcb_res_client_iterator_t it = xcb_res_query_clients_clients_iterator(clients.get()); it.rem;
         xcb_res_client_next(&it)) {
        if (it.data->resource_base != own)
            xcb_kill_client(connection, it.data->resource_base);
    }
    return true;
}

// The servers of the pool never reset (a reset between two tests could refuse the next
// one's connection), so what outlives a client is put back as a new server has it: no
// property on the root but the keyboard's rules (a tray host's or a window manager's
// announcements would say one runs), the pointer in the middle, the focus following it.
void restoreFreshState(xcb_connection_t *connection)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t root = screen->root;
    static constexpr char kKeep[] = "_XKB_RULES_NAMES";
    Reply<xcb_intern_atom_reply_t> keep(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kKeep - 1, kKeep), nullptr), &free);
    Reply<xcb_list_properties_reply_t> properties(
        xcb_list_properties_reply(connection, xcb_list_properties(connection, root), nullptr), &free);
    if (properties) {
        const xcb_atom_t *atoms = xcb_list_properties_atoms(properties.get());
        for (int i = 0; i < xcb_list_properties_atoms_length(properties.get()); ++i) {
            if (!keep || atoms[i] != keep->atom)
                xcb_delete_property(connection, root, atoms[i]);
        }
    }
    xcb_warp_pointer(connection, XCB_NONE, root, 0, 0, 0, 0, int16_t(screen->width_in_pixels / 2),
        int16_t(screen->height_in_pixels / 2));
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
}

// Clears the display; false when it does not answer.
bool clear(const QString &display, bool restore)
{
    Connection connection(xcb_connect(display.toLatin1().constData(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0 || !disconnectOthers(connection.get()))
        return false;
    if (restore)
        restoreFreshState(connection.get());
    // The round trip makes sure the server carried it all out before this client leaves.
    free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
    return xcb_connection_has_error(connection.get()) == 0;
}

} // namespace

namespace SharedDisplay
{

QString take()
{
    const QString display = allocatedDisplay();
    // A test program that starts itself again (in a namespace of its own) must not clear
    // the display its parent's windows are on: the child inherits DISPLAY instead.
    for (const char *name : { "CTEST_RESOURCE_GROUP_COUNT", "CTEST_RESOURCE_GROUP_0", "CTEST_RESOURCE_GROUP_0_DISPLAYS" })
        qunsetenv(name);
    if (display.isEmpty() || !clear(display, true))
        return {};
    return display;
}

void release(const QString &display)
{
    clear(display, false);
}

} // namespace SharedDisplay
