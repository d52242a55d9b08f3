#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The service's answer to `transfer-check`: can everything on the current drive be copied to
// the chosen destination.
struct TransferCheck {
    // "ok", "warn" or "block"; any other text counts as "ok".
    QString verdict;
    // The drive assessment's own verdict, before the transfer rules.
    std::optional<QString> assessVerdict;
    qint64 freeBytes = 0;
    qint64 sourceBytes = 0;
    bool destHasVelm = false;
    QStringList reasons;
    QStringList warnings;

    // The whole output must be one JSON object with every required key of its type; unknown
    // keys are ignored and their order does not matter. Anything else gives none.
    static std::optional<TransferCheck> decode(const QString &output);

    bool isBlocked() const
    {
        return verdict == QStringLiteral("block");
    }
    bool isWarning() const
    {
        return verdict == QStringLiteral("warn");
    }

    friend bool operator==(const TransferCheck &, const TransferCheck &) = default;
};
