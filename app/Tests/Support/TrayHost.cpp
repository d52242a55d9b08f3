/*
 * Launches trayer as a child process, then polls the X server until the screen's tray selection
 * has an owner. start() checks for the binary and DISPLAY before launching, and opens a
 * short-lived xcb connection of its own just for the polling. When start() fails after the launch,
 * the child stays with the object and the destructor ends it.
 */
#include "TrayHost.h"

#include <csignal>
#include <string>
#include <sys/prctl.h>

#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kStartTimeoutMs = 10000;
const QString kTrayer = u"/usr/bin/trayer"_s;

// Whether some client owns _NET_SYSTEM_TRAY_S<screen> of the display.
bool trayOwned(xcb_connection_t *connection, int screen)
{
    // The selection is per screen: screen 0 gives "_NET_SYSTEM_TRAY_S0".
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    // The 0 after the connection (only_if_exists) makes the server create the atom if no client
    // has named it yet. xcb allocates each reply with malloc, so both are freed here.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    // No reply counts as not owned, and free() accepts the null pointer that is left then.
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return owned;
}

bool fail(QString *error, const QString &why)
{
    // The result is always false, so a caller can store the reason and leave in one return
    // statement.
    if (error)
        *error = why;
    return false;
}

} // namespace

TrayHost::TrayHost() = default;

TrayHost::~TrayHost()
{
    // Asks politely first and kills only after five seconds, so destruction may block for up to
    // about ten.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool TrayHost::start(QString *error)
{
    if (!QFileInfo(kTrayer).isExecutable())
        return fail(error, u"trayer is not installed"_s);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return fail(error, u"no DISPLAY"_s);
    m_process.setProgram(kTrayer);
    m_process.setArguments({ u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"request"_s,
        u"--height"_s, u"28"_s, u"--iconspacing"_s, u"4"_s, u"--SetDockType"_s, u"true"_s, u"--transparent"_s,
        u"false"_s });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave trayer behind: it would hold the test's standard error
    // open, and ctest would wait for it until its time limit.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs))
        return fail(error, u"trayer did not start: "_s + m_process.errorString());

    int screen = 0;
    // A null name makes xcb read DISPLAY, the same one the child inherited, and `screen` receives
    // the screen number from it.
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    // xcb_connect() returns an object even when it fails, and that object must be disconnected
    // too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return fail(error, u"cannot connect to the display"_s);
    }
    bool owned = false;
    QDeadlineTimer deadline(kStartTimeoutMs);
    // Ownership is tested before the deadline, so the selection is checked at least once.
    while (!(owned = trayOwned(connection, screen)) && !deadline.hasExpired()
        && m_process.state() == QProcess::Running)
        QThread::msleep(50);
    xcb_disconnect(connection);
    if (!owned)
        return fail(error, u"trayer never took the system-tray selection"_s);
    return true;
}
