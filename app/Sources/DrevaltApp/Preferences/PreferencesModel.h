#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>

#include <QObject>
#include <QString>

#include "Foundation/ConfigFile.h"

class CareClock;

// The storage service's own settings that the preference panes edit: thirteen keys of
// ~/.velmora/velmora.conf, which the service script re-reads on every tick. Loading never
// writes; every assignment schedules one save 0.4 s after the last change, which rewrites all
// thirteen keys through ConfigFile. The outcome of the last save is published for the panes'
// footer. Main thread only; the file is read and written synchronously.
class PreferencesModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferencesModel)

public:
    static constexpr std::chrono::milliseconds kSaveDelay { 400 };
    static constexpr std::chrono::milliseconds kFeedbackDuration { 2000 };
    static constexpr const char16_t *kSavedFeedback = u"Saved · daemon picks this up within 30s";

    // The file is <home>/.velmora/velmora.conf for the home of this moment when `configPath`
    // is empty; `clock` times the save and the feedback (the system's when none).
    explicit PreferencesModel(QString configPath = {}, CareClock *clock = nullptr, QObject *parent = nullptr);
    ~PreferencesModel() override;

    QString configPath() const;

    QString quietMode() const;
    void setQuietMode(const QString &mode);
    QString scheduleRange() const;
    void setScheduleRange(const QString &range);
    qint64 idleThresholdSecs() const;
    void setIdleThresholdSecs(qint64 seconds);
    qint64 smartIdleMinutes() const;
    void setSmartIdleMinutes(qint64 minutes);
    qint64 smartMinBattery() const;
    void setSmartMinBattery(qint64 percent);
    bool smartRespectMeetings() const;
    void setSmartRespectMeetings(bool on);
    bool disableDelete() const;
    void setDisableDelete(bool on);
    qint64 minArchiveDays() const;
    void setMinArchiveDays(qint64 days);
    qint64 minDeleteDays() const;
    void setMinDeleteDays(qint64 days);
    qint64 hardFloorDays() const;
    void setHardFloorDays(qint64 days);
    const std::set<QString> &enabledCloudProviders() const;
    void setEnabledCloudProviders(std::set<QString> labels);
    bool notifyOnOkRun() const;
    void setNotifyOnOkRun(bool on);
    // The file still uses the all-providers switch with no list; only loading sets it, the
    // Rules pane clears it once it has chosen every detected provider. Saves nothing.
    bool pendingLegacyAllProviders() const;
    void setPendingLegacyAllProviders(bool pending);

    const std::optional<QString> &lastApplyError() const;
    const std::optional<QString> &savedFeedback() const;
    bool hasPendingSave() const;
    // What the save-status footer says: the error, else the confirmation, else that changes
    // apply automatically.
    QString saveStatusText() const;

    // Reads the keys into the properties without scheduling a save; keeps a pending save,
    // the error and the feedback.
    void loadSettings();
    // Replaces the pending save by one kSaveDelay from now; nothing while loading.
    void scheduleSave();
    // Writes all thirteen keys now and publishes the outcome.
    void saveSettings();
    // The thirteen keys and their texts as a save writes them.
    std::map<QString, QString> settingsToWrite() const;

    // The reading rules of the file's values.
    static std::optional<qint64> parseInteger(const QString &text);
    static bool parseFlag(const QString &text);
    static std::set<QString> parseProviderList(const QString &text);

signals:
    // After any of the thirteen settings (or the legacy flag) was assigned.
    void settingsChanged();
    void lastApplyErrorChanged();
    void savedFeedbackChanged();
    // After every save, failed or not.
    void saved(bool succeeded);

private:
    void assigned();
    void setLastApplyError(std::optional<QString> error);
    void setSavedFeedback(std::optional<QString> feedback);

    ConfigFile m_config;
    CareClock *m_clock;

    QString m_quietMode = QStringLiteral("schedule");
    QString m_scheduleRange = QStringLiteral("9-19");
    qint64 m_idleThresholdSecs = 600;
    qint64 m_smartIdleMinutes = 5;
    qint64 m_smartMinBattery = 30;
    bool m_smartRespectMeetings = true;
    bool m_disableDelete = false;
    qint64 m_minArchiveDays = 0;
    qint64 m_minDeleteDays = 0;
    qint64 m_hardFloorDays = 7;
    std::set<QString> m_enabledCloudProviders;
    bool m_pendingLegacyAllProviders = false;
    bool m_notifyOnOkRun = false;

    std::optional<QString> m_lastApplyError;
    std::optional<QString> m_savedFeedback;
    bool m_isLoading = false;
    // The pending save is the wait holding the current number; a newer change takes a new one.
    quint64 m_saveGeneration = 0;
    bool m_hasPendingSave = false;
};
