#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

#include "Foundation/TransferEvent.h"

// One recurring problem of a background feature, identified by its signature (built by the
// background-job store from the job kind and the message and item, or a caller's key).
struct BackgroundIssue {
    QString signature;
    TransferService feature = TransferService::Unknown;
    QString message;
    std::optional<QString> itemName;
    qint64 count = 0;
    QDateTime firstSeen;
    QDateTime lastSeen;

    const QString &id() const
    {
        return signature;
    }

    // Dates as RFC 3339 UTC to the second; itemName left out when absent.
    nlohmann::ordered_json toJson() const;
    // Every key but itemName is required (itemName may be absent or null); a feature that is
    // not a TransferService raw value makes the record unreadable.
    static std::optional<BackgroundIssue> fromJson(const nlohmann::json &json);

    friend bool operator==(const BackgroundIssue &, const BackgroundIssue &) = default;
};

size_t qHash(const BackgroundIssue &issue, size_t seed = 0);
