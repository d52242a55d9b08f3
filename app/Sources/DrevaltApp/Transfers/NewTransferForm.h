#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "Cloud/Remote.h"
#include "Cloud/Schedule.h"
#include "Cloud/SyncJob.h"
#include "Foundation/RuzodaRecords.h"

class RemoteManager;
class RuzodaManager;
class SyncManager;

// The state of one New Transfer sheet and what it does: the job it builds on Start Transfer,
// the schedule its controls describe, the entries of the location menus and the linking of a
// paired device. It lives as long as the sheet. Main thread only.
class NewTransferForm final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewTransferForm)

public:
    enum class ScheduleKind { None, Hourly, Daily, Weekly, Monthly };
    enum class BrowseField { Source, Destination };

    // One entry of a location menu, top to bottom.
    struct LocationItem {
        enum class Kind { Nothing, BrowseAccount, BrowseDevice, Divider, AccountRoot, DeviceRoot };
        Kind kind = Kind::Nothing;
        QString label;
        QString symbol;
        Remote remote;
        Ruzoda::Device device;
    };

    // The shared managers.
    explicit NewTransferForm(QObject *parent = nullptr);
    NewTransferForm(SyncManager &sync, RemoteManager &remotes, RuzodaManager &ruzoda, QObject *parent = nullptr);

    static QString label(ScheduleKind kind);
    static const QList<ScheduleKind> &scheduleKinds();
    static QString modeDescription(JobMode mode);
    static constexpr const char16_t *kMonthlyNote
        = u"Months without that day-of-month (e.g. day 31 in February) fire on the first day of the following month.";

    // The values the controls edit; call edited() after changing them.
    JobMode mode = JobMode::Copy;
    QString source;
    QString destination;
    QString bandwidthLimit;
    int transfers = 8;
    bool dryRun = false;
    bool resync = false;
    ScheduleKind scheduleKind = ScheduleKind::None;
    int everyNHours = 6;
    int dailyHour = 3;
    int dailyMinute = 0;
    int weeklyWeekday = 1;
    int weeklyHour = 3;
    int weeklyMinute = 0;
    int monthlyDay = 1;
    int monthlyHour = 3;
    int monthlyMinute = 0;
    void edited();

    // Both locations hold something once trimmed.
    bool canStart() const;
    Schedule makeSchedule() const;
    // "Next run: " and the next fire date after `now`; empty when there is none.
    QString nextRunText(const QDateTime &now = QDateTime::currentDateTime()) const;
    // Hands the job to the sync manager; the sheet closes after it whatever the manager does.
    void startTransfer();

    // The location menu as it is to be shown now.
    QList<LocationItem> locationItems() const;
    QString &field(BrowseField field);
    // Takes a location from the folder panel, a root item or the browser into the field.
    void setField(BrowseField field, const QString &text);

    // The account (or linked device) the folder browser is to show; none while closed.
    const std::optional<Remote> &browsingRemote() const;
    BrowseField browseField() const;
    void browseAccount(const Remote &remote, BrowseField field);
    // The browser's pick, written into the field it was opened for.
    void pickBrowsed(const QString &location);
    void closeBrowser();

    // Device linking: the device's remote, then the browser (browse) or its root (use).
    void browseDevice(const Ruzoda::Device &device, BrowseField field);
    void useDeviceRoot(const Ruzoda::Device &device, BrowseField field);
    bool linking() const;
    const std::optional<QString> &connectingDeviceName() const;
    const std::optional<QString> &errorMessage() const;

Q_SIGNALS:
    void changed();
    void browsingRemoteChanged();

private:
    void linkDevice(const Ruzoda::Device &device, BrowseField field, bool browse);

    SyncManager &m_sync;
    RemoteManager &m_remotes;
    RuzodaManager &m_ruzoda;
    std::optional<Remote> m_browsingRemote;
    BrowseField m_browseField = BrowseField::Source;
    std::optional<QString> m_connectingDeviceID;
    std::optional<QString> m_connectingDeviceName;
    std::optional<QString> m_errorMessage;
};
