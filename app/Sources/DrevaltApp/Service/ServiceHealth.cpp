/*
 * Turns the state that other components keep into display rows, one builder method per component.
 * A refresh runs the builders in a fixed order, swaps the finished list in and then signals, so
 * readers of the rows see a whole set. Each builder is a chain of early returns in which the first
 * matching condition wins, so the order of the checks sets the priority of the messages. The
 * status model and the engine callbacks live in function-level statics outside the object, and
 * they have to be set before a refresh for their rows to show real state. The restart action
 * closes the loop: it runs the self-heal audit, refreshes the rows and reports back.
 */
#include "Service/ServiceHealth.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLocale>

#include "AppRelocation/AppManifestStore.h"
#include "AppRelocation/VendorReinstallMonitor.h"
#include "Cloud/RemoteManager.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/FullDiskAccess.h"
#include "Platform/InternetDate.h"
#include "Platform/DrivePresence.h"
#include "Platform/Formatters.h"
#include "Platform/PlatformTexts.h"
#include "Relocation/LocalFolderMover.h"
#include "Service/SelfHealAudit.h"
#include "Service/StatusModel.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;

namespace
{

using ServiceID = ServiceHealth::ServiceID;
using Light = ServiceHealth::Light;
using Row = ServiceHealth::Row;

// The fixed texts of one row. The strings are UTF-16 literals, so the table can be constexpr; they
// become QString only when asked for.
struct IDInfo {
    ServiceID id;
    const char16_t *raw;
    const char16_t *title;
    const char16_t *symbol;
};

// Entries must stand in the same order as the ServiceID enumerators, because info() uses the
// enumerator's value as the index. ServiceID::Transfers has the value 3 and so picks the fourth
// entry. A new service needs its entry at the matching position, or every later title, symbol and
// raw name shifts.
constexpr IDInfo kIDs[] = {
    { ServiceID::BackgroundHelper, u"backgroundHelper", u"Background service", u"gearshape.2" },
    { ServiceID::ExternalDrive, u"externalDrive", u"External drive", u"externaldrive" },
    { ServiceID::FreeUpSpace, u"freeUpSpace", u"Free Up Space engine", u"sparkles" },
    { ServiceID::Transfers, u"transfers", u"Transfers", u"arrow.up.arrow.down.circle" },
    { ServiceID::Tier, u"tier", u"Tier (file mover)", u"rectangle.split.2x1" },
    { ServiceID::RelocatedAppsWatch, u"relocatedAppsWatch", u"Relocated apps watch", u"eye.circle" },
    { ServiceID::SoftwareUpdates, u"softwareUpdates", u"Software updates", u"arrow.triangle.2.circlepath" },
    { ServiceID::CloudAccounts, u"cloudAccounts", u"Cloud accounts", u"cloud" },
    { ServiceID::AppPermissions, u"appPermissions", u"App permissions", u"lock.shield" },
    { ServiceID::DailyStorageSnapshots,
        u"dailyStorageSnapshots",
        u"Daily storage snapshots",
        u"chart.line.uptrend.xyaxis" },
    { ServiceID::ActivityReporting, u"activityReporting", u"Anonymous activity reporting", u"chart.bar" },
    { ServiceID::SelfHealingMonitor, u"selfHealingMonitor", u"Self-healing monitor", u"stethoscope" },
};

const IDInfo &info(ServiceID id)
{
    // There is no bounds check: the id must be a declared enumerator that has an entry in the
    // table.
    return kIDs[static_cast<int>(id)];
}

// The QPointer becomes null by itself when the model is destroyed, so the rows fall back to their
// no-model texts instead of reading a dead object.
QPointer<StatusModel> &sharedStatusModel()
{
    static QPointer<StatusModel> model;
    return model;
}

// Callbacks into the engines, so that this code needs no include of theirs. Each may be empty, and
// calling an empty std::function throws, so the row builders test each one before the call.
struct EngineReads {
    std::function<bool()> freeSpaceRunning;
    std::function<std::optional<ServiceHealth::FreeSpaceRun>()> lastFreeSpaceRun;
    std::function<QStringList()> transferStates;
};

EngineReads &engineReads()
{
    // Built on first use, which lets a setter run at any point of start-up without depending on
    // the order in which global objects are constructed.
    static EngineReads reads;
    return reads;
}

// The count, the noun and an "s" unless the count is exactly 1.
QString counted(qint64 count, const QString &noun)
{
    // The noun brings its own leading space: counted(1, " job") gives "1 job", while 0 and 2 give
    // "0 jobs" and "2 jobs".
    return QString::number(count) + noun + (count == 1 ? QString() : u"s"_s);
}

QString byteText(qint64 bytes)
{
    return Formatters::sharedByteCountFormatter().string(bytes);
}

// Leaves the action and its label empty, so a row offers no repair unless it also goes through
// withRestart().
Row makeRow(ServiceID id, Light light, QString status, QString detail)
{
    Row row;
    row.id = id;
    row.light = light;
    row.status = std::move(status);
    row.detail = std::move(detail);
    return row;
}

Row withRestart(Row row)
{
    row.actionLabel = u"Restart now"_s;
    // The closure captures nothing and looks the shared instance up when it runs, so copies of the
    // row can outlive the list they came from.
    row.action = [](std::function<void(bool)> done) {
        ServiceHealth::shared().restartBackgroundService(std::move(done));
    };
    return row;
}

// The file's modification time; none when it is missing or its attributes can't be read.
std::optional<QDateTime> modificationTime(const QString &path)
{
    struct stat info {
    };
    // stat() follows symbolic links, so a linked file reports the time of its target. The encoded
    // path is a temporary that lives until the call has returned.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Seconds and nanoseconds are joined into milliseconds: 10 s and 500,000,000 ns become 10 *
    // 1000 + 500 = 10500. The cast to 64 bits comes before the multiplication so that the product
    // is computed in qint64.
    return QDateTime::fromMSecsSinceEpoch(
        qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
}

// A free-space summary's finish time as the service script writes it: the local date and time
// to the second, "yyyy-MM-dd HH:mm:ss", every part its full width.
std::optional<QDateTime> scriptLocalTime(const QString &text)
{
    // The date takes 10 characters, the space 1 and the time 8, which makes 19. The length test
    // turns away parts written without their leading zeros before the parser sees them.
    if (text.size() != 19)
        return std::nullopt;
    // The format has no zone, so Qt takes the text as local time. Comparing it with a UTC clock
    // still works, because secsTo() measures between instants.
    const QDateTime time = QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace

ServiceHealth &ServiceHealth::shared()
{
    // Allocated once and never deleted, so no destructor runs at exit and code that runs late in
    // the shutdown can still reach the instance.
    static ServiceHealth *instance = new ServiceHealth;
    return *instance;
}

QList<ServiceHealth::ServiceID> ServiceHealth::allIDs()
{
    QList<ServiceID> ids;
    for (const IDInfo &entry : kIDs)
        ids.append(entry.id);
    return ids;
}

QString ServiceHealth::rawValue(ServiceID id)
{
    return QString::fromUtf16(info(id).raw);
}

// The reverse of rawValue(): an exact, case-sensitive match over the table, with no value for an
// unknown or empty name.
std::optional<ServiceHealth::ServiceID> ServiceHealth::idFromRaw(const QString &raw)
{
    for (const IDInfo &entry : kIDs) {
        if (raw == QString::fromUtf16(entry.raw))
            return entry.id;
    }
    return std::nullopt;
}

QString ServiceHealth::title(ServiceID id)
{
    return QString::fromUtf16(info(id).title);
}

QString ServiceHealth::symbol(ServiceID id)
{
    return QString::fromUtf16(info(id).symbol);
}

// Ownership stays with the caller, as only a guarded pointer is kept. The rows don't follow the
// change until the next refresh().
void ServiceHealth::setStatusModel(StatusModel *model)
{
    sharedStatusModel() = model;
}

StatusModel *ServiceHealth::statusModel()
{
    return sharedStatusModel().data();
}

// Both callbacks are replaced together, so passing an empty one switches that read off. They are
// called during refresh(), and whatever they capture must still be alive then.
void ServiceHealth::setFreeSpaceReads(
    std::function<bool()> running, std::function<std::optional<FreeSpaceRun>()> last)
{
    engineReads().freeSpaceRunning = std::move(running);
    engineReads().lastFreeSpaceRun = std::move(last);
}

void ServiceHealth::setTransferStates(std::function<QStringList()> states)
{
    engineReads().transferStates = std::move(states);
}

const QList<ServiceHealth::Row> &ServiceHealth::rows() const
{
    return m_rows;
}

const std::optional<QDateTime> &ServiceHealth::lastRefreshed() const
{
    return m_lastRefreshed;
}

// All age calculations in the rows go through here, so one injected clock moves them together.
QDateTime ServiceHealth::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void ServiceHealth::refresh()
{
    // The braces evaluate the builders from left to right, and this order is the order on screen.
    // It has to match the enumerators for allIDs() to describe the same sequence.
    QList<Row> rows { backgroundHelperRow(),
        externalDriveRow(),
        freeUpSpaceRow(),
        transfersRow(),
        tierRow(),
        relocatedAppsWatchRow(),
        softwareUpdatesRow(),
        cloudAccountsRow(),
        appPermissionsRow(),
        dailyStorageSnapshotsRow(),
        activityReportingRow(),
        selfHealingMonitorRow() };
    // The old rows stay in place until all the new ones are built, then the list is replaced in
    // one step. References obtained earlier from rows() now see the new content.
    m_rows = std::move(rows);
    Q_EMIT rowsChanged();
    // The stamp is set after rowsChanged has gone out, so a directly connected slot of that signal
    // still reads the previous time; lastRefreshedChanged is the one to follow for the new value.
    m_lastRefreshed = now();
    Q_EMIT lastRefreshedChanged();
}

void ServiceHealth::restartBackgroundService(std::function<void(bool)> done)
{
    // The audit calls back later, so the callback holds a guarded pointer instead of a bare this.
    // The caller's done is moved into the callback and runs even if the object has gone.
    QPointer<ServiceHealth> self(this);
    SelfHealAudit::shared().run([self, done = std::move(done)](const SelfHealAudit::Report &report) {
        // Refreshing comes before done, so the caller finds rows that already reflect the repair.
        if (self)
            self->refresh();
        bool succeeded = false;
        // The first LaunchAgent result decides and ends the search; the outcomes of the other
        // probes do not affect what the caller is told.
        for (const SelfHealAudit::ProbeResult &result : report.results) {
            if (result.kind == SelfHealAudit::ProbeKind::LaunchAgent) {
                succeeded = result.status != SelfHealAudit::Status::Warned;
                break;
            }
        }
        if (done)
            done(succeeded);
    });
}

QString ServiceHealth::relativeTime(const QDateTime &time) const
{
    return relativeTime(time, now());
}

// Buckets by elapsed seconds with whole-number division: 59 gives "just now", 60 gives "1m ago",
// 3599 gives "59m ago" and 7200 gives "2h ago". A time later than now has a negative age and also
// reads "just now".
QString ServiceHealth::relativeTime(const QDateTime &time, const QDateTime &now)
{
    const qint64 age = time.secsTo(now);
    if (age < 60)
        return u"just now"_s;
    if (age < 3600)
        return QString::number(age / 60) + u"m ago"_s;
    if (age < 86400)
        return QString::number(age / 3600) + u"h ago"_s;
    // This means 24 to 48 hours of elapsed time, not the previous calendar day: 23 hours ago reads
    // "23h ago" even when midnight lies between.
    if (age < 172800)
        return u"yesterday"_s;
    // Converted to local time first, so that the date shown is the user's day and not the UTC one.
    return QLocale().toString(time.toLocalTime().date(), u"MMM d"_s);
}

// Checks run from the most basic fault outwards: installed, loaded, reporting, paused. Each later
// check relies on the earlier ones, since a status record says little about a service that isn't
// loaded.
ServiceHealth::Row ServiceHealth::backgroundHelperRow() const
{
    const StatusModel *model = statusModel();
    // A missing model reads the same as a service that isn't installed. This row has no restart
    // action and points to the setup wizard instead.
    if (!model || !model->serviceInstalled())
        return makeRow(ServiceID::BackgroundHelper,
            Light::Red,
            u"Not installed"_s,
            u"Run the setup wizard from the menu bar to install the background helper."_s);
    if (!model->serviceLoaded())
        return withRestart(makeRow(ServiceID::BackgroundHelper,
            Light::Red,
            u"Stopped"_s,
            u"The macOS LaunchAgent isn't running. Tap Restart to repair."_s));
    const std::optional<ServiceStatus> &status = model->status();
    if (status) {
        // A timestamp that doesn't parse skips the age test, and the row goes on to the paused
        // flag.
        if (const std::optional<QDateTime> stamp = InternetDate::parse(status->timestamp)) {
            const qint64 age = stamp->secsTo(now());
            // At exactly 180 seconds the record still counts as fresh; at 181 the row turns red
            // and reads "3m ago", since 181 / 60 is 3. The test stands before the paused one
            // because an outdated record can't vouch for its own paused flag.
            if (age > kFreshStatusSeconds)
                return withRestart(makeRow(ServiceID::BackgroundHelper,
                    Light::Red,
                    u"Not responding · last update "_s + QString::number(age / 60) + u"m ago"_s,
                    u"The background service hasn't reported in. Tap Restart to repair — the self-healing monitor will also try to fix this automatically on its next pass."_s));
        }
        if (status->paused)
            return makeRow(ServiceID::BackgroundHelper,
                Light::Yellow,
                u"Paused"_s,
                u"You paused automatic actions. Free Up Space and scheduled relocate are sleeping until you resume."_s);
    }
    QString text = u"Working normally"_s;
    // Status and last event are both optional, and an empty event counts as none, which avoids a
    // label with nothing after it.
    if (status && status->lastEvent && !status->lastEvent->isEmpty())
        text = u"Working normally · last activity: "_s + *status->lastEvent;
    return makeRow(ServiceID::BackgroundHelper, Light::Green, text, u"Watch loop is alive and responding."_s);
}

ServiceHealth::Row ServiceHealth::externalDriveRow() const
{
    const StatusModel *model = statusModel();
    // No model, no status record and an empty path all end up as an empty string, so the three
    // cases share the "Not configured" row.
    const QString path = model && model->status() ? model->status()->nvmePath : QString();
    if (path.isEmpty())
        return makeRow(ServiceID::ExternalDrive,
            Light::Yellow,
            u"Not configured"_s,
            u"Velmora works fine without an NVMe drive. Add one in Setup → NVMe to enable larger relocations."_s);
    // An unplugged drive leaves its empty mount folder here: only a mounted drive is there.
    if (!Platform::isDrivePresent(path))
        return makeRow(ServiceID::ExternalDrive,
            Light::Yellow,
            u"Waiting for drive"_s,
            u"The configured external drive at "_s + path
                + u" isn't connected. Plug it in and Velmora will resume any queued work automatically."_s);
    // The model and its status can be dereferenced here without a test: a non-empty path can only
    // have come from them.
    if (model->status()->markerOk)
        return makeRow(ServiceID::ExternalDrive,
            Light::Green,
            u"Mounted and verified"_s,
            u"Drive at "_s + path + u" is ready for relocations and tier transfers."_s);
    return makeRow(ServiceID::ExternalDrive,
        Light::Yellow,
        u"Drive needs verification"_s,
        u"Mounted but the integrity marker is missing — run Inspect → Verify NVMe to confirm the drive is the one Velmora expects."_s);
}

// Green in every case, since an idle engine is no problem; only the texts change. A run in
// progress hides the result of the last one.
ServiceHealth::Row ServiceHealth::freeUpSpaceRow() const
{
    const EngineReads &reads = engineReads();
    if (reads.freeSpaceRunning && reads.freeSpaceRunning())
        return makeRow(
            ServiceID::FreeUpSpace, Light::Green, u"Running now"_s, u"Cleaning caches and relocating large files."_s);
    // An unset callback and a callback that returns nothing are treated alike: no run has finished
    // yet.
    const std::optional<FreeSpaceRun> latest = reads.lastFreeSpaceRun ? reads.lastFreeSpaceRun() : std::nullopt;
    if (!latest)
        return makeRow(ServiceID::FreeUpSpace,
            Light::Green,
            u"Idle"_s,
            u"Ready to run. Use the popover's Free Up Space button or wait for the daily schedule."_s);
    QString status = u"Idle"_s;
    if (!latest->finishedAt.isEmpty()) {
        // The service script writes local "yyyy-MM-dd HH:mm:ss"; an internet date is read too.
        std::optional<QDateTime> finished = scriptLocalTime(latest->finishedAt);
        // The three readings are tried in turn and the first that succeeds is kept. If none does,
        // the status stays a plain "Idle" while the freed bytes are still shown.
        if (!finished)
            finished = InternetDate::parseWithFractionalSeconds(latest->finishedAt);
        if (!finished)
            finished = InternetDate::parse(latest->finishedAt);
        if (finished)
            status += u" · last run "_s + relativeTime(*finished);
    }
    return makeRow(ServiceID::FreeUpSpace,
        Light::Green,
        status,
        u"Last run freed approximately "_s + byteText(latest->freedBytes) + u" on the internal disk."_s);
}

// Counts the transfer states in one pass, then reports only the highest-ranking group: running,
// waiting for a drive, paused, queued, failed. With one running, two queued and one failed, the
// row says "Running 1 transfer" and "2 more queued.", and the failure stays unmentioned until
// nothing else is left.
ServiceHealth::Row ServiceHealth::transfersRow() const
{
    int running = 0;
    int queued = 0;
    int paused = 0;
    int waiting = 0;
    int failed = 0;
    const std::function<QStringList()> &states = engineReads().transferStates;
    for (const QString &state : states ? states() : QStringList()) {
        // Transfers still preparing count as queued. A state not named here adds to no counter, so
        // a list holding nothing but such states reads as idle.
        if (state == u"running"_s)
            ++running;
        else if (state == u"queued"_s || state == u"preparing"_s)
            ++queued;
        else if (state == u"paused"_s)
            ++paused;
        else if (state == u"waiting_for_drive"_s)
            ++waiting;
        else if (state == u"failed"_s)
            ++failed;
    }
    if (running >= 1)
        return makeRow(ServiceID::Transfers,
            Light::Green,
            u"Running "_s + counted(running, u" transfer"_s),
            queued == 0 ? u"No queue backlog."_s : QString::number(queued) + u" more queued."_s);
    if (waiting >= 1)
        return makeRow(ServiceID::Transfers,
            Light::Yellow,
            u"Waiting for drive"_s,
            counted(waiting, u" job"_s) + u" will resume when the NVMe drive is mounted."_s);
    if (paused >= 1)
        return makeRow(ServiceID::Transfers,
            Light::Yellow,
            QString::number(paused) + u" paused"_s,
            u"Open Transfers to resume the paused jobs."_s);
    // Reached only with nothing running, waiting or paused, so a queue at this point is one that
    // isn't moving; that is why it is yellow.
    if (queued >= 1)
        return makeRow(ServiceID::Transfers,
            Light::Yellow,
            QString::number(queued) + u" queued"_s,
            u"Transfers are queued. Cloud authentication or network conditions may be delaying the start."_s);
    if (failed >= 1)
        return makeRow(ServiceID::Transfers,
            Light::Yellow,
            u"Idle · "_s + QString::number(failed) + u" failed earlier"_s,
            u"Open Transfers to review the failed jobs."_s);
    return makeRow(ServiceID::Transfers, Light::Green, u"Idle"_s, u"Ready when you queue a transfer."_s);
}

ServiceHealth::Row ServiceHealth::tierRow() const
{
    // Both outcomes are green: this row tells whether folder moves are under way and reports no
    // errors.
    if (LocalFolderMover::shared().hasActiveJobs())
        return makeRow(ServiceID::Tier, Light::Green, u"Moving files"_s, u"Tier window has work in flight."_s);
    return makeRow(ServiceID::Tier, Light::Green, u"Idle"_s, u"Open Tier to move folders between disks."_s);
}

ServiceHealth::Row ServiceHealth::relocatedAppsWatchRow() const
{
    qint64 relocated = 0;
    // Only manifests in the Done phase count as relocated, so an app whose move is still in
    // progress or has stopped halfway isn't shown as watched.
    for (const AppMoveManifest &manifest : AppManifestStore::shared().loadAll()) {
        if (manifest.phase == AppMovePhase::Done)
            ++relocated;
    }
    const VendorReinstallMonitor &monitor = VendorReinstallMonitor::shared();
    const int review = monitor.pendingEntitlementReviewCount();
    const int waiting = monitor.waitingOnQuitCount();
    // This comes before the review and quit checks, so with no finished relocation those two
    // counts never show.
    if (relocated == 0)
        return makeRow(ServiceID::RelocatedAppsWatch,
            Light::Green,
            u"Standing by"_s,
            u"No relocated apps to watch yet. Move an app to your external drive from the Apps window and the watch will start protecting it automatically."_s);
    // Noun and verb change together: "1 app needs your review" but "2 apps need your review".
    // Review ranks above waiting because it needs a decision from the user.
    if (review >= 1)
        return makeRow(ServiceID::RelocatedAppsWatch,
            Light::Yellow,
            QString::number(review) + u" app"_s + (review == 1 ? u" needs"_s : u"s need"_s) + u" your review"_s,
            u"An app update is asking for new permissions. Open the Apps window to approve before the move continues."_s);
    if (waiting >= 1)
        return makeRow(ServiceID::RelocatedAppsWatch,
            Light::Yellow,
            u"Waiting for "_s + counted(waiting, u" app"_s) + u" to quit"_s,
            u"The watch noticed a fresh install but the app is open right now. It'll move things back to NVMe the moment you quit the app."_s);
    const std::optional<QDateTime> swept = monitor.lastSweepAt();
    if (!swept)
        return makeRow(ServiceID::RelocatedAppsWatch,
            Light::Green,
            u"Starting up"_s,
            u"Watching "_s + counted(relocated, u" relocated app"_s)
                + u". First check should run within a few seconds."_s);
    return makeRow(ServiceID::RelocatedAppsWatch,
        Light::Green,
        u"Watching "_s + counted(relocated, u" app"_s),
        u"Last check ran "_s + relativeTime(*swept)
            + u". The watch checks every 10 minutes and instantly whenever the external drive reconnects."_s);
}

ServiceHealth::Row ServiceHealth::softwareUpdatesRow() const
{
    const ManifestFetcherV2 &fetcher = m_fetcher ? *m_fetcher : ManifestFetcherV2::shared();
    // Both conditions are needed, because the text below dereferences the manifest for its
    // version.
    if (fetcher.updateAvailable() && fetcher.manifest())
        return makeRow(ServiceID::SoftwareUpdates,
            Light::Yellow,
            u"Update available · v"_s + fetcher.manifest()->version,
            u"Open Preferences → Advanced to install it."_s);
    const std::optional<QDateTime> checked = fetcher.lastChecked();
    if (!checked)
        return makeRow(ServiceID::SoftwareUpdates,
            Light::Green,
            u"Not yet checked"_s,
            u"Will check for updates on the next scheduled cycle."_s);
    return makeRow(ServiceID::SoftwareUpdates,
        Light::Green,
        u"Up to date · checked "_s + relativeTime(*checked),
        u"Velmora checks for updates every 24 hours."_s);
}

ServiceHealth::Row ServiceHealth::cloudAccountsRow() const
{
    const qint64 count = RemoteManager::shared().remotes().size();
    if (count >= 1)
        return makeRow(ServiceID::CloudAccounts,
            Light::Green,
            counted(count, u" account"_s) + u" connected"_s,
            u"Open Preferences → Advanced to add, edit, or remove cloud accounts."_s);
    return makeRow(ServiceID::CloudAccounts,
        Light::Yellow,
        u"No accounts connected"_s,
        u"Add a Google Drive, Dropbox, S3, FTP, or SFTP account in Preferences → Advanced to use Transfers."_s);
}

// The only row besides the background service that can be red.
ServiceHealth::Row ServiceHealth::appPermissionsRow() const
{
    if (FullDiskAccess::shared().isGranted())
        return makeRow(ServiceID::AppPermissions,
            Light::Green,
            u"All required permissions granted"_s,
            u"Velmora can read protected folders to plan and execute file moves."_s);
    return makeRow(ServiceID::AppPermissions,
        Light::Red,
        u"Full Disk Access not granted"_s,
        PlatformTexts::fullDiskAccessMissingText());
}

ServiceHealth::Row ServiceHealth::dailyStorageSnapshotsRow() const
{
    const std::optional<QDateTime> modified = modificationTime(QDir::homePath() + u"/.velmora/state/history.ndjson"_s);
    if (!modified)
        return makeRow(ServiceID::DailyStorageSnapshots,
            Light::Yellow,
            u"No snapshots yet"_s,
            u"The first daily storage snapshot will be recorded within 24 hours."_s);
    const QString status = u"Last snapshot "_s + relativeTime(*modified);
    // The limit of 129600 seconds is 36 hours, which gives a daily snapshot 12 hours of slack. One
    // that is 30 hours old reads "yesterday" and stays green; at exactly 36 hours the row turns
    // yellow.
    if (modified->secsTo(now()) < kSnapshotStaleSeconds)
        return makeRow(ServiceID::DailyStorageSnapshots,
            Light::Green,
            status,
            u"Velmora records one snapshot of disk usage per day to drive the Storage Charts window."_s);
    return makeRow(ServiceID::DailyStorageSnapshots,
        Light::Yellow,
        status,
        u"Daily snapshots have paused. Velmora is checking the background service automatically."_s);
}

// A report being sent comes first, then the last success. The pending byte counts matter only
// while no report has ever succeeded.
ServiceHealth::Row ServiceHealth::activityReportingRow() const
{
    const HeartbeatManager &heartbeat = HeartbeatManager::shared();
    if (heartbeat.isSending())
        return makeRow(
            ServiceID::ActivityReporting, Light::Green, u"Sending now…"_s, u"Reporting the latest period totals."_s);
    const std::optional<QDateTime> last = heartbeat.lastSuccessfulPingAt();
    const qint64 saved = heartbeat.pendingStorageSavedBytes();
    const qint64 moved = heartbeat.pendingDataTransferredBytes();
    if (!last) {
        if (saved <= 0 && moved <= 0)
            return makeRow(ServiceID::ActivityReporting,
                Light::Green,
                u"Nothing to report"_s,
                u"No usage to send yet. The next check-in will start the 12-hour cadence."_s);
        qint64 pending = 0;
        // Negative counters are raised to zero so that one can't cancel the other: -5 and 300 give
        // 300. If the sum doesn't fit in 64 bits, the largest value is shown instead of a wrapped
        // negative one.
        if (__builtin_add_overflow(std::max<qint64>(saved, 0), std::max<qint64>(moved, 0), &pending))
            pending = std::numeric_limits<qint64>::max();
        return makeRow(ServiceID::ActivityReporting,
            Light::Yellow,
            u"Awaiting next check-in"_s,
            byteText(pending) + u" queued for the next 12-hour window."_s);
    }
    return makeRow(ServiceID::ActivityReporting,
        Light::Green,
        u"Last check-in "_s + relativeTime(*last),
        u"Two integers (bytes saved, bytes moved) are sent every 12 hours. Nothing else."_s);
}

ServiceHealth::Row ServiceHealth::selfHealingMonitorRow() const
{
    const std::optional<SelfHealAudit::Report> &report = SelfHealAudit::shared().lastReport();
    if (!report)
        return makeRow(ServiceID::SelfHealingMonitor,
            Light::Green,
            u"Watching"_s,
            u"Velmora re-checks its background components every few minutes."_s);
    const QString when = relativeTime(report->ranAt);
    const SelfHealAudit::Counts counts = report->counts();
    // Warnings outrank repairs: with one item warned and two repaired, the row is yellow and
    // mentions only the one that still needs attention.
    if (counts.warned >= 1)
        return makeRow(ServiceID::SelfHealingMonitor,
            Light::Yellow,
            counted(counts.warned, u" item"_s) + u" need attention"_s,
            u"Latest check ran "_s + when + u". Review the items above marked Stopped or Sleeping for details."_s);
    if (counts.repaired >= 1)
        return makeRow(ServiceID::SelfHealingMonitor,
            Light::Green,
            u"Repaired "_s + counted(counts.repaired, u" item"_s) + u" · last check "_s + when,
            u"Velmora fixed a problem automatically. No action needed."_s);
    return makeRow(ServiceID::SelfHealingMonitor,
        Light::Green,
        u"All clear · last check "_s + when,
        u"The watchdog re-checks every 5 minutes while the app is active, every 30 when it's hidden."_s);
}

#ifdef VELMORA_TEST_BUILD
void ServiceHealth::setClockForTesting(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void ServiceHealth::setManifestFetcherForTesting(const ManifestFetcherV2 *fetcher)
{
    // Only the address is kept, so the fetcher must outlive every refresh that follows; null
    // brings the shared one back.
    m_fetcher = fetcher;
}

// Clears this object's own fields without emitting a signal. The status model and the engine
// callbacks are statics outside it and keep their values, so a test has to reset those itself.
void ServiceHealth::resetForTesting()
{
    m_fetcher = nullptr;
    m_rows.clear();
    m_lastRefreshed.reset();
    m_clock = {};
}
#endif
