#include "Support/TrayHost.h"

#include <cstdlib>

#include <QByteArray>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kStartWaitMs = 10000;

// Whether some client owns _NET_SYSTEM_TRAY_S<screen> on `display`.
bool trayOwned(const QByteArray &display)
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(display.constData(), &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    bool owned = false;
    if (atom) {
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
        std::free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

} // namespace

TrayHost::TrayHost() = default;

TrayHost::~TrayHost()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

bool TrayHost::start(QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return fail(u"no X display"_s);
    const QString trayer = QStandardPaths::findExecutable(u"trayer"_s);
    if (trayer.isEmpty())
        return fail(u"trayer is not installed"_s);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(trayer,
        { u"--edge"_s,
            u"top"_s,
            u"--align"_s,
            u"right"_s,
            u"--widthtype"_s,
            u"pixel"_s,
            u"--width"_s,
            u"120"_s,
            u"--height"_s,
            u"24"_s });
    if (!m_process.waitForStarted())
        return fail(u"trayer did not start: "_s + m_process.errorString());
    QElapsedTimer waited;
    waited.start();
    while (!trayOwned(display)) {
        if (m_process.state() == QProcess::NotRunning)
            return fail(u"trayer exited: "_s + QString::fromUtf8(m_process.readAll()));
        if (waited.elapsed() > kStartWaitMs)
            return fail(u"trayer did not take the system tray within 10 s"_s);
        QThread::msleep(50);
    }
    return true;
}
