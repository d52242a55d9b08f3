#pragma once

#include <optional>

#include <QFuture>
#include <QList>
#include <QString>

#include "Foundation/RuzodaRecords.h"

// What the cloud volume needs of the peer bridge, which sits above it: the paired devices it
// lists beside the accounts, and a mount of one device's shared folders when it is brought up.
class PeerMounts
{
public:
    virtual ~PeerMounts() = default;
    virtual const QList<Ruzoda::Device> &devices() const = 0;
    // The rclone remote of the device's shared folders, or none.
    virtual QFuture<std::optional<QString>> mountPeer(const QString &peer) = 0;
};
