#pragma once

#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

// The bridge manager's value records: remembered devices, the daemon's live view of them,
// folder shares, pending pairings, transfers, actions in flight and the activity history.
// Dates of the persisted records are seconds since 2001-01-01 00:00:00 UTC, kept as a real
// number so their fractions survive a read and a write.
namespace Ruzoda
{

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double kReferenceDateOffset = 978307200.0;

double referenceSeconds(const QDateTime &time);
QDateTime fromReferenceSeconds(double seconds);

struct Device {
    QString peer;
    QString name;
    double addedAt = 0;
    bool readWrite = false;
    bool operator==(const Device &) const = default;
};

struct DeviceStatus {
    QString peer;
    QString name;
    bool connected = false;
    QString confirm;
    QString ip;
    QString transport;
    bool overLAN = false;
    bool relayed = false;
    bool paused = false;
    QString version;
    QString product;
    bool collabSync = false;
    double lastBeat = 0;
    double rateIn = 0;
    double rateOut = 0;
    qint64 totalIn = 0;
    qint64 totalOut = 0;
    bool linkReady = false;
    bool operator==(const DeviceStatus &) const = default;

    // One entry of the status reply's devices, read key by key; never fails.
    static DeviceStatus fromReply(const nlohmann::json &entry);
};

struct SharedFolder {
    QString id;
    QString name;
    QString path;
    bool readWrite = false;
    bool operator==(const SharedFolder &) const = default;

    // None when the entry has no text path.
    static std::optional<SharedFolder> fromReply(const nlohmann::json &entry);
};

struct ShareDevice {
    QString peer;
    QString name;
    QList<SharedFolder> folders;
    bool operator==(const ShareDevice &) const = default;

    static std::optional<ShareDevice> fromReply(const nlohmann::json &entry);
};

struct PendingPairing {
    QString id;
    QString name;
    QString sas;
    bool operator==(const PendingPairing &) const = default;

    static std::optional<PendingPairing> fromReply(const nlohmann::json &entry);
};

struct TransferStatus {
    QString name;
    QString direction = QStringLiteral("send");
    qint64 sent = 0;
    qint64 total = 0;
    bool done = false;
    bool ok = false;
    bool operator==(const TransferStatus &) const = default;
};

enum class RuzodaAction { Connect, Disconnect, Pause, Resume, Forget };

struct ActivityEvent {
    enum class Kind { Received, Sent, Connected, Disconnected, Paused, Resumed };

    QUuid id;
    double date = 0;
    Kind kind = Kind::Connected;
    QString peer;
    QString name;
    QString text;
    QString category;
    qint64 fileCount = 0;
    bool operator==(const ActivityEvent &) const = default;

    static QString rawText(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString &raw);
};

struct HistSample {
    double t = 0;
    double i = 0;
    double o = 0;
};

using History = std::map<QString, QList<HistSample>>;

// A number of any JSON kind as a real; 0 otherwise. Shared by the reply readers.
double numberOr0(const nlohmann::json &object, const char *key);
// Any number as a signed 64-bit integer (a real is cut towards zero); 0 otherwise.
qint64 integerOr0(const nlohmann::json &object, const char *key);
QString textOrEmpty(const nlohmann::json &object, const char *key);
bool boolOrFalse(const nlohmann::json &object, const char *key);

// A device's name as the activity history keeps it: without control characters, line and paragraph
// separators or bidirectional formatting, trimmed, at most kDeviceNameLimit characters. The name comes
// from the other device, and the history holds it once in each of up to 5,000 events.
inline constexpr qsizetype kDeviceNameLimit = 64;
QString storableDeviceName(const QString &name);

} // namespace Ruzoda
