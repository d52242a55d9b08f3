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

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// Every other client of the display belongs to a process that outlived its test (a program
// that serves a copy, one that holds a key grab, the children of a test killed at its
// timeout): it would cover or steal the next test's input and keep the server from
// resetting. Each is disconnected; the X server tells them apart from this connection.
bool clearStrays(xcb_connection_t *connection)
{
    std::unique_ptr<xcb_res_query_clients_reply_t, decltype(&free)> clients(
        xcb_res_query_clients_reply(connection, xcb_res_query_clients(connection), nullptr), &free);
    if (!clients)
        return false;
    const uint32_t own = xcb_get_setup(connection)->resource_id_base;
    for (xcb_res_client_iterator_t it = xcb_res_query_clients_clients_iterator(clients.get()); it.rem;
         xcb_res_client_next(&it)) {
        if (it.data->resource_base != own)
            xcb_kill_client(connection, it.data->resource_base);
    }
    // The round trip makes sure the server carried the kills out before this client leaves.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return xcb_connection_has_error(connection) == 0;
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
    if (display.isEmpty())
        return {};
    Connection connection(xcb_connect(display.toLatin1().constData(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0 || !clearStrays(connection.get()))
        return {};
    return display;
}

void release(const QString &display)
{
    Connection connection(xcb_connect(display.toLatin1().constData(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) == 0)
        clearStrays(connection.get());
}

} // namespace SharedDisplay
