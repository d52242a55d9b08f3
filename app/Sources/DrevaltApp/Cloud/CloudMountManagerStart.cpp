// The start decision, adopting an earlier run's volume, the two switches and the remount.
#include "Cloud/CloudMountManager.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>

#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QVariant>

#include "Cloud/FileProviderRuzoda.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/MountTable.h"
#include "Platform/PlatformTools.h"
#include "Platform/TestHooks.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr auto kDeviceRemountPause = std::chrono::milliseconds(3000);

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

} // namespace

QString CloudMountManager::statusCaseName(const Status &status)
{
    switch (status.kind()) {
    case Status::Kind::Off:
        return u"off"_s;
    case Status::Kind::Mounting:
        return u"mounting"_s;
    case Status::Kind::Mounted:
        return u"mounted"_s;
    case Status::Kind::Repairing:
        return u"repairing"_s;
    case Status::Kind::Failed:
        return u"failed"_s;
    }
    return {};
}

QFuture<void> CloudMountManager::startIfEnabled(bool forceNFS)
{
    log(u"startIfEnabled: enabled="_s + boolText(m_enabled) + u" status="_s + statusCaseName(m_status) + u" forceNFS="_s
        + boolText(forceNFS));
    if (!m_enabled || m_status != Status::off()) {
        log(u"startIfEnabled: skipped (enabled="_s + boolText(m_enabled) + u" status="_s + statusCaseName(m_status) + u')');
        return QtFuture::makeReadyFuture();
    }
    if (!forceNFS && FileProviderRuzoda::isFileProviderPreferred()) {
        log(u"startIfEnabled: File Provider preferred — skipping NFS remount (retire only after FP enumerates)"_s);
        return QtFuture::makeReadyFuture();
    }
    // Waits its turn: a switch change asked for meanwhile has already brought the volume up.
    return enqueue([this]() -> QFuture<void> {
        if (!m_enabled || m_status != Status::off())
            return QtFuture::makeReadyFuture();
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        thenWhileAlive(refreshCachedHome(), this, [this, promise] {
            thenWhileAlive(adoptRunningServer(), this, [this, promise](bool adopted) {
                if (!adopted) {
                    thenWhileAlive(cleanUpStaleMounts(), this, [this, promise] {
                        thenWhileAlive(bringUp(true), this, [promise] { promise->finish(); });
                    });
                    return;
                }
                log(u"startIfEnabled: adopted existing healthy mount — no remount"_s);
                const QList<Entry> active = activeEntries();
                if (std::any_of(active.cbegin(), active.cend(), [](const Entry &e) { return e.peer.has_value(); })) {
                    log(u"startIfEnabled: combine has Ruzoda upstreams (stale after quit) — repairing once"_s);
                    QTimer::singleShot(TestHooks::scaled(kDeviceRemountPause), this, [this] { requestRemount(); });
                }
                promise->finish();
            });
        });
        return promise->future();
    });
}

QFuture<bool> CloudMountManager::adoptRunningServer()
{
    const std::optional<State> state = readState();
    if (!state || !m_backend.isServerProcess(state->pid, m_combineRemote))
        return QtFuture::makeReadyFuture(false);
    // Our own mount must be at the recorded point (on Linux the table, not a listing).
    CloudVolumeBackend::Ownership own = ownership(m_volumeName, mountsRoot());
    own.recordedMount = state->mount;
    const std::optional<Platform::MountRecord> there = Platform::mountedOn(Platform::mountTable(), state->mount);
    if (!there || !m_backend.isOwnMount(CloudVolumeBackend::fromMountTable({ *there }).constFirst(), own))
        return QtFuture::makeReadyFuture(false);
    m_servePID = state->pid;
    setMountPointValue(state->mount);
    setStatus(Status::mounted());
    m_autoRepairs = 0;
    for (const Entry &entry : activeEntries())
        m_entryStatus.insert(entry.id, EntryStatus::Online);
    Q_EMIT entryStatusChanged();
    startHealthTimer();
    log(u"adopted serve pid "_s + QString::number(state->pid) + u" at "_s + state->mount);
    return QtFuture::makeReadyFuture(true);
}

QFuture<void> CloudMountManager::cleanUpStaleMounts()
{
    const QStringList stale = systemMountPoints(m_volumeName, mountsRoot());
    auto remaining = std::make_shared<QStringList>();
    for (const QString &point : stale) {
        if (!m_mountPoint || point != *m_mountPoint)
            remaining->append(point);
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto next = std::make_shared<std::function<void()>>();
    *next = [this, remaining, promise, next] {
        if (!remaining->isEmpty()) {
            const QString point = remaining->takeFirst();
            const CloudVolumeBackend::Command command = m_backend.folderUnmount(point);
            thenWhileAlive(run(command.program, command.arguments), this, [next](const ProcessResult &) { (*next)(); });
            return;
        }
        QStringList pkill { u"-f"_s, m_backend.serverPattern(m_combineRemote) };
        if (m_backend.system() == CloudVolumeBackend::System::Linux)
            pkill = QStringList { u"-u"_s, QString::number(::getuid()) } + pkill;
        thenWhileAlive(run(PlatformTools::path(Tool::Pkill), pkill), this, [promise, next](const ProcessResult &) {
            clearState();
            promise->finish();
            *next = nullptr;
        });
    };
    (*next)();
    return promise->future();
}

void CloudMountManager::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    UserDefaults::shared().setValue(QString::fromUtf16(kEnabledKey), enabled);
    Q_EMIT enabledChanged();
    // In order, the last change winning: a change still waiting when a later one is asked for
    // is dropped, and the one carried out brings the volume to the switch's value then.
    const quint64 change = ++m_switchChange;
    enqueue([this, change]() -> QFuture<void> {
        if (change != m_switchChange)
            return QtFuture::makeReadyFuture();
        if (!m_enabled)
            return thenWhileAlive(tearDown(false), this, [](bool) {});
        if (m_status == Status::off() || m_status.kind() == Status::Kind::Failed)
            return bringUp(false);
        return QtFuture::makeReadyFuture();
    });
}

void CloudMountManager::setIncluded(const QString &id, bool included)
{
    if (included)
        m_disabledIDs.remove(id);
    else
        m_disabledIDs.insert(id);
    QVariantList names;
    for (const QString &name : m_disabledIDs)
        names.append(name);
    UserDefaults::shared().setValue(QString::fromUtf16(kExcludedKey), names);
    Q_EMIT disabledIDsChanged();
    requestRemount();
}

void CloudMountManager::requestRemount()
{
    if (!m_enabled || m_remounting)
        return;
    m_remounting = true;
    remountRepair();
}

QFuture<void> CloudMountManager::remountRepair()
{
    return enqueue([this]() -> QFuture<void> {
        if (!m_enabled) {
            m_remounting = false;
            return QtFuture::makeReadyFuture();
        }
        return remountNow();
    });
}

QFuture<void> CloudMountManager::remountNow()
{
    setStatus(Status::repairing());
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    thenWhileAlive(tearDown(true), this, [this, promise](bool down) {
        if (!down) {
            log(u"remountRepair: kept live mount (couldn't unmount cleanly)"_s);
            setStatus(Status::mounted());
            m_remounting = false;
            promise->finish();
            return;
        }
        m_autoRepairs = 0;
        thenWhileAlive(bringUp(false), this, [this, promise] {
            m_remounting = false;
            promise->finish();
        });
    });
    return promise->future();
}

QFuture<void> CloudMountManager::enqueue(std::function<QFuture<void>()> work)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    m_operations.append({ std::move(work), std::move(done) });
    runNextOperation();
    return future;
}

void CloudMountManager::dropWaitingOperations()
{
    for (Operation &operation : m_operations)
        operation.done->finish();
    m_operations.clear();
    m_remounting = false;
}

void CloudMountManager::runNextOperation()
{
    if (m_operationRunning || m_operations.isEmpty())
        return;
    m_operationRunning = true;
    Operation next = m_operations.takeFirst();
    std::shared_ptr<QPromise<void>> done = next.done;
    QPointer<CloudMountManager> self(this);
    thenWhileAlive(next.work(), this, [self, done] {
        done->finish();
        if (!self)
            return;
        self->m_operationRunning = false;
        // From the event loop, so that a chain of quick operations never nests.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->runNextOperation();
        });
    });
}
