#pragma once

#include <map>

#include <QRectF>
#include <QString>

// What the feature chips report to their host: the bounds of each chip's info button under
// the chip's key, in the host's overlay coordinates.
struct InfoAnchorsKey {
    using Value = std::map<QString, QRectF>;

    // The empty map, one for the process.
    static const Value &defaultValue();
    // Merges a later sibling's anchors into `value`; on a shared key the later one wins.
    static void reduce(Value &value, const Value &next);
};
