#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

// One internal folder whose contents stay relocated: new files written there are moved to
// the matching place below nvmeDestParent by the auto-sync manager.
struct AutoSyncPolicy {
    QUuid id;
    int version = 1;
    QString internalPath;
    QString nvmeDestParent;
    QDateTime createdAt;
    std::optional<QDateTime> lastScanAt;
    std::optional<QDateTime> lastMoveAt;
    qint64 totalFilesMoved = 0;
    qint64 totalBytesMoved = 0;
    bool enabled = true;
    QStringList excludePatterns;

    bool operator==(const AutoSyncPolicy &other) const = default;

    static QStringList defaultExcludePatterns();
    // A fresh policy for a folder: new id, created now, default patterns.
    static AutoSyncPolicy created(const QString &internalPath, const QString &nvmeDestParent);

    // Pretty-printed JSON, keys sorted, absent dates left out, dates to the second in UTC.
    // None when a text has no UTF-8 form.
    std::optional<QByteArray> encode() const;
    // The policy, or why the bytes are not a whole one in `error`.
    static std::optional<AutoSyncPolicy> decode(const QByteArray &bytes, QString *error);
};
