/*
 * Turns link records and the user's settings into plain values for a view to draw: texts, tones, a
 * light and an action. cardState() picks the connected device through linkStatus(), then derives
 * its flags, light, status line and action from that one record. deviceDetail() does the same for
 * a single device and its rows. Both use the same age and countdown texts. The current time comes
 * in as an argument and no changing state is kept here, so the results follow from the inputs.
 */
#include "RuzodaViews/RuzodaCardTexts.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace RuzodaCardTexts
{

QString ruzodaHandshakeText(double lastBeat, const QDateTime &now)
{
    // Written as a negation so that NaN also counts as no handshake.
    if (!(lastBeat > 0))
        return u"no handshake yet"_s;
    const double nowSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
    const double raw = std::trunc(nowSeconds - lastBeat);
    // A beat ahead of this clock would give a negative age; it is shown as "0s" instead.
    const qint64 age = raw > 0 ? qint64(raw) : 0;
    QString number;
    QChar unit;
    // Integer division drops the remainder, so an age never reads older than it is: 59 gives
    // "59s", 3599 gives "59m" and 90000 gives "1d".
    if (age < 60) {
        number = QString::number(age);
        unit = u's';
    } else if (age < 3600) {
        number = QString::number(age / 60);
        unit = u'm';
    } else if (age < 86400) {
        number = QString::number(age / 3600);
        unit = u'h';
    } else {
        number = QString::number(age / 86400);
        unit = u'd';
    }
    return u"last handshake "_s + number + unit + u" ago"_s;
}

QString ruzodaAutoOffText(const QDateTime &until, const QDateTime &now)
{
    // The cut to whole seconds goes toward zero, so 999 ms left counts as 0 and reads
    // "disconnecting…", as does a time already past.
    const qint64 left = qint64(std::trunc(double(now.msecsTo(until)) / 1000.0));
    if (left < 1)
        return u"disconnecting…"_s;
    qint64 number = 0;
    QChar unit;
    if (left < 3600) {
        // 45 seconds divided by 60 is 0, so the last minute is held at "1m". Larger values round
        // down: 5400 seconds read "1h".
        number = std::max<qint64>(1, left / 60);
        unit = u'm';
    } else if (left < 86400) {
        number = left / 3600;
        unit = u'h';
    } else {
        number = left / 86400;
        unit = u'd';
    }
    return u"auto-off in "_s + QString::number(number) + unit;
}

const QList<KeepConnectedChoice> &keepConnectedChoices()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QList<KeepConnectedChoice> choices {
        { 15, u"15 minutes"_s },
        { 30, u"30 minutes"_s },
        { 60, u"1 hour"_s },
        { 120, u"2 hours"_s },
        { 240, u"4 hours"_s },
        { 480, u"8 hours"_s },
        { 1440, u"1 day"_s },
        { 10080, u"1 week"_s },
        { 0, u"Always"_s },
    };
    return choices;
}

std::optional<Ruzoda::DeviceStatus> linkStatus(const QList<Ruzoda::DeviceStatus> &statuses)
{
    for (const Ruzoda::DeviceStatus &status : statuses)
        if (status.connected)
            return status;
    return std::nullopt;
}

Light cardLight(const std::optional<Ruzoda::DeviceStatus> &link, bool userPaused, double transferRate)
{
    // Without a link, red means the user paused and yellow means a connection is still being
    // sought.
    if (!link)
        return { userPaused ? LightState::Red : LightState::Yellow, false };
    if (link->paused || userPaused || !link->linkReady)
        return { LightState::Yellow, false };
    // Only the green light can pulse, and the rate must be above 1024: exactly 1024 stays steady.
    return { LightState::Green, transferRate > 1024 };
}

namespace
{

QString cardWhereWord(const Ruzoda::DeviceStatus &link)
{
    if (link.overLAN)
        return u"Local network"_s;
    // Without an address the text says only that there is a connection, not that it runs over the
    // Internet.
    return link.ip.isEmpty() ? u"Connected"_s : u"Internet"_s;
}

} // namespace

CardState cardState(const CardInputs &in)
{
    CardState s;
    // An empty device list hides the card, which also guarantees an element for the first() call
    // below.
    s.hidden = !in.enabled || in.devices.isEmpty();
    if (s.hidden)
        return s;
    s.link = linkStatus(in.statuses);
    // The first device stands in while nothing is connected, or when the linked peer isn't in the
    // list.
    s.shown = in.devices.first();
    if (s.link) {
        for (const Ruzoda::Device &device : in.devices)
            if (device.peer == s.link->peer) {
                s.shown = device;
                break;
            }
    }
    s.live = s.link.has_value();
    // A reconnecting link still counts as live, and it can be paused at the same time. The
    // branches below therefore depend on their order.
    s.reconnecting = s.live && !s.link->linkReady;
    s.paused = s.live && (in.userPaused || s.link->paused);
    s.light = cardLight(s.link, in.userPaused, in.transferRate);

    if (s.live) {
        const QString tail = u" · "_s + cardWhereWord(*s.link) + u" · "_s + ruzodaHandshakeText(s.link->lastBeat, in.now);
        // Reconnecting goes before both pauses, since a link that doesn't answer can't be called
        // warm.
        if (s.reconnecting) {
            s.statusLine = u"Reconnecting… · no response from "_s + s.link->name;
            s.statusTone = Tone::Orange;
        } else if (in.userPaused) {
            s.statusLine = u"Paused by you"_s + tail;
            s.statusTone = Tone::Orange;
        } else if (s.link->paused) {
            s.statusLine = u"Paused on "_s + s.link->name + tail;
            s.statusTone = Tone::Orange;
        } else {
            s.statusLine = u"Connected"_s + tail;
            if (in.autoDisconnectAt)
                s.statusLine += u" · "_s + ruzodaAutoOffText(*in.autoDisconnectAt, in.now);
        }
    } else {
        s.statusLine = in.userPaused ? u"Paused — Resume to reconnect"_s : u"Connecting…"_s;
    }

    if (s.reconnecting || s.paused)
        s.symbolTone = CardState::SymbolTone::Orange;
    else if (s.live)
        s.symbolTone = CardState::SymbolTone::Blue;

    // The order differs from the status line: the user's pause goes before reconnecting here. A
    // paused link that has stopped responding reads "Reconnecting…" but still offers Resume.
    if (in.actionPending)
        s.action = CardAction::Pending;
    else if (in.userPaused)
        s.action = CardAction::Resume;
    else if (s.reconnecting)
        s.action = CardAction::Reconnecting;
    else if (s.live)
        s.action = CardAction::Pause;
    else
        s.action = CardAction::Connecting;
    return s;
}

DeviceDetail deviceDetail(const DetailInputs &in)
{
    DeviceDetail d;
    // Here live leaves out a reconnecting link, unlike CardState::live, so the button offers
    // "Connect" while the link isn't ready.
    const bool connected = in.status && in.status->connected;
    const bool reconnecting = connected && !in.status->linkReady;
    const bool live = connected && !reconnecting;
    const bool otherPaused = in.status && in.status->paused;
    if (reconnecting)
        d.dot = DeviceDetail::Dot::Orange;
    else if (live)
        d.dot = otherPaused ? DeviceDetail::Dot::Orange : DeviceDetail::Dot::Green;
    d.linkTitle = live ? u"Disconnect"_s : u"Connect"_s;
    d.linkSymbol = live ? QString() : u"link"_s;
    // The button is busy only while its own action runs, but blocked during any action. An empty
    // action equals neither value.
    d.linkBusy = in.action == (live ? Ruzoda::RuzodaAction::Disconnect : Ruzoda::RuzodaAction::Connect);
    d.linkBlocked = in.action.has_value();
    d.handoffTip = in.status && in.status->product == u"velmora"_s;

    // While an action runs, its text replaces all rows, and the relayed warning stays off.
    if (in.inFlightText) {
        d.rows = { { u"Status"_s, *in.inFlightText } };
        return d;
    }
    if (!connected)
        return d;
    // The status is known to hold a value here, because connected is true only with one.
    const Ruzoda::DeviceStatus &s = *in.status;
    QString state = u"Connected"_s;
    if (reconnecting)
        state = u"Reconnecting… (no response)"_s;
    else if (in.userPaused)
        state = u"Paused by you (link warm)"_s;
    else if (otherPaused)
        state = u"Paused on "_s + in.device.name + u" (link warm)"_s;
    d.rows << DetailRow { u"Status"_s, state };
    d.rows << DetailRow { u"Type"_s, s.product == u"velmora"_s ? u"Zuzur"_s : u"Ruzoda"_s };
    d.rows << DetailRow { u"Where"_s, s.overLAN ? u"Local network"_s : u"Internet"_s };
    d.rows << DetailRow { u"Path"_s, s.relayed ? u"Relayed (slower)"_s : u"Direct"_s };
    if (!s.ip.isEmpty())
        d.rows << DetailRow { u"IP address"_s, s.ip };
    if (!s.transport.isEmpty())
        d.rows << DetailRow { u"Connection"_s, s.transport };
    d.rows << DetailRow { u"Heartbeat"_s, u"every 20s"_s };
    d.rows << DetailRow { u"Last hello"_s, s.lastBeat > 0 ? ruzodaHandshakeText(s.lastBeat, in.now) : u"—"_s };
    if (!s.version.isEmpty())
        d.rows << DetailRow { u"Ruzoda version"_s, s.version };
    if (!s.confirm.isEmpty())
        d.rows << DetailRow { u"Tunnel Code"_s, s.confirm };
    if (in.autoDisconnectAt)
        d.rows << DetailRow { u"Auto-disconnect"_s, ruzodaAutoOffText(*in.autoDisconnectAt, in.now) };
    // Reached only for a connected device with no action text, so the warning appears together
    // with the Path row that explains it.
    d.relayedWarning = s.relayed;
    return d;
}

} // namespace RuzodaCardTexts
