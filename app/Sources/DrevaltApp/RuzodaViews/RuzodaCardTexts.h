#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "Foundation/RuzodaRecords.h"

// The texts and rules the bridge card and its light share, from published bridge state.
namespace RuzodaCardTexts
{

// "last handshake 42s ago"; "no handshake yet" when `lastBeat` (seconds since 1970) is not above 0.
QString ruzodaHandshakeText(double lastBeat, const QDateTime &now);
// "auto-off in 7h"; "disconnecting…" once less than a second is left.
QString ruzodaAutoOffText(const QDateTime &until, const QDateTime &now);

struct KeepConnectedChoice {
    int minutes = 0;
    QString label;
};
// The "Keep connected for" choices, in order; 0 minutes: never closed automatically.
const QList<KeepConnectedChoice> &keepConnectedChoices();

enum class LightState { Green, Yellow, Red };
struct Light {
    LightState state = LightState::Yellow;
    bool pulse = false;
    bool operator==(const Light &) const = default;
};

// The first connected status, in order; none when no device is connected.
std::optional<Ruzoda::DeviceStatus> linkStatus(const QList<Ruzoda::DeviceStatus> &statuses);
// The light the card shows for its link status. A connected link that is not ready yet shows
// yellow, without pulse, as reconnecting.
Light cardLight(const std::optional<Ruzoda::DeviceStatus> &link, bool userPaused, double transferRate);

enum class Tone { Secondary, Orange };
enum class CardAction { Pending, Resume, Reconnecting, Pause, Connecting };

// What the card shows, derived on every redraw.
struct CardState {
    // No row at all.
    bool hidden = true;
    Ruzoda::Device shown;
    std::optional<Ruzoda::DeviceStatus> link;
    bool live = false;
    bool paused = false;
    bool reconnecting = false;
    Light light;
    QString statusLine;
    Tone statusTone = Tone::Secondary;
    // The laptop symbol: blue live and not paused, orange paused or reconnecting, grey otherwise.
    enum class SymbolTone { Blue, Orange, Secondary } symbolTone = SymbolTone::Secondary;
    CardAction action = CardAction::Connecting;
};

struct CardInputs {
    bool enabled = false;
    QList<Ruzoda::Device> devices;
    QList<Ruzoda::DeviceStatus> statuses;
    bool userPaused = false;
    double transferRate = 0;
    std::optional<QDateTime> autoDisconnectAt;
    bool actionPending = false;
    QDateTime now;
};
CardState cardState(const CardInputs &in);

// One device's block of the device details, derived on every redraw.
struct DetailRow {
    QString label;
    QString value;
    bool operator==(const DetailRow &) const = default;
};
struct DeviceDetail {
    enum class Dot { Green, Orange, Secondary } dot = Dot::Secondary;
    // The link button: "Disconnect" for a live device, else "Connect" with the "link" symbol.
    QString linkTitle;
    QString linkSymbol;
    bool linkBusy = false;
    bool linkBlocked = false;
    QList<DetailRow> rows;
    bool relayedWarning = false;
    // Another machine running this application: the system's own clipboard hand-over tip.
    bool handoffTip = false;
};
struct DetailInputs {
    Ruzoda::Device device;
    std::optional<Ruzoda::DeviceStatus> status;
    bool userPaused = false;
    std::optional<Ruzoda::RuzodaAction> action;
    std::optional<QString> inFlightText;
    std::optional<QDateTime> autoDisconnectAt;
    QDateTime now;
};
DeviceDetail deviceDetail(const DetailInputs &in);

} // namespace RuzodaCardTexts
