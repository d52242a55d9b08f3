#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "Foundation/RuzodaRecords.h"

// What one paired-device box of the Devices tab shows, from published bridge state.
namespace DevicesTabTexts
{

enum class Circle { Green, Orange, Secondary };
enum class Tone { Secondary, Orange };

struct RowButton {
    Ruzoda::RuzodaAction action = Ruzoda::RuzodaAction::Connect;
    QString title;
    // Empty for none.
    QString symbol;
    bool destructive = false;
    bool busy = false;
    bool blocked = false;
    bool operator==(const RowButton &) const = default;
};

enum class Phase { Sending, Sent, Failed };

struct TransferLine {
    Phase phase = Phase::Sending;
    QString text;
    // Empty when not shown.
    QString percentage;
    // The bar's value in 0…1; none when no bar is drawn.
    std::optional<double> progress;
};

struct DeviceRow {
    bool connected = false;
    // Another computer running this application.
    bool macPeer = false;
    // "Zuzur" or "Ruzoda"; empty without a status.
    QString badge;
    Circle circle = Circle::Secondary;
    // A spinner precedes the text while an action is in flight.
    bool spinner = false;
    QString statusText;
    Tone statusTone = Tone::Secondary;
    // Empty when not connected.
    QString heartbeatLine;
    // Shown when not empty.
    QString tunnelCode;
    QString version;
    std::optional<TransferLine> transfer;
    QList<RowButton> buttons;
};

struct RowInputs {
    Ruzoda::Device device;
    std::optional<Ruzoda::DeviceStatus> status;
    bool userPaused = false;
    std::optional<Ruzoda::RuzodaAction> action;
    std::optional<QString> inFlightText;
    std::optional<Ruzoda::TransferStatus> transfer;
    QDateTime now;
};
DeviceRow deviceRow(const RowInputs &in);

// "Paused by you · Local network · 192.168.1.20 · QUIC"; just "Internet" at least.
QString connectedStatusText(const Ruzoda::DeviceStatus &status, bool userPaused);
TransferLine transferLine(const Ruzoda::TransferStatus &transfer);

// What the share box shows for this Mac's code.
enum class ShareBox { ShowCodeButton, CodeAndAllowButton, CodeAndReady };
ShareBox shareBox(const std::optional<QString> &sharingCode, bool pairingOpen);

// Letters and digits of a typed code: the Pair button needs 12.
int codeCharacters(const QString &code);

} // namespace DevicesTabTexts
