/*
 * Provides the process-wide heartbeat counters and reads the lifetime total from the user
 * defaults, accepting only values stored as numbers.
 */
#include "Relocation/MoverNeighboursFake.h"

#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

HeartbeatManager &HeartbeatManager::shared()
{
    static HeartbeatManager instance;
    return instance;
}

qint64 HeartbeatManager::lifetimeStorageSavedBytes() const
{
    const QVariant stored = UserDefaults::shared().value(u"vl.heartbeat.lifetimeStorageSavedBytes"_s);
    switch (stored.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt: {
        bool ok = false;
        const qint64 value = stored.toLongLong(&ok);
        return ok ? value : 0;
    }
    case QMetaType::Double: {
        // NaN fails both comparisons, so the negated test rejects it too. 9.2e18 lies just below
        // 2^63, which keeps the cast in range; fractions are cut off.
        const double value = stored.toDouble();
        // Out of range or not finite: no count at all rather than a wrapped one.
        if (!(value > -9.2e18 && value < 9.2e18))
            return 0;
        return static_cast<qint64>(value);
    }
    default:
        return 0;
    }
}
