/*
 * Prints the preferences as lines of key, tab and value, or changes them, in both cases through a
 * PreferencesModel that has loaded its settings first. For a change, setPreferences splits each
 * KEY=VALUE argument and assignPreference picks the matching setter. The save happens later, in
 * the event loop, which runs only after all assignments are accepted; the model's saved signal
 * then decides the exit status.
 */
#include "PreferencesCommands.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "Preferences/PreferencesModel.h"
#include "RelocationCommands.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr const char16_t *kPrefsUsage = u"prefs show | prefs set KEY=VALUE...";

int prefsUsage()
{
    printError(u"usage: velmora-tool "_s + QString::fromUtf16(kPrefsUsage));
    return kUsageExit;
}

QString prefsFlag(bool on)
{
    return on ? u"1"_s : u"0"_s;
}

int showPreferences()
{
    PreferencesModel model;
    model.loadSettings();
    const std::set<QString> &labels = model.enabledCloudProviders();
    // Printed in this order. Except for INCLUDE_CLOUD_EVICT, which can only be shown, each key is
    // also accepted by assignPreference, so a new setting needs an entry in both places.
    const std::pair<QString, QString> values[] = {
        { u"QUIET_MODE"_s, model.quietMode() },
        { u"QUIET_HOURS_BLOCKED"_s, model.scheduleRange() },
        { u"IDLE_THRESHOLD_SECS"_s, QString::number(model.idleThresholdSecs()) },
        { u"SMART_IDLE_MINUTES"_s, QString::number(model.smartIdleMinutes()) },
        { u"SMART_MIN_BATTERY"_s, QString::number(model.smartMinBattery()) },
        { u"SMART_RESPECT_MEETINGS"_s, prefsFlag(model.smartRespectMeetings()) },
        { u"NOTIFY_ON_OK_RUN"_s, prefsFlag(model.notifyOnOkRun()) },
        { u"DISABLE_DELETE"_s, prefsFlag(model.disableDelete()) },
        { u"MIN_ARCHIVE_DAYS"_s, QString::number(model.minArchiveDays()) },
        { u"MIN_DELETE_DAYS"_s, QString::number(model.minDeleteDays()) },
        { u"MIN_AGE_HARD_FLOOR_DAYS"_s, QString::number(model.hardFloorDays()) },
        { u"OPTIMISE_CLOUD_PROVIDERS"_s, QStringList(labels.begin(), labels.end()).join(u',') },
        // Read only as the old all-providers switch, when the list is absent or empty.
        { u"INCLUDE_CLOUD_EVICT"_s, prefsFlag(model.pendingLegacyAllProviders()) },
    };
    for (const auto &[key, value] : values)
        printOut(key.toUtf8() + '\t' + escapeControlBytes(value.toUtf8()) + '\n');
    return 0;
}

// Gives `model` one setting as a pane would; false for a key it has not, or a value its rule
// refuses.
bool assignPreference(PreferencesModel &model, const QString &key, const QString &value)
{
    using Integer = void (PreferencesModel::*)(qint64);
    using Flag = void (PreferencesModel::*)(bool);
    // Pairs each key with its setter, so that parsing and refusal are written once for all
    // integers; the flags below work the same way.
    const std::pair<QString, Integer> integers[] = {
        { u"IDLE_THRESHOLD_SECS"_s, &PreferencesModel::setIdleThresholdSecs },
        { u"SMART_IDLE_MINUTES"_s, &PreferencesModel::setSmartIdleMinutes },
        { u"SMART_MIN_BATTERY"_s, &PreferencesModel::setSmartMinBattery },
        { u"MIN_ARCHIVE_DAYS"_s, &PreferencesModel::setMinArchiveDays },
        { u"MIN_DELETE_DAYS"_s, &PreferencesModel::setMinDeleteDays },
        { u"MIN_AGE_HARD_FLOOR_DAYS"_s, &PreferencesModel::setHardFloorDays },
    };
    const std::pair<QString, Flag> flags[] = {
        { u"SMART_RESPECT_MEETINGS"_s, &PreferencesModel::setSmartRespectMeetings },
        { u"NOTIFY_ON_OK_RUN"_s, &PreferencesModel::setNotifyOnOkRun },
        { u"DISABLE_DELETE"_s, &PreferencesModel::setDisableDelete },
    };
    if (key == u"QUIET_MODE"_s) {
        // The text goes to the model as given and the result is true regardless, so this function
        // refuses no value for this key. The hours and the provider list behave alike.
        model.setQuietMode(value);
        return true;
    }
    if (key == u"QUIET_HOURS_BLOCKED"_s) {
        model.setScheduleRange(value);
        return true;
    }
    if (key == u"OPTIMISE_CLOUD_PROVIDERS"_s) {
        model.setEnabledCloudProviders(PreferencesModel::parseProviderList(value));
        return true;
    }
    for (const auto &[name, setter] : integers) {
        if (key == name) {
            // Text that does not parse as an integer leaves the setter uncalled and makes the
            // whole command fail.
            const std::optional<qint64> number = PreferencesModel::parseInteger(value);
            if (number)
                (model.*setter)(*number);
            return number.has_value();
        }
    }
    // The result of parseFlag goes straight to the setter, so unlike an integer a flag is never
    // refused for its value.
    for (const auto &[name, setter] : flags) {
        if (key == name) {
            (model.*setter)(PreferencesModel::parseFlag(value));
            return true;
        }
    }
    return false;
}

int setPreferences(const QStringList &assignments)
{
    if (assignments.isEmpty())
        return prefsUsage();
    PreferencesModel model;
    model.loadSettings();
    for (const QString &assignment : assignments) {
        // Only the first equals sign splits, so a value may contain more of them. In
        // MIN_DELETE_DAYS=30 it stands at index 15, giving the first 15 characters as the key and
        // 30 as the value. The test below refuses both -1, no sign at all, and 0, an empty key; an
        // empty value is passed on.
        const qsizetype equals = assignment.indexOf(u'=');
        if (equals <= 0 || !assignPreference(model, assignment.first(equals), assignment.sliced(equals + 1))) {
            // Nothing is written: the pending save dies with the model.
            printError(u"velmora-tool prefs: not a setting or not a value for it: "_s + assignment);
            return kUsageExit;
        }
    }
    bool succeeded = false;
    QEventLoop loop;
    // Connecting after the setters is early enough, because the save stays pending until the loop
    // below runs.
    QObject::connect(&model, &PreferencesModel::saved, &loop, [&](bool ok) {
        succeeded = ok;
        loop.quit();
    });
    loop.exec();
    // The model's own status text is printed for success and failure alike; only the exit status
    // tells them apart here.
    printOut(model.saveStatusText().toUtf8() + '\n');
    return succeeded ? 0 : 1;
}

// The word show must stand alone, while set takes the remaining words as assignments and needs at
// least one. Anything else gets the usage line.
int prefs(const QStringList &arguments)
{
    if (arguments == QStringList { u"show"_s })
        return showPreferences();
    if (!arguments.isEmpty() && arguments.first() == u"set"_s)
        return setPreferences(arguments.mid(1));
    return prefsUsage();
}

} // namespace

std::vector<ToolCommand> preferencesCommands()
{
    return { ToolCommand { u"prefs"_s, QString::fromUtf16(kPrefsUsage), prefs } };
}
