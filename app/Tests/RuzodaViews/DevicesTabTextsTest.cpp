// What a paired-device box of the Devices tab derives from published bridge state.
#include <gtest/gtest.h>

#include "RuzodaViews/DevicesTabTexts.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;
// Inside the namespace, so that its short names meet no other test's in a unity batch.
namespace DevicesTabTexts
{

using Ruzoda::RuzodaAction;

namespace
{

// A fixed UTC moment handed to deviceRow() as the current time, so the ages in the heartbeat lines
// come out the same on each run and in any time zone.
const QDateTime kTabNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Starts from a link that is connected and ready; a test that wants something else changes the
// returned copy, as the offline, product and heartbeat cases below do.
Ruzoda::DeviceStatus linkStatus(bool lan, QString ip, QString transport, bool paused = false)
{
    Ruzoda::DeviceStatus s;
    s.peer = u"P"_s;
    s.connected = true;
    s.linkReady = true;
    s.overLAN = lan;
    s.ip = std::move(ip);
    s.transport = std::move(transport);
    s.paused = paused;
    return s;
}

// Folds title, busy and blocked into one string per button, so a single list comparison checks the
// number, order and state of the buttons. "Disconnect*!" is a button both busy and blocked; the
// star comes first.
QStringList titles(const QList<RowButton> &buttons)
{
    QStringList out;
    for (const RowButton &b : buttons)
        out << b.title + (b.busy ? u"*"_s : QString()) + (b.blocked ? u"!"_s : QString());
    return out;
}

} // namespace

TEST(DevicesTabTextsTest, TheConnectedLineJoinsPrefixNetworkAddressAndTransport)
{
    struct Case {
        Ruzoda::DeviceStatus status;
        bool userPaused;
        QString text;
    };
    // An empty address or transport drops out together with its separator. When both pauses hold,
    // as in the last case, the user's own pause wins and the other is not mentioned.
    const Case cases[] = {
        { linkStatus(false, {}, {}), false, u"Internet"_s },
        { linkStatus(true, u"192.168.1.20"_s, u"QUIC"_s), true, u"Paused by you · Local network · 192.168.1.20 · QUIC"_s },
        { linkStatus(false, {}, u"TCP"_s, true), false, u"Paused · Internet · TCP"_s },
        { linkStatus(true, u"10.0.0.2"_s, {}, true), true, u"Paused by you · Local network · 10.0.0.2"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(connectedStatusText(c.status, c.userPaused), c.text);
}

TEST(DevicesTabTextsTest, TransfersHaveAPhaseTextAndPercentage)
{
    struct Case {
        Ruzoda::TransferStatus transfer;
        Phase phase;
        QString text;
        QString percentage;
        std::optional<double> progress;
    };
    // The two flags at the end of each transfer pick the phase: neither set is under way, the
    // first alone is failed, both are done. The percentage is cut, not rounded: 999 of 1000 is
    // 0.999 and reads 99%. More than the total, 300 of 200, is held at 1.0. A total of zero gives
    // progress 0.0 and no percentage, and an unknown direction reads as receiving.
    const Case cases[] = {
        { { u"photos.zip"_s, u"receive"_s, 37, 100, false, false }, Phase::Sending, u"Receiving photos.zip…"_s, u"37%"_s, 0.37 },
        { { u""_s, u"send"_s, 5, 100, true, false }, Phase::Failed, u"Sending a file — failed"_s, u""_s, std::nullopt },
        { { u"a.txt"_s, u"send"_s, 100, 100, true, true }, Phase::Sent, u"Sending a.txt — done"_s, u""_s, std::nullopt },
        { { u"big"_s, u"send"_s, 10, 0, false, false }, Phase::Sending, u"Sending big…"_s, u""_s, 0.0 },
        { { u"over"_s, u"weird"_s, 300, 200, false, false }, Phase::Sending, u"Receiving over…"_s, u"100%"_s, 1.0 },
        { { u"tiny"_s, u"send"_s, 999, 1000, false, false }, Phase::Sending, u"Sending tiny…"_s, u"99%"_s, 0.999 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TransferLine line = transferLine(c.transfer);
        EXPECT_EQ(line.phase, c.phase);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.percentage, c.percentage);
        // Presence is compared first, so a value on one side alone fails here, and the dereference
        // below runs when both sides have one.
        EXPECT_EQ(line.progress.has_value(), c.progress.has_value());
        if (line.progress && c.progress)
            EXPECT_DOUBLE_EQ(*line.progress, *c.progress);
    }
}

TEST(DevicesTabTextsTest, ButtonsFollowTheLinkAndTheActionInFlight)
{
    Ruzoda::Device device { u"P"_s, u"Studio"_s, 0, false };
    struct Case {
        const char *name;
        std::optional<Ruzoda::DeviceStatus> status;
        bool userPaused;
        std::optional<RuzodaAction> action;
        std::optional<QString> inFlight;
        QStringList buttons;
        QString text;
        Circle circle;
    };
    // linkReady stays true, so the Offline case shows that a ready link does not bring the live
    // buttons while connected is false.
    Ruzoda::DeviceStatus offline = linkStatus(true, {}, {});
    offline.connected = false;
    // With an action in flight each button is blocked, the one that runs is also busy, and the
    // in-flight text replaces the status line, while the circle goes on following the link:
    // Disconnecting stays green. The Offline case has the user's pause set too, and it does not
    // show.
    const Case cases[] = {
        { "NoStatus", std::nullopt, false, std::nullopt, std::nullopt, { u"Connect"_s, u"Forget"_s }, u"Not connected"_s, Circle::Secondary },
        { "Offline", offline, true, std::nullopt, std::nullopt, { u"Connect"_s, u"Forget"_s }, u"Not connected"_s, Circle::Secondary },
        { "Live", linkStatus(true, {}, {}), false, std::nullopt, std::nullopt, { u"Pause"_s, u"Disconnect"_s, u"Forget"_s },
            u"Local network"_s, Circle::Green },
        { "UserPaused", linkStatus(true, {}, {}), true, std::nullopt, std::nullopt, { u"Resume"_s, u"Disconnect"_s, u"Forget"_s },
            u"Paused by you · Local network"_s, Circle::Orange },
        { "PeerPaused", linkStatus(false, {}, {}, true), false, std::nullopt, std::nullopt,
            { u"Pause"_s, u"Disconnect"_s, u"Forget"_s }, u"Paused · Internet"_s, Circle::Orange },
        { "Disconnecting", linkStatus(true, {}, {}), false, RuzodaAction::Disconnect, u"Disconnecting…"_s,
            { u"Pause!"_s, u"Disconnect*!"_s, u"Forget!"_s }, u"Disconnecting…"_s, Circle::Green },
        { "Forgetting", std::nullopt, false, RuzodaAction::Forget, u"Forgetting…"_s, { u"Connect!"_s, u"Forget*!"_s },
            u"Forgetting…"_s, Circle::Secondary },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceRow row = deviceRow({ device, c.status, c.userPaused, c.action, c.inFlight, std::nullopt, kTabNow });
        EXPECT_EQ(titles(row.buttons), c.buttons);
        EXPECT_EQ(row.statusText, c.text);
        EXPECT_EQ(row.spinner, c.inFlight.has_value());
        EXPECT_EQ(row.circle, c.circle);
        // The heartbeat line is there exactly when a connected status is: a missing status and one
        // with connected false both leave it empty.
        EXPECT_EQ(row.heartbeatLine.isEmpty(), !(c.status && c.status->connected));
    }
}

TEST(DevicesTabTextsTest, BadgeAndHeartbeatFollowTheStatus)
{
    Ruzoda::Device device { u"P"_s, u"Studio"_s, 0, false };
    Ruzoda::DeviceStatus mac = linkStatus(true, {}, {});
    mac.product = u"velmora"_s;
    // 75 seconds back is one whole minute and a rest, hence "1m ago" below. The second status
    // leaves its last beat unset and reads "no hello yet".
    mac.lastBeat = double(kTabNow.toSecsSinceEpoch()) - 75;
    Ruzoda::DeviceStatus other = linkStatus(true, {}, {});
    other.product = u"Velmora"_s;
    const DeviceRow macRow = deviceRow({ device, mac, false, {}, {}, {}, kTabNow });
    EXPECT_EQ(macRow.badge, u"Zuzur"_s);
    EXPECT_TRUE(macRow.macPeer);
    EXPECT_EQ(macRow.heartbeatLine, u"Heartbeat every 20s · last handshake 1m ago"_s);
    const DeviceRow otherRow = deviceRow({ device, other, false, {}, {}, {}, kTabNow });
    EXPECT_EQ(otherRow.badge, u"Ruzoda"_s) << "the product is compared exactly";
    EXPECT_FALSE(otherRow.macPeer);
    EXPECT_EQ(otherRow.heartbeatLine, u"Heartbeat every 20s · no hello yet"_s);
    EXPECT_TRUE(deviceRow({ device, std::nullopt, false, {}, {}, {}, kTabNow }).badge.isEmpty());
}

TEST(DevicesTabTextsTest, TheShareBoxHasThreeStates)
{
    // Without a code the second argument makes no difference; with one it chooses between the
    // allow button and the ready text.
    EXPECT_EQ(shareBox(std::nullopt, true), ShareBox::ShowCodeButton);
    EXPECT_EQ(shareBox(std::nullopt, false), ShareBox::ShowCodeButton);
    EXPECT_EQ(shareBox(u"ABCD"_s, false), ShareBox::CodeAndAllowButton);
    EXPECT_EQ(shareBox(u"ABCD"_s, true), ShareBox::CodeAndReady);
    // Hyphens do not count: 13 characters with two hyphens give 11.
    EXPECT_EQ(codeCharacters(u"ABCD-EFGH-JKM"_s), 11);
    EXPECT_EQ(codeCharacters(u"ABCD-EFGH-JKMN"_s), 12);
}

} // namespace DevicesTabTexts
