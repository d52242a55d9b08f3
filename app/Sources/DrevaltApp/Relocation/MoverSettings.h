#pragma once

#include <QObject>
#include <QString>

enum class VerificationLevel { Fast, Thorough, Off };

QString rawValue(VerificationLevel level);
QString title(VerificationLevel level);
QString description(VerificationLevel level);
// fast, thorough, off: the order they are offered in.
constexpr VerificationLevel kAllVerificationLevels[] = {
    VerificationLevel::Fast, VerificationLevel::Thorough, VerificationLevel::Off
};

// The folder mover's four settings over the user defaults: read and clamped once at
// creation, stored at every assignment. Main thread only.
class MoverSettings final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoverSettings)

public:
    static constexpr const char *kMaxConcurrentKey = "velmora.mover.maxConcurrent";
    static constexpr const char *kVerificationLevelKey = "velmora.mover.verificationLevel";
    static constexpr const char *kRecentWriteGuardEnabledKey = "velmora.mover.recentWriteGuardEnabled";
    static constexpr const char *kRecentWriteWindowHoursKey = "velmora.mover.recentWriteWindowHours";

    static MoverSettings &shared();

    // Reads the stored values now (tests make their own over their own defaults).
    explicit MoverSettings(QObject *parent = nullptr);

    int maxConcurrent() const;
    VerificationLevel verificationLevel() const;
    bool recentWriteGuardEnabled() const;
    int recentWriteWindowHours() const;

    // An out-of-range value is taken, announced, then replaced by its clamped value,
    // announced again and stored.
    void setMaxConcurrent(int value);
    void setVerificationLevel(VerificationLevel level);
    void setRecentWriteGuardEnabled(bool enabled);
    void setRecentWriteWindowHours(int hours);

signals:
    void maxConcurrentChanged(int value);
    void verificationLevelChanged(VerificationLevel level);
    void recentWriteGuardEnabledChanged(bool enabled);
    void recentWriteWindowHoursChanged(int hours);

private:
    int m_maxConcurrent = 5;
    VerificationLevel m_verificationLevel = VerificationLevel::Fast;
    bool m_recentWriteGuardEnabled = true;
    int m_recentWriteWindowHours = 12;
};
