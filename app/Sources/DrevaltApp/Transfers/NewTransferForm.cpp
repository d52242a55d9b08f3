/*
 * Collects the input of one transfer sheet and turns it into a job for the sync manager. The
 * controls write the public fields directly and then call edited(), so listeners refresh on
 * changed(). makeSchedule() feeds both the next-run text and the job, which keeps the two in
 * agreement. Folder browsing has its own signal and remembers which location field it was opened
 * for. Linking a device is asynchronous and ends in an error text, in that field or in the
 * browser.
 */
#include "Transfers/NewTransferForm.h"

#include <memory>

#include "Cloud/RemoteManager.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/Formatters.h"
#include "Ruzoda/RuzodaManager.h"
#include "Transfers/SyncManager.h"

using namespace Qt::StringLiterals;

NewTransferForm::NewTransferForm(QObject *parent)
    : NewTransferForm(SyncManager::shared(), RemoteManager::shared(), RuzodaManager::shared(), parent)
{
}

// The managers are held by reference and not owned, so they must outlive the form.
NewTransferForm::NewTransferForm(SyncManager &sync, RemoteManager &remotes, RuzodaManager &ruzoda, QObject *parent)
    : QObject(parent)
    , m_sync(sync)
    , m_remotes(remotes)
    , m_ruzoda(ruzoda)
{
}

QString NewTransferForm::label(ScheduleKind kind)
{
    switch (kind) {
    case ScheduleKind::None:
        return u"Manual only"_s;
    case ScheduleKind::Hourly:
        return u"Every N hours"_s;
    case ScheduleKind::Daily:
        return u"Daily"_s;
    case ScheduleKind::Weekly:
        return u"Weekly"_s;
    case ScheduleKind::Monthly:
        return u"Monthly"_s;
    }
    // Reached only by a value outside the enum. Without a default case the compiler can warn when
    // a new kind is not handled.
    return {};
}

const QList<NewTransferForm::ScheduleKind> &NewTransferForm::scheduleKinds()
{
    static const QList<ScheduleKind> kinds { ScheduleKind::None, ScheduleKind::Hourly, ScheduleKind::Daily,
        ScheduleKind::Weekly, ScheduleKind::Monthly };
    return kinds;
}

QString NewTransferForm::modeDescription(JobMode mode)
{
    switch (mode) {
    case JobMode::Copy:
        return u"Duplicate from source to destination. Source untouched."_s;
    case JobMode::Move:
        return u"Copy then delete source. Verifies before deletion."_s;
    case JobMode::SyncOneWay:
        return u"Make destination mirror source. Files in destination but not in source are deleted."_s;
    case JobMode::Bisync:
        return u"Keep both sides in sync. Changes on either side propagate to the other. Conflicts logged."_s;
    }
    return {};
}

void NewTransferForm::edited()
{
    Q_EMIT changed();
}

bool NewTransferForm::canStart() const
{
    // startTransfer() does not repeat this test, so its caller has to ask first. A field holding
    // just spaces counts as empty.
    return !source.trimmed().isEmpty() && !destination.trimmed().isEmpty();
}

Schedule NewTransferForm::makeSchedule() const
{
    // Only the fields of the chosen kind are read; the others keep their values when the user
    // switches kinds. With the defaults, Weekly yields Schedule::weekly(1, 3, 0).
    switch (scheduleKind) {
    case ScheduleKind::None:
        return Schedule::none();
    case ScheduleKind::Hourly:
        return Schedule::hourly(everyNHours);
    case ScheduleKind::Daily:
        return Schedule::daily(dailyHour, dailyMinute);
    case ScheduleKind::Weekly:
        return Schedule::weekly(weeklyWeekday, weeklyHour, weeklyMinute);
    case ScheduleKind::Monthly:
        return Schedule::monthly(monthlyDay, monthlyHour, monthlyMinute);
    }
    return Schedule::none();
}

QString NewTransferForm::nextRunText(const QDateTime &now) const
{
    // The preview counts from `now`, whereas SyncManager::checkSchedules() counts from the job's
    // last scheduled run or its createdAt.
    const std::optional<QDateTime> next = makeSchedule().nextFireDate(now);
    if (!next)
        return {};
    const DateTimeFormatter &formatter
        = Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::Short);
    return u"Next run: "_s + formatter.string(*next);
}

void NewTransferForm::startTransfer()
{
    // Trimming happens on the way into the job; the fields themselves keep the text as typed.
    auto job = std::make_shared<SyncJob>(mode, source.trimmed(), destination.trimmed());
    job->bandwidthLimit = bandwidthLimit.trimmed();
    job->transfers = transfers;
    job->dryRun = dryRun;
    // `resync` can still be true from an earlier choice of mode, so it only counts for Bisync:
    // Copy with resync set gives false.
    job->bisyncResync = mode == JobMode::Bisync && resync;
    job->schedule = makeSchedule();
    m_sync.enqueue(job);
}

QList<NewTransferForm::LocationItem> NewTransferForm::locationItems() const
{
    using Kind = LocationItem::Kind;
    const QList<Remote> accounts = m_remotes.userRemotes();
    QList<Ruzoda::Device> online;
    for (const Ruzoda::Device &device : m_ruzoda.devices()) {
        // The status is looked up by peer for each device; one without a status or not connected
        // is left out of both halves of the menu.
        const std::optional<Ruzoda::DeviceStatus> status = m_ruzoda.device(device.peer);
        if (status && status->connected)
            online.append(device);
    }
    QList<LocationItem> items;
    if (accounts.isEmpty() && online.isEmpty()) {
        items.append({ Kind::Nothing, u"No accounts or connected devices"_s, {}, {}, {} });
        return items;
    }
    const auto shown = [](const Remote &remote) { return remote.displayName.isEmpty() ? remote.name : remote.displayName; };
    for (const Remote &remote : accounts)
        items.append({ Kind::BrowseAccount, u"Browse "_s + shown(remote), RemoteType::symbolName(remote.type), remote, {} });
    for (const Ruzoda::Device &device : online)
        items.append({ Kind::BrowseDevice, u"Browse "_s + device.name, u"laptopcomputer"_s, {}, device });
    // The divider parts the browse entries from the root entries, which repeat the same order. Two
    // accounts and one online device give 3 + 1 + 3 = 7 items.
    items.append({ Kind::Divider, {}, {}, {}, {} });
    for (const Remote &remote : accounts)
        items.append({ Kind::AccountRoot, u"Use "_s + shown(remote) + u" root"_s, u"house"_s, remote, {} });
    for (const Ruzoda::Device &device : online)
        items.append({ Kind::DeviceRoot, u"Use "_s + device.name + u" root"_s, u"house"_s, {}, device });
    return items;
}

QString &NewTransferForm::field(BrowseField which)
{
    // The result is a writable reference, so whoever assigns through it must emit changed()
    // afterwards, as setField() and linkDevice() do.
    return which == BrowseField::Destination ? destination : source;
}

void NewTransferForm::setField(BrowseField which, const QString &text)
{
    field(which) = text;
    Q_EMIT changed();
}

const std::optional<Remote> &NewTransferForm::browsingRemote() const
{
    return m_browsingRemote;
}

NewTransferForm::BrowseField NewTransferForm::browseField() const
{
    return m_browseField;
}

void NewTransferForm::browseAccount(const Remote &remote, BrowseField which)
{
    // Both members are set before the signal, so a listener reads the new remote together with the
    // field it belongs to.
    m_browseField = which;
    m_browsingRemote = remote;
    Q_EMIT browsingRemoteChanged();
}

void NewTransferForm::pickBrowsed(const QString &location)
{
    // Picking does not close the browser; closeBrowser() is a separate step.
    setField(m_browseField, location);
}

void NewTransferForm::closeBrowser()
{
    if (!m_browsingRemote)
        return;
    m_browsingRemote.reset();
    Q_EMIT browsingRemoteChanged();
}

void NewTransferForm::browseDevice(const Ruzoda::Device &device, BrowseField which)
{
    linkDevice(device, which, true);
}

void NewTransferForm::useDeviceRoot(const Ruzoda::Device &device, BrowseField which)
{
    linkDevice(device, which, false);
}

bool NewTransferForm::linking() const
{
    return m_connectingDeviceID.has_value();
}

const std::optional<QString> &NewTransferForm::connectingDeviceName() const
{
    return m_connectingDeviceName;
}

const std::optional<QString> &NewTransferForm::errorMessage() const
{
    return m_errorMessage;
}

void NewTransferForm::linkDevice(const Ruzoda::Device &device, BrowseField which, bool browse)
{
    // One link runs at a time. A second request is ignored while one is pending, so an answer
    // clears the state of its own request only.
    if (linking())
        return;
    m_errorMessage.reset();
    m_connectingDeviceID = device.peer;
    m_connectingDeviceName = device.name;
    Q_EMIT changed();
    // The device and the options are captured by value, because the caller's references may be
    // gone when the answer arrives.
    thenWhileAlive(m_ruzoda.mountPeer(device.peer), this, [this, device, which, browse](std::optional<QString> remote) {
        m_connectingDeviceID.reset();
        m_connectingDeviceName.reset();
        // No remote sets the error. Using the root writes the remote name and a colon, so "mac"
        // becomes "mac:". Browsing changes neither and goes on after the signal.
        if (!remote)
            m_errorMessage = device.name + u" isn't reachable. Open Ruzoda on that device and make sure it's on the same network."_s;
        else if (!browse)
            field(which) = *remote + u':';
        Q_EMIT changed();
        // The browser opens last, when linking() is already false for anyone who reacts to
        // browsingRemoteChanged().
        if (remote && browse)
            browseAccount(Remote(*remote, u"webdav"_s, device.name), which);
    });
}
