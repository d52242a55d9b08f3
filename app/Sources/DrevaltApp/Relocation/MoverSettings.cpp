/*
 * Loads the mover's settings from the user defaults when an object is created and writes each one
 * back from its setter. The constructor fills the members without signals, replacing unusable
 * stored values with defaults. The setters update the member first, then signal, then store, so a
 * directly connected listener sees the new value in the getter but still the old one in the user
 * defaults. No setter compares with the current value: assigning the same value signals and stores
 * again.
 */
#include "Relocation/MoverSettings.h"

#include <algorithm>

#include <QMetaType>

#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kDefaultConcurrent = 5;
constexpr int kMaximumConcurrent = 16;
constexpr int kDefaultWindowHours = 12;
constexpr int kMaximumWindowHours = 168;

// A stored integer; a missing key or a value of another type reads as 0.
qint64 storedInteger(const char *key)
{
    const QVariant value = UserDefaults::shared().value(QString::fromLatin1(key));
    const int type = value.metaType().id();
    // The type is checked first because toLongLong would also convert strings, booleans and
    // doubles.
    if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong
        && type != QMetaType::UInt)
        return 0;
    return value.toLongLong();
}

// Zero and negative numbers mean "not set" and give the fallback, which also covers the 0 that
// storedInteger returns for a missing key. With the concurrency limits, 0 gives 5, 3 stays 3 and
// 40 gives 16.
int clampStored(qint64 stored, int fallback, int low, int high)
{
    if (stored <= 0)
        return fallback;
    // Clamped as 64-bit before narrowing; cast first, a huge stored number could wrap into a
    // valid-looking small one.
    return static_cast<int>(std::clamp<qint64>(stored, low, high));
}

} // namespace

// These strings are what the user defaults hold. Changing one would make values already stored
// under it unknown to the constructor, which would then stay at Fast.
QString rawValue(VerificationLevel level)
{
    switch (level) {
    case VerificationLevel::Fast:
        return u"fast"_s;
    case VerificationLevel::Thorough:
        return u"thorough"_s;
    case VerificationLevel::Off:
        return u"off"_s;
    }
    return {};
}

QString title(VerificationLevel level)
{
    switch (level) {
    case VerificationLevel::Fast:
        return u"Fast (stat compare)"_s;
    case VerificationLevel::Thorough:
        return u"Thorough (content hash)"_s;
    case VerificationLevel::Off:
        return u"Off (trust rsync)"_s;
    }
    return {};
}

QString description(VerificationLevel level)
{
    switch (level) {
    case VerificationLevel::Fast:
        return u"Compares file size, modification time, and permissions on both sides. Falls back to a content hash "
               u"only for files whose stat differs. Recommended for routine moves \u2014 completes in sub-second on a "
               u"freshly-rsynced tree."_s;
    case VerificationLevel::Thorough:
        return u"Reads every byte on both sides and compares SHA-256 hashes. Catches silent bit-rot the OS doesn't "
               u"surface. Slow (5-10\u00D7 Fast on git repos). Use when you suspect storage corruption."_s;
    case VerificationLevel::Off:
        return u"Skips post-copy verification entirely and trusts rsync's exit code. Fastest. Source files are still "
               u"preserved until rsync exits 0."_s;
    }
    return {};
}

MoverSettings &MoverSettings::shared()
{
    static MoverSettings settings;
    return settings;
}

MoverSettings::MoverSettings(QObject *parent)
    : QObject(parent)
{
    UserDefaults &defaults = UserDefaults::shared();
    m_maxConcurrent = clampStored(storedInteger(kMaxConcurrentKey), kDefaultConcurrent, 1, kMaximumConcurrent);
    const QVariant level = defaults.value(QString::fromLatin1(kVerificationLevelKey));
    if (level.metaType().id() == QMetaType::QString) {
        // A string that matches no level leaves the member's initial value, Fast, in place.
        for (VerificationLevel candidate : kAllVerificationLevels) {
            if (rawValue(candidate) == level.toString())
                m_verificationLevel = candidate;
        }
    }
    const QVariant guard = defaults.value(QString::fromLatin1(kRecentWriteGuardEnabledKey));
    // Only a real boolean counts; for anything else the guard stays on, as initialised.
    if (guard.metaType().id() == QMetaType::Bool)
        m_recentWriteGuardEnabled = guard.toBool();
    m_recentWriteWindowHours =
        clampStored(storedInteger(kRecentWriteWindowHoursKey), kDefaultWindowHours, 1, kMaximumWindowHours);
}

int MoverSettings::maxConcurrent() const
{
    return m_maxConcurrent;
}

VerificationLevel MoverSettings::verificationLevel() const
{
    return m_verificationLevel;
}

bool MoverSettings::recentWriteGuardEnabled() const
{
    return m_recentWriteGuardEnabled;
}

int MoverSettings::recentWriteWindowHours() const
{
    return m_recentWriteWindowHours;
}

void MoverSettings::setMaxConcurrent(int value)
{
    m_maxConcurrent = value;
    emit maxConcurrentChanged(value);
    // For 40, listeners hear 40, then the nested call sets, announces and stores 16. The nested
    // value is in range, so the recursion is one level deep.
    const int clamped = std::clamp(value, 1, kMaximumConcurrent);
    if (clamped != value) {
        setMaxConcurrent(clamped);
        // Without this return the outer call would go on to store the out-of-range value over the
        // clamped one.
        return;
    }
    UserDefaults::shared().setValue(QString::fromLatin1(kMaxConcurrentKey), qlonglong(value));
}

void MoverSettings::setVerificationLevel(VerificationLevel level)
{
    m_verificationLevel = level;
    emit verificationLevelChanged(level);
    UserDefaults::shared().setValue(QString::fromLatin1(kVerificationLevelKey), rawValue(level));
}

void MoverSettings::setRecentWriteGuardEnabled(bool enabled)
{
    m_recentWriteGuardEnabled = enabled;
    emit recentWriteGuardEnabledChanged(enabled);
    UserDefaults::shared().setValue(QString::fromLatin1(kRecentWriteGuardEnabledKey), enabled);
}

void MoverSettings::setRecentWriteWindowHours(int hours)
{
    m_recentWriteWindowHours = hours;
    emit recentWriteWindowHoursChanged(hours);
    // Works as in setMaxConcurrent: 200 is announced, then 168, and only 168 is stored.
    const int clamped = std::clamp(hours, 0, kMaximumWindowHours);
    if (clamped != hours) {
        setRecentWriteWindowHours(clamped);
        return;
    }
    UserDefaults::shared().setValue(QString::fromLatin1(kRecentWriteWindowHoursKey), qlonglong(hours));
}
