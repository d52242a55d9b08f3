// The card's derivations from published bridge state: the two short texts, the keep-connected
// choices, the light rule and what the card shows for each state of the devices and links.
#include <gtest/gtest.h>

#include "RuzodaViews/RuzodaCardTexts.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
using namespace RuzodaCardTexts;

namespace
{

const QDateTime kCardNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

double unixAgo(double seconds)
{
    return double(kCardNow.toMSecsSinceEpoch()) / 1000.0 - seconds;
}

Ruzoda::DeviceStatus linked(const char *peer, const char *name, bool connected = true)
{
    Ruzoda::DeviceStatus s;
    s.peer = QString::fromUtf8(peer);
    s.name = QString::fromUtf8(name);
    s.connected = connected;
    s.linkReady = connected;
    return s;
}

} // namespace

TEST(RuzodaCardTextsTest, TheHandshakeAgeTruncatesIntoOneUnit)
{
    const struct {
        double lastBeat;
        const char *text;
    } cases[] = {
        { 0, "no handshake yet" },
        { -5, "no handshake yet" },
        { std::nan(""), "no handshake yet" },
        { unixAgo(42.9), "last handshake 42s ago" },
        { unixAgo(-30), "last handshake 0s ago" },
        { unixAgo(59), "last handshake 59s ago" },
        { unixAgo(60), "last handshake 1m ago" },
        { unixAgo(3599), "last handshake 59m ago" },
        { unixAgo(3600), "last handshake 1h ago" },
        { unixAgo(86399), "last handshake 23h ago" },
        { unixAgo(86400 * 3 + 5), "last handshake 3d ago" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ruzodaHandshakeText(c.lastBeat, kCardNow), QString::fromUtf8(c.text)) << c.lastBeat;
}

TEST(RuzodaCardTextsTest, TheAutoOffCountdownNeverReadsZeroMinutes)
{
    const struct {
        qint64 leftMs;
        const char *text;
    } cases[] = {
        { -60000, "disconnecting…" },
        { 999, "disconnecting…" },
        { 1000, "auto-off in 1m" },
        { 30000, "auto-off in 1m" },
        { 3599999, "auto-off in 59m" },
        { 3600000, "auto-off in 1h" },
        { qint64(7.5 * 3600000), "auto-off in 7h" },
        { 86400000LL * 2 - 1, "auto-off in 1d" },
        { 86400000LL * 7, "auto-off in 7d" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ruzodaAutoOffText(kCardNow.addMSecs(c.leftMs), kCardNow), QString::fromUtf8(c.text)) << c.leftMs;
}

TEST(RuzodaCardTextsTest, TheKeepConnectedChoicesEndWithAlways)
{
    QList<int> minutes;
    QStringList labels;
    for (const KeepConnectedChoice &c : keepConnectedChoices()) {
        minutes << c.minutes;
        labels << c.label;
    }
    EXPECT_EQ(minutes, (QList<int> { 15, 30, 60, 120, 240, 480, 1440, 10080, 0 }));
    EXPECT_EQ(labels, (QStringList { u"15 minutes"_s, u"30 minutes"_s, u"1 hour"_s, u"2 hours"_s, u"4 hours"_s,
                          u"8 hours"_s, u"1 day"_s, u"1 week"_s, u"Always"_s }));
}

TEST(RuzodaCardTextsTest, TheCardFollowsTheFirstConnectedLink)
{
    const Ruzoda::Device laptop { u"P1"_s, u"Laptop"_s };
    const Ruzoda::Device studio { u"P2"_s, u"Studio"_s };
    Ruzoda::DeviceStatus lan = linked("P2", "Studio Mac");
    lan.overLAN = true;
    lan.lastBeat = unixAgo(5);
    Ruzoda::DeviceStatus internet = linked("P9", "Stranger");
    internet.ip = u"203.0.113.7"_s;
    internet.paused = true;
    internet.lastBeat = unixAgo(125);
    Ruzoda::DeviceStatus bare = linked("P1", "Laptop");
    Ruzoda::DeviceStatus stale = linked("P1", "Laptop Mac");
    stale.linkReady = false;

    using SymbolTone = CardState::SymbolTone;
    const struct {
        const char *name;
        CardInputs in;
        bool hidden;
        QString shown;
        Light light;
        QString line;
        Tone tone;
        SymbolTone symbol;
        CardAction action;
    } cases[] = {
        { "no devices", { true, {}, { lan } }, true, {}, {}, {}, Tone::Secondary, SymbolTone::Secondary, CardAction::Connecting },
        { "bridge off", { false, { laptop }, { bare } }, true, {}, {}, {}, Tone::Secondary, SymbolTone::Secondary,
            CardAction::Connecting },
        { "none connected", { true, { laptop, studio }, { linked("P2", "Studio", false) } }, false, u"Laptop"_s,
            { LightState::Yellow, false }, u"Connecting…"_s, Tone::Secondary, SymbolTone::Secondary, CardAction::Connecting },
        { "none connected, paused by you", { true, { laptop, studio }, {}, true }, false, u"Laptop"_s,
            { LightState::Red, false }, u"Paused — Resume to reconnect"_s, Tone::Secondary, SymbolTone::Secondary,
            CardAction::Resume },
        { "the second connected", { true, { laptop, studio }, { linked("P1", "Laptop", false), lan }, false, 1024 }, false,
            u"Studio"_s, { LightState::Green, false }, u"Connected · Local network · last handshake 5s ago"_s,
            Tone::Secondary, SymbolTone::Blue, CardAction::Pause },
        { "busy link pulses", { true, { studio }, { lan }, false, 1024.5 }, false, u"Studio"_s, { LightState::Green, true },
            u"Connected · Local network · last handshake 5s ago"_s, Tone::Secondary, SymbolTone::Blue, CardAction::Pause },
        { "an unknown peer paused on its side", { true, { laptop, studio }, { internet }, false, 5000 }, false, u"Laptop"_s,
            { LightState::Yellow, false }, u"Paused on Stranger · Internet · last handshake 2m ago"_s, Tone::Orange,
            SymbolTone::Orange, CardAction::Pause },
        { "paused by you while live", { true, { laptop }, { bare }, true, 5000 }, false, u"Laptop"_s,
            { LightState::Yellow, false }, u"Paused by you · Connected · no handshake yet"_s, Tone::Orange, SymbolTone::Orange,
            CardAction::Resume },
        { "auto-off set", { true, { studio }, { lan }, false, 0, kCardNow.addSecs(27000) }, false, u"Studio"_s,
            { LightState::Green, false }, u"Connected · Local network · last handshake 5s ago · auto-off in 7h"_s,
            Tone::Secondary, SymbolTone::Blue, CardAction::Pause },
        { "link not ready", { true, { laptop }, { stale }, false, 9000 }, false, u"Laptop"_s, { LightState::Yellow, false },
            u"Reconnecting… · no response from Laptop Mac"_s, Tone::Orange, SymbolTone::Orange, CardAction::Reconnecting },
        { "action pending", { true, { laptop }, { bare }, true, 0, std::nullopt, true }, false, u"Laptop"_s,
            { LightState::Yellow, false }, u"Paused by you · Connected · no handshake yet"_s, Tone::Orange, SymbolTone::Orange,
            CardAction::Pending },
    };
    for (const auto &c : cases) {
        CardInputs in = c.in;
        in.now = kCardNow;
        const CardState s = cardState(in);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.hidden, c.hidden);
        if (c.hidden)
            continue;
        EXPECT_EQ(s.shown.name, c.shown);
        EXPECT_EQ(s.light, c.light);
        EXPECT_EQ(s.statusLine, c.line);
        EXPECT_EQ(s.statusTone, c.tone);
        EXPECT_EQ(s.symbolTone, c.symbol);
        EXPECT_EQ(s.action, c.action);
    }
}

TEST(RuzodaCardTextsTest, TheDeviceDetailsListTheLiveLinkOrTheActionInFlight)
{
    const Ruzoda::Device studio { u"P2"_s, u"Studio"_s };
    Ruzoda::DeviceStatus bare = linked("P2", "Studio Mac");
    Ruzoda::DeviceStatus full = bare;
    full.ip = u"192.0.2.4"_s;
    full.transport = u"quic"_s;
    full.version = u"1.4.0"_s;
    full.confirm = u"482913"_s;
    full.relayed = true;
    full.product = u"velmora"_s;
    full.lastBeat = unixAgo(42);
    Ruzoda::DeviceStatus theirs = bare;
    theirs.paused = true;
    theirs.overLAN = true;
    Ruzoda::DeviceStatus stale = bare;
    stale.linkReady = false;
    const QList<DetailRow> bareRows { { u"Status"_s, u"Connected"_s }, { u"Type"_s, u"Ruzoda"_s },
        { u"Where"_s, u"Internet"_s }, { u"Path"_s, u"Direct"_s }, { u"Heartbeat"_s, u"every 20s"_s },
        { u"Last hello"_s, u"—"_s } };
    auto with = [](QList<DetailRow> rows, const QString &status) {
        rows[0].value = status;
        return rows;
    };
    using Dot = DeviceDetail::Dot;
    using Action = Ruzoda::RuzodaAction;
    const struct {
        const char *name;
        DetailInputs in;
        Dot dot;
        QString title;
        bool busy;
        bool blocked;
        QList<DetailRow> rows;
        bool relayed;
        bool tip;
    } cases[] = {
        { "no status", { studio }, Dot::Secondary, u"Connect"_s, false, false, {}, false, false },
        { "not connected", { studio, linked("P2", "Studio", false) }, Dot::Secondary, u"Connect"_s, false, false, {}, false,
            false },
        { "six rows at least", { studio, bare }, Dot::Green, u"Disconnect"_s, false, false, bareRows, false, false },
        { "paused by you", { studio, bare, true }, Dot::Green, u"Disconnect"_s, false, false,
            with(bareRows, u"Paused by you (link warm)"_s), false, false },
        { "paused on their side names the device", { studio, theirs }, Dot::Orange, u"Disconnect"_s, false, false,
            [&] {
                QList<DetailRow> rows = with(bareRows, u"Paused on Studio (link warm)"_s);
                rows[2].value = u"Local network"_s;
                return rows;
            }(),
            false, false },
        { "every row", { studio, full, false, std::nullopt, std::nullopt, kCardNow.addSecs(1800) }, Dot::Green,
            u"Disconnect"_s, false, false,
            { { u"Status"_s, u"Connected"_s }, { u"Type"_s, u"Zuzur"_s }, { u"Where"_s, u"Internet"_s },
                { u"Path"_s, u"Relayed (slower)"_s }, { u"IP address"_s, u"192.0.2.4"_s }, { u"Connection"_s, u"quic"_s },
                { u"Heartbeat"_s, u"every 20s"_s }, { u"Last hello"_s, u"last handshake 42s ago"_s },
                { u"Ruzoda version"_s, u"1.4.0"_s }, { u"Tunnel Code"_s, u"482913"_s },
                { u"Auto-disconnect"_s, u"auto-off in 30m"_s } },
            true, true },
        { "connecting", { studio, std::nullopt, false, Action::Connect, u"Connecting…"_s }, Dot::Secondary, u"Connect"_s,
            true, true, { { u"Status"_s, u"Connecting…"_s } }, false, false },
        { "a pause in flight blocks", { studio, bare, false, Action::Pause, u"Pausing…"_s }, Dot::Green, u"Disconnect"_s,
            false, true, { { u"Status"_s, u"Pausing…"_s } }, false, false },
        { "not ready", { studio, stale, true }, Dot::Orange, u"Connect"_s, false, false,
            with(bareRows, u"Reconnecting… (no response)"_s), false, false },
    };
    for (const auto &c : cases) {
        DetailInputs in = c.in;
        in.now = kCardNow;
        const DeviceDetail d = deviceDetail(in);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.dot, c.dot);
        EXPECT_EQ(d.linkTitle, c.title);
        EXPECT_EQ(d.linkSymbol, c.title == u"Connect"_s ? u"link"_s : QString());
        EXPECT_EQ(d.linkBusy, c.busy);
        EXPECT_EQ(d.linkBlocked, c.blocked);
        EXPECT_EQ(d.rows.size(), c.rows.size());
        for (qsizetype i = 0; i < std::min(d.rows.size(), c.rows.size()); ++i)
            EXPECT_EQ(d.rows[i].label + u": "_s + d.rows[i].value, c.rows[i].label + u": "_s + c.rows[i].value);
        EXPECT_EQ(d.relayedWarning, c.relayed);
        EXPECT_EQ(d.handoffTip, c.tip);
    }
}
