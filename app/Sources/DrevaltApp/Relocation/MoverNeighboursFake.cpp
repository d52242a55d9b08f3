#include "Relocation/MoverNeighboursFake.h"

#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/BackgroundJobsStore.h"
#include "Platform/PlatformTools.h"
#include "Platform/ProcessEngine.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

// "yyyy-MM-dd-HHmmss" at the start of `text`, local time.
std::optional<QDateTime> stampAt(QStringView text)
{
    const QDateTime date = QDateTime::fromString(text.left(17).toString(), u"yyyy-MM-dd-HHmmss"_s);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

ProcessEngine::Finished runTmutil(const QStringList &arguments)
{
    ProcessEngine::Request request;
    request.launchPath = PlatformTools::path(Tool::Tmutil);
    request.args = arguments;
    request.timeoutSeconds = SnapshotManager::kListTimeoutSeconds;
    request.mergeStderr = false;
    request.discardStderr = true;
    return ProcessEngine::shared().runToEnd(request);
}

bool succeeded(const ProcessEngine::Finished &finished)
{
    return finished.launched && !finished.timedOut && finished.status == 0;
}

} // namespace

LocalSnapshot LocalSnapshot::fromName(const QString &name)
{
    static const QString kDatedPrefix = u"com.apple.TimeMachine."_s;
    static const QString kUpdatePrefix = u"com.apple.os.update-"_s;
    LocalSnapshot snapshot { name, std::nullopt, name.startsWith(kUpdatePrefix) };
    if (!snapshot.isSystemUpdate && name.startsWith(kDatedPrefix))
        snapshot.date = stampAt(QStringView(name).mid(kDatedPrefix.size()));
    return snapshot;
}

SnapshotManager &SnapshotManager::shared()
{
    static SnapshotManager *instance = new SnapshotManager;
    return *instance;
}

const std::vector<LocalSnapshot> &SnapshotManager::snapshots() const
{
    return m_snapshots;
}

const std::optional<TimeMachineDestination> &SnapshotManager::destination() const
{
    return m_destination;
}

bool SnapshotManager::hasLoadedOnce() const
{
    return m_hasLoadedOnce;
}

std::vector<LocalSnapshot> SnapshotManager::parseSnapshotList(const QByteArray &output)
{
    std::vector<LocalSnapshot> list;
    for (const QByteArray &raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u"Snapshots for"_s))
            continue;
        list.push_back(LocalSnapshot::fromName(line));
    }
    return list;
}

std::optional<TimeMachineDestination> SnapshotManager::parseDestination(const QByteArray &output)
{
    std::optional<TimeMachineDestination> destination;
    for (const QByteArray &raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == u"Name"_s) {
            // The first destination is the one the card compares against.
            if (destination)
                break;
            destination = TimeMachineDestination { value, {}, std::nullopt };
        } else if (key == u"Mount Point"_s && destination) {
            destination->mountPoint = value;
        }
    }
    return destination;
}

std::optional<QDateTime> SnapshotManager::parseBackupDate(const QString &path)
{
    const QString trimmed = path.trimmed();
    return stampAt(QStringView(trimmed).mid(trimmed.lastIndexOf(u'/') + 1));
}

void SnapshotManager::refresh(std::function<void()> done)
{
    struct Loaded {
        std::vector<LocalSnapshot> snapshots;
        std::optional<TimeMachineDestination> destination;
    };
    QtConcurrent::run([] {
        Loaded loaded;
        const ProcessEngine::Finished listed = runTmutil({ u"listlocalsnapshots"_s, u"/"_s });
        if (succeeded(listed))
            loaded.snapshots = parseSnapshotList(listed.output);
        const ProcessEngine::Finished info = runTmutil({ u"destinationinfo"_s });
        if (succeeded(info))
            loaded.destination = parseDestination(info.output);
        if (loaded.destination) {
            const ProcessEngine::Finished latest = runTmutil({ u"latestbackup"_s });
            if (succeeded(latest))
                loaded.destination->latestBackupDate = parseBackupDate(QString::fromUtf8(latest.output));
        }
        return loaded;
    }).then(this, [this, done](const Loaded &loaded) {
        m_snapshots = loaded.snapshots;
        m_destination = loaded.destination;
        m_hasLoadedOnce = true;
        Q_EMIT changed();
        if (done)
            done();
    });
}

const std::optional<qint64> &SnapshotManager::reclaimableBytes() const
{
    return m_reclaimableBytes;
}

#ifdef VELMORA_TEST_BUILD
void SnapshotManager::setReclaimableBytesForTesting(std::optional<qint64> bytes)
{
    m_reclaimableBytes = bytes;
}

void SnapshotManager::resetForTesting()
{
    m_reclaimableBytes.reset();
    m_snapshots.clear();
    m_destination.reset();
    m_hasLoadedOnce = false;
    Q_EMIT changed();
}
#endif

void SnapshotManager::thinLocalSnapshots(
    qint64 bytes, int urgency, QObject *context, std::function<void(ThinResult)> done)
{
    const QString tool = PlatformTools::path(Tool::Tmutil);
    const QStringList arguments { u"thinlocalsnapshots"_s,
        u"/"_s,
        QString::number(std::max<qint64>(bytes, 1)),
        QString::number(std::clamp(urgency, 1, 4)) };
    const QString command = u"tmutil "_s + arguments.join(u' ');
    QPointer<QObject> receiver(context);
    const auto finish = [receiver, done](ThinResult result) {
        QMetaObject::invokeMethod(
            receiver.data(),
            [receiver, done, result = std::move(result)] {
                if (!receiver)
                    return;
                if (result) {
                    UserDefaults::shared().setValue(u"velmora.snapshots.lastReclaimAtEpoch"_s,
                        static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
                    BackgroundJobsStore::shared().recordRun(JobKind::LocalSnapshots,
                        JobOutcome::Ok,
                        u"Tidied old restore points to free up space."_s,
                        0,
                        0);
                }
                done(result);
            },
            Qt::QueuedConnection);
    };
    if (!QFileInfo(tool).isExecutable()) {
        finish(ThinResult::failure(u"Couldn't find "_s + tool + u"."_s));
        return;
    }
    ProcessEngine::Request request;
    request.launchPath = tool;
    request.args = arguments;
    request.timeoutSeconds = kThinTimeoutSeconds;
    ProcessEngine::shared().start(request, [finish, command](ProcessEngine::Finished finished) {
        if (!finished.launched)
            finish(ThinResult::failure(finished.launchError));
        else if (finished.timedOut)
            finish(ThinResult::failure(u"Time Machine command timed out: "_s + command));
        else if (finished.status != 0)
            finish(ThinResult::failure(u"Time Machine command failed ("_s + QString::number(finished.status) + u"): "_s
                + command + u'\n' + QString::fromUtf8(finished.output).trimmed()));
        else
            finish(QString::fromUtf8(finished.output));
    });
}
