#pragma once

#include <QString>
#include <QUuid>

// One rule string of the service's RULES array, its five columns read apart.
struct RuleRow {
    // Made afresh whenever a rule string is read; never written.
    QUuid id;
    QString action;
    // With "$HOME" read as the home folder.
    QString source;
    QString dest;
    // 0 when the column is not a decimal integer.
    qint64 ageDays = 0;
    QString extras;

    bool operator==(const RuleRow &other) const = default;

    // The kind as the user reads it; an unknown action is shown as it is.
    QString actionLabel() const;
};
