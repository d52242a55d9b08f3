/*
 * Turns bridge records into plain values for a paired-device row and the share box, with no
 * widgets and no stored state. deviceRow does the assembling: it settles the connection first,
 * since circle, text, heartbeat and buttons depend on it, and calls connectedStatusText and
 * transferLine for their parts. The results carry wording and enum choices and leave the drawing
 * to the caller.
 */
#include "RuzodaViews/DevicesTabTexts.h"

#include <algorithm>
#include <cmath>

#include "RuzodaViews/RuzodaCardTexts.h"

using namespace Qt::StringLiterals;
using Ruzoda::RuzodaAction;

namespace DevicesTabTexts
{

QString connectedStatusText(const Ruzoda::DeviceStatus &status, bool userPaused)
{
    // The user's own pause wins when both pauses hold.
    QString text = userPaused ? u"Paused by you · "_s : status.paused ? u"Paused · "_s : QString();
    text += status.overLAN ? u"Local network"_s : u"Internet"_s;
    if (!status.ip.isEmpty())
        text += u" · "_s + status.ip;
    if (!status.transport.isEmpty())
        text += u" · "_s + status.transport;
    return text;
}

TransferLine transferLine(const Ruzoda::TransferStatus &transfer)
{
    TransferLine line;
    line.phase = !transfer.done ? Phase::Sending : transfer.ok ? Phase::Sent : Phase::Failed;
    line.text = (transfer.direction == u"send"_s ? u"Sending "_s : u"Receiving "_s)
        + (transfer.name.isEmpty() ? u"a file"_s : transfer.name)
        + (line.phase == Phase::Sent ? u" — done"_s : line.phase == Phase::Failed ? u" — failed"_s : u"…"_s);
    if (!transfer.done) {
        // A total below 1 cannot serve as a divisor, so the fraction is then 0; more sent than
        // announced is held at 1. Rounding down below keeps 999 of 1000 at 99%.
        const double fraction = transfer.total >= 1 ? std::min(double(transfer.sent) / double(transfer.total), 1.0) : 0.0;
        line.progress = std::max(fraction, 0.0);
        if (transfer.total > 0)
            line.percentage = QString::number(qint64(std::floor(*line.progress * 100))) + u'%';
    }
    return line;
}

DeviceRow deviceRow(const RowInputs &in)
{
    DeviceRow row;
    row.connected = in.status && in.status->connected;
    row.macPeer = in.status && in.status->product == u"velmora"_s;
    if (in.status)
        row.badge = row.macPeer ? u"Zuzur"_s : u"Ruzoda"_s;
    const bool paused = in.userPaused || (in.status && in.status->paused);
    if (row.connected)
        row.circle = paused ? Circle::Orange : Circle::Green;

    // An action's text displaces the connection text, while the circle and heartbeat still follow
    // the connection.
    if (in.inFlightText) {
        row.spinner = true;
        row.statusText = *in.inFlightText;
    } else if (row.connected) {
        // row.connected is true only when in.status is set, so the dereference holds.
        row.statusText = connectedStatusText(*in.status, in.userPaused);
        row.statusTone = paused ? Tone::Orange : Tone::Secondary;
    } else {
        row.statusText = u"Not connected"_s;
    }
    if (row.connected)
        row.heartbeatLine = u"Heartbeat every 20s · "_s
            + (in.status->lastBeat > 0 ? RuzodaCardTexts::ruzodaHandshakeText(in.status->lastBeat, in.now) : u"no hello yet"_s);
    if (in.status) {
        row.tunnelCode = in.status->confirm;
        row.version = in.status->version;
    }
    if (in.transfer)
        row.transfer = transferLine(*in.transfer);

    auto button = [&](RuzodaAction action, const QString &title, const QString &symbol, bool destructive) {
        // busy marks the button whose own action is running; blocked is set on every button while
        // any action runs.
        return RowButton { action, title, symbol, destructive, in.action == action, in.action.has_value() };
    };
    if (row.connected) {
        // Only the user's own pause offers Resume; one reported in the status alone keeps Pause.
        row.buttons << (in.userPaused ? button(RuzodaAction::Resume, u"Resume"_s, u"play.fill"_s, false)
                                      : button(RuzodaAction::Pause, u"Pause"_s, u"pause.fill"_s, false));
        row.buttons << button(RuzodaAction::Disconnect, u"Disconnect"_s, {}, false);
    } else {
        row.buttons << button(RuzodaAction::Connect, u"Connect"_s, u"link"_s, false);
    }
    row.buttons << button(RuzodaAction::Forget, u"Forget"_s, {}, true);
    return row;
}

ShareBox shareBox(const std::optional<QString> &sharingCode, bool pairingOpen)
{
    if (!sharingCode)
        return ShareBox::ShowCodeButton;
    return pairingOpen ? ShareBox::CodeAndReady : ShareBox::CodeAndAllowButton;
}

int codeCharacters(const QString &code)
{
    // Separators do not count: AB12-CD34 gives 8.
    return int(std::count_if(code.begin(), code.end(), [](QChar c) { return c.isLetterOrNumber(); }));
}

} // namespace DevicesTabTexts
