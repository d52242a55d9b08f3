/*
 * Keeps the pane's settings in memory and synchronises them with the configuration file. A setter
 * stores its value and goes through assigned(), which announces the change and schedules a delayed
 * save; loadSettings() uses the same setters but raises m_isLoading so that nothing is scheduled.
 * A burst of changes ends in one write, because a newer change outdates the waits before it.
 * saveSettings() writes what settingsToWrite() builds, then publishes the error or the
 * confirmation that saveStatusText() shows.
 */
#include "Preferences/PreferencesModel.h"

#include <algorithm>

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>

#include "Foundation/BlankTrim.h"
#include "SimpleHome/CareClock.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kQuietModeKey = u"QUIET_MODE"_s;
const QString kScheduleKey = u"QUIET_HOURS_BLOCKED"_s;
const QString kIdleKey = u"IDLE_THRESHOLD_SECS"_s;
const QString kSmartIdleKey = u"SMART_IDLE_MINUTES"_s;
const QString kBatteryKey = u"SMART_MIN_BATTERY"_s;
const QString kMeetingsKey = u"SMART_RESPECT_MEETINGS"_s;
const QString kNotifyKey = u"NOTIFY_ON_OK_RUN"_s;
const QString kDisableDeleteKey = u"DISABLE_DELETE"_s;
const QString kArchiveFloorKey = u"MIN_ARCHIVE_DAYS"_s;
const QString kDeleteFloorKey = u"MIN_DELETE_DAYS"_s;
const QString kHardFloorKey = u"MIN_AGE_HARD_FLOOR_DAYS"_s;
const QString kProvidersKey = u"OPTIMISE_CLOUD_PROVIDERS"_s;
const QString kLegacyEvictKey = u"INCLUDE_CLOUD_EVICT"_s;

QString preferencesFlagText(bool on)
{
    return on ? u"1"_s : u"0"_s;
}

} // namespace

// The default path is fixed here, so a later change of the home folder does not move the file. The
// clock is held as a plain pointer and not owned: one that is passed in must outlive its use by
// the model.
PreferencesModel::PreferencesModel(QString configPath, CareClock *clock, QObject *parent)
    : QObject(parent)
    , m_config(configPath.isEmpty() ? QDir::homePath() + u"/.velmora/velmora.conf"_s : std::move(configPath))
    , m_clock(clock ? clock : &CareClock::system())
{
}

PreferencesModel::~PreferencesModel() = default;

QString PreferencesModel::configPath() const
{
    return m_config.url();
}

// Digits beyond the 64-bit range pass the pattern but fail the conversion, so 9223372036854775808
// gives no value rather than a clamped one. Empty text fails the pattern.
std::optional<qint64> PreferencesModel::parseInteger(const QString &text)
{
    // An optional sign and digits only: toLongLong alone would also take blanks around them.
    static const QRegularExpression kInteger(u"^[+-]?[0-9]+$"_s);
    if (!kInteger.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

bool PreferencesModel::parseFlag(const QString &text)
{
    // Text that matches neither form is false, including "yes", "01" and " 1", as nothing is
    // trimmed here.
    return text == u"1"_s || text.compare(u"true"_s, Qt::CaseInsensitive) == 0;
}

std::set<QString> PreferencesModel::parseProviderList(const QString &text)
{
    std::set<QString> labels;
    // Empty items and duplicates drop out: "a, ,b,a" gives the two labels a and b.
    for (const QString &item : text.split(u',')) {
        const QStringView label = trimBlanksAndTabs(item);
        if (!label.isEmpty())
            labels.insert(label.toString());
    }
    return labels;
}

// Defines a getter and a setter for one plain value. The setter does not compare with the old
// value, so assigning an equal one still emits settingsChanged() and restarts the save delay.
#define VELMORA_PREFERENCE(Type, getter, setter, member)                                                               \
    Type PreferencesModel::getter() const                                                                              \
    {                                                                                                                  \
        return member;                                                                                                 \
    }                                                                                                                  \
    void PreferencesModel::setter(Type value)                                                                          \
    {                                                                                                                  \
        member = value;                                                                                                \
        assigned();                                                                                                    \
    }

VELMORA_PREFERENCE(qint64, idleThresholdSecs, setIdleThresholdSecs, m_idleThresholdSecs)
VELMORA_PREFERENCE(qint64, smartIdleMinutes, setSmartIdleMinutes, m_smartIdleMinutes)
VELMORA_PREFERENCE(qint64, smartMinBattery, setSmartMinBattery, m_smartMinBattery)
VELMORA_PREFERENCE(bool, smartRespectMeetings, setSmartRespectMeetings, m_smartRespectMeetings)
VELMORA_PREFERENCE(bool, disableDelete, setDisableDelete, m_disableDelete)
VELMORA_PREFERENCE(qint64, minArchiveDays, setMinArchiveDays, m_minArchiveDays)
VELMORA_PREFERENCE(qint64, minDeleteDays, setMinDeleteDays, m_minDeleteDays)
VELMORA_PREFERENCE(qint64, hardFloorDays, setHardFloorDays, m_hardFloorDays)
VELMORA_PREFERENCE(bool, notifyOnOkRun, setNotifyOnOkRun, m_notifyOnOkRun)

#undef VELMORA_PREFERENCE

QString PreferencesModel::quietMode() const
{
    return m_quietMode;
}

void PreferencesModel::setQuietMode(const QString &mode)
{
    m_quietMode = mode;
    assigned();
}

QString PreferencesModel::scheduleRange() const
{
    return m_scheduleRange;
}

void PreferencesModel::setScheduleRange(const QString &range)
{
    m_scheduleRange = range;
    assigned();
}

const std::set<QString> &PreferencesModel::enabledCloudProviders() const
{
    return m_enabledCloudProviders;
}

void PreferencesModel::setEnabledCloudProviders(std::set<QString> labels)
{
    m_enabledCloudProviders = std::move(labels);
    assigned();
}

bool PreferencesModel::pendingLegacyAllProviders() const
{
    return m_pendingLegacyAllProviders;
}

void PreferencesModel::setPendingLegacyAllProviders(bool pending)
{
    // Does not go through assigned(): the flag is no key of the file, so changing it must not
    // cause a write.
    m_pendingLegacyAllProviders = pending;
    emit settingsChanged();
}

const std::optional<QString> &PreferencesModel::lastApplyError() const
{
    return m_lastApplyError;
}

const std::optional<QString> &PreferencesModel::savedFeedback() const
{
    return m_savedFeedback;
}

bool PreferencesModel::hasPendingSave() const
{
    return m_hasPendingSave;
}

QString PreferencesModel::saveStatusText() const
{
    // The error comes first because a failed save does not clear a confirmation that an earlier
    // save left showing.
    return m_lastApplyError.value_or(m_savedFeedback.value_or(u"Changes apply automatically"_s));
}

void PreferencesModel::assigned()
{
    // Directly connected listeners run before the save is scheduled. During a load the signal
    // still goes out for each value assigned, so a listener may see some properties already new
    // and others still old.
    emit settingsChanged();
    scheduleSave();
}

void PreferencesModel::loadSettings()
{
    // The setters below end in scheduleSave(), which returns at once while this is set; without
    // it, loading would write the file back 0.4 s later.
    m_isLoading = true;
    // An absent key leaves the property as it is. On a second load that is the value from before,
    // not the built-in default.
    auto readText = [this](const QString &key, auto setter) {
        if (const std::optional<QString> value = m_config.value(key))
            (this->*setter)(*value);
    };
    // A malformed number is treated like an absent key: "10m" leaves the current value in place.
    auto readInteger = [this](const QString &key, void (PreferencesModel::*setter)(qint64)) {
        if (const std::optional<QString> value = m_config.value(key)) {
            if (const std::optional<qint64> number = parseInteger(*value))
                (this->*setter)(*number);
        }
    };
    // Flags differ from numbers here: a key that is present with unknown text assigns false, so
    // "yes" for the meetings key turns off a setting that defaults to on.
    auto readFlag = [this](const QString &key, void (PreferencesModel::*setter)(bool)) {
        if (const std::optional<QString> value = m_config.value(key))
            (this->*setter)(parseFlag(*value));
    };
    readText(kQuietModeKey, &PreferencesModel::setQuietMode);
    readText(kScheduleKey, &PreferencesModel::setScheduleRange);
    readInteger(kIdleKey, &PreferencesModel::setIdleThresholdSecs);
    readInteger(kSmartIdleKey, &PreferencesModel::setSmartIdleMinutes);
    readInteger(kBatteryKey, &PreferencesModel::setSmartMinBattery);
    readFlag(kMeetingsKey, &PreferencesModel::setSmartRespectMeetings);
    readFlag(kNotifyKey, &PreferencesModel::setNotifyOnOkRun);
    readFlag(kDisableDeleteKey, &PreferencesModel::setDisableDelete);
    readInteger(kArchiveFloorKey, &PreferencesModel::setMinArchiveDays);
    readInteger(kDeleteFloorKey, &PreferencesModel::setMinDeleteDays);
    readInteger(kHardFloorKey, &PreferencesModel::setHardFloorDays);
    const std::optional<QString> list = m_config.value(kProvidersKey);
    // An empty list counts as absent and hands the decision to the legacy key. In both branches
    // the provider set is replaced, never kept from before. A list of separators alone, such as
    // ",", is not empty: it gives no labels and clears the legacy flag.
    if (list && !list->isEmpty()) {
        setEnabledCloudProviders(parseProviderList(*list));
        setPendingLegacyAllProviders(false);
    } else {
        setEnabledCloudProviders({});
        const std::optional<QString> legacy = m_config.value(kLegacyEvictKey);
        setPendingLegacyAllProviders(legacy && parseFlag(*legacy));
    }
    m_isLoading = false;
}

void PreferencesModel::scheduleSave()
{
    if (m_isLoading)
        return;
    // Earlier waits are not cancelled; they find their number outdated and do nothing. With
    // changes at 0 and 300 ms, the waits hold 1 and 2: the first fires at 400 ms, sees 2 and
    // returns, the second saves at 700 ms.
    const quint64 generation = ++m_saveGeneration;
    m_hasPendingSave = true;
    // The QPointer becomes null when the model is destroyed, so a late callback does not touch a
    // dead object.
    m_clock->after(kSaveDelay, this, [model = QPointer(this), generation] {
        if (!model || model->m_saveGeneration != generation)
            return;
        model->saveSettings();
    });
}

std::map<QString, QString> PreferencesModel::settingsToWrite() const
{
    // The set is sorted, so equal selections give the same text. A label must not contain a comma,
    // which would read back as two labels.
    QStringList labels(m_enabledCloudProviders.begin(), m_enabledCloudProviders.end());
    // The hard floor is raised to 1 in the written text only: a property of 0 is saved as "1" and
    // stays 0 until the next load. The legacy switch is derived from the provider set, "1" with at
    // least one label and "0" with none.
    return {
        { kQuietModeKey, m_quietMode },
        { kScheduleKey, m_scheduleRange },
        { kIdleKey, QString::number(m_idleThresholdSecs) },
        { kSmartIdleKey, QString::number(m_smartIdleMinutes) },
        { kBatteryKey, QString::number(m_smartMinBattery) },
        { kMeetingsKey, preferencesFlagText(m_smartRespectMeetings) },
        { kNotifyKey, preferencesFlagText(m_notifyOnOkRun) },
        { kDisableDeleteKey, preferencesFlagText(m_disableDelete) },
        { kArchiveFloorKey, QString::number(m_minArchiveDays) },
        { kDeleteFloorKey, QString::number(m_minDeleteDays) },
        { kHardFloorKey, QString::number(std::max<qint64>(m_hardFloorDays, 1)) },
        { kProvidersKey, labels.join(u',') },
        { kLegacyEvictKey, preferencesFlagText(!m_enabledCloudProviders.empty()) },
    };
}

void PreferencesModel::saveSettings()
{
    // Cleared before the write, so listeners of the signals below no longer see a save as pending.
    m_hasPendingSave = false;
    const Result<void, ConfigFileError> result = m_config.save(settingsToWrite());
    if (!result) {
        setLastApplyError(message(result.error()));
        emit saved(false);
        return;
    }
    // The old error must go, since saveStatusText() would otherwise keep showing it instead of the
    // confirmation.
    setLastApplyError(std::nullopt);
    setSavedFeedback(QString::fromUtf16(kSavedFeedback));
    // Clears the text 2 s after this save, even when a later save has set it again.
    m_clock->after(kFeedbackDuration, this, [this] { setSavedFeedback(std::nullopt); });
    emit saved(true);
}

void PreferencesModel::setLastApplyError(std::optional<QString> error)
{
    // An identical error on the next save emits nothing here; saved(false) still reports that
    // attempt.
    if (m_lastApplyError == error)
        return;
    m_lastApplyError = std::move(error);
    emit lastApplyErrorChanged();
}

void PreferencesModel::setSavedFeedback(std::optional<QString> feedback)
{
    if (m_savedFeedback == feedback)
        return;
    m_savedFeedback = std::move(feedback);
    emit savedFeedbackChanged();
}
