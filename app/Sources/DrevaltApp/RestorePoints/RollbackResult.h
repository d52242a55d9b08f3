#pragma once

#include <vector>

#include <QString>
#include <QUuid>

// Why one item of a point was not rolled back; in memory only.
struct RollbackConflict {
    QUuid id;
    QString originalPath;
    QString message; // a complete sentence
};

// What rolling back a restore point came to; in memory only.
struct RollbackResult {
    bool succeeded = false; // at least one item was rolled back
    int rolledBackCount = 0;
    std::vector<RollbackConflict> conflicts;
    QString message;

    // "There's nothing to roll back right now."
    static const RollbackResult &nothingToRollBack();
};
