#pragma once

#include <set>
#include <vector>

#include <QDateTime>
#include <QUuid>

#include "Relocation/RestorePoint.h"

// One pruning pass over the drive's points, by age, then number, then space, oldest first.
// The 5 newest, those younger than a day and those being rolled back are never removed.
// File work only (blocks): run it on the pool with copies and apply the outcome on the main
// thread.
class RestorePointPruning
{
public:
    struct Input {
        std::vector<RestorePoint> points; // newest first, as the manager publishes them
        std::set<QUuid> rollingBack;
        QDateTime now;
        qint64 capBytes = 0;
    };
    struct Outcome {
        bool removedAny = false;
        // The remaining points as their files on the drive hold them, newest first.
        std::vector<RestorePoint> points;
    };

    static Outcome run(const Input &input);
};
